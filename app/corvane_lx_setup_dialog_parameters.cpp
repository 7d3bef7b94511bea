// The reader parameter panel: the information fields, the five parameter
// fields with their spin controls, the dirty flag and the reader actions.
#include <variant>

#include "app/corvane_lx_setup_dialog.h"
#include "app/decimal_text.h"
#include "reader/display_text.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Both senders below pass this same byte; no field of the window changes it.
constexpr std::uint8_t kByteOneValue = 1;

// A field's value fits its field on the wire.
bool FitsWidth(std::int32_t value, ReaderParameter parameter)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    return value >= 0 && static_cast<std::uint32_t>(value) <= RangeOf(parameter).widthLimit;
}

QString ToText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The early return keeps the trace to one line per change of state, however many edits follow each
// other. ClearDirty does the same.
void CorvaneLxSetupDialog::SetDirty()
{
    if (dirty) {
        return;
    }
    DebugTrace(true, "CorvaneLxSetupDialog::SetDirty() - Setting dirty flag");
    dirty = true;
}

void CorvaneLxSetupDialog::ClearDirty()
{
    if (!dirty) {
        return;
    }
    DebugTrace(true, "CorvaneLxSetupDialog::ClearDirty() - Clearing dirty flag");
    dirty = false;
}

// An empty field reads as 0, which SetParameters refuses for every parameter but the buffer
// period.
std::int32_t CorvaneLxSetupDialog::GetFieldValue(const QLineEdit& edit) { return ReadDecimalInteger(edit.text()); }

// A value too large for its field on the wire is refused like a 0 instead of
// being cut down to its low bits: 300 µs would otherwise reach the reader as 44.
void CorvaneLxSetupDialog::SetParameters()
{
    const std::int32_t timedInterval = GetFieldValue(timedIntervalEdit);
    const std::int32_t radioPower = GetFieldValue(radioPowerEdit);
    const std::int32_t pulseWidth = GetFieldValue(pulseWidthEdit);
    const std::int32_t pulsePeriod = GetFieldValue(pulsePeriodEdit);
    const std::int32_t bufferPeriod = GetFieldValue(bufferPeriodEdit);

    std::uint8_t serialMode = 1;
    std::uint32_t baudRate = 0;
    // Rate and mode travel in the same message as the five values, so a missing selection gives up
    // the whole send.
    if (!GetSelectedBaudRate(baudRate) || !GetSelectedSerialMode(serialMode)) {
        return;
    }
    const bool fit = FitsWidth(timedInterval, ReaderParameter::TimedInterval) &&
                     FitsWidth(radioPower, ReaderParameter::RadioPower) &&
                     FitsWidth(pulseWidth, ReaderParameter::PulseWidth) &&
                     FitsWidth(pulsePeriod, ReaderParameter::PulsePeriod) &&
                     FitsWidth(bufferPeriod, ReaderParameter::BufferPeriod);
    // The buffer period may be 0.
    if (!fit || timedInterval == 0 || radioPower == 0 || pulseWidth == 0 || pulsePeriod == 0) {
        DebugTrace(true, "Invalid parameter.");
        return;
    }
    // The narrowing casts rely on the FitsWidth tests above and must stay behind them.
    session.SendConfiguration(SetConfigurationMessage(
        static_cast<std::uint16_t>(timedInterval), static_cast<std::uint8_t>(radioPower), kByteOneValue,
        static_cast<std::uint8_t>(pulseWidth), static_cast<std::uint16_t>(pulsePeriod),
        static_cast<std::uint8_t>(bufferPeriod), baudRate, serialMode));
}

