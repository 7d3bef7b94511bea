// The interrupt watch's console handler, called as the system calls it: on a
// thread of its own, while the command's thread goes on.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/cli/console_control_windows.h"
#include "tools/cli/interrupt_watch.h"

namespace corvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

// What happened, in the order it happened.
class Events {
public:
    void Add(const std::string& event)
    {
        const std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> All() const
    {
        const std::lock_guard lock(mutex);
        return events;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> events;
};

template <typename Condition> bool WaitFor(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

struct ControlCase {
    const char* name;
    DWORD event;
    int signal;
    bool waitsForTheCommand; // returns only once the watch has ended
};

class ConsoleControlTest : public ::testing::TestWithParam<ControlCase> { };

// Ctrl-C and Ctrl-Break return at once and the command ends by itself; the
// console's closing, after which the system ends the process as soon as the
// handler returns, holds the handler until the command has wound up.
TEST_P(ConsoleControlTest, SetsTheFlagAndReturnsWhenTheProcessMayEnd)
{
    const ControlCase& c = GetParam();
    Events events;
    std::optional<InterruptWatch> watch(std::in_place);
    std::atomic<bool> returned{false};
    BOOL handled = FALSE;
    std::thread system([&] {
        handled = OnConsoleControl(c.event);
        events.Add("handler returned");
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return watch->Interrupted(); }));
    EXPECT_EQ(watch->Signal(), c.signal);
    if (c.waitsForTheCommand) {
        // The command finishes the block on the wire and says the way back,
        // meanwhile the handler must not have let the process go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(returned.load());
    } else {
        EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
    }
    events.Add("command wound up");
    watch.reset();
    system.join();
    EXPECT_TRUE(handled);
    const std::vector<std::string> order = c.waitsForTheCommand
        ? std::vector<std::string>{"command wound up", "handler returned"}
        : std::vector<std::string>{"handler returned", "command wound up"};
    EXPECT_EQ(events.All(), order);
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleControlTest,
    ::testing::Values(ControlCase{"ctrl_c", CTRL_C_EVENT, SIGINT, false},
        ControlCase{"ctrl_break", CTRL_BREAK_EVENT, SIGINT, false},
        ControlCase{"close", CTRL_CLOSE_EVENT, SIGTERM, true}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// The first interrupt names the signal; a close after a Ctrl-C still waits
// for the command, which is winding up already.
TEST(ConsoleControl, ACloseAfterCtrlCKeepsTheFirstSignalAndWaits)
{
    Events events;
    std::optional<InterruptWatch> watch(std::in_place);
    EXPECT_TRUE(OnConsoleControl(CTRL_C_EVENT));
    std::thread system([&] {
        OnConsoleControl(CTRL_CLOSE_EVENT);
        events.Add("handler returned");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    events.Add("command wound up");
    EXPECT_EQ(watch->Signal(), SIGINT);
    watch.reset();
    system.join();
    EXPECT_EQ(events.All(), (std::vector<std::string>{"command wound up", "handler returned"}));
}

// Events the watch does not take go to the next handler, the system's.
TEST(ConsoleControl, LogoffAndShutdownAreLeftToTheSystem)
{
    const InterruptWatch watch;
    EXPECT_FALSE(OnConsoleControl(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(OnConsoleControl(CTRL_SHUTDOWN_EVENT));
    EXPECT_FALSE(watch.Interrupted());
    EXPECT_EQ(watch.Signal(), 0);
}

// A second watch in the same process waits for its own end, not the first's.
TEST(ConsoleControl, ALaterWatchWaitsForItsOwnEnd)
{
    {
        const InterruptWatch first;
    }
    Events events;
    std::optional<InterruptWatch> second(std::in_place);
    std::thread system([&] {
        OnConsoleControl(CTRL_CLOSE_EVENT);
        events.Add("handler returned");
    });
    ASSERT_TRUE(WaitFor([&] { return second->Interrupted(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    events.Add("command wound up");
    second.reset();
    system.join();
    EXPECT_EQ(events.All(), (std::vector<std::string>{"command wound up", "handler returned"}));
}

} // namespace
} // namespace corvane::cli
