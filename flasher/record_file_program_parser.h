// Text image files of one record per line (Intel HEX, S-record): blank lines
// are passed over, every record is read in turn, and the file must close with
// its format's end record, after which no record may follow.
#pragma once

#include <cstdint>
#include <string_view>

#include "flasher/addressed_program_parser.h"

namespace corvane {

class RecordFileProgramParser : public AddressedProgramParser {
protected:
    // The closing record as refusals name it: "the end-of-file record" when
    // a record follows it, "an end-of-file record" when it is missing.
    RecordFileProgramParser(const char* endRecord, const char* missingEndRecord)
        : AddressedProgramParser("line"), endRecord(endRecord), missingEndRecord(missingEndRecord)
    {
    }

    bool Parse(const std::uint8_t* bytes, std::uint32_t length) final;

    // Forgets what an earlier file left behind.
    virtual void Restart() = 0;
    // Reads one record; false after a Refuse.
    virtual bool ParseRecord(std::uint32_t line, std::string_view text) = 0;
    // A record calls this when it closes the file.
    void EndReached() { ended = true; }

private:
    const char* endRecord;
    const char* missingEndRecord;
    bool ended = false;
};

} // namespace corvane
