// Site work from the window menu: the search for the reader's speed (offered
// when the reader stays silent), the settings kept in a site profile file as
// `corvane config get --json` writes it, and the card reads saved as the CSV
// of `corvane monitor --format csv`; and "Program Reader" shown on request.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/decimal_text.h"
#include "app/dialog_templates.h"
#include "app/main_dialog_behaviour.h"
#include "app/ranged_field.h"
#include "app/site_menu.h"
#include "reader/card_read.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"
#include "support/error_text.h"
#include "support/file_path.h"
#include "tools/cli/configuration_request.h"
#include "tools/cli/site_profile.h"

namespace corvane {

namespace {

constexpr const char* kFindReaderCaption = "Find Reader";
constexpr const char* kSaveSettingsCaption = "Save Settings";
constexpr const char* kLoadSettingsCaption = "Load Settings";
constexpr const char* kSaveLogCaption = "Save Log";

// The controls a running search would be disturbed by: a new port or speed
// opens the port the search holds, and the update needs the port too.
constexpr int kSearchBlockedControls[] = {kIdPortList, kIdBaudRateList, kIdModeList, kIdProgramReader};

std::string ProductIdText(std::uint16_t productId)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(productId));
    return text;
}

// A port name as one word of a command line.
std::string CommandWord(const std::string& text)
{
    return text.find_first_of(" ()'\"&") == std::string::npos ? text : "\"" + text + "\"";
}

std::string BootloaderText(const ReaderSearchResult& result, const std::string& portText, bool programReaderShown)
{
    std::string text = "The reader on " + portText + " runs its bootloader (chip " + ProductIdText(result.productId)
        + "): an update of its firmware was cut short, and the reader cannot read cards until it is finished.\n\n";
    if (programReaderShown) {
        text += "Finish it with Program Reader: choose the firmware image and program it. Or ";
    } else {
        text += "To finish it, ";
    }
    return text + "close this window and run:\n\ncorvane flash IMAGE --in-bootloader --port " + CommandWord(portText);
}

std::string NoAnswerText(const ReaderSearchResult& result, const std::string& portText)
{
    std::string text = "No reader answered on " + portText + " at " + cli::ReaderBaudRatesText(" or ")
        + " bit/s, and no bootloader either.";
    if (result.heardOther) {
        text += " Bytes came, but not from a reader: another kind of device may be on this port.";
    }
    return text + "\n\nCheck that the reader has power and that this is its port.";
}

