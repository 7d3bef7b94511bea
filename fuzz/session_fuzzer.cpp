// The reader session fed from the line: the real session and port over an
// in-memory line, its messages and card reads handled as the app and the
// command-line tool handle them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_line.h"
#include "reader/display_text.h"
#include "reader/halvern_lx_interface.h"
#include "support/printable_text.h"
#include "tools/cli/configuration_text.h"
#include "tools/cli/site_profile.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

// Ticks enough to drain any input a few bytes at a time.
constexpr int kTickLimit = 100000;
// Configurations answered with a Set Configuration (which may change the
// line's speed and so reopen the port).
constexpr int kAnswerLimit = 2;

bool IsPrintable(const std::string& text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

void ShowCardRead(const std::string& readerId)
{
    if (const std::optional<std::string> line = CardReadLine(readerId)) {
        Require(IsPrintable(EscapeControlBytes(*line)), "a card read is shown in printable characters");
    }
}

void TakeMessages(HalvernLxInterface& session, int& answers)
{
    ReaderMessage message;
    while (session.PopReceivedMessage(message)) {
        if (const auto* current = std::get_if<CurrentConfigurationMessage>(&message)) {
            const std::string lines = cli::ConfigurationLines(*current);
            const std::string json = cli::ProfileJson(*current, 57600);
            Require(!lines.empty() && lines.back() == '\n' && !json.empty() && json.back() == '\n',
                "a configuration is shown line by line");
            if (answers++ < kAnswerLimit) {
                ReaderConfiguration configuration = current->GetConfiguration();
                configuration.baudRate = answers == 1 ? 115200 : 57600;
                session.SendConfiguration(SetConfigurationMessage(configuration));
            }
        } else if (const auto* set = std::get_if<SetConfigurationMessage>(&message)) {
            const ReaderConfiguration configuration = set->GetConfiguration();
            Require(configuration.serialMode == 1 || configuration.serialMode == 2, "a mode is ASCII or HID");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    fuzz::ResetLine();
    fuzz::Arrive(data, size);
    HalvernLxInterface session;
    std::string errorText;
    Require(session.OpenSerialPort("fuzz", "/memory-line", 57600, errorText), "the memory line opens");
    int answers = 0;
    // The line hangs up once it is drained and nothing more is written.
    for (int tick = 0; tick < kTickLimit && session.IsPortOpen(); ++tick) {
        std::string readerId;
        if (session.CheckSerialPort(readerId)) {
            ShowCardRead(readerId);
        }
        TakeMessages(session, answers);
    }
    Require(!session.IsPortOpen(), "the session drains the line");
    return 0;
}
