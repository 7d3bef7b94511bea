// The reader parameter panel: the information fields, the five parameter
// fields with their spin controls, the dirty flag and the reader actions.
#include <variant>

#include "app/decimal_text.h"
#include "app/dialog_templates.h"
#include "app/main_dialog_behaviour.h"
#include "app/ranged_field.h"
#include "reader/display_text.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

constexpr std::uint8_t kByteOneValue = 1;

// A field's value fits its field on the wire.
bool FitsWidth(std::int32_t value, ReaderParameter parameter)
{
    return value >= 0 && static_cast<std::uint32_t>(value) <= RangeOf(parameter).widthLimit;
}

// What a spin control's movement traces: the quantity and its unit.
struct SpinTrace {
    int spinId;
    const char* format;
};

constexpr SpinTrace kSpinTraces[] = {
    {kIdTimedIntervalSpin, "Changing Query Period from %u to %u msec."},
    {kIdRadioPowerSpin, "Changing Radio Power from %u to %u dBm."},
    {kIdBufferPeriodSpin, "Changing Buffer Period from %u to %u sec."},
    {kIdPulseWidthSpin, "Changing Pulse Width from %u to %u \u03bcsec."},
    {kIdPulsePeriodSpin, "Changing Pulse Period from %u to %u \u03bcsec."},
};

} // namespace

void MainDialogBehaviour::SetDirty()
{
    if (dirty) {
        return;
    }
    DebugTrace(true, "CorvaneLxSetupDialog::SetDirty() - Setting dirty flag");
    dirty = true;
}

void MainDialogBehaviour::ClearDirty()
{
    if (!dirty) {
        return;
    }
    DebugTrace(true, "CorvaneLxSetupDialog::ClearDirty() - Clearing dirty flag");
    dirty = false;
}

std::int32_t MainDialogBehaviour::GetFieldValue(int id) const
{
    return ReadDecimalInteger(face.ItemText(id));
}

// A value too large for its field on the wire is refused like a 0 instead of
// being cut down to its low bits: 300 µs would otherwise reach the reader as 44.
void MainDialogBehaviour::SetParameters()
{
    const std::int32_t timedInterval = GetFieldValue(kIdTimedIntervalEdit);
    const std::int32_t radioPower = GetFieldValue(kIdRadioPowerEdit);
    const std::int32_t pulseWidth = GetFieldValue(kIdPulseWidthEdit);
    const std::int32_t pulsePeriod = GetFieldValue(kIdPulsePeriodEdit);
    const std::int32_t bufferPeriod = GetFieldValue(kIdBufferPeriodEdit);

    std::uint8_t serialMode = 1;
    std::uint32_t baudRate = 0;
    if (!GetSelectedBaudRate(baudRate) || !GetSelectedSerialMode(serialMode)) {
        return;
    }
    const bool fit = FitsWidth(timedInterval, ReaderParameter::TimedInterval)
        && FitsWidth(radioPower, ReaderParameter::RadioPower) && FitsWidth(pulseWidth, ReaderParameter::PulseWidth)
        && FitsWidth(pulsePeriod, ReaderParameter::PulsePeriod)
        && FitsWidth(bufferPeriod, ReaderParameter::BufferPeriod);
    // The buffer period may be 0.
    if (!fit || timedInterval == 0 || radioPower == 0 || pulseWidth == 0 || pulsePeriod == 0) {
        DebugTrace(true, "Invalid parameter.");
        return;
    }
    session.SendConfiguration(SetConfigurationMessage(static_cast<std::uint16_t>(timedInterval),
        static_cast<std::uint8_t>(radioPower), kByteOneValue, static_cast<std::uint8_t>(pulseWidth),
        static_cast<std::uint16_t>(pulsePeriod), static_cast<std::uint8_t>(bufferPeriod), baudRate, serialMode));
}

void MainDialogBehaviour::SetDefaultParameters()
{
    const ReaderConfiguration defaults;
    const SetConfigurationMessage message(defaults.timedInterval, defaults.radioPower, kByteOneValue,
        defaults.pulseWidth, defaults.pulsePeriod, defaults.bufferPeriod, defaults.baudRate, defaults.serialMode);
    const unsigned crc = message.GetCrc();
    const unsigned length = message.GetPayloadLength();
    DebugTrace(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", crc, length);
    DebugTraceBytes(
        true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", length, message.Payload(), crc, length);
    session.SendConfiguration(message);
    SetDirty();
}

void MainDialogBehaviour::ProcessReceivedMessages()
{
    ReaderMessage message;
    while (session.PopReceivedMessage(message)) {
        SetConnectedStatus();
        const auto* current = std::get_if<CurrentConfigurationMessage>(&message);
        if (current == nullptr) {
            continue;
        }
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        current->GetFirmwareVersion(major, minor);
        face.SetItemText(kIdFirmwareVersion, VersionText(major, minor));
        face.SetItemText(kIdFirmwareCrc, CrcText(current->GetFirmwareCrc()));
        current->GetRfModuleVersion(major, minor);
        face.SetItemText(kIdRfModuleVersion, VersionText(major, minor));
        SetSerialModeSelection(current->GetSerialMode());
        face.SetRangedValue(kIdRadioPowerEdit, current->GetRadioPower());
        face.SetRangedValue(kIdBufferPeriodEdit, current->GetBufferPeriod());
        face.SetRangedValue(kIdPulseWidthEdit, current->GetPulseWidth());
        face.SetRangedValue(kIdPulsePeriodEdit, current->GetPulsePeriod());
        face.SetRangedValue(kIdTimedIntervalEdit, current->GetTimedInterval());
        ClearDirty();
        face.EnableItem(kIdSetParameters, false);
    }
}

void MainDialogBehaviour::OnBnClickedGetParameters()
{
    session.RequestConfiguration();
}

void MainDialogBehaviour::OnBnClickedSetParameters()
{
    SetParameters();
    face.EnableItem(kIdSetParameters, false);
}

void MainDialogBehaviour::OnBnClickedSetDefaults()
{
    SetDefaultParameters();
}

int MainDialogBehaviour::OnDeltaposSpin(int spinId, int position, int delta)
{
    for (const SpinTrace& spin : kSpinTraces) {
        if (spin.spinId == spinId) {
            DebugTrace(true, spin.format, static_cast<unsigned>(position), static_cast<unsigned>(position + delta));
        }
    }
    for (const RangedFieldEntry& field : kRangedFields) {
        if (field.spinId == spinId) {
            face.SetRangedValue(field.editId, position + delta);
        }
    }
    SetDirty();
    face.EnableItem(kIdSetParameters, true);
    return 0;
}

void MainDialogBehaviour::OnChangeParameterEdit()
{
    SetDirty();
    face.EnableItem(kIdSetParameters, true);
}

} // namespace corvane
