// Motorola S-record images (.srec, .s19, .s28, .s37, .mot): S0 header, S1 to
// S3 data with 16-, 24- and 32-bit addresses, S5 and S6 record counts, S7 to
// S9 termination. The start address of the termination record is ignored:
// the chip starts from its vector table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "flasher/record_file_program_parser.h"

namespace corvane {

class SRecordProgramParser : public RecordFileProgramParser {
public:
    SRecordProgramParser()
        : RecordFileProgramParser("the termination record", "a termination record (S7, S8 or S9)") { }

protected:
    void Restart() override;
    bool ParseRecord(std::uint32_t line, std::string_view text) override;

private:
    bool TakeRecord(
        std::uint32_t line, int type, std::uint32_t address, const std::uint8_t* payload, std::uint32_t count);

    std::uint32_t dataRecords = 0; // S1, S2 and S3 records so far
    std::vector<std::uint8_t> record;
};

} // namespace corvane
