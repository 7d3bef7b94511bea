// Intel HEX images (.hex, .ihx): data, end-of-file, extended segment and
// extended linear address records. Start address records are accepted and
// ignored: the chip starts from its vector table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "flasher/record_file_program_parser.h"

namespace corvane {

class IntelHexProgramParser : public RecordFileProgramParser {
public:
    IntelHexProgramParser() : RecordFileProgramParser("the end-of-file record", "an end-of-file record") { }

protected:
    void Restart() override;
    bool ParseRecord(std::uint32_t line, std::string_view text) override;

private:
    bool TakeRecord(
        std::uint32_t line, std::uint8_t type, std::uint16_t offset, const std::uint8_t* payload, std::uint32_t count);

    std::uint32_t addressBase = 0; // from the last extended address record
    std::vector<std::uint8_t> record;
};

} // namespace corvane
