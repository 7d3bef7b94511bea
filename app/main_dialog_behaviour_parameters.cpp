// The reader parameter panel: the information fields, the five parameter
// fields with their spin controls, the dirty flag and the reader actions.
#include <variant>
#include <vector>

#include "app/configuration_notice.h"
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

// The edit of a parameter field.
int EditOf(ReaderParameter parameter)
{
    for (const RangedFieldEntry& field : kRangedFields) {
        if (field.parameter == parameter) {
            return field.editId;
        }
    }
    return 0;
}

bool HasDigit(const std::string& text)
{
    return text.find_first_of("0123456789") != std::string::npos;
}

// Every setting of a configuration as asked of the reader, for comparing
// with what it reports.
cli::ConfigurationRequest RequestOf(const ReaderConfiguration& c)
{
    cli::ConfigurationRequest request;
    request[ReaderParameter::RadioPower] = c.radioPower;
    request[ReaderParameter::TimedInterval] = c.timedInterval;
    request[ReaderParameter::BufferPeriod] = c.bufferPeriod;
    request[ReaderParameter::PulseWidth] = c.pulseWidth;
    request[ReaderParameter::PulsePeriod] = c.pulsePeriod;
    request.serialMode = c.serialMode;
    request.baudRate = c.baudRate;
    return request;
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

// A value outside its field's range is sent as typed (the field shows it in
// the out-of-range colour, and the read-back says whether the reader took
// it). Refused, each named in a message box, with nothing sent: a required
// field that is empty or 0 (the buffer period may be 0), and a value too
// large for its field on the wire, which would reach the reader cut down to
// its low bits (300 µs as 44).
void MainDialogBehaviour::SetParameters()
{
    std::uint8_t serialMode = 1;
    std::uint32_t baudRate = 0;
    if (!GetSelectedBaudRate(baudRate) || !GetSelectedSerialMode(serialMode)) {
        return;
    }
    std::int32_t values[std::size(kParameterRanges)] = {};
    std::vector<RefusedField> refused;
    for (const ParameterRange& range : kParameterRanges) {
        const std::string text = face.ItemText(EditOf(range.parameter));
        const std::int32_t value = ReadDecimalInteger(text);
        values[static_cast<std::size_t>(range.parameter)] = value;
        const bool required = range.parameter != ReaderParameter::BufferPeriod;
        if (required && !HasDigit(text)) {
            refused.push_back({range.parameter, std::string()});
        } else if (value < 0 || static_cast<std::uint32_t>(value) > range.widthLimit || (required && value == 0)) {
            refused.push_back({range.parameter, text});
        }
    }
    if (!refused.empty()) {
        DebugTrace(true, "Invalid parameter.");
        ShowNotice(RefusedFieldsText(refused));
        return;
    }
    const auto value = [&values](ReaderParameter parameter) { return values[static_cast<std::size_t>(parameter)]; };
    ReaderConfiguration sent;
    sent.radioPower = static_cast<std::uint8_t>(value(ReaderParameter::RadioPower));
    sent.timedInterval = static_cast<std::uint16_t>(value(ReaderParameter::TimedInterval));
    sent.bufferPeriod = static_cast<std::uint8_t>(value(ReaderParameter::BufferPeriod));
    sent.pulseWidth = static_cast<std::uint8_t>(value(ReaderParameter::PulseWidth));
    sent.pulsePeriod = static_cast<std::uint16_t>(value(ReaderParameter::PulsePeriod));
    sent.baudRate = baudRate;
    sent.serialMode = serialMode;
    session.SendConfiguration(SetConfigurationMessage(sent.timedInterval, sent.radioPower, kByteOneValue,
        sent.pulseWidth, sent.pulsePeriod, sent.bufferPeriod, sent.baudRate, sent.serialMode));
    ExpectConfirmation(sent, false);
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
    ExpectConfirmation(defaults, true);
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
        if (confirmation && confirmation->requestWritten) {
            ConfirmConfiguration(*current);
        }
    }
    // Answers read from now on were sent after the read-back request: the
    // bytes of a tick are read before its one message is written.
    if (confirmation && session.TransmitQueueLength() == 0) {
        confirmation->requestWritten = true;
    }
}

void MainDialogBehaviour::ExpectConfirmation(const ReaderConfiguration& sent, bool defaults)
{
    const std::uint32_t portBaudRate = session.IsPortOpen() ? session.Port().GetBaudRate() : 0;
    // Queued behind the write: it goes out after it, at the speed written.
    session.RequestConfiguration();
    confirmation = PendingConfirmation{sent, defaults, portBaudRate, ElapsedMilliseconds() + confirmationTimeoutMs};
}

// The first answer after the read-back request settles it; later answers
// only fill the fields.
void MainDialogBehaviour::ConfirmConfiguration(const CurrentConfigurationMessage& reported)
{
    const PendingConfirmation pending = *confirmation;
    confirmation.reset(); // before any message box: its loop keeps the timer ticking
    std::string detail;
    if (!cli::IsComplete(reported, detail)) {
        ShowNotice(IncompleteAnswerText(pending.defaults, detail));
        return;
    }
    // The report does not carry the line speed: an answer at the speed
    // written shows the reader took it.
    const std::vector<cli::FieldDifference> differences = cli::FieldDifferences(RequestOf(pending.sent), reported);
    if (differences.empty()) {
        AppendLog(TakenLine(pending.defaults));
        return;
    }
    ShowNotice(NotTakenText(differences, pending.defaults));
}

void MainDialogBehaviour::ExpireConfirmation()
{
    // While the re-program dialog holds the reader nothing is heard: the
    // time-out is told once the window has it back.
    if (!confirmation || session.IsSuspended() || ElapsedMilliseconds() < confirmation->deadlineMs) {
        return;
    }
    const PendingConfirmation pending = *confirmation;
    confirmation.reset();
    ShowNotice(NoAnswerText(pending.defaults, confirmationTimeoutMs, pending.sent.baudRate, pending.previousBaudRate));
}

// One message box at a time: a notice that comes while one is open (its
// loop runs the timer) is shown when it closes.
void MainDialogBehaviour::ShowNotice(const std::string& text)
{
    laterNotices.push_back(text);
    if (noticeShowing) {
        return;
    }
    noticeShowing = true;
    while (!laterNotices.empty()) {
        const std::string next = laterNotices.front();
        laterNotices.pop_front();
        face.ShowMessageBox(face.Caption(), next);
    }
    noticeShowing = false;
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
