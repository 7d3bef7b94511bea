// The order in which the search asks at the reader's speeds.
#include <gtest/gtest.h>

#include "reader/reader_search.h"

using namespace corvane;

namespace {

TEST(ReaderSearch, AsksAtTheSpeedGivenFirstThenTheOthersFromTheDefault)
{
    struct Case {
        std::uint32_t first;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {57600, {57600, 38400, 19200, 14400, 9600}},
        {19200, {19200, 57600, 38400, 14400, 9600}},
        {9600, {9600, 57600, 38400, 19200, 14400}},
        // Not a speed the reader can be set to: the usual order.
        {115200, {57600, 38400, 19200, 14400, 9600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(ReaderSpeedsFrom(c.first), c.order);
    }
}

} // namespace
