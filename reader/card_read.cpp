/*
 * Picks the record type from the first character of a reader id, decodes the text with it, and
 * runs that format's checks only once decoding has succeeded.
 */
#include "reader/card_read.h"

#include "reader/card_data.h"

namespace corvane {

const char* CardDataModeName(CardDataMode mode)
{
    return mode == CardDataMode::Hid ? "HID" : "ASCII";
}

// A text that starts correctly but fails to decode still yields a read, with decoded false and
// both numbers 0.
std::optional<CardRead> DecodeCardRead(std::string_view readerId)
{
    CardRead read;
    if (!readerId.empty() && readerId.front() == '1') {
        const AsciiReaderId id(readerId);
        read.decoded = DecodeAsciiReaderId(id, read.facilityCode, read.tagId);
        read.checksOk = read.decoded && AsciiReaderIdChecksOk(id);
    } else if (!readerId.empty() && readerId.front() == '0') {
        const HidReaderId id(readerId);
        read.mode = CardDataMode::Hid;
        read.decoded = DecodeHidReaderId(id, read.facilityCode, read.tagId);
        read.checksOk = read.decoded && HidReaderIdChecksOk(id);
    } else {
        return std::nullopt;
    }
    return read;
}

} // namespace corvane
