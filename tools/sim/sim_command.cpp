/*
 * Turns one line of text into a call on the simulator: the first word and the word count pick the
 * command, and numbers are range-checked before anything is queued, so a malformed line changes
 * nothing and returns Unknown.
 */
#include "tools/sim/sim_command.h"

#include <charconv>
#include <vector>

#include "tools/sim/reader_simulator.h"

namespace corvane {

namespace {

// The words are views into the caller's text, which must outlive them.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) {
            break;
        }
        // After the last word find_first_of gives npos, which the minimum turns into the line's
        // end.
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// A whole-word decimal number no larger than `maximum`.
bool ParseNumber(std::string_view word, unsigned long maximum, unsigned long& value)
{
    // Signs and overflow fail in from_chars; the end check refuses a tail, as in "12x".
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size() && value <= maximum;
}

}  // namespace

CommandResult ExecuteCommand(std::string_view line, ReaderSimulator& simulator)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) {
        return CommandResult::Done;
    }
    unsigned long first = 0;
    unsigned long second = 0;
    if (words[0] == "card" && words.size() == 3 && ParseNumber(words[1], 0xFF, first) &&
        ParseNumber(words[2], 0xFFFF, second)) {
        simulator.QueueCardRead(static_cast<std::uint8_t>(first), static_cast<std::uint16_t>(second));
        return CommandResult::Done;
    }
    if (words[0] == "noise" && words.size() == 2 && ParseNumber(words[1], 1u << 20, first)) {
        simulator.QueueNoise(first);
        return CommandResult::Done;
    }
    if (words[0] == "mode" && words.size() == 2 && (words[1] == "ascii" || words[1] == "hid")) {
        // Applies at once, so card reads still waiting in the queue go out in the new mode.
        simulator.SetSerialMode(words[1] == "hid" ? 2 : 1);
        return CommandResult::Done;
    }
    if (words[0] == "quit" && words.size() == 1) {
        return CommandResult::Quit;
    }
    return CommandResult::Unknown;
}

}  // namespace corvane
