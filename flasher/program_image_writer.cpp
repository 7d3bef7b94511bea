/*
 * Turns a range of memory bytes into the contents of an image file, held in a string; writing it
 * to disk is left to the caller. ProgramImageFileContents dispatches on the format, and the two
 * text writers cut the bytes into records. Each record is built in a fresh RecordLine, which sums
 * the bytes as it writes their digits, so the checksum must be read and appended last.
 */
#include "flasher/program_image_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace corvane {

namespace {

constexpr std::uint32_t kRecordData = 16;
constexpr char kDigits[] = "0123456789ABCDEF";

// Appends each byte as two hexadecimal digits and returns their sum.
class RecordLine {
public:
    explicit RecordLine(std::string prefix) : text(std::move(prefix)) { }

    void Byte(std::uint8_t value)
    {
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
        // The sum wraps at 256, the modulus that both checksum rules work in.
        sum = static_cast<std::uint8_t>(sum + value);
    }
    // Most significant byte first.
    void Value(std::uint32_t value, int byteCount)
    {
        // With byteCount 3 the shifts are 16, 8 and 0, so 0x012345 gives 01 23 45. Higher bytes
        // are dropped, and shift must be signed for the loop to end.
        for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8) {
            Byte(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void Bytes(const std::uint8_t* bytes, std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            Byte(bytes[i]);
        }
    }
    std::uint8_t Sum() const { return sum; }
    const std::string& Text() const { return text; }

private:
    std::string text;
    std::uint8_t sum = 0;
};

// One Intel HEX record: count, 16-bit offset, type, data, and the checksum
// that makes all bytes add up to zero.
void AppendIntelHexRecord(
    std::string& out, std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::uint32_t count)
{
    RecordLine line(":");
    // The count field is one byte, so a caller may pass at most 255 data bytes.
    line.Byte(static_cast<std::uint8_t>(count));
    line.Value(offset, 2);
    line.Byte(type);
    line.Bytes(data, count);
    // In the end-of-file record the bytes 00 00 00 01 add up to 0x01, whose negative is 0xFF: the
    // line reads :00000001FF.
    line.Byte(static_cast<std::uint8_t>(-line.Sum()));
    out += line.Text() + "\n";
}

// One S-record: type, count of the bytes that follow, the address, data, and
// the ones' complement of the sum of the count, address and data bytes.
void AppendSRecord(
    std::string& out, char type, std::uint32_t address, int addressBytes, const std::uint8_t* data, std::uint32_t count)
{
    RecordLine line(std::string("S") + type);
    // The count includes the checksum byte, hence the 1: a 4-byte address and 16 data bytes give
    // 0x15.
    line.Byte(static_cast<std::uint8_t>(addressBytes + count + 1));
    line.Value(address, addressBytes);
    line.Bytes(data, count);
    // The empty header has count 03 and address 00 00, so its sum is 0x03 and its checksum 0xFC.
    line.Byte(static_cast<std::uint8_t>(~line.Sum()));
    out += line.Text() + "\n";
}

std::string LowerCase(std::string text)
{
    // Taking the character as unsigned char matters: std::tolower is undefined for negative values
    // other than EOF, which a plain char outside ASCII may have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

ProgramImageFormat ProgramImageFormatOfName(const std::string& path)
{
    const std::string extension = LowerCase(std::filesystem::path(path).extension().string());
    if (extension == ".hex" || extension == ".ihx") {
        return ProgramImageFormat::IntelHex;
    }
    for (const char* name : {".srec", ".s19", ".s28", ".s37", ".mot"}) {
        if (extension == name) {
            return ProgramImageFormat::SRecord;
        }
    }
    return extension == ".elf" ? ProgramImageFormat::Elf : ProgramImageFormat::Binary;
}

std::string ProgramImageFileContents(
    ProgramImageFormat format, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length)
{
    switch (format) {
    case ProgramImageFormat::IntelHex:
        return IntelHexText(address, bytes, length);
    case ProgramImageFormat::SRecord:
        return SRecordText(address, bytes, length);
    default:
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
}

std::string IntelHexText(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length)
{
    std::string out;
    // Zero is also what a reader assumes before the first address record, so data in the lowest 64
    // KiB needs none.
    std::uint32_t upper = 0; // the upper 16 address bits in force
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t at = address + done;
        if (at >> 16 != upper) {
            upper = at >> 16;
            const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            AppendIntelHexRecord(out, 0x04, 0, base, 2);
        }
        // The last limit is the room up to the next 64 KiB boundary. At 0x0800FFF8 with 20 bytes
        // left it gives 8, and the next pass starts at 0x08010000 with a new base record. No limit
        // is ever 0 here, so the loop always advances.
        const std::uint32_t count = std::min({kRecordData, length - done, 0x10000 - (at & 0xFFFF)});
        AppendIntelHexRecord(out, 0x00, static_cast<std::uint16_t>(at), bytes + done, count);
        done += count;
    }
    AppendIntelHexRecord(out, 0x01, 0, nullptr, 0);
    return out;
}

std::string SRecordText(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length)
{
    // Computed in 64 bits so that a range reaching the top of the address space does not wrap to a
    // small address. An empty range is judged by its address alone.
    const std::uint64_t highest = length == 0 ? address : std::uint64_t{address} + length - 1;
    const int addressBytes = highest <= 0xFFFF ? 2 : highest <= 0xFFFFFF ? 3 : 4;
    // For a highest address of 0x080000FF addressBytes is 4, which gives '3' here and '7' for the
    // end type.
    const char dataType = static_cast<char>('1' + addressBytes - 2); // S1, S2, S3
    const char endType = static_cast<char>('9' - (addressBytes - 2)); // S9, S8, S7
    std::string out;
    AppendSRecord(out, '0', 0, 2, nullptr, 0);
    std::uint32_t records = 0;
    for (std::uint32_t done = 0; done < length; ++records) {
        const std::uint32_t count = std::min(kRecordData, length - done);
        AppendSRecord(out, dataType, address + done, addressBytes, bytes + done, count);
        done += count;
    }
    // The count travels in the address field and the record has no data, the form in which
    // SRecordProgramParser compares it with its own tally.
    if (records <= 0xFFFF) {
        AppendSRecord(out, '5', records, 2, nullptr, 0);
    } else {
        AppendSRecord(out, '6', records, 3, nullptr, 0);
    }
    AppendSRecord(out, endType, 0, addressBytes, nullptr, 0);
    return out;
}

} // namespace corvane
