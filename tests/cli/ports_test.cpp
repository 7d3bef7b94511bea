// corvane ports.
#include <future>
#include <thread>

#include "serial/serial_port.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

TEST_F(CliTest, PortsListsDisplayNamesSorted)
{
    StartReader();
    ASSERT_TRUE(RegisterPort(202, simulator->SlavePath(), "Virtual Serial Port (COM202)"));
    const ProcessResult result = Corvane({"ports"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kPortName + "\nVirtual Serial Port (COM202)\n"), std::string::npos) << result.out;
}

} // namespace
