/*
 * Checks S-records one line at a time and acts on those that pass. ParseRecord decodes the digits
 * and verifies type, length and checksum before TakeRecord sees the parts: data goes to AddPiece,
 * a count is compared with the data records so far, and a termination record ends the file.
 * Restart has to run before each file so that this tally begins at zero.
 */
#include "flasher/srecord_program_parser.h"

#include "flasher/record_line_reader.h"

namespace corvane {

namespace {

// Address bytes of S0 to S9; S4 is not a record type.
constexpr std::uint32_t kAddressLength[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsData(int type)
{
    return type >= 1 && type <= 3;
}
bool IsCount(int type)
{
    return type == 5 || type == 6;
}

} // namespace

void SRecordProgramParser::Restart()
{
    dataRecords = 0;
}

bool SRecordProgramParser::ParseRecord(std::uint32_t line, std::string_view text)
{
    if (text.size() < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '9') {
        return Refuse(line, "not an S-record (it does not start with 'S' and a type digit)");
    }
    const int type = text[1] - '0';
    if (type == 4) {
        return Refuse(line, "unknown record type S4");
    }
    std::string problem;
    if (!DecodeHexDigits(text.substr(2), record, problem)) {
        return Refuse(line, problem);
    }
    const std::uint32_t addressLength = kAddressLength[type];
    // Count byte, address and checksum byte.
    if (record.size() < addressLength + 2) {
        return Refuse(line, "malformed record: too short for an S" + std::to_string(type) + " record");
    }
    const std::uint32_t count = record[0];
    // The count leaves out its own byte: S5030003F9 has count 3 and four bytes in all.
    if (record.size() != count + 1) {
        return Refuse(line,
            "malformed record: count byte " + HexText(count, 2) + ", length after it "
                + std::to_string(record.size() - 1));
    }
    // Most significant byte first: 08 00 01 00 becomes 0x08000100.
    std::uint32_t address = 0;
    for (std::uint32_t i = 1; i <= addressLength; ++i) {
        address = address << 8 | record[i];
    }
    std::uint8_t sum = 0;
    // Stops before the last byte, which is the checksum itself.
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + record[i]);
    }
    const auto expected = static_cast<std::uint8_t>(~sum);
    if (record.back() != expected) {
        const std::string checksum
            = "bad record checksum " + HexText(record.back(), 2) + ", expected " + HexText(expected, 2);
        // The address is named only for data records; in a count record that field holds a number
        // of records.
        return IsData(type) ? Refuse(line, address, checksum) : Refuse(line, checksum);
    }
    // The two length checks guarantee count >= addressLength + 1, so the subtraction cannot wrap.
    // An S3 record with count 0x15 leaves 21 - 4 - 1 = 16 data bytes.
    return TakeRecord(line, type, address, record.data() + 1 + addressLength, count - addressLength - 1);
}

bool SRecordProgramParser::TakeRecord(
    std::uint32_t line, int type, std::uint32_t address, const std::uint8_t* payload, std::uint32_t count)
{
    if (IsData(type)) {
        ++dataRecords;
        return AddPiece(line, address, payload, count);
    }
    // S0 is exempt: a header may carry data, which is ignored.
    if (type != 0 && count != 0) {
        return Refuse(
            line, "malformed S" + std::to_string(type) + " record: data length " + std::to_string(count) + ", not 0");
    }
    if (IsCount(type)) {
        // The comparison uses the tally at this point, so data records after a count record are
        // not covered by it.
        if (address != dataRecords) {
            return Refuse(line,
                "record count " + std::to_string(address) + ", data records before it: " + std::to_string(dataRecords));
        }
    } else if (type >= 7) {
        EndReached();
    }
    return true;
}

} // namespace corvane
