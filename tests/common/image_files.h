// Program image files made by hand for tests: the image a file must give,
// laid out byte by byte, and 32-bit ARM ELF files whose fields are put at
// their offsets in the ELF layout one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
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

// An ELF file laid out as the ARM toolchain's linker lays out firmware with
// small pages (-z max-page-size=4): the first loadable segment starts at file
// offset 0 and so holds the ELF header and the program headers ahead of the
// vector table, at the load addresses just below it. Sections: the vector
// table at flashAddress, the code after it, initialised data run from RAM
// (0x20000000) but kept in flash after the code, zero-filled RAM, and the
// section names; the section header table ends the file.
inline ImageBytes ToolchainElfFile(
    std::uint32_t flashAddress, const ImageBytes& vectors, const ImageBytes& code, const ImageBytes& data)
{
    constexpr std::size_t kHeaderSize = 52;
    constexpr std::size_t kEntrySize = 32;
    constexpr std::size_t kSectionEntrySize = 40;
    constexpr std::uint32_t kRam = 0x20000000;
    constexpr std::uint32_t kZeroedSize = 0x100;
    const std::string names("\0.isr_vector\0.text\0.data\0.bss\0.shstrtab\0", 40);
    const std::size_t vectorsAt = kHeaderSize + 2 * kEntrySize;
    const std::size_t codeAt = vectorsAt + vectors.size();
    const std::size_t dataAt = codeAt + code.size();
    const std::size_t namesAt = dataAt + data.size();
    const std::size_t sectionsAt = (namesAt + names.size() + 3) / 4 * 4;
    const auto dataLoad = static_cast<std::uint32_t>(flashAddress + vectors.size() + code.size());

    ImageBytes file(sectionsAt + 6 * kSectionEntrySize, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    PutLittleEndian(file, 16, 2, 2); // executable
    PutLittleEndian(file, 18, 40, 2); // ARM
    PutLittleEndian(file, 20, 1, 4);
    PutLittleEndian(file, 24, flashAddress + 9, 4); // entry
    PutLittleEndian(file, 28, kHeaderSize, 4);
    PutLittleEndian(file, 32, static_cast<std::uint32_t>(sectionsAt), 4);
    PutLittleEndian(file, 36, 0x05000200, 4); // EABI version 5, hard float
    PutLittleEndian(file, 40, kHeaderSize, 2);
    PutLittleEndian(file, 42, kEntrySize, 2);
    PutLittleEndian(file, 44, 2, 2);
    PutLittleEndian(file, 46, kSectionEntrySize, 2);
    PutLittleEndian(file, 48, 6, 2);
    PutLittleEndian(file, 50, 5, 2); // the names' section

    // type, offset, virtual and physical address, file and memory size, flags, alignment
    const auto segment = [&file](std::size_t index, std::uint32_t offset, std::uint32_t virtualAddress,
                             std::uint32_t physicalAddress, std::uint32_t fileSize, std::uint32_t memorySize,
                             std::uint32_t flags) {
        const std::size_t at = kHeaderSize + index * kEntrySize;
        const std::uint32_t fields[] = {1, offset, virtualAddress, physicalAddress, fileSize, memorySize, flags, 4};
        for (std::size_t i = 0; i < 8; ++i) {
            PutLittleEndian(file, at + 4 * i, fields[i], 4);
        }
    };
    segment(0, 0, flashAddress - static_cast<std::uint32_t>(vectorsAt),
        flashAddress - static_cast<std::uint32_t>(vectorsAt), static_cast<std::uint32_t>(dataAt),
        static_cast<std::uint32_t>(dataAt), 5);
    segment(1, static_cast<std::uint32_t>(dataAt), kRam, dataLoad, static_cast<std::uint32_t>(data.size()),
        static_cast<std::uint32_t>(data.size()) + kZeroedSize, 6);

    std::copy(vectors.begin(), vectors.end(), file.begin() + static_cast<std::ptrdiff_t>(vectorsAt));
    std::copy(code.begin(), code.end(), file.begin() + static_cast<std::ptrdiff_t>(codeAt));
    std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(dataAt));
    std::copy(names.begin(), names.end(), file.begin() + static_cast<std::ptrdiff_t>(namesAt));

    // name, type, flags, address, offset, size
    const auto section = [&file, sectionsAt](std::size_t index, std::uint32_t name, std::uint32_t type,
                             std::uint32_t flags, std::uint32_t address, std::size_t offset, std::size_t size) {
        const std::size_t at = sectionsAt + index * kSectionEntrySize;
        const std::uint32_t fields[] = {name, type, flags, address, static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(size), 0, 0, type == 3 ? 1u : 4u, 0};
        for (std::size_t i = 0; i < 10; ++i) {
            PutLittleEndian(file, at + 4 * i, fields[i], 4);
        }
    };
    constexpr std::uint32_t kProgramBits = 1;
    constexpr std::uint32_t kNoBits = 8;
    constexpr std::uint32_t kWrite = 1;
    constexpr std::uint32_t kAlloc = 2;
    constexpr std::uint32_t kExecute = 4;
    section(1, 1, kProgramBits, kAlloc, flashAddress, vectorsAt, vectors.size());
    section(2, 13, kProgramBits, kAlloc | kExecute, static_cast<std::uint32_t>(flashAddress + vectors.size()), codeAt,
        code.size());
    section(3, 19, kProgramBits, kAlloc | kWrite, kRam, dataAt, data.size());
    section(4, 25, kNoBits, kAlloc | kWrite, static_cast<std::uint32_t>(kRam + data.size()), namesAt, kZeroedSize);
    section(5, 30, 3, 0, 0, namesAt, names.size()); // the names: a string table
    return file;
}

} // namespace corvane::testing
