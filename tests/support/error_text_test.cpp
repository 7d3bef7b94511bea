/*
 * Compares errno texts with the exact glibc wording and checks that a beep raises the counter and
 * calls the installed handler, which leaves its frequency in a file-level variable for the test to
 * read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/beep.h"
#include "support/error_text.h"

TEST(ErrorText, GivesTheCLibraryTexts)
{
    EXPECT_EQ(corvane::ErrorNumberText(ENOENT), "No such file or directory");
    EXPECT_EQ(corvane::ErrorNumberText(EACCES), "Permission denied");
    EXPECT_EQ(corvane::ErrorNumberText(0), "Success");
}

TEST(ErrorText, LastErrorTextReadsErrnoAfterAFailedOpen)
{
    ASSERT_LT(::open("/nonexistent/corvane/device", O_RDONLY), 0);
    EXPECT_EQ(corvane::LastErrorText(), "No such file or directory");
}

namespace {
std::uint32_t lastFrequency = 0;
void RecordBeep(std::uint32_t frequency, std::uint32_t) { lastFrequency = frequency; }
}  // namespace

TEST(Beep, IsCountedAndReachesTheHandler)
{
    const auto previous = corvane::SetBeepHandler(&RecordBeep);
    // Compared as a difference, so beeps made earlier in the same process do not matter.
    const auto before = corvane::BeepCount();
    corvane::Beep(750, 300);
    EXPECT_EQ(corvane::BeepCount(), before + 1);
    EXPECT_EQ(lastFrequency, 750u);
    corvane::SetBeepHandler(previous);
}
