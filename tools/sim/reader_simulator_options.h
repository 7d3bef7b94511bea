// Everything that shapes a simulated reader: what its application reports,
// how it paces its line, and how its STM32 bootloader behaves (faults
// included, for tests and demonstrations).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "reader/reader_message.h"

namespace corvane {

// What the reader's application reports about itself besides its parameters.
struct ReaderIdentity {
    std::uint8_t firmwareMajor = 1;
    std::uint8_t firmwareMinor = 5;
    std::uint32_t firmwareCrc = 0x1234;
    std::uint8_t rfMajor = 2;
    std::uint8_t rfMinor = 3;
    bool flag = false;
};

// One setting of a Set Configuration frame.
enum class ConfigurationSetting {
    None,
    RadioPower,
    TimedInterval,
    BufferPeriod,
    PulseWidth,
    PulsePeriod,
    SerialMode,
    BaudRate
};

// Deliberate misbehaviour of the reader's application.
struct ApplicationFaults {
    bool ignoreSetConfiguration = false; // take Set Configuration frames and change nothing
    // Take Set Configuration frames but keep this setting as it was, as a
    // firmware that does not know it.
    ConfigurationSetting keepSetting = ConfigurationSetting::None;
    // Payload bytes its Current Configuration carries; fewer make a short
    // frame, well-formed with its length and CRC.
    std::uint16_t configurationPayload = kCurrentConfigurationPayloadLength;
    bool streamNoise = false; // send bytes the host ignores without a pause
    // Send only the first half of this card read (1-based; 0 off), then drop
    // the line, as a reader whose cable is pulled in the middle of a record.
    std::uint32_t hangUpInCardRead = 0;
};

enum class EraseCommand { Legacy, Extended };

// Deliberate misbehaviour of the bootloader. Counts are 1-based; 0 is off.
struct BootloaderFaults {
    std::uint32_t nackWrite = 0;          // NACK the data block of this Write Memory ...
    std::uint32_t nackWriteRepeat = 1;    // ... and of this many in a row from it
    std::uint32_t corruptRead = 0;        // flip one data byte of this Read Memory reply
    bool corruptEveryRead = false; // flip one data byte of every Read Memory reply
    std::uint32_t nackReadFrom = 0;       // NACK the address of this Read Memory and of every one after it
    std::uint32_t silentStarts = 0;       // leave this many start bytes unanswered
    std::uint32_t busyCommand = 0;        // answer this command with BUSY instead of ACK
    std::optional<std::uint16_t> reportedProductId;  // Get ID reports this instead of the chip's id
    std::uint32_t vanishAfterWrites = 0;  // close the line after this many accepted write blocks
    // Acknowledge erasing this page (numbered from the flash start) but leave
    // its bytes as they were, as a worn page might.
    std::optional<std::uint32_t> unerasedPage;
    // Replies that come late, as through a slow USB adapter or a busy host:
    // one reply in lateShare is held back lateReplyMs, at random (from the
    // simulator's seed), or with lateFrom every lateShare-th from reply
    // lateFrom on; lateCount of them in all (0: no end). Replies never
    // overtake one another: those behind a late one wait for it. 0 ms is off.
    std::uint32_t lateReplyMs = 0;
    std::uint32_t lateShare = 10;
    std::uint32_t lateFrom = 0;
    std::uint32_t lateCount = 0;
};

// Bytes already in the flash when the simulator starts (a resident boot
// loader, an older firmware), as if written long ago: they count as neither
// erased nor newly written.
struct FlashPreload {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

struct BootloaderOptions {
    std::uint16_t chipId = 0x435;         // a product id of the device table
    EraseCommand erase = EraseCommand::Extended;
    bool noStretch = false;               // also offer the no-stretch command codes
    bool checksumCommand = false;         // also offer Get Checksum (0xA1)
    std::uint8_t version = 0x31;
    std::uint8_t option1 = 0;
    std::uint8_t option2 = 0;
    bool readProtected = false;           // the chip's read-out protection is on at start
    BootloaderFaults faults;
    std::vector<FlashPreload> preload; // each must lie in the chip's flash
};

struct ReaderSimulatorOptions {
    ReaderIdentity identity;
    // Parameters, mode and the reader's own line speed (baudRate) at start.
    ReaderConfiguration configuration;
    bool pace = false;                    // send at the line's byte time instead of at once
    bool startInBootloader = false; // start in the bootloader, as after a failed update
    std::uint32_t randomSeed = 1;         // for noise bytes
    ApplicationFaults application;
    BootloaderOptions bootloader;
};

}  // namespace corvane
