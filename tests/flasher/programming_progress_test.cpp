/*
 * Checks that a fresh progress object reads as unfinished, unfailed and at zero, that the setters
 * show through GetProgress, and that Reset wipes them while taking the close choice from its
 * argument.
 */
#include "flasher/programming_progress.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ProgrammingProgress, ResetClearsTheOutcomeAndKeepsTheCloseChoice)
{
    ProgrammingProgress progress;
    // Both outputs start at values a fresh object must not report, so the checks also prove that
    // GetProgress writes them.
    std::uint8_t percent = 99;
    bool failed = true;
    EXPECT_FALSE(progress.GetProgress(percent, failed));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(progress.ShouldCloseOnFinish());

    progress.SetProgressPercent(42);
    progress.SetFailed();
    progress.SetFinished();
    EXPECT_TRUE(progress.GetProgress(percent, failed));
    EXPECT_EQ(percent, 42);
    EXPECT_TRUE(failed);

    progress.Reset(true);
    EXPECT_FALSE(progress.GetProgress(percent, failed));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(progress.ShouldCloseOnFinish());
    progress.Reset(false);
    EXPECT_FALSE(progress.ShouldCloseOnFinish());
}

}  // namespace
}  // namespace corvane