bool AllDigits(const std::string& text)
{
    return text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool MainDialogBehaviour::OnSiteCommand(unsigned command)
{
    switch (command & 0xFFF0) {
    case kFindReaderCommand:
        OnFindReader();
        return true;
    case kSaveSettingsCommand:
        OnSaveSettings();
        return true;
    case kLoadSettingsCommand:
        OnLoadSettings();
        return true;
    case kSaveLogCommand:
        OnSaveLog();
        return true;
    default:
        return false;
    }
}

// The session lets go of the port for the search, which runs on a thread of
// its own; the timer picks up its result (PollSearch) and polls nothing
// meanwhile.
void MainDialogBehaviour::OnFindReader()
{
    if (search) {
        return;
    }
    std::string portText;
    if (!GetSelectedPort(portText)) {
        face.ShowMessageBox(kFindReaderCaption, "Choose the reader's port in the Port list first.");
        return;
    }
    std::uint32_t baudRate = kReaderBaudRates[0];
    GetSelectedBaudRate(baudRate);
    DebugTrace(true, "CorvaneLxSetupDialog::OnFindReader() - Searching %s for the reader.", portText.c_str());
    session.ClosePort("CorvaneLxSetupDialog::OnFindReader()");
    SetDisconnectedStatus();
    ShowSearchControls(true);
    AppendLog("Searching " + portText + " for the reader at each of its speeds\u2026");
    search = std::make_unique<ReaderSearchRun>(portText, baudRate);
    StartTimer();
}

void MainDialogBehaviour::PollSearch()
{
    if (!search->IsFinished()) {
        return;
    }
    const std::unique_ptr<ReaderSearchRun> finished = std::move(search);
    ShowSearchControls(false);
    FinishSearch(finished->Result(), finished->PortName(), finished->FirstBaud());
}

// The port is open again before any message box: the box's own message loop
// runs the timer, which then polls as usual.
void MainDialogBehaviour::FinishSearch(
    const ReaderSearchResult& result, const std::string& portText, std::uint32_t chosenBaudRate)
{
    if (result.finding == PortFinding::Reader) {
        const std::string speed = std::to_string(result.baudRate);
        for (int index = 0; index < face.ListCount(kIdBaudRateList); ++index) {
            if (face.ListText(kIdBaudRateList, index) == speed) {
                face.SelectListItem(kIdBaudRateList, index);
            }
        }
        AppendLog("The reader answers at " + speed + " bit/s.");
        OpenSerialPort(portText, result.baudRate);
        return;
    }
    OpenSerialPort(portText, chosenBaudRate);
    switch (result.finding) {
    case PortFinding::Bootloader:
        face.ShowMessageBox(kFindReaderCaption, BootloaderText(result, portText, programReaderShown));
        return;
    case PortFinding::NotOpened:
        face.ShowMessageBox(kFindReaderCaption, "The port could not be searched. " + result.errorText);
        return;
    case PortFinding::NoAnswer:
    case PortFinding::Reader:
        break;
    }
    face.ShowMessageBox(kFindReaderCaption, NoAnswerText(result, portText));
}

// After the search the lists come back; "Program Reader" comes back with the
// port, when it opens.
void MainDialogBehaviour::ShowSearchControls(bool searching)
{
    for (const int id : kSearchBlockedControls) {
        if (searching || id != kIdProgramReader) {
            face.EnableItem(id, !searching);
        }
    }
}

void MainDialogBehaviour::NoteOpened()
{
    openedAtMs = ElapsedMilliseconds();
    awaitingAnswer = true;
}

void MainDialogBehaviour::NoteHeard()
{
    awaitingAnswer = false;
    silenceOffered = false;
}

// Said once while the reader stays silent; again only once it has been heard.
void MainDialogBehaviour::OfferSearchWhenSilent()
{
    if (!awaitingAnswer || silenceOffered || ElapsedMilliseconds() - openedAtMs < silenceOfferDelayMs) {
        return;
    }
    silenceOffered = true;
    AppendLog("No answer from the reader at " + std::to_string(session.GetOpenedBaudRate()) + " bit/s.");
    const std::string hint = face.FindReaderHint();
    for (std::size_t start = 0; start <= hint.size();) {
        const std::size_t end = std::min(hint.find('\n', start), hint.size());
        AppendLog(hint.substr(start, end - start));
        start = end + 1;
    }
}

// Every settings field, named by its label when it cannot be saved.
bool MainDialogBehaviour::ReadSettingsFields(ReaderConfiguration& settings, std::string& problem) const
{
    for (const RangedFieldEntry& field : kRangedFields) {
        const ParameterRange& range = RangeOf(field.parameter);
        const std::string label(range.label);
        const std::string text = face.ItemText(field.editId);
        if (text.empty()) {
            problem = "The " + label + " field is empty.";
            return false;
        }
        const std::int32_t value = ReadDecimalInteger(text);
        if (!AllDigits(text) || value < range.minimum || value > range.maximum) {
            problem = "The " + label + " field holds " + text + ", outside its range of "
                + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + " " + std::string(range.unit)
                + ".";
            return false;
        }
        switch (field.parameter) {
        case ReaderParameter::RadioPower:
            settings.radioPower = static_cast<std::uint8_t>(value);
            break;
        case ReaderParameter::TimedInterval:
            settings.timedInterval = static_cast<std::uint16_t>(value);
            break;
        case ReaderParameter::BufferPeriod:
            settings.bufferPeriod = static_cast<std::uint8_t>(value);
            break;
        case ReaderParameter::PulseWidth:
            settings.pulseWidth = static_cast<std::uint8_t>(value);
            break;
        case ReaderParameter::PulsePeriod:
            settings.pulsePeriod = static_cast<std::uint16_t>(value);
            break;
        }
    }
    if (!GetSelectedSerialMode(settings.serialMode)) {
        problem = "No Mode is selected.";
        return false;
    }
    if (!GetSelectedBaudRate(settings.baudRate)) {
        problem = "No Baud Rate is selected.";
        return false;
    }
    return true;
}

void MainDialogBehaviour::OnSaveSettings()
{
    ReaderConfiguration settings;
    std::string problem;
    if (!ReadSettingsFields(settings, problem)) {
        face.ShowMessageBox(kSaveSettingsCaption, problem + " The settings were not saved.");
        return;
    }
    const std::string path = face.ChooseSaveFile(kSaveSettingsCaption, kProfileFilter);
    if (path.empty()) {
        return;
    }
    const cli::ProfileSource source{
        face.ItemText(kIdFirmwareVersion), face.ItemText(kIdFirmwareCrc), face.ItemText(kIdRfModuleVersion)};
    WriteFile(path, cli::JsonLine(cli::ProfileObject(source, settings)), kSaveSettingsCaption);
}

// Read with the checks of config apply; a profile that fails them changes
// nothing. A setting the profile leaves out keeps what its field shows.
void MainDialogBehaviour::OnLoadSettings()
{
    const std::string path = face.ChooseOpenFile(kLoadSettingsCaption, kProfileFilter);
    if (path.empty()) {
        return;
    }
    cli::ConfigurationRequest request;
    std::string message;
    if (!cli::ReadProfile(path, request, message)) {
        face.ShowMessageBox(kLoadSettingsCaption, message);
        return;
    }
    for (const RangedFieldEntry& field : kRangedFields) {
        if (const auto& value = request[field.parameter]) {
            face.SetRangedValue(field.editId, static_cast<int>(*value));
        }
    }
    if (request.serialMode) {
        SetSerialModeSelection(*request.serialMode);
    }
    if (request.baudRate) {
        const std::string speed = std::to_string(*request.baudRate);
        for (int index = 0; index < face.ListCount(kIdBaudRateList); ++index) {
            if (face.ListText(kIdBaudRateList, index) == speed) {
                face.SelectListItem(kIdBaudRateList, index);
            }
        }
    }
    SetDirty();
    // Writing the fields has enabled it: it stays so only with a reader to write to.
    face.EnableItem(kIdSetParameters, connectedLook);
}

void MainDialogBehaviour::RecordCardRead(const std::string& readerId)
{
    const std::optional<CardRead> read = DecodeCardRead(readerId);
    if (!read) {
        return;
    }
    std::string portText;
    GetSelectedPort(portText);
    cardReads.push_back({std::chrono::system_clock::now(), portText, readerId, *read});
}

void MainDialogBehaviour::OnSaveLog()
{
    const std::string path = face.ChooseSaveFile(kSaveLogCaption, kLogFilter);
    if (path.empty()) {
        return;
    }
    std::string text = cli::HeaderLine(cli::ReadFormat::Csv);
    for (const cli::CardReadRecord& record : cardReads) {
        text += cli::RecordLine(cli::ReadFormat::Csv, record, false);
    }
    WriteFile(path, text, kSaveLogCaption);
}

bool MainDialogBehaviour::WriteFile(const std::string& path, const std::string& bytes, const char* caption)
{
    errno = 0;
    std::FILE* file = OpenFile(PathFromUtf8(path), "wb");
    int error = file == nullptr ? (errno != 0 ? errno : EACCES) : 0;
    if (file != nullptr) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
            error = errno != 0 ? errno : EIO;
        }
        if (std::fclose(file) != 0 && error == 0) {
            error = errno != 0 ? errno : EIO;
        }
    }
    if (error != 0) {
        face.ShowMessageBox(caption, "Cannot write " + path + ": " + ErrorNumberText(error) + ".");
        return false;
    }
    return true;
}

} // namespace corvane
