/*
 * Loads a whole image file into one buffer and hands it out in blocks. Load discards the earlier
 * image's state, checks the file's existence and size, reads it, and sets loaded only as its last
 * step; GetRegions, GetData, GetPathname and Read check that flag before giving anything out.
 * BinaryProgramParser adds a read position, which Read advances and which opening or rewinding
 * puts back to zero.
 */
#include "flasher/program_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>

#include "flasher/stm32_device.h"
#include "support/file_path.h"

namespace corvane {

namespace {

// Lets a unique_ptr close the file on every way out of Load.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ProgramParser::ProgramParser() : startAddress(kImageFlashStart)
{
}

const std::vector<ImageRegion>& ProgramParser::GetRegions() const
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::vector<ImageRegion> none;
    return loaded ? regions : none;
}

const char* ProgramParser::ErrorText(std::int32_t result)
{
    switch (result) {
    case ProgramParserOk:
        return "OK";
    case ProgramParserSystemError:
        return "System Error";
    case ProgramParserInvalidFile:
        return "Invalid File";
    case ProgramParserCanOnlyWrite:
        return "Parser can only write";
    case ProgramParserCanOnlyRead:
        return "Parser can only read";
    case ProgramParserEndOfFile:
        return "End of file";
    case ProgramParserFileNotOpen:
        return "Filenot open.";
    default:
        return "Unknown Error";
    }
}

bool ProgramParser::FitsDevice(const Stm32Device& device, std::string& refusal) const
{
    // An image exactly as large as the flash fits. With nothing loaded GetSize is 0, so the answer
    // is true.
    const std::uint32_t flashSize = device.flashEnd - device.flashStart;
    if (GetSize() <= flashSize) {
        return true;
    }
    refusal = "Program (size: " + std::to_string(GetSize())
        + ") will not fit in device flash (size: " + std::to_string(flashSize) + ")";
    return false;
}

bool ProgramParser::Load(const std::string& path, int& errorNumber, std::uint64_t sizeLimit, const char* limitText)
{
    // Cleared before the first check, so that a failed load never leaves the previous image on
    // offer.
    loaded = false;
    contentError.clear();
    startAddress = kImageFlashStart;
    regions.clear();
    const std::filesystem::path filePath = PathFromUtf8(path);
    std::error_code error;
    if (!std::filesystem::exists(filePath, error)) {
        // A missing file reports ENOENT so the caller's message names the cause.
        errorNumber = error ? error.value() : ENOENT;
        return false;
    }
    const std::uintmax_t fileSize = std::filesystem::file_size(filePath, error);
    if (error) {
        errorNumber = error.value();
        return false;
    }
    // This refusal speaks through contentError alone; errorNumber keeps the value the caller gave
    // it.
    if (fileSize > sizeLimit) {
        // Said in words: the C runtime's text for E2BIG is "Argument list too long".
        contentError = "the file has " + std::to_string(fileSize) + " bytes, more than " + limitText + " ("
            + std::to_string(sizeLimit) + " bytes)";
        return false;
    }
    // Must follow the limit test: size has 32 bits, so the cast keeps the full value only when
    // sizeLimit is below 4 GiB.
    size = static_cast<std::uint32_t>(fileSize);
    // The nothrow form gives a null pointer for the test below instead of an exception. A length
    // of 0 still gives a non-null pointer, so an empty file passes.
    data.reset(new (std::nothrow) std::uint8_t[size]());
    if (!data) {
        errorNumber = ENOMEM;
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(filePath, "rb"));
    if (!file) {
        errorNumber = errno;
        return false;
    }
    // Without this reset, a value left by an earlier call would be reported for a file that merely
    // ended early.
    errno = 0;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fread(data.get(), 1, size, file.get()) != size) {
        // An early end leaves errno at 0: report it as an input error.
        errorNumber = errno != 0 ? errno : EIO;
        return false;
    }
    pathname = path;
    // An empty file loads successfully but has no region, so no range of length 0 reaches the
    // callers.
    if (size != 0) {
        regions.push_back({startAddress, size});
    }
    loaded = true;
    return true;
}

bool ProgramParser::GetData(const std::uint8_t*& dataOut, std::uint32_t& sizeOut) const
{
    if (!loaded) {
        return false;
    }
    // The pointer leads into the parser's own buffer, which the next Load replaces and the
    // destructor frees.
    dataOut = data.get();
    sizeOut = size;
    return true;
}

bool ProgramParser::GetPathname(std::string& pathOut) const
{
    if (!loaded) {
        return false;
    }
    pathOut = pathname;
    return true;
}

ProgramParserResult BinaryProgramParser::Open(const std::string& path, int& errorNumber)
{
    return OpenWithin(path, errorNumber, kLargestFlashSize, "the largest flash of any chip");
}

ProgramParserResult BinaryProgramParser::OpenWithin(
    const std::string& path, int& errorNumber, std::uint64_t sizeLimit, const char* limitText)
{
    position = 0;
    // Every failure becomes the same result; the cause is in errorNumber or contentError.
    return Load(path, errorNumber, sizeLimit, limitText) ? ProgramParserOk : ProgramParserInvalidFile;
}

ProgramParserResult BinaryProgramParser::Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    if (!loaded) {
        return ProgramParserFileNotOpen;
    }
    // The end is reported only by the call after the last bytes: 1000 bytes read in blocks of 256
    // give 256, 256, 256 and 232, then end of file. The test also keeps the subtraction below from
    // wrapping.
    if (position >= size) {
        return ProgramParserEndOfFile;
    }
    const std::uint32_t count = std::min(length, size - position);
    std::copy_n(data.get() + position, count, buffer);
    position += count;
    bytesRead = count;
    return ProgramParserOk;
}

bool BinaryProgramParser::Rewind()
{
    if (loaded) {
        position = 0;
    }
    return loaded;
}

}  // namespace corvane
