// The simulator executable's standard-input commands.
#include "tools/sim/sim_command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/tools/host_line.h"
#include "tools/sim/reader_simulator.h"

namespace corvane {
namespace {

// One row of the table: a line is run against a fresh simulator, then its result, the bytes it
// sent and the mode it left are compared.
struct CommandCase {
    const char* line;
    CommandResult result;
    const char* sent;  // what the host then receives
    std::uint8_t mode; // the reader's mode afterwards
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << "\"" << c.line << "\""; }

class SimCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimCommand, ActsOnTheSimulatorOrChangesNothing)
{
    const CommandCase& c = GetParam();
    ReaderSimulator simulator;
    ASSERT_TRUE(simulator.Start());
    testing::HostLine host;
    ASSERT_TRUE(host.Open(simulator.SlavePath(), 57600));

    EXPECT_EQ(ExecuteCommand(c.line, simulator), c.result);
    EXPECT_EQ(simulator.SerialMode(), c.mode);
    simulator.QueueCardRead(2, 2);  // a marker: whatever the command sent comes before it
    // The mode 1 line is the bit count, 1A for 26, then the bits from the left: an even parity
    // bit, 8 bits of the first number, 16 of the second and an odd parity bit. For 2 and 2 that is
    // 1 00000010 0000000000000010 0, or 81 00 01 00.
    const std::string marker = c.mode == 2 ? "0100060400040F\r\n" : "1A8100010000000000000000\r\n";
    const std::string expected = std::string(c.sent) + marker;
    // Unexpected output would come ahead of the marker and spoil the comparison, so rows with an
    // empty sent prove silence without waiting for a time-out.
    const testing::Bytes received = host.Read(expected.size(), 3000);
    EXPECT_EQ(std::string(received.begin(), received.end()), expected);
}

// Both limits are tried from either side: 255 and 65535 pass, 256 and 65536 are refused. An empty
// line counts as done.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimCommand,
    ::testing::Values(CommandCase{"card 1 1", CommandResult::Done, "1A8080008000000000000000\r\n", 1},
                      CommandCase{"  card   255 65535 ", CommandResult::Done, "1A7FFFFFC000000000000000\r\n", 1},
                      CommandCase{"mode hid", CommandResult::Done, "", 2},
                      CommandCase{"mode ascii", CommandResult::Done, "", 1},
                      CommandCase{"quit", CommandResult::Quit, "", 1},
                      CommandCase{"", CommandResult::Done, "", 1},
                      CommandCase{"card 256 1", CommandResult::Unknown, "", 1},
                      CommandCase{"card 1 65536", CommandResult::Unknown, "", 1},
                      CommandCase{"card 1", CommandResult::Unknown, "", 1},
                      CommandCase{"card -1 5", CommandResult::Unknown, "", 1},
                      CommandCase{"card 1x 5", CommandResult::Unknown, "", 1},
                      CommandCase{"mode wiegand", CommandResult::Unknown, "", 1},
                      CommandCase{"noise", CommandResult::Unknown, "", 1},
                      CommandCase{"hello", CommandResult::Unknown, "", 1}));

TEST(SimCommand, NoiseQueuesThatManyIgnorableBytes)
{
    ReaderSimulator simulator;
    ASSERT_TRUE(simulator.Start());
    testing::HostLine host;
    ASSERT_TRUE(host.Open(simulator.SlavePath(), 57600));
    EXPECT_EQ(ExecuteCommand("noise 40", simulator), CommandResult::Done);
    const testing::Bytes noise = host.Read(40, 3000);
    ASSERT_EQ(noise.size(), 40u);
    // The values of the bytes are left open; this line catches a 41st.
    EXPECT_TRUE(host.ReadFor(100).empty());
}

}  // namespace
}  // namespace corvane
