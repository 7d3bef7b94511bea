// The STM32 system bootloader of the simulated reader, speaking the USART
// protocol of ST's AN3155 one byte at a time: a start byte 0x7F to
// synchronise, then commands (code and complement), each acknowledged with
// ACK 0x79 or refused with NACK 0x1F. No input or output of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "flasher/stm32_protocol.h"
#include "tools/sim/reader_simulator_options.h"
#include "tools/sim/stm32_memory.h"

namespace corvane {

class Stm32Bootloader {
public:
    // What a byte set off besides its reply.
    enum class Event {
        None,
        Go,      // the host started code: the reader runs its application again
        Vanish,  // the line is to be dropped once the reply is out (a fault)
    };

    // The device must outlive the bootloader.
    Stm32Bootloader(const Stm32Device& device, const BootloaderOptions& options);

    // One byte from the host; the reply is appended to `reply`.
    Event Receive(std::uint8_t byte, std::vector<std::uint8_t>& reply);

    // As after a reset into the bootloader: waiting for the start byte. The
    // memory and its protection are kept.
    void Restart();

    // The command codes Get lists, in its order.
    const std::vector<std::uint8_t>& Commands() const { return commands; }
    bool IsSynchronised() const { return phase != Phase::AwaitStart; }
    bool IsReadoutProtected() const { return readoutProtected; }
    // The address of every data block Write Memory has taken, in order.
    const std::vector<std::uint32_t>& WrittenBlocks() const { return writtenBlocks; }
    const Stm32Memory& Memory() const { return memory; }
    Stm32Memory& Memory() { return memory; }

private:
    using Reply = std::vector<std::uint8_t>;
    using Step = void (Stm32Bootloader::*)(Reply& reply);
    enum class Phase { AwaitStart, AwaitCommand, AwaitComplement, Collect };

    void Start(Reply& reply);
    void Command(std::uint8_t code, Reply& reply);
    void Expect(std::size_t count, Step step);
    void Done() { phase = Phase::AwaitCommand; }
    void Refuse(Reply& reply);
    void Reset() { phase = Phase::AwaitStart; }
    bool Offers(std::uint8_t code) const;
    // The address of the collected bytes, false when its checksum is wrong.
    bool CollectedAddress(std::uint32_t& address) const;

    void Get(Reply& reply);
    void GetVersion(Reply& reply);
    void GetId(Reply& reply);
    void ReadAddress(Reply& reply);
    void ReadLength(Reply& reply);
    void GoAddress(Reply& reply);
    void WriteAddress(Reply& reply);
    void WriteCount(Reply& reply);
    void WriteData(Reply& reply);
    void EraseCount(Reply& reply);
    void EraseGlobal(Reply& reply);
    void ErasePages(Reply& reply);
    void ExtendedEraseCount(Reply& reply);
    void ExtendedEraseSpecial(Reply& reply);
    void ExtendedErasePages(Reply& reply);
    void WriteProtectCount(Reply& reply);
    void WriteProtectSectors(Reply& reply);
    void WriteUnprotect(Reply& reply);
    void ReadoutProtect(Reply& reply);
    void ReadoutUnprotect(Reply& reply);
    void ChecksumAddress(Reply& reply);
    void ChecksumLength(Reply& reply);
    // Erases the pages when all of them may be erased; false (nothing erased) otherwise.
    bool EraseAllOf(const std::vector<std::uint32_t>& pages);
    bool EraseRange(std::uint32_t first, std::uint32_t count);

    BootloaderOptions options;
    Stm32Memory memory;
    std::vector<std::uint8_t> commands;

    Phase phase = Phase::AwaitStart;
    std::uint8_t code = 0;                 // the command being received
    std::vector<std::uint8_t> collected;   // bytes gathered for the current step
    std::size_t expected = 0;
    Step step = nullptr;
    std::uint32_t address = 0;             // from the command's address step
    std::uint16_t count = 0;               // from the command's count step
    Event event = Event::None;
    bool readoutProtected = false;

    // Fault counters, over the bootloader's whole life.
    std::uint32_t startBytes = 0;
    std::uint32_t commandCount = 0;
    std::uint32_t writeBlocks = 0;
    std::uint32_t acceptedWrites = 0;
    std::uint32_t reads = 0;
    std::uint32_t readAddresses = 0;
    std::vector<std::uint32_t> writtenBlocks;
};

}  // namespace corvane
