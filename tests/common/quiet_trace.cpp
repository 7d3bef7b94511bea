// Linked into a test program, keeps the trace off its output: tests that
// look at the trace install their own capture on top of this.
#include <gtest/gtest.h>

#include "support/debug_trace.h"

namespace {

class QuietTrace : public ::testing::Environment {
public:
    void SetUp() override { corvane::SetTraceSink(&sink); }
    void TearDown() override { corvane::SetTraceSink(nullptr); }

private:
    corvane::NullTraceSink sink;
};

[[maybe_unused]] ::testing::Environment* const quietTrace = ::testing::AddGlobalTestEnvironment(new QuietTrace);

}  // namespace
