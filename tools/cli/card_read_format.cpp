/*
 * Turns a received card read into one finished line of text, JSON or CSV. RecordLine picks the
 * builder for the format, and each builder works from the record alone, with no state kept between
 * calls. In text and CSV the bytes outside printable ASCII are escaped, so a line feed in what the
 * reader sent cannot split a record in two.
 */
#include "tools/cli/card_read_format.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "reader/display_text.h"
#include "support/printable_text.h"
#include "tools/cli/json_text.h"

namespace corvane::cli {

namespace {

// CsvRecord writes its fields in this order, so the two have to change together.
constexpr const char* kCsvHeader = "time,port,mode,facilityCode,tagId,readerId,checksOk\n";

std::string JsonRecord(const CardReadRecord& record)
{
    const CardRead& read = record.read;
    Json object;
    object["time"] = IsoLocalTime(record.time);
    object["port"] = record.port;
    object["mode"] = CardDataModeName(read.mode);
    // Null rather than a missing key, so every object has the same keys whether or not the read
    // decoded.
    object["facilityCode"] = read.decoded ? Json(read.facilityCode) : Json(nullptr);
    object["tagId"] = read.decoded ? Json(read.tagId) : Json(nullptr);
    object["readerId"] = BytesAsText(record.readerId);
    object["checksOk"] = read.checksOk;
    return JsonLine(object);
}

std::string CsvRecord(const CardReadRecord& record)
{
    const CardRead& read = record.read;
    // Left empty rather than 0, which could pass for a real number.
    const std::string number = read.decoded ? std::to_string(read.facilityCode) : "";
    const std::string tag = read.decoded ? std::to_string(read.tagId) : "";
    return IsoLocalTime(record.time) + "," + CsvField(record.port) + "," + CardDataModeName(read.mode) + "," + number
        + "," + tag + "," + CsvField(record.readerId) + "," + (read.checksOk ? "true" : "false") + "\n";
}

// A record whose numbers its parity bits (or HID checksum and marker) do
// not confirm is noise that happens to decode: the numbers are no card's.
constexpr const char* kChecksFailedMark = " (fails its parity or checksum checks: not a valid read)";

std::string TextRecord(const CardReadRecord& record, bool tagged)
{
    std::string line = CardReadLine(record.readerId, record.read);
    if (record.read.decoded && !record.read.checksOk) {
        line += kChecksFailedMark;
    }
    // Escaping comes last so that it covers the port name too, and the line feed is added after
    // it, or it would be escaped as well.
    return EscapeControlBytes(tagged ? record.port + ": " + line : line) + "\n";
}

// The local time of a moment and its offset from UTC in seconds.
long LocalTime(std::time_t clock, std::tm& local)
{
#if defined(_WIN32)
    std::tm utc{};
    ::localtime_s(&local, &clock);
    ::gmtime_s(&utc, &clock);
    // The two are at most a day apart: a different year means the day
    // across New Year.
    const int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                  : local.tm_yday - utc.tm_yday;
    // Local 01:30 on 2 May against UTC 23:30 on 1 May gives days = 1, so (24 + 1 - 23) * 60 + 30 -
    // 30 = 120 minutes, or 7200 s.
    return ((days * 24L + local.tm_hour - utc.tm_hour) * 60L + local.tm_min - utc.tm_min) * 60L;
#else
    ::localtime_r(&clock, &local);
    return local.tm_gmtoff;
#endif
}

} // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    // floor rounds down rather than toward zero, which keeps the milliseconds within 0 to 999
    // before 1970 too: -0.25 s becomes second -1 and 750 ms.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millisecond = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t clock = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    const long offset = LocalTime(clock, local);
    // The sign is printed on its own, so the parts are taken from the absolute value: -12600 s is
    // 210 minutes and prints as -03:30.
    const long offsetMinutes = std::labs(offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millisecond),
        offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string HeaderLine(ReadFormat format)
{
    return format == ReadFormat::Csv ? kCsvHeader : "";
}

std::string RecordLine(ReadFormat format, const CardReadRecord& record, bool tagged)
{
    switch (format) {
    case ReadFormat::Json:
        return JsonRecord(record);
    case ReadFormat::Csv:
        return CsvRecord(record);
    case ReadFormat::Text:
        break;
    }
    return TextRecord(record, tagged);
}

std::string CsvField(std::string_view bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string field;
    bool quoted = false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a literal \x in the data cannot be mistaken for an
        // escape. Escaped bytes need no quotes, hence the jump past the quoting below.
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            field += "\\x";
            field += kDigits[byte >> 4];
            field += kDigits[byte & 0x0F];
            continue;
        }
        // A comma or quote anywhere puts the whole field in quotes: a"b,c becomes "a""b,c".
        quoted = quoted || c == ',' || c == '"';
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return quoted ? "\"" + field + "\"" : field;
}

} // namespace corvane::cli
