// Program image readers: a whole image file loaded into memory and handed
// out block by block. BinaryProgramParser reads raw binary images; the
// readers of the address-carrying formats derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

struct Stm32Device;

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
    ProgramParser() = default;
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
    bool GetData(const std::uint8_t*& dataOut, std::uint32_t& sizeOut) const;
    bool GetPathname(std::string& pathOut) const;
    // What is wrong with the file's contents when the last Open refused them
    // (a sentence without its full stop); empty when the file itself could
    // not be read, and after a successful Open.
    const std::string& ContentError() const { return contentError; }

    static const char* ErrorText(std::int32_t result);

protected:
    // Reads the whole file into memory; true when all of it arrived.
    bool Load(const std::string& path, int& errorNumber);

    std::string pathname;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> data;
    bool loaded = false;
    std::string contentError;
};

class BinaryProgramParser : public ProgramParser {
public:
    ProgramParserResult Open(const std::string& path, int& errorNumber) override;
    ProgramParserResult Close() override { return ProgramParserOk; }
    ProgramParserResult Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;
    bool Rewind() override;

private:
    std::uint32_t position = 0;
};

}  // namespace corvane
