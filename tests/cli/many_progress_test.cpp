// The progress lines and the closing table of a command run on several
// readers at once.
#include <gtest/gtest.h>

#include "tools/cli/many_progress.h"
#include "tools/cli/summary_table.h"

using namespace corvane::cli;

namespace {

const std::vector<const char*> kPhases = {"Programming", "Verifying"};

PortState Connecting()
{
    return {};
}

PortState InPhase(std::vector<unsigned> percents)
{
    PortState state;
    state.phase = static_cast<int>(percents.size()) - 1;
    state.percents = std::move(percents);
    return state;
}

PortState Ended(std::vector<unsigned> percents, const char* result)
{
    PortState state = InPhase(std::move(percents));
    state.result = result;
    return state;
}

// Off a terminal: a line per phase once it has ended, with the value it
// ended at, and one when the run ends; nothing is said twice.
TEST(ManyProgressTest, PlainLinesComeOncePhasesAndRunsEnd)
{
    ManyProgress view({"COM3", "COM10"}, kPhases, false);
    EXPECT_EQ(view.Update({Connecting(), InPhase({40})}), "");
    EXPECT_EQ(view.Update({InPhase({10}), InPhase({100, 20})}), "COM10: Programming: 100%\n");
    EXPECT_EQ(view.Update({InPhase({10}), InPhase({100, 20})}), "");
    EXPECT_EQ(view.Update({Ended({35}, "write failed"), Ended({100, 100}, "verified")}),
        "COM3: Programming: 35%\nCOM3: write failed\nCOM10: Verifying: 100%\nCOM10: verified\n");
    EXPECT_EQ(view.Update({Ended({35}, "write failed"), Ended({100, 100}, "verified")}), "");
}

TEST(ManyProgressTest, ARunThatEndsBeforeItsFirstPhaseSaysOnlyHowItEnded)
{
    ManyProgress view({"COM3"}, kPhases, false);
    EXPECT_EQ(view.Update({Ended({}, "no bootloader")}), "COM3: no bootloader\n");
}

// On a terminal: every port's line, then over them again from the first
// once anything has changed; the labels padded to one width.
TEST(ManyProgressTest, TerminalLinesAreRedrawnInPlace)
{
    ManyProgress view({"COM3", "COM10"}, kPhases, true);
    const std::string bar40 = "[" + std::string(12, '#') + std::string(18, ' ') + "]  40%";
    EXPECT_EQ(view.Update({Connecting(), InPhase({40})}),
        "\r\x1b[2KCOM3   connecting ...\n\r\x1b[2KCOM10  Programming " + bar40 + "\n");
    EXPECT_EQ(view.Update({Connecting(), InPhase({40})}), "");
    EXPECT_EQ(view.Update({Connecting(), Ended({100, 100}, "verified")}),
        "\x1b[2A\r\x1b[2KCOM3   connecting ...\n\r\x1b[2KCOM10  verified\n");
}

TEST(SummaryTableTest, ColumnsLineUpAndEmptyCellsShowADash)
{
    const std::string table = SummaryTable({
        {"COM3", "STM32L43xxx/44xxx", "verified", 4.04, ""},
        {"/dev/ttyUSB1", "", "no bootloader", 12.34, "corvane flash a.bin --in-bootloader --port /dev/ttyUSB1"},
    });
    EXPECT_EQ(table,
        "PORT          CHIP               RESULT         TIME    RECOVERY\n"
        "COM3          STM32L43xxx/44xxx  verified       4.0 s   -\n"
        "/dev/ttyUSB1  -                  no bootloader  12.3 s  corvane flash a.bin --in-bootloader --port "
        "/dev/ttyUSB1\n");
}

} // namespace