// Sends the values of a default-constructed ReaderConfiguration. The window's fields are not
// rewritten here; they change when the reader reports its configuration.
void CorvaneLxSetupDialog::SetDefaultParameters()
{
    const ReaderConfiguration defaults;
    const SetConfigurationMessage message(defaults.timedInterval, defaults.radioPower, kByteOneValue,
                                          defaults.pulseWidth, defaults.pulsePeriod, defaults.bufferPeriod,
                                          defaults.baudRate, defaults.serialMode);
    // The checksum and length are fetched for the two traces; the message is sent as it was built.
    const unsigned crc = message.GetCrc();
    const unsigned length = message.GetPayloadLength();
    DebugTrace(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", crc, length);
    DebugTraceBytes(true, "Set Default Parameters CRC should be:0x%04X on %u bytes.", length, message.Payload(), crc,
                    length);
    session.SendConfiguration(message);
    // The fields may still show the former values, so the window stays dirty until a current
    // configuration arrives.
    SetDirty();
}

// Empties the queue in one call. A message of any kind shows that a reader is answering, so each
// one sets the connected look; just a current configuration goes on to fill the fields. With
// several of those queued, the last one stays on show.
void CorvaneLxSetupDialog::ProcessReceivedMessages()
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
        // major and minor are used again for the RF module below, so the firmware text has to be
        // written before the second call.
        current->GetFirmwareVersion(major, minor);
        firmwareVersionEdit.setText(ToText(VersionText(major, minor)));
        firmwareCrcEdit.setText(ToText(CrcText(current->GetFirmwareCrc())));
        current->GetRfModuleVersion(major, minor);
        rfModuleVersionEdit.setText(ToText(VersionText(major, minor)));
        SetSerialModeSelection(current->GetSerialMode());
        radioPowerEdit.SetValue(current->GetRadioPower());
        bufferPeriodEdit.SetValue(current->GetBufferPeriod());
        pulseWidthEdit.SetValue(current->GetPulseWidth());
        pulsePeriodEdit.SetValue(current->GetPulsePeriod());
        timedIntervalEdit.SetValue(current->GetTimedInterval());
        // Writing the fields above can run OnChangeParameterEdit, which marks the window dirty and
        // enables the button. Both are therefore reset last; done earlier, freshly read values
        // would look like the user's changes.
        ClearDirty();
        setParametersButton.setEnabled(false);
    }
}

// Just asks; the answer arrives through ProcessReceivedMessages.
void CorvaneLxSetupDialog::OnBnClickedGetParameters() { session.RequestConfiguration(); }

void CorvaneLxSetupDialog::OnBnClickedSetParameters()
{
    SetParameters();
    // SetParameters returns no result, so the button is greyed after a refused value as well. The
    // next edit, spin step or mode change enables it again.
    setParametersButton.setEnabled(false);
}

void CorvaneLxSetupDialog::OnBnClickedSetDefaults() { SetDefaultParameters(); }

// The new value is the position plus the step: 100 with a delta of -1 puts 99 in the field. The
// flag and the button are set here directly, so they do not depend on the field announcing its
// change. The four handlers below work the same way.
int CorvaneLxSetupDialog::OnDeltaposTimedIntervalSpin(int position, int delta)
{
    DebugTrace(true, "Changing Query Period from %u to %u msec.", static_cast<unsigned>(position),
               static_cast<unsigned>(position + delta));
    timedIntervalEdit.SetValue(position + delta);
    SetDirty();
    setParametersButton.setEnabled(true);
    return 0;
}

int CorvaneLxSetupDialog::OnDeltaposRadioPowerSpin(int position, int delta)
{
    DebugTrace(true, "Changing Radio Power from %u to %u dBm.", static_cast<unsigned>(position),
               static_cast<unsigned>(position + delta));
    radioPowerEdit.SetValue(position + delta);
    SetDirty();
    setParametersButton.setEnabled(true);
    return 0;
}

// Stepping down to 0 gives a value that SetParameters accepts, unlike in the other four fields.
int CorvaneLxSetupDialog::OnDeltaposBufferPeriodSpin(int position, int delta)
{
    DebugTrace(true, "Changing Buffer Period from %u to %u sec.", static_cast<unsigned>(position),
               static_cast<unsigned>(position + delta));
    bufferPeriodEdit.SetValue(position + delta);
    SetDirty();
    setParametersButton.setEnabled(true);
    return 0;
}

int CorvaneLxSetupDialog::OnDeltaposPulseWidthSpin(int position, int delta)
{
    DebugTrace(true, "Changing Pulse Width from %u to %u \u03bcsec.", static_cast<unsigned>(position),
               static_cast<unsigned>(position + delta));
    pulseWidthEdit.SetValue(position + delta);
    SetDirty();
    setParametersButton.setEnabled(true);
    return 0;
}

// The period is sent as 16 bits where the pulse width is sent as 8, so the two fields have
// different upper limits in SetParameters.
int CorvaneLxSetupDialog::OnDeltaposPulsePeriodSpin(int position, int delta)
{
    DebugTrace(true, "Changing Pulse Period from %u to %u \u03bcsec.", static_cast<unsigned>(position),
               static_cast<unsigned>(position + delta));
    pulsePeriodEdit.SetValue(position + delta);
    SetDirty();
    setParametersButton.setEnabled(true);
    return 0;
}

// Does not tell typing from the program's own writes. Code that fills or empties the fields
// therefore has to disable the button afterwards, as SetDisconnectedStatus and
// ProcessReceivedMessages do.
void CorvaneLxSetupDialog::OnChangeParameterEdit()
{
    SetDirty();
    setParametersButton.setEnabled(true);
}

}  // namespace corvane
