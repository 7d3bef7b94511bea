// A scripted far end of the bootloader line: a thread on the pty master that
// waits for the bytes each step expects, answers with the step's reply, and
// records everything the host sent. On the first unexpected byte it answers
// NACK once and falls silent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/pty/pseudo_terminal.h"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

struct Exchange {
    Bytes expect;      // what the host must send
    Bytes reply;       // sent once all of expect has arrived (nothing: stay silent)
    int delayMs = 0;   // pause before the reply
    std::function<void()> heard = nullptr; // called once all of expect has arrived, before the pause
};
using Script = std::vector<Exchange>;

class ScriptedBootloader {
public:
    explicit ScriptedBootloader(PseudoTerminal& pty) : pty(pty) {}
    ~ScriptedBootloader() { Finish(0); }
    ScriptedBootloader(const ScriptedBootloader&) = delete;
    ScriptedBootloader& operator=(const ScriptedBootloader&) = delete;

    // Starts answering a new script; what was received before is forgotten.
    void Start(Script script);
    // Waits for the script to end, then collects whatever else the host
    // sends within quietMs.
    void Finish(int quietMs = 100);

    // Everything the host sent, and everything the script expected, as hex text.
    std::string ReceivedHex() const { return Hex(received); }
    std::string ExpectedHex() const;
    const Bytes& Received() const { return received; }

    static std::string Hex(const Bytes& bytes);

private:
    void Run();

    PseudoTerminal& pty;
    Script script;
    Bytes received;
    std::thread thread;
};

// Builders for the bootloader's side of the protocol.
inline constexpr std::uint8_t kAck = 0x79;
inline constexpr std::uint8_t kNack = 0x1F;
inline constexpr std::uint8_t kBusy = 0x76;

Bytes Command(std::uint8_t code);
Bytes AddressBytes(std::uint32_t address);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes WithXor(Bytes bytes);

// The Get reply 79 0B 31 00 01 02 11 21 31 44 63 73 82 92 79: version 3.1,
// eleven codes, Extended Erase, no CRC.
Bytes StandardGetReply();
// Start byte, Get ID, Get Version and Get, all answered for a chip.
Script ConnectScript(std::uint16_t productId, const Bytes& getReply = StandardGetReply());
// One Write Memory exchange that the bootloader accepts.
Script WriteScript(std::uint32_t address, const Bytes& data);
// One Read Memory exchange that returns the given memory bytes.
Script ReadScript(std::uint32_t address, const Bytes& memory);
// The client bringing the bootloader back in step after a time-out or an
// unexpected byte: two filler bytes answered by NACK, then Get ID.
Script ResyncScript(std::uint16_t productId);
// One Extended Erase of count pages from first, accepted.
Script ExtendedEraseScript(std::uint32_t first, std::uint32_t count);

void Append(Script& script, const Script& more);

}  // namespace corvane::testing
