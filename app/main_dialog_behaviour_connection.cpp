// The connection panel: port, baud rate and mode lists, and the connected look.
#include <algorithm>
#include <cctype>
#include <vector>

#include "app/decimal_text.h"
#include "app/dialog_templates.h"
#include "app/main_dialog_behaviour.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// Fills the port, baud rate and mode lists, turns their selections into session calls, and
// switches the window between its connected and disconnected looks. A new port, or a new rate
// while the reader is not being heard, shows the disconnected look and goes through
// OpenSerialPort; the connected look returns when the timer hears the reader, not when a port
// opens. The selection getters return false and leave their argument alone when nothing is
// selected. These names are in mode order: serial mode 1 is the first, mode 2 the second.
constexpr const char* kModeNames[] = {"ASCII", "HID"};
// Searched for as a substring with exact case, so an entry such as "USB Serial Port (COM5)"
// matches.
constexpr const char* kUsbSerialPortName = "USB Serial Port";

// Port names and mode names are ASCII: case is folded letter by letter.
bool EqualsIgnoringCase(const std::string& left, const std::string& right)
{
    // Both ends are passed, so the lengths must agree too: "COM1" does not equal "COM10". The
    // casts are needed because tolower is undefined for negative char values.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The controls the connected look enables and the disconnected look disables.
constexpr int kConnectedControls[] = {
    kIdGetParameters,
    kIdSetDefaults,
    kIdPause,
    kIdClear,
    kIdPulseWidthEdit,
    kIdFirmwareCrc,
    kIdFirmwareVersion,
    kIdPulsePeriodEdit,
    kIdRadioPowerEdit,
    kIdLog,
    kIdRfModuleVersion,
    kIdTimedIntervalEdit,
    kIdBufferPeriodEdit,
    kIdBufferPeriodSpin,
    kIdPulseWidthSpin,
    kIdPulsePeriodSpin,
    kIdRadioPowerSpin,
    kIdTimedIntervalSpin,
};

// The fields the disconnected look empties, in the order it empties them.
constexpr int kClearedFields[] = {
    kIdPulseWidthEdit,
    kIdFirmwareCrc,
    kIdFirmwareVersion,
    kIdPulsePeriodEdit,
    kIdRadioPowerEdit,
    kIdRfModuleVersion,
    kIdTimedIntervalEdit,
    kIdBufferPeriodEdit,
};

constexpr int kSpins[]
    = {kIdBufferPeriodSpin, kIdPulseWidthSpin, kIdPulsePeriodSpin, kIdRadioPowerSpin, kIdTimedIntervalSpin};

} // namespace

void MainDialogBehaviour::InitBaudRateCombo()
{
    for (const std::uint32_t rate : kReaderBaudRates) {
        face.AddListString(kIdBaudRateList, std::to_string(rate));
    }
    // A rate is selected from the start, as PopulatePortCombo opens no port without one.
    face.SelectListItem(kIdBaudRateList, 0);
}

void MainDialogBehaviour::InitModeCombo()
{
    for (const char* name : kModeNames) {
        face.AddListString(kIdModeList, name);
    }
    face.SelectListItem(kIdModeList, 0);
}

bool MainDialogBehaviour::GetSelectedPort(std::string& portText) const
{
    const int index = face.ListSelection(kIdPortList);
    if (index < 0) {
        return false;
    }
    portText = face.ListText(kIdPortList, index);
    return true;
}

bool MainDialogBehaviour::GetSelectedBaudRate(std::uint32_t& baudRate) const
{
    const int index = face.ListSelection(kIdBaudRateList);
    if (index < 0) {
        return false;
    }
    baudRate = static_cast<std::uint32_t>(ReadDecimalInteger(face.ListText(kIdBaudRateList, index)));
    return true;
}

bool MainDialogBehaviour::GetSelectedSerialMode(std::uint8_t& serialMode) const
{
    const int index = face.ListSelection(kIdModeList);
    if (index < 0) {
        return false;
    }
    const std::string text = face.ListText(kIdModeList, index);
    // Modes count from 1 and the names from 0: "HID" is found at index 1 and gives mode 2. The
    // loop's limit must follow the length of kModeNames.
    for (std::uint8_t mode = 1; mode <= 2; ++mode) {
        if (EqualsIgnoringCase(text, kModeNames[mode - 1])) {
            serialMode = mode;
            return true;
        }
    }
    return false;
}

