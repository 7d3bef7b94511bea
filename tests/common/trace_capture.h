// Captures the trace units written while it lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/debug_trace.h"

namespace corvane::testing {

class TraceCapture : public TraceSink {
public:
    TraceCapture() { previous = SetTraceSink(this); }
    ~TraceCapture() override { SetTraceSink(previous); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void Write(std::string_view unit) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        units.emplace_back(unit);
    }

    std::vector<std::string> Units() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return units;
    }

    // The units with their leading line break and stamp removed: the text
    // after ") " for DebugTrace and after ")" for DebugTraceBytes headers;
    // dump lines are kept whole without the CR LF.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const std::string& unit : Units()) {
            texts.push_back(StripStamp(unit));
        }
        return texts;
    }

    bool Contains(std::string_view text) const
    {
        for (const std::string& unit : Units()) {
            if (unit.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        units.clear();
    }

    static std::string StripStamp(const std::string& unit)
    {
        std::string_view text(unit);
        if (text.substr(0, 2) == "\r\n") {
            text.remove_prefix(2);
        }
        if (text.substr(0, 2) == " (" || (text.substr(0, 1) == "(" && text.find(" bytes):") == std::string_view::npos)) {
            const std::size_t close = text.find(')');
            if (close != std::string_view::npos) {
                text.remove_prefix(close + 1);
            }
        }
        return std::string(text);
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> units;
    TraceSink* previous = nullptr;
};

}  // namespace corvane::testing
