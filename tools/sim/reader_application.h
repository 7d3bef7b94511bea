// The reader's application firmware as the host sees it on the line: it
// answers Get Configuration, applies Set Configuration (its line speed
// follows the rate written), leaves for its bootloader on request, and
// reports card reads in its current mode. No input or output of its own.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/sim/frame_reader.h"
#include "tools/sim/reader_simulator_options.h"

namespace corvane {

using ByteVector = std::vector<std::uint8_t>;

class ReaderApplication {
public:
    ReaderApplication(
        const ReaderIdentity& identity, const ReaderConfiguration& configuration, const ApplicationFaults& faults = {});

    // One byte from the host; any reply is appended to `reply`. Returns true
    // when the byte completed a Switch To Bootloader request.
    bool Receive(std::uint8_t byte, ByteVector& reply);

    // The Current Configuration frame the reader would send now.
    CurrentConfigurationMessage CurrentConfiguration() const;

    // The wire bytes of one card read in the current mode.
    ByteVector CardRead(std::uint8_t facilityCode, std::uint16_t tagId) const;

    const ReaderConfiguration& Configuration() const { return configuration; }
    std::uint32_t LineSpeed() const { return configuration.baudRate; }
    void SetLineSpeed(std::uint32_t baudRate) { configuration.baudRate = baudRate; }
    void SetSerialMode(std::uint8_t mode) { configuration.serialMode = mode == 2 ? 2 : 1; }
    const ReaderIdentity& Identity() const { return identity; }
    void SetFirmwareCrc(std::uint32_t crc) { identity.firmwareCrc = crc; }
    // Starts again as after a reset: a half-received frame is forgotten.
    void Restart() { frameReader = FrameReader(); }

private:
    void Apply(const SetConfigurationMessage& message);
    // The setting the faults keep back goes back to its value before.
    void KeepSetting(const ReaderConfiguration& before);
    void AppendConfigurationFrame(ByteVector& reply) const;

    ReaderIdentity identity;
    ReaderConfiguration configuration;
    ApplicationFaults faults;
    FrameReader frameReader;
};

// An ASCII card read: "1A" and the 26-bit Wiegand frame with its parity bits
// (even over the first twelve data bits, odd over the last twelve), CR LF.
ByteVector AsciiCardRead(std::uint8_t facilityCode, std::uint16_t tagId);
// A HID card read, 16 characters including CR LF.
ByteVector HidCardRead(std::uint8_t facilityCode, std::uint16_t tagId);

// Bytes a host ignores between records: never 0x10, '0' or '1'.
ByteVector NoiseBytes(std::size_t count, std::mt19937& random);

}  // namespace corvane
