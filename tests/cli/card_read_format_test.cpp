// The formats of the tool's records, checked piece by piece: the local time,
// the CSV field and the port details.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/cli/card_read_format.h"
#include "tools/cli/port_details_text.h"

using namespace corvane;
using namespace corvane::cli;

namespace {

// Sets TZ for the life of the object.
class TimeZone {
public:
    // Saves the current TZ, then installs the new one. setenv alone changes only the environment;
    // tzset makes the C library take the zone up for later local-time conversions.
    explicit TimeZone(const char* zone)
    {
        // Copied into a string before setenv runs, because the pointer getenv returns may not
        // survive a change to the same variable.
        if (const char* old = ::getenv("TZ")) {
            previous = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        // A TZ that was unset must be removed again, not set to "": an empty TZ means UTC, while
        // an unset one means the system's own zone.
        if (previous) {
            ::setenv("TZ", previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set, which differs from holding an empty string.
    std::optional<std::string> previous;
};

std::chrono::system_clock::time_point At(long long seconds, int milliseconds)
{
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

TEST(CardReadFormat, TimeIsLocalWithItsOffsetToTheMillisecond)
{
    constexpr long long kMarch4 = 1614834367; // 2021-03-04 05:06:07 UTC
    constexpr long long kNewYearsEve = 1640995199; // 2021-12-31 23:59:59 UTC
    constexpr long long kJuly1 = 1625140800; // 2021-07-01 12:00:00 UTC
    struct Case {
        const char* zone;
        long long seconds;
        int milliseconds;
        const char* text;
    };
    // POSIX zone strings count the offset westwards, so "<+0530>-5:30" lies east of Greenwich:
    // 05:06:07 UTC becomes 10:36:07. The rows also cross a day backwards (-10:00) and a year
    // forwards (+14:00), pad 5 ms to .005, and show one zone with summer time in July (+02:00) and
    // without it in March (+01:00).
    const Case cases[] = {
        {"UTC0", kMarch4, 89, "2021-03-04T05:06:07.089+00:00"},
        {"<+0530>-5:30", kMarch4, 89, "2021-03-04T10:36:07.089+05:30"},
        {"<-0330>3:30", kMarch4, 89, "2021-03-04T01:36:07.089-03:30"},
        {"<-10>10", kMarch4, 89, "2021-03-03T19:06:07.089-10:00"},
        {"<+14>-14", kNewYearsEve, 999, "2022-01-01T13:59:59.999+14:00"},
        {"UTC0", kNewYearsEve, 0, "2021-12-31T23:59:59.000+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly1, 5, "2021-07-01T14:00:00.005+02:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kMarch4, 89, "2021-03-04T06:06:07.089+01:00"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each row starts from the TZ the test program had.
        TimeZone zone(c.zone);
        EXPECT_EQ(IsoLocalTime(At(c.seconds, c.milliseconds)), c.text) << c.zone;
    }
}

TEST(CardReadFormat, CsvFieldsGiveTheirBytesBack)
{
    struct Case {
        std::string bytes;
        std::string field;
    };
    // A comma or quote puts the field in quotes, with inner quotes doubled. Control and non-ASCII
    // bytes become \xNN without quotes around the field. The third-last row escapes the backslash
    // itself, otherwise a literal \x41 would read as an escaped A. The row with a zero byte passes
    // its length, 3, since a plain literal would end there.
    const Case cases[] = {
        {"1A8080008000000000000000", "1A8080008000000000000000"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\x1B[2J\x07", "\\x1B[2J\\x07"},
        {"back\\x41", "back\\x5Cx41"}, // a backslash the reader sent is not an escape
        {std::string("\xFF\x00\x7F", 3), "\\xFF\\x00\\x7F"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.bytes), c.field) << c.field;
    }
}

TEST(CardReadFormat, PortDetailsAsLinesAndJson)
{
    // One adapter with every detail, one with a blank serial number and id, and one port with no
    // adapter. The text leaves out the lines for what is absent; the JSON keeps the keys and gives
    // null.
    const std::vector<PortDetails> ports = {
        {{33, "USB Serial Port (COM33)", "/dev/ttyUSB0"},
            UsbAdapter{"0403", "6001", "A5\x1B]0;x\x07", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}},
        {{34, "USB Serial Port (COM34)", "/dev/ttyUSB1"}, UsbAdapter{"067b", "2303", "", ""}},
        {{1, "Communications Port (COM1)", "/dev/ttyS0"}, std::nullopt},
    };
    EXPECT_EQ(PortDetailsLines(ports),
        "USB Serial Port (COM33)\n"
        "    COM number: 33\n"
        "    Device: /dev/ttyUSB0\n"
        "    USB vendor:product: 0403:6001\n"
        "    Serial number: A5\\x1B]0;x\\x07\n"
        "    By id: /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
        "USB Serial Port (COM34)\n"
        "    COM number: 34\n"
        "    Device: /dev/ttyUSB1\n"
        "    USB vendor:product: 067b:2303\n"
        "Communications Port (COM1)\n"
        "    COM number: 1\n"
        "    Device: /dev/ttyS0\n");

    const std::string json = PortDetailsJson(ports);
    ASSERT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\x1B'), std::string::npos); // escaped, never raw
    // With exceptions off, malformed text yields a discarded value, so the next check can print
    // the JSON instead of the test ending in a throw.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << json;
    const char* const expected = R"json([
            {"displayName": "USB Serial Port (COM33)", "comNumber": 33, "devicePath": "/dev/ttyUSB0",
             "usb": {"vendorId": "0403", "productId": "6001", "serialNumber": "A5\u001b]0;x\u0007",
                     "byId": "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}},
            {"displayName": "USB Serial Port (COM34)", "comNumber": 34, "devicePath": "/dev/ttyUSB1",
             "usb": {"vendorId": "067b", "productId": "2303", "serialNumber": null, "byId": null}},
            {"displayName": "Communications Port (COM1)", "comNumber": 1, "devicePath": "/dev/ttyS0", "usb": null}
        ])json";
    // Compared as parsed values, so key order and spacing are free, but a missing key is not equal
    // to a null one.
    EXPECT_EQ(parsed, nlohmann::json::parse(expected));
}

} // namespace
