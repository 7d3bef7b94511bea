#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "serial/serial_port.h"

namespace corvane {
namespace {

struct PortNumberCase {
    const char* name;
    std::uint32_t number;
};

TEST(ParsePortNumber, TakesTheDigitsAfterTheFirstCom)
{
    const PortNumberCase cases[] = {
        {"USB Serial Port (COM12)", 12},
        {"COM7", 7},
        {"COM port 3", 3},            // anything may stand between COM and the digits
        {"COM3 bridge (COM5)", 3},    // the first COM counts
        {"(COM4x9)", 4},              // conversion stops at the first non-digit
        {"Communications Port (COM1)", 1},  // "Communications" holds no "COM"
        {"COM007", 7},
        {"USB Serial Port", 0},       // no COM
        {"com5", 0},                  // case-sensitive
        {"COM", 0},                   // no digit after it
        {"Virtual COM port", 0},
        {"", 0},
        {"COM99999999999", 0xFFFFFFFF},  // too large: saturates, never wraps to a real port
    };
    for (const PortNumberCase& c : cases) {
        EXPECT_EQ(SerialPort::ParsePortNumber(c.name), c.number) << c.name;
    }
}

TEST(ParityName, NamesEachCodeAndUnknownOtherwise)
{
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {0, "None"}, {1, "Odd"}, {2, "Even"}, {3, "Mark"}, {4, "Space"}, {5, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SerialPort::ParityName(c.code), c.name) << c.code;
    }
}

}  // namespace
}  // namespace corvane