void MainDialogBehaviour::SetSerialModeSelection(std::uint8_t serialMode)
{
    // Any mode other than 1 is shown as HID, so a reported 0 or 3 would look the same as 2.
    face.SelectListItem(kIdModeList, serialMode == 1 ? 0 : 1);
}

// The ports present; the start port is listed too when it is not one of them
// (a device path, or a COM port the system does not enumerate).
void MainDialogBehaviour::FillPortCombo()
{
    std::vector<std::string> names;
    deviceEnumerator.EnumDevices(names);
    // Compared without case, so a start port of "com3" adds no second entry beside "COM3".
    if (!startPort.empty() && std::none_of(names.begin(), names.end(), [this](const std::string& n) {
            return EqualsIgnoringCase(n, startPort);
        })) {
        names.push_back(startPort);
    }
    for (const std::string& name : names) {
        face.AddListString(kIdPortList, name);
    }
}

void MainDialogBehaviour::PopulatePortCombo()
{
    FillPortCombo();
    const int count = face.ListCount(kIdPortList);
    for (int index = 0; index < count; ++index) {
        const std::string entry = face.ListText(kIdPortList, index);
        // With a start port only that name will do; without one, the first USB serial entry wins,
        // and the break below ends the search even if it does not open.
        const bool wanted = startPort.empty() ? entry.find(kUsbSerialPortName) != std::string::npos
                                              : EqualsIgnoringCase(entry, startPort);
        if (!wanted) {
            continue;
        }
        face.SelectListItem(kIdPortList, index);
        std::uint32_t baudRate = 0;
        if (GetSelectedBaudRate(baudRate)) {
            std::string errorText;
            // If this open fails, the entry stays selected but the timer is not started here, so
            // no tick retries it.
            if (session.OpenSerialPort("CorvaneLxSetupDialog::PopulatePortCombo()", entry, baudRate, errorText)) {
                NoteOpened();
                SetDirty();
                StartTimer();
            }
        }
        break;
    }
}

void MainDialogBehaviour::OnDropdownCommPortCombo()
{
    // The selection is kept by name because its index can shift: if the first port is gone, the
    // entry at 1 moves to 0.
    std::string previous;
    const bool hadSelection = GetSelectedPort(previous);
    face.ResetList(kIdPortList);
    FillPortCombo();
    const int count = face.ListCount(kIdPortList);
    for (int index = 0; hadSelection && index < count; ++index) {
        if (EqualsIgnoringCase(face.ListText(kIdPortList, index), previous)) {
            face.SelectListItem(kIdPortList, index);
            return;
        }
    }
    // The earlier port is gone, or there was none. With nothing selected, GetSelectedPort fails
    // and OnTimer makes no attempt to re-open.
    face.SelectListItem(kIdPortList, -1);
}

void MainDialogBehaviour::OnSelchangeCommPortCombo()
{
    std::string portText;
    std::uint32_t baudRate = 0;
    if (!GetSelectedPort(portText) || !GetSelectedBaudRate(baudRate)) {
        return;
    }
    // The fields hold what the old port's reader reported, so they are emptied before the switch;
    // the next message heard brings the connected look back.
    SetDisconnectedStatus();
    OpenSerialPort(portText, baudRate);
    SetDirty();
}

void MainDialogBehaviour::OnSelchangeBaudRateCombo()
{
    std::string portText;
    std::uint32_t baudRate = 0;
    if (!GetSelectedPort(portText) || !GetSelectedBaudRate(baudRate)) {
        return;
    }
    if (session.HasRecentTraffic()) {
        // The reader is being heard: the new rate goes to it with the next
        // "Set Parameters", and the port follows then.
        SetDirty();
        face.EnableItem(kIdSetParameters, true);
        return;
    }
    SetDisconnectedStatus();
    DebugTrace(true, "OnSelchangeBaudRateCombo()- Not connected, opening port %s @ %u.", portText.c_str(),
        static_cast<unsigned>(baudRate));
    OpenSerialPort(portText, baudRate);
    SetDirty();
}

