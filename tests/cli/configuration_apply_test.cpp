// The per-port run of config apply in this process, as the window would
// call it: several readers written and read back at once, a thread each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/port_map.h"
#include "tests/common/temp_port_map.h"
#include "tools/cli/configuration_apply.h"
#include "tools/sim/reader_simulator.h"

using namespace corvane;
using namespace corvane::cli;

namespace {

using Result = ApplyOutcome::Result;

class ConfigurationApplyTest : public ::testing::Test {
protected:
    // A started reader registered as a USB adapter at the number.
    std::string AddReader(std::uint32_t com, ReaderSimulatorOptions options = {})
    {
        readers.push_back(std::make_unique<ReaderSimulator>(options));
        const std::string name = "USB Serial Port (COM" + std::to_string(com) + ")";
        EXPECT_TRUE(readers.back()->Start());
        EXPECT_TRUE(RegisterPort(com, readers.back()->SlavePath(), name));
        return name;
    }

    corvane::testing::TempPortMap portMap;
    std::vector<std::unique_ptr<ReaderSimulator>> readers;
};

// Four readers at once: one takes it all, one keeps a setting, one is at
// another speed, one port is not there. Each outcome is its own port's.
TEST_F(ConfigurationApplyTest, EachPortGetsItsOwnOutcome)
{
    ReaderSimulatorOptions keeping;
    keeping.application.keepSetting = ConfigurationSetting::SerialMode;
    ReaderSimulatorOptions elsewhere;
    elsewhere.configuration.baudRate = 19200;
    const std::vector<std::string> names
        = {AddReader(211), AddReader(212, keeping), AddReader(213, elsewhere), "USB Serial Port (COM219)"};
    ConfigurationRequest request;
    request[ReaderParameter::PulsePeriod] = 2500;
    request.serialMode = 2;

    const std::vector<ApplyOutcome> outcomes
        = ApplyConfigurationToEach(names, 57600, request, std::chrono::milliseconds(400));
    ASSERT_EQ(outcomes.size(), 4u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].port, names[i]);
    }
    EXPECT_EQ(outcomes[0].result, Result::Taken);
    EXPECT_TRUE(outcomes[0].written);
    EXPECT_EQ(readers[0]->Configuration().pulsePeriod, 2500);
    EXPECT_EQ(readers[0]->SerialMode(), 2);

    EXPECT_EQ(outcomes[1].result, Result::NotTaken);
    ASSERT_EQ(outcomes[1].differences.size(), 1u);
    EXPECT_EQ(outcomes[1].differences[0].key, "serialMode");
    EXPECT_EQ(outcomes[1].differences[0].asked, "HID");
    EXPECT_EQ(outcomes[1].differences[0].reports, "ASCII");
    EXPECT_EQ(readers[1]->Configuration().pulsePeriod, 2500);

    EXPECT_EQ(outcomes[2].result, Result::NoAnswer);
    EXPECT_FALSE(outcomes[2].written);
    EXPECT_EQ(readers[2]->Configuration().pulsePeriod, 1600);
    EXPECT_EQ(outcomes[3].result, Result::OpenFailed);
    EXPECT_FALSE(outcomes[3].detail.empty());
}

} // namespace
