// Program image files made by hand for tests: the image a file must give,
// laid out byte by byte, and 32-bit ARM ELF files whose fields are put at
// their offsets in the ELF layout one by one.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing {

using ImageBytes = std::vector<std::uint8_t>;

struct PlacedBytes {
    std::uint32_t offset; // from the flash start
    ImageBytes bytes;
};

// size bytes of erased flash (0xFF) with the placed bytes over them.
inline ImageBytes ExpectedImage(std::size_t size, const std::vector<PlacedBytes>& placed)
{
    ImageBytes image(size, 0xFF);
    for (const PlacedBytes& piece : placed) {
        for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
            image.at(piece.offset + i) = piece.bytes[i];
        }
    }
    return image;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFileBytes(const std::string& path, const ImageBytes& bytes)
{
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

struct ElfSegment {
    std::uint32_t type; // 1: loadable
    std::uint32_t virtualAddress;
    std::uint32_t physicalAddress;
    ImageBytes bytes; // the segment's bytes in the file
    std::uint32_t memorySize; // at least bytes.size()
};

struct ElfHeader {
    std::uint8_t fileClass = 1; // 32-bit
    std::uint8_t dataOrder = 1; // little-endian
    std::uint16_t type = 2; // executable
    std::uint16_t machine = 40; // ARM
};

inline void PutLittleEndian(ImageBytes& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The 52-byte file header, the program headers (32 bytes each) right after
// it, then each segment's bytes in table order.
inline ImageBytes ElfFile(const std::vector<ElfSegment>& segments, const ElfHeader& header = {})
{
    constexpr std::size_t kHeaderSize = 52;
    constexpr std::size_t kEntrySize = 32;
    ImageBytes file(kHeaderSize + kEntrySize * segments.size(), 0);
    file[0] = 0x7F;
    file[1] = 'E';
    file[2] = 'L';
    file[3] = 'F';
    file[4] = header.fileClass;
    file[5] = header.dataOrder;
    file[6] = 1; // version
    PutLittleEndian(file, 16, header.type, 2);
    PutLittleEndian(file, 18, header.machine, 2);
    PutLittleEndian(file, 20, 1, 4); // version
    PutLittleEndian(file, 24, 0x08000009, 4); // entry
    PutLittleEndian(file, 28, kHeaderSize, 4); // program header table offset
    PutLittleEndian(file, 40, kHeaderSize, 2); // header size
    PutLittleEndian(file, 42, kEntrySize, 2); // program header size
    PutLittleEndian(file, 44, static_cast<std::uint32_t>(segments.size()), 2);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const ElfSegment& segment = segments[index];
        const std::size_t entry = kHeaderSize + kEntrySize * index;
        PutLittleEndian(file, entry + 0, segment.type, 4);
        PutLittleEndian(file, entry + 4, static_cast<std::uint32_t>(file.size()), 4); // offset
        PutLittleEndian(file, entry + 8, segment.virtualAddress, 4);
        PutLittleEndian(file, entry + 12, segment.physicalAddress, 4);
        PutLittleEndian(file, entry + 16, static_cast<std::uint32_t>(segment.bytes.size()), 4);
        PutLittleEndian(file, entry + 20, segment.memorySize, 4);
        PutLittleEndian(file, entry + 24, 5, 4); // read, execute
        PutLittleEndian(file, entry + 28, 4, 4); // alignment
        file.insert(file.end(), segment.bytes.begin(), segment.bytes.end());
    }
    return file;
}

} // namespace corvane::testing
