// The trace's default way out on Windows: the debugger output, one
// OutputDebugString call per unit. What reaches the debugger is caught
// here as a debugger sees it, from the exception that call raises.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/debug_trace.h"
#include "support/debugger_trace_sink.h"
#include "support/wide_text.h"

namespace corvane {
namespace {

constexpr DWORD kDebugPrintNarrow = 0x40010006; // DBG_PRINTEXCEPTION_C
constexpr DWORD kDebugPrintWide = 0x4001000A; // DBG_PRINTEXCEPTION_WIDE_C

// What the debugger output received while it lives: one entry per call,
// as UTF-8. A system raises the wide form, the narrow one, or (when no
// debugger takes the wide one) both for one call.
class DebuggerOutput {
public:
    DebuggerOutput()
    {
        instance = this;
        handler = ::AddVectoredExceptionHandler(1, &Catch);
    }
    ~DebuggerOutput()
    {
        ::RemoveVectoredExceptionHandler(handler);
        instance = nullptr;
    }

    // The wide entries when the system raised any, else the narrow ones.
    std::vector<std::string> Units() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return wide.empty() ? narrow : wide;
    }

private:
    static LONG CALLBACK Catch(EXCEPTION_POINTERS* pointers)
    {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        if (instance != nullptr && record.NumberParameters >= 2) {
            const auto length = static_cast<std::size_t>(record.ExceptionInformation[0]); // zero included
            std::lock_guard<std::mutex> guard(instance->mutex);
            if (record.ExceptionCode == kDebugPrintWide) {
                const auto* text = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]);
                instance->wide.push_back(Utf8Text(std::wstring_view(text, length > 0 ? length - 1 : 0)));
            } else if (record.ExceptionCode == kDebugPrintNarrow) {
                const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
                instance->narrow.emplace_back(text, length > 0 ? length - 1 : 0);
            }
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline DebuggerOutput* instance = nullptr;
    void* handler = nullptr;
    mutable std::mutex mutex;
    std::vector<std::string> wide;
    std::vector<std::string> narrow;
};

TEST(DebuggerTraceSink, IsWhereTheTraceGoesByDefault)
{
    TraceSink* previous = SetTraceSink(nullptr);
    EXPECT_NE(dynamic_cast<DebuggerTraceSink*>(&DefaultTraceSink()), nullptr);
    DebuggerOutput output;
    DebugTrace(true, "SerialPort::Read() - Port not open.\n");
    DebugTraceBytes(true, "Sending GetConfigurationMessage @ %u.", 3, "\x10\x01\x00", 57600u);
    SetTraceSink(previous);

    const std::vector<std::string> units = output.Units();
    ASSERT_EQ(units.size(), 3u); // the line, the dump's header, its one line of bytes
    EXPECT_EQ(units[0].substr(0, 4), "\r\n (");
    EXPECT_EQ(units[0].substr(units[0].find(')') + 1), "SerialPort::Read() - Port not open.\n");
    EXPECT_EQ(units[1].substr(0, 3), "\r\n(");
    EXPECT_EQ(units[1].substr(units[1].find(')') + 1), "Sending GetConfigurationMessage @ 57600.");
    EXPECT_EQ(units[2], "\r\n(3 bytes):  0x10 0x01 0x00 ");
}

TEST(DebuggerTraceSink, KeepsAUnitWholeAndTheLastError)
{
    DebuggerOutput output;
    DebuggerTraceSink sink;
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    sink.Write(std::string_view("\r\nbefore\0after", 14)); // a zero byte would end the text there
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(output.Units(), std::vector<std::string>{"\r\nbefore\\x00after"});
}

} // namespace
} // namespace corvane
