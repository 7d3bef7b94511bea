// An in-memory serial line for the fuzz targets. memory_line.cpp defines
// the SerialDevice that every SerialPort of a fuzz target opens, in place of
// the terminal backend (it is linked instead of serial_device.cpp), so the
// real port, session and bootloader client read bytes the fuzzer chose.
//
// What the program reads has either arrived already (Arrive) or arrives as
// the reply to its next write (QueueReplies: each write lets the next reply
// arrive, as a peer answers a command). A read attempt that finds nothing
// is "nothing yet" a few times; after that, with no write or arrival in
// between, the line has hung up, so a time-out never spins on the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::fuzz {

// Empties the line and lets it be opened again (after a hang-up too).
void ResetLine();
// Bytes that have arrived and wait to be read.
void Arrive(const std::uint8_t* bytes, std::size_t length);
// Replies, each released by one write of the program, in order.
void QueueReplies(std::vector<std::vector<std::uint8_t>> replies);
// Splits the fuzzer's input into replies: a length byte, then that many
// bytes (fewer at the end of the input), again and again. A length of 255
// goes on into the next piece: a reply may be longer than one piece.
std::vector<std::vector<std::uint8_t>> SplitReplies(const std::uint8_t* data, std::size_t size);
// Everything the program wrote since the last ResetLine.
const std::vector<std::uint8_t>& Written();
// Whether the device is open now.
bool LineOpen();

// From now on std::this_thread::sleep_for (nanosleep) returns at once: the
// protocol's pauses cost real time and decide nothing in what is parsed.
void SkipPauses();

} // namespace corvane::fuzz
