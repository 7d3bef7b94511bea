/*
 * Plays the card reader's side of the protocol on bytes alone, leaving the line's input and output
 * to the caller. Receive passes each byte to the frame reader and acts on a complete frame: it
 * appends a configuration reply, rewrites the stored configuration, or tells the caller to go to
 * the bootloader. The stored configuration is the shared state, supplying the next reply, the line
 * speed and the card format. The faults alter what is applied or sent.
 */
#include "tools/sim/reader_application.h"

#include <algorithm>

#include "reader/card_data.h"

namespace corvane {

ReaderApplication::ReaderApplication(
    const ReaderIdentity& identity, const ReaderConfiguration& configuration, const ApplicationFaults& faults)
    : identity(identity), configuration(configuration), faults(faults)
{
    // The configuration passed in may hold any mode; this folds everything but 2 to 1.
    SetSerialMode(configuration.serialMode);
}

bool ReaderApplication::Receive(std::uint8_t byte, ByteVector& reply)
{
    const std::optional<ReaderFrame> frame = frameReader.Feed(byte);
    if (!frame) {
        return false;
    }
    switch (frame->GetType()) {
    case kGetConfiguration:
        AppendConfigurationFrame(reply);
        return false;
    case kSetConfiguration:
        if (!faults.ignoreSetConfiguration) {
            Apply(SetConfigurationMessage(*frame));
        }
        return false;
    case kSwitchToBootloader:
        return true;
    default:
        return false;  // a Current Configuration is the reader's own message
    }
}

// The new line speed takes effect after this frame, as the host switches
// right after sending it. A rate of 0 would leave the reader deaf for good,
// so it keeps its speed then.
void ReaderApplication::Apply(const SetConfigurationMessage& message)
{
    const ReaderConfiguration before = configuration;
    configuration.radioPower = message.GetRadioPower();
    configuration.timedInterval = message.GetTimedInterval();
    configuration.pulseWidth = message.GetPulseWidth();
    configuration.pulsePeriod = message.GetPulsePeriod();
    configuration.bufferPeriod = message.GetBufferPeriod();
    configuration.serialMode = message.GetSerialMode();
    if (message.GetBaudRate() != 0) {
        configuration.baudRate = message.GetBaudRate();
    }
    // Runs after all the fields are written, so only the setting named by the fault goes back.
    // Keeping the baud rate also keeps the line speed, since LineSpeed reads the same field.
    KeepSetting(before);
}

void ReaderApplication::KeepSetting(const ReaderConfiguration& before)
{
    switch (faults.keepSetting) {
    case ConfigurationSetting::None:
        break;
    case ConfigurationSetting::RadioPower:
        configuration.radioPower = before.radioPower;
        break;
    case ConfigurationSetting::TimedInterval:
        configuration.timedInterval = before.timedInterval;
        break;
    case ConfigurationSetting::BufferPeriod:
        configuration.bufferPeriod = before.bufferPeriod;
        break;
    case ConfigurationSetting::PulseWidth:
        configuration.pulseWidth = before.pulseWidth;
        break;
    case ConfigurationSetting::PulsePeriod:
        configuration.pulsePeriod = before.pulsePeriod;
        break;
    case ConfigurationSetting::SerialMode:
        configuration.serialMode = before.serialMode;
        break;
    case ConfigurationSetting::BaudRate:
        configuration.baudRate = before.baudRate;
        break;
    }
}

// The whole Current Configuration, or as a fault its first bytes only, with
// the length and CRC of what is sent.
void ReaderApplication::AppendConfigurationFrame(ByteVector& reply) const
{
    const CurrentConfigurationMessage message = CurrentConfiguration();
    // The default is the full length, so without the fault the message goes out as built. A
    // smaller value, 0 included, needs a new header and CRC so that the short frame still passes
    // the host's CRC check.
    if (faults.configurationPayload >= kCurrentConfigurationPayloadLength) {
        reply.insert(reply.end(), message.Data(), message.Data() + message.FrameSize());
        return;
    }
    ReaderFrame frame;
    frame.InitializeHeader(kCurrentConfiguration, faults.configurationPayload);
    std::copy_n(message.Payload(), faults.configurationPayload, frame.Payload());
    frame.ComputeCrc();
    reply.insert(reply.end(), frame.Data(), frame.Data() + frame.FrameSize());
}

CurrentConfigurationMessage ReaderApplication::CurrentConfiguration() const
{
    return CurrentConfigurationMessage(identity.firmwareMajor, identity.firmwareMinor, identity.firmwareCrc,
                                       identity.rfMajor, identity.rfMinor, identity.flag, configuration);
}

ByteVector ReaderApplication::CardRead(std::uint8_t facilityCode, std::uint16_t tagId) const
{
    return configuration.serialMode == 2 ? HidCardRead(facilityCode, tagId) : AsciiCardRead(facilityCode, tagId);
}

ByteVector AsciiCardRead(std::uint8_t facilityCode, std::uint16_t tagId)
{
    // The 24 data bits in wire order: facility code, then tag id, most significant first.
    std::uint8_t bits[24] = {};
    // Bit i of the facility code goes to place 7 - i, which puts the most significant bit first:
    // 37 (00100101) sets places 2, 5 and 7. The tag id fills places 8 to 23 in the same way.
    for (int i = 0; i < 8; ++i) {
        bits[7 - i] = static_cast<std::uint8_t>((facilityCode >> i) & 1);
    }
    for (int j = 0; j < 16; ++j) {
        bits[23 - j] = static_cast<std::uint8_t>((tagId >> j) & 1);
    }
    // The parity halves cut across the tag id: the first covers the facility code and the tag's
    // top four bits. Facility 37 with tag 1009 has three ones in the first half and seven in the
    // second, so the even bit is 1 and the odd bit 0.
    const AsciiReaderId id =
        BuildAsciiReaderId(facilityCode, tagId, EvenParityBit(bits, 0, 11), OddParityBit(bits, 12, 23));
    const std::string_view text = id.View();
    ByteVector bytes(text.begin(), text.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    return bytes;
}

ByteVector HidCardRead(std::uint8_t facilityCode, std::uint16_t tagId)
{
    const HidReaderId id = BuildHidReaderId(facilityCode, tagId);
    return ByteVector(id.text.begin(), id.text.end());
}

ByteVector NoiseBytes(std::size_t count, std::mt19937& random)
{
    std::uniform_int_distribution<int> byteValue(0, 255);
    ByteVector bytes;
    bytes.reserve(count);
    // Draws again whenever a value is refused, so the result has exactly count bytes, though the
    // generator may advance further than that. A count of 0 returns an empty vector.
    while (bytes.size() < count) {
        const auto byte = static_cast<std::uint8_t>(byteValue(random));
        if (byte != 0x10 && byte != '0' && byte != '1') {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

}  // namespace corvane
