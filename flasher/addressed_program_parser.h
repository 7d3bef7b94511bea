// The program image of a file whose records carry their own flash addresses
// (Intel HEX, S-record, ELF): the bytes from the lowest address given to the
// highest, gaps filled with 0xFF, handed out as a binary image is; its
// regions are the ranges the file gives bytes for. Each format's reader only
// turns its file into placed pieces; the placing, the address checks and
// the image are done here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flasher/program_parser.h"
#include "flasher/stm32_device.h"

namespace corvane {

class AddressedProgramParser : public BinaryProgramParser {
public:
    // Loads the file and builds its image; a refused file leaves
    // ContentError saying where and why, with no image loaded.
    ProgramParserResult Open(const std::string& path, int& errorNumber) override;
    // Names the first piece, in address order, that lies outside the chip's flash.
    bool FitsDevice(const Stm32Device& device, std::string& refusal) const override;

protected:
    // originName names what a piece's origin number counts: "line", "segment".
    explicit AddressedProgramParser(const char* originName) : originName(originName) { }

    // Turns the file's bytes into pieces with AddPiece; false after a Refuse.
    virtual bool Parse(const std::uint8_t* bytes, std::uint32_t length) = 0;

    // length bytes placed from address on, given by the file at origin.
    // False (refused) when they leave every chip's flash.
    bool AddPiece(std::uint32_t origin, std::uint32_t address, const std::uint8_t* bytes, std::uint32_t length);

    // Each records why the file is refused and returns false.
    bool Refuse(const std::string& problem);
    bool Refuse(std::uint32_t origin, const std::string& problem);
    bool Refuse(std::uint32_t origin, std::uint32_t address, const std::string& problem);

private:
    struct Piece {
        std::uint32_t address;
        std::uint32_t length;
        std::uint32_t origin;
        std::size_t poolOffset; // where its bytes lie in pool while loading
        std::uint64_t End() const { return std::uint64_t{address} + length; }
    };

    bool BuildImage();
    std::string Where(std::uint32_t origin) const;
    std::string Where(std::uint32_t origin, std::uint32_t address) const;

    const char* originName;
    std::vector<Piece> pieces; // in address order once the image is built
    std::vector<std::uint8_t> pool;
};

// "0x08000000 to 0x0803FFFF": the addresses from start up to end (exclusive).
std::string AddressRangeText(std::uint32_t start, std::uint32_t end);
std::string HexText(std::uint32_t value, int digits);

} // namespace corvane