void MainDialogBehaviour::OnSelchangeModeCombo()
{
    std::uint8_t serialMode = 1;
    if (!GetSelectedSerialMode(serialMode)) {
        return;
    }
    DebugTrace(true, "Changing serialMode to %s.", serialMode == 1 ? kModeNames[0] : kModeNames[1]);
    SetDirty();
    face.EnableItem(kIdSetParameters, true);
}

void MainDialogBehaviour::OpenSerialPort(const std::string& portText, std::uint32_t baudRate)
{
    std::string openText;
    std::uint32_t openBaudRate = 0;
    std::string errorText;
    if (session.IsSerialPortOpen("CorvaneLxSetupDialog::OpenSerialPort()", openText, openBaudRate)) {
        // Re-opening the same port at the same rate is skipped, and the timer is left as it was.
        if (EqualsIgnoringCase(portText, openText) && baudRate == openBaudRate) {
            return;
        }
        // Stopped before the port is changed, so no tick polls or re-opens it during the switch.
        StopTimer();
        if (session.OpenSerialPort("CorvaneLxSetupDialog::OpenSerialPort()", portText, baudRate, errorText)) {
            NoteOpened();
            face.EnableItem(kIdProgramReader, true);
            SetDirty();
            StartTimer();
        } else {
            // The timer stays stopped until the user picks a port or rate that opens.
            DebugTrace(true,
                "CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: %s, "
                "reason:%s.",
                portText.c_str(), errorText.c_str());
        }
        return;
    }
    if (session.OpenSerialPort("CorvaneLxSetupDialog::OpenSerialPort()", portText, baudRate, errorText)) {
        NoteOpened();
        // The answer arrives through ProcessReceivedMessages, which fills the fields and shows the
        // connected look.
        session.RequestConfiguration();
        face.EnableItem(kIdProgramReader, true);
        SetDirty();
        StartTimer();
    } else {
        // A running timer keeps trying to re-open with what is selected then.
        DebugTrace(true,
            "CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: %s, "
            "reason:%s .",
            portText.c_str(), errorText.c_str());
    }
}

// Runs again for each message heard, so NoteHeard is told every time. Set Parameters is not among
// the controls enabled here: that button follows the user's changes instead.
void MainDialogBehaviour::SetConnectedStatus()
{
    DebugTrace(true, "CorvaneLxSetupDialog::SetConnectedStatus() - invoked.");
    face.CheckItem(kIdConnected, true);
    connectedLook = true;
    NoteHeard();
    for (const int id : kConnectedControls) {
        face.EnableItem(id, true);
    }
}

void MainDialogBehaviour::SetDisconnectedStatus()
{
    DebugTrace(true, "CorvaneLxSetupDialog::SetDisconnectedStatus() - invoked.");
    face.CheckItem(kIdConnected, false);
    connectedLook = false;
    for (const int id : {kIdGetParameters, kIdSetParameters, kIdSetDefaults, kIdPause, kIdClear}) {
        face.EnableItem(id, false);
    }
    // Emptying an edit can raise its change event, which marks the panel dirty and enables Set
    // Parameters through OnChangeParameterEdit.
    for (const int id : kClearedFields) {
        face.SetItemText(id, std::string());
        face.EnableItem(id, false);
    }
    // Disabled but not emptied: the log keeps its card reads while disconnected.
    face.EnableItem(kIdLog, false);
    for (const int id : kSpins) {
        face.EnableItem(id, false);
    }
    // Emptying the parameter fields has enabled it again.
    face.EnableItem(kIdSetParameters, false);
}

void MainDialogBehaviour::SetInitialStatus()
{
    SetDisconnectedStatus();
    face.EnableItem(kIdProgramReader, false);
    face.EnableItem(kIdGetParameters, false);
    face.EnableItem(kIdSetParameters, false);
    // Set directly, so start-up writes no trace line for it as SetDirty could.
    dirty = true;
}

} // namespace corvane
