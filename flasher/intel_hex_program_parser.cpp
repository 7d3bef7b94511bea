/*
 * Decodes one text line at a time into bytes, checks its length and checksum, and then acts on its
 * type. Data records become pieces at addressBase plus their 16-bit offset, and address records
 * change addressBase for the lines that follow, so lines must come in file order. Restart has to
 * run before the first line of each file.
 */
#include "flasher/intel_hex_program_parser.h"

#include "flasher/record_line_reader.h"

namespace corvane {

namespace {

// kStartLinearAddress must stay the highest value: TakeRecord refuses what lies above it as
// unknown.
enum RecordType : std::uint8_t {
    kData = 0,
    kEndOfFile = 1,
    kExtendedSegmentAddress = 2,
    kStartSegmentAddress = 3,
    kExtendedLinearAddress = 4,
    kStartLinearAddress = 5,
};

// Length byte, two address bytes, type byte and checksum byte around the data.
constexpr std::uint32_t kRecordOverhead = 5;

// For types other than data, up to kStartLinearAddress; the default case relies on the caller
// having ruled out the rest.
const char* RecordName(std::uint8_t type)
{
    switch (type) {
    case kEndOfFile:
        return "end-of-file";
    case kExtendedSegmentAddress:
        return "extended segment address";
    case kStartSegmentAddress:
        return "start segment address";
    case kExtendedLinearAddress:
        return "extended linear address";
    default:
        return "start linear address";
    }
}

// The data length each record type other than data must have.
std::uint32_t FixedLength(std::uint8_t type)
{
    return type == kEndOfFile ? 0 : (type == kStartSegmentAddress || type == kStartLinearAddress) ? 4 : 2;
}

} // namespace

void IntelHexProgramParser::Restart()
{
    // A base left from an earlier file would shift the data records that come before the first
    // address record.
    addressBase = 0;
}

bool IntelHexProgramParser::ParseRecord(std::uint32_t line, std::string_view text)
{
    // The line must not be empty, as front() needs a character.
    if (text.front() != ':') {
        return Refuse(line, "not an Intel HEX record (it does not start with ':')");
    }
    std::string problem;
    if (!DecodeHexDigits(text.substr(1), record, problem)) {
        return Refuse(line, problem);
    }
    // Keeps the fixed fields below readable and the subtraction in the next message from wrapping.
    if (record.size() < kRecordOverhead) {
        return Refuse(line, "malformed record: too short");
    }
    const std::uint32_t count = record[0];
    // A length byte of 0x10 calls for 21 bytes in all.
    if (record.size() != count + kRecordOverhead) {
        return Refuse(line,
            "malformed record: length byte " + HexText(count, 2) + ", data length "
                + std::to_string(record.size() - kRecordOverhead));
    }
    const auto offset = static_cast<std::uint16_t>(record[1] << 8 | record[2]);
    const std::uint8_t type = record[3];
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + record[i]);
    }
    // The checksum brings the sum of the whole record to 0 modulo 256. For ":00000001FF" the other
    // bytes add up to 1, and 0x100 - 1 is 0xFF; a sum of 0 gives 0x100, cut to 0.
    const auto expected = static_cast<std::uint8_t>(0x100 - sum);
    if (record.back() != expected) {
        const std::string checksum
            = "bad record checksum " + HexText(record.back(), 2) + ", expected " + HexText(expected, 2);
        // Only a data record's offset is a place in memory, so only there is an address named.
        return type == kData ? Refuse(line, addressBase + offset, checksum) : Refuse(line, checksum);
    }
    return TakeRecord(line, type, offset, record.data() + 4, count);
}

bool IntelHexProgramParser::TakeRecord(
    std::uint32_t line, std::uint8_t type, std::uint16_t offset, const std::uint8_t* payload, std::uint32_t count)
{
    if (type == kData) {
        // A segment base reaches 0x10FFEF at most, below any flash: such a
        // record is refused whole, so the wrap of its offset never matters.
        return AddPiece(line, addressBase + offset, payload, count);
    }
    if (type > kStartLinearAddress) {
        return Refuse(line, "unknown record type " + HexText(type, 2));
    }
    if (count != FixedLength(type)) {
        return Refuse(line,
            std::string("malformed ") + RecordName(type) + " record: data length " + std::to_string(count) + ", not "
                + std::to_string(FixedLength(type)));
    }
    // The start address records carry 4 bytes; their length is checked but their value is not
    // used.
    const std::uint32_t value = count == 2 ? (payload[0] << 8 | payload[1]) : 0;
    if (type == kEndOfFile) {
        EndReached();
    } else if (type == kExtendedSegmentAddress) {
        // A segment value of 0x1000 gives the base 0x10000. Either kind of address record replaces
        // the base set by the other.
        addressBase = value << 4;
    } else if (type == kExtendedLinearAddress) {
        // The upper half of the address: 0x0800 gives the base 0x08000000.
        addressBase = value << 16;
    }
    return true;
}

} // namespace corvane
