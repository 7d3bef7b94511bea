// Program image readers: a whole image file loaded into memory and handed
// out block by block. BinaryProgramParser reads raw binary images; the
// readers of the address-carrying formats derive from it.
//
// An image has a start address (its lowest data address; the flash start
// for a raw binary) and its bytes from there to its highest data address.
// Its regions are the address ranges its file gives bytes for: only the
// flash pages they touch are erased and written, so a file that leaves out
// a range (a resident boot loader below it) leaves that range as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct Stm32Device;

// length bytes of the image from address on.
struct ImageRegion {
    std::uint32_t address;
    std::uint32_t length;
    std::uint64_t End() const { return std::uint64_t{address} + length; }
};

enum ProgramParserResult : std::int32_t {
    ProgramParserOk = 0,
    ProgramParserSystemError = 1,
    ProgramParserInvalidFile = 2,
    ProgramParserCanOnlyWrite = 3,
    ProgramParserCanOnlyRead = 4,
    ProgramParserEndOfFile = 5,
    ProgramParserFileNotOpen = 6,
};

class ProgramParser {
public:
    ProgramParser();
    virtual ~ProgramParser() = default;
    ProgramParser(const ProgramParser&) = delete;
    ProgramParser& operator=(const ProgramParser&) = delete;

    // errorNumber receives an errno value when the load fails.
    virtual ProgramParserResult Open(const std::string& path, int& errorNumber) = 0;
    virtual ProgramParserResult Close() = 0;
    virtual ProgramParserResult Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) = 0;
    virtual bool Rewind() = 0;

    // Whether the loaded image fits the chip's flash from its start on; when
    // it does not, refusal says why (a sentence without its full stop).
    virtual bool FitsDevice(const Stm32Device& device, std::string& refusal) const;

    std::uint32_t GetSize() const { return loaded ? size : 0; }
    // Where the first byte of GetData belongs on the chip.
    std::uint32_t GetStartAddress() const { return startAddress; }
    // The ranges the file gives bytes for, in address order, apart from
    // each other; empty when nothing is loaded. Between them the image's
    // bytes are 0xFF and nothing is written.
    const std::vector<ImageRegion>& GetRegions() const;
    bool GetData(const std::uint8_t*& dataOut, std::uint32_t& sizeOut) const;
    bool GetPathname(std::string& pathOut) const;
    // What is wrong with the file's contents when the last Open refused them
    // (a sentence without its full stop); empty when the file itself could
    // not be read, and after a successful Open.
    const std::string& ContentError() const { return contentError; }

    static const char* ErrorText(std::int32_t result);

protected:
    // Reads the whole file into memory, as the image from the flash start
    // on; true when all of it arrived. A file larger than sizeLimit is
    // refused, with ContentError saying so, before anything is read.
    bool Load(const std::string& path, int& errorNumber, std::uint64_t sizeLimit, const char* limitText);

    std::string pathname;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::uint32_t startAddress;
    std::vector<ImageRegion> regions;
    bool loaded = false;
    std::string contentError;
};

class BinaryProgramParser : public ProgramParser {
public:
    // A file larger than the largest flash of the device table is refused
    // before it is read.
    ProgramParserResult Open(const std::string& path, int& errorNumber) override;
    ProgramParserResult Close() override { return ProgramParserOk; }
    ProgramParserResult Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;
    bool Rewind() override;

protected:
    // Open with the limit of the file's size that suits the reader.
    ProgramParserResult OpenWithin(
        const std::string& path, int& errorNumber, std::uint64_t sizeLimit, const char* limitText);

private:
    std::uint32_t position = 0;
};

}  // namespace corvane
