/*
 * Drives the parse of a line-based image: it clears earlier state, hands each line that is not
 * blank to ParseRecord, and accepts the file only if the last record called EndReached.
 */
#include "flasher/record_file_program_parser.h"

#include <string>

#include "flasher/record_line_reader.h"

namespace corvane {

bool RecordFileProgramParser::Parse(const std::uint8_t* bytes, std::uint32_t length)
{
    ended = false;
    Restart();
    RecordLineReader lines(bytes, length);
    std::string_view text;
    while (lines.Next(text)) {
        if (text.empty()) {
            continue;
        }
        // Tested before ParseRecord, so even a malformed line after the end is reported as a
        // surplus record.
        if (ended) {
            return Refuse(lines.LineNumber(), std::string("a record after ") + endRecord);
        }
        if (!ParseRecord(lines.LineNumber(), text)) {
            return false;
        }
    }
    return ended || Refuse(lines.LineNumber(), std::string("the file ends without ") + missingEndRecord);
}

} // namespace corvane
