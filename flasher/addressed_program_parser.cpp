/*
 * Loads a file in two stages: the format's Parse walks the raw file bytes and hands runs of them
 * to AddPiece, then BuildImage lays those runs out as one image. In between, the payload lies in
 * pool and each piece holds its offset there, so pieces can be sorted without moving their bytes.
 * BuildImage replaces the file in data, size and startAddress with the finished image. A failed
 * check stores its text through Refuse and returns false, which travels up to Open. The pieces
 * outlive pool, because FitsDevice checks them against a chip later.
 */
#include "flasher/addressed_program_parser.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace corvane {

namespace {

// The image's size is a 32-bit number; a file of any format is read whole.
constexpr std::uint64_t kAddressedFileLimit = 0xFFFFFFFEu;

} // namespace

// digits is a minimum width, so a larger value is not cut: HexText(0x1A, 4) gives "0x001A".
std::string HexText(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string AddressRangeText(std::uint32_t start, std::uint32_t end)
{
    return HexText(start, 8) + " to " + HexText(end - 1, 8);
}

ProgramParserResult AddressedProgramParser::Open(const std::string& path, int& errorNumber)
{
    pieces.clear();
    pool.clear();
    if (OpenWithin(path, errorNumber, kAddressedFileLimit, "an image file is read") != ProgramParserOk) {
        return ProgramParserInvalidFile;
    }
    loaded = false; // what was read is the file, not yet its image
    const bool built = Parse(data.get(), size) && BuildImage();
    // Dropped on failure too. Assigning a new vector gives the memory back, where clear() would
    // keep the capacity; the pieces' poolOffset values mean nothing from here on.
    pool = std::vector<std::uint8_t>();
    if (!built) {
        return ProgramParserInvalidFile;
    }
    loaded = true;
    return ProgramParserOk;
}

bool AddressedProgramParser::AddPiece(
    std::uint32_t origin, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length)
{
    if (length == 0) {
        return true;
    }
    // Summed in 64 bits: 0x20 bytes at 0xFFFFFFF0 would wrap to an end of 0x10 and pass the upper
    // check.
    const std::uint64_t end = std::uint64_t{address} + length;
    if (address < kImageFlashStart || end > kLargestFlashEnd) {
        // The first address that falls outside: the piece's own start, or the flash end when the
        // piece starts inside and runs over it.
        const std::uint32_t outside = address < kImageFlashStart ? address : std::max(address, kLargestFlashEnd);
        return Refuse(
            origin, outside, "outside any chip's flash (" + AddressRangeText(kImageFlashStart, kLargestFlashEnd) + ")");
    }
    // The piece is recorded before its bytes are appended, while pool.size() is still their
    // offset. An offset stays valid when pool reallocates; a pointer would not.
    pieces.push_back({address, length, origin, pool.size()});
    pool.insert(pool.end(), bytes, bytes + length);
    return true;
}

bool AddressedProgramParser::BuildImage()
{
    if (pieces.empty()) {
        return Refuse("the file holds no bytes to write");
    }
    // Pieces at the same address keep file order: the later one is named as overlapping.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.address != b.address ? a.address < b.address : a.origin < b.origin;
    });
    const Piece* furthest = nullptr; // the piece that reaches highest so far
    for (const Piece& piece : pieces) {
        // A piece that starts exactly where the furthest one ends only touches it and is accepted.
        if (furthest != nullptr && piece.address < furthest->End()) {
            return Refuse(piece.origin, piece.address, "overlaps " + Where(furthest->origin));
        }
        if (furthest == nullptr || piece.End() > furthest->End()) {
            furthest = &piece;
        }
    }
    const std::uint32_t start = pieces.front().address;
    // Fits 32 bits, because AddPiece has kept each piece within the flash bounds.
    const auto imageSize = static_cast<std::uint32_t>(furthest->End() - start);
    std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[imageSize]);
    if (!image) {
        return Refuse("no memory for an image of " + std::to_string(imageSize) + " bytes");
    }
    std::fill_n(image.get(), imageSize, std::uint8_t{0xFF});
    regions.clear();
    for (const Piece& piece : pieces) {
        std::copy_n(pool.data() + piece.poolOffset, piece.length, image.get() + (piece.address - start));
        // Touching pieces share a region: 16 bytes at 0x08000000 and 16 at 0x08000010 make one
        // region of 32. A gap starts a new one.
        if (!regions.empty() && regions.back().End() == piece.address) {
            regions.back().length += piece.length;
        } else {
            regions.push_back({piece.address, piece.length});
        }
    }
    // The file's bytes are given up here, so everything needed from them must already be in pool.
    data = std::move(image);
    size = imageSize;
    startAddress = start;
    return true;
}

bool AddressedProgramParser::FitsDevice(const Stm32Device& device, std::string& refusal) const
{
    if (!loaded) {
        return true; // nothing to place
    }
    for (const Piece& piece : pieces) {
        // flashEnd is exclusive: a piece that ends exactly there fits.
        if (piece.address < device.flashStart || piece.End() > device.flashEnd) {
            const std::uint32_t outside
                = piece.address < device.flashStart ? piece.address : std::max(piece.address, device.flashEnd);
            refusal = Where(piece.origin, outside) + ": outside the chip's flash ("
                + AddressRangeText(device.flashStart, device.flashEnd) + ")";
            return false;
        }
    }
    return true;
}

bool AddressedProgramParser::Refuse(const std::string& problem)
{
    contentError = problem;
    return false;
}

bool AddressedProgramParser::Refuse(std::uint32_t origin, const std::string& problem)
{
    return Refuse(Where(origin) + ": " + problem);
}

bool AddressedProgramParser::Refuse(std::uint32_t origin, std::uint32_t address, const std::string& problem)
{
    return Refuse(Where(origin, address) + ": " + problem);
}

std::string AddressedProgramParser::Where(std::uint32_t origin) const
{
    return std::string(originName) + " " + std::to_string(origin);
}

std::string AddressedProgramParser::Where(std::uint32_t origin, std::uint32_t address) const
{
    return Where(origin) + ", address " + HexText(address, 8);
}

} // namespace corvane
