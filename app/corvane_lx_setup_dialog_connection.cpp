// The connection panel: port, baud rate and mode lists, and the connected look.
#include <vector>

#include "app/corvane_lx_setup_dialog.h"
#include "app/decimal_text.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

// The position carries the meaning: entry i stands for serial mode i + 1, so "ASCII" is 1 and
// "HID" is 2. GetSelectedSerialMode, SetSerialModeSelection and the trace in OnSelchangeModeCombo
// depend on this order.
constexpr const char* kModeNames[] = {"ASCII", "HID"};
constexpr const char* kUsbSerialPortName = "USB Serial Port";

// Compares port names, so that a port already open under a name differing just in case is not
// taken for another port by OpenSerialPort.
bool EqualsIgnoringCase(const std::string& left, const std::string& right)
{
    return QString::compare(QString::fromStdString(left), QString::fromStdString(right), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The rates are added as plain decimal digits because GetSelectedBaudRate reads the number back
// from the item's text.
void CorvaneLxSetupDialog::InitBaudRateCombo()
{
    for (const std::uint32_t rate : kReaderBaudRates) {
        baudRateCombo.AddString(QString::number(rate));
    }
    // PopulatePortCombo opens no port while no rate is selected, so this has to have run before
    // it.
    baudRateCombo.setCurrentIndex(0);
}

void CorvaneLxSetupDialog::InitModeCombo()
{
    for (const char* name : kModeNames) {
        modeCombo.AddString(QString::fromLatin1(name));
    }
    modeCombo.setCurrentIndex(0);
}

// With nothing selected it returns false and leaves portText as it was, so callers have to test
// the result first.
bool CorvaneLxSetupDialog::GetSelectedPort(std::string& portText) const
{
    const int index = portCombo.currentIndex();
    if (index < 0) {
        return false;
    }
    portText = portCombo.itemText(index).toStdString();
    return true;
}

bool CorvaneLxSetupDialog::GetSelectedBaudRate(std::uint32_t& baudRate) const
{
    const int index = baudRateCombo.currentIndex();
    if (index < 0) {
        return false;
    }
    // The rate comes from the text and not from the index, so the order of the list does not
    // matter.
    baudRate = static_cast<std::uint32_t>(ReadDecimalInteger(baudRateCombo.itemText(index)));
    return true;
}

bool CorvaneLxSetupDialog::GetSelectedSerialMode(std::uint8_t& serialMode) const
{
    const int index = modeCombo.currentIndex();
    if (index < 0) {
        return false;
    }
    const QString text = modeCombo.itemText(index);
    // The text is matched against kModeNames, so the result does not rest on the list position:
    // "HID" fails at mode 1, matches kModeNames[1] and gives 2. A text that matches neither leaves
    // serialMode untouched and returns false.
    for (std::uint8_t mode = 1; mode <= 2; ++mode) {
        if (text.compare(QString::fromLatin1(kModeNames[mode - 1]), Qt::CaseInsensitive) == 0) {
            serialMode = mode;
            return true;
        }
    }
    return false;
}

void CorvaneLxSetupDialog::SetSerialModeSelection(std::uint8_t serialMode)
{
    // Any value but 1 selects the second entry, so a reader reporting 0 shows the same mode as one
    // reporting 2.
    modeCombo.setCurrentIndex(serialMode == 1 ? 0 : 1);
}

// Fills the list and opens the first port whose text contains the USB serial name. It needs a
// selected baud rate.
void CorvaneLxSetupDialog::PopulatePortCombo()
{
    std::vector<std::string> names;
    deviceEnumerator.EnumDevices(names);
    for (const std::string& name : names) {
        portCombo.AddString(QString::fromStdString(name));
    }
    for (int index = 0; index < portCombo.count(); ++index) {
        if (!portCombo.itemText(index).contains(QLatin1String(kUsbSerialPortName), Qt::CaseSensitive)) {
            continue;
        }
        portCombo.setCurrentIndex(index);
        std::uint32_t baudRate = 0;
        if (GetSelectedBaudRate(baudRate)) {
            std::string errorText;
            if (session.OpenSerialPort("CorvaneLxSetupDialog::PopulatePortCombo()",
                                       portCombo.itemText(index).toStdString(), baudRate, errorText)) {
                SetDirty();
                StartTimer();
            }
        }
        // Just the first match is tried. If it does not open, it stays selected, and neither the
        // dirty flag nor the timer is touched here.
        break;
    }
}

void CorvaneLxSetupDialog::OnDropdownCommPortCombo()
{
    // The text has to be kept before ResetContent empties the list. The index may change when
    // ports come or go, so the selection is found again by text.
    const QString previous = portCombo.currentIndex() >= 0 ? portCombo.currentText() : QString();
    portCombo.ResetContent();
    std::vector<std::string> names;
    deviceEnumerator.EnumDevices(names);
    for (const std::string& name : names) {
        portCombo.AddString(QString::fromStdString(name));
    }
    for (int index = 0; index < portCombo.count(); ++index) {
        if (portCombo.itemText(index).compare(previous, Qt::CaseInsensitive) == 0) {
            portCombo.setCurrentIndex(index);
            return;
        }
    }
    // The former port has gone, or none was selected. GetSelectedPort now fails, so the change
    // handlers do nothing until a port is picked.
    portCombo.setCurrentIndex(-1);
}

void CorvaneLxSetupDialog::OnSelchangeCommPortCombo()
{
    std::string portText;
    std::uint32_t baudRate = 0;
    if (!GetSelectedPort(portText) || !GetSelectedBaudRate(baudRate)) {
        return;
    }
    // The fields are emptied before the port is opened, so values of the former reader are not
    // shown for the new one. The connected look comes back when ProcessReceivedMessages takes in
    // the next message.
    SetDisconnectedStatus();
    OpenSerialPort(portText, baudRate);
    SetDirty();
}

void CorvaneLxSetupDialog::OnSelchangeBaudRateCombo()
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
        setParametersButton.setEnabled(true);
        return;
    }
    SetDisconnectedStatus();
    DebugTrace(true, "OnSelchangeBaudRateCombo()- Not connected, opening port %s @ %u.", portText.c_str(),
               static_cast<unsigned>(baudRate));
    OpenSerialPort(portText, baudRate);
    SetDirty();
}

// Nothing is sent from here: the mode travels with the other values in SetParameters once the
// button is pressed.
void CorvaneLxSetupDialog::OnSelchangeModeCombo()
{
    std::uint8_t serialMode = 1;
    if (!GetSelectedSerialMode(serialMode)) {
        return;
    }
    DebugTrace(true, "Changing serialMode to %s.", serialMode == 1 ? kModeNames[0] : kModeNames[1]);
    SetDirty();
    setParametersButton.setEnabled(true);
}

// Three cases: the wanted port is already open at the wanted rate and nothing happens; another
// port or rate is open and is replaced; or no port is open and one is opened. The same port at a
// different rate counts as the second case.
void CorvaneLxSetupDialog::OpenSerialPort(const std::string& portText, std::uint32_t baudRate)
{
    std::string openText;
    std::uint32_t openBaudRate = 0;
    std::string errorText;
    if (session.IsSerialPortOpen("CorvaneLxSetupDialog::OpenSerialPort()", openText, openBaudRate)) {
        if (EqualsIgnoringCase(portText, openText) && baudRate == openBaudRate) {
            return;
        }
        StopTimer();
        if (session.OpenSerialPort("CorvaneLxSetupDialog::OpenSerialPort()", portText, baudRate, errorText)) {
            // Programming is offered as soon as a port is open, with or without an answer from the
            // reader. SetDisconnectedStatus therefore leaves this button alone.
            programReaderButton.setEnabled(true);
            SetDirty();
            StartTimer();
        } else {
            // The timer stays stopped until the user picks a port or rate that opens.
            DebugTrace(true, "CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: %s, "
                             "reason:%s.",
                       portText.c_str(), errorText.c_str());
        }
        return;
    }
    if (session.OpenSerialPort("CorvaneLxSetupDialog::OpenSerialPort()", portText, baudRate, errorText)) {
        // The request just goes out here; the answer fills the fields later, through
        // ProcessReceivedMessages.
        session.RequestConfiguration();
        programReaderButton.setEnabled(true);
        SetDirty();
        StartTimer();
    } else {
        // A running timer keeps trying to re-open with what is selected then.
        DebugTrace(true, "CorvaneLxSetupDialog::OnSelchangeCommPortCombo() - Failed to open serial port: %s, "
                         "reason:%s .",
                   portText.c_str(), errorText.c_str());
    }
}

// Runs for each message received, so it has to be repeatable without side effects on the values.
// The "Set Parameters" button is left out of the list because a change by the user is what enables
// it.
void CorvaneLxSetupDialog::SetConnectedStatus()
{
    DebugTrace(true, "CorvaneLxSetupDialog::SetConnectedStatus() - invoked.");
    connectedCheck.setChecked(true);
    QWidget* const enabled[] = {
        &getParametersButton, &setDefaultsButton, &pauseButton,      &clearButton,       &pulseWidthEdit,
        &firmwareCrcEdit,     &firmwareVersionEdit, &pulsePeriodEdit, &radioPowerEdit,    &logEdit,
        &rfModuleVersionEdit, &timedIntervalEdit, &bufferPeriodEdit, &bufferPeriodSpin,  &pulseWidthSpin,
        &pulsePeriodSpin,     &radioPowerSpin,    &timedIntervalSpin,
    };
    for (QWidget* widget : enabled) {
        widget->setEnabled(true);
    }
}

void CorvaneLxSetupDialog::SetDisconnectedStatus()
{
    DebugTrace(true, "CorvaneLxSetupDialog::SetDisconnectedStatus() - invoked.");
    connectedCheck.setChecked(false);
    for (QWidget* button : {&getParametersButton, &setParametersButton, &setDefaultsButton, &pauseButton,
                            &clearButton}) {
        button->setEnabled(false);
    }
    // The casts give all elements the type QLineEdit*, without which the type of the braced list
    // could not be deduced.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(&pulseWidthEdit), &firmwareCrcEdit, &firmwareVersionEdit,
                            static_cast<QLineEdit*>(&pulsePeriodEdit), static_cast<QLineEdit*>(&radioPowerEdit)}) {
        edit->clear();
        edit->setEnabled(false);
    }
    // The log is greyed but keeps its text, unlike the value fields, which belong to one reader.
    logEdit.setEnabled(false);
    for (QLineEdit* edit : {&rfModuleVersionEdit, static_cast<QLineEdit*>(&timedIntervalEdit),
                            static_cast<QLineEdit*>(&bufferPeriodEdit)}) {
        edit->clear();
        edit->setEnabled(false);
    }
    for (SpinButtonCtrl* spin : {&bufferPeriodSpin, &pulseWidthSpin, &pulsePeriodSpin, &radioPowerSpin,
                                 &timedIntervalSpin}) {
        spin->setEnabled(false);
    }
    // Emptying the parameter fields has enabled it again.
    setParametersButton.setEnabled(false);
}

void CorvaneLxSetupDialog::SetInitialStatus()
{
    SetDisconnectedStatus();
    // SetDisconnectedStatus does not touch this button, so the state before any port is open has
    // to be set here.
    programReaderButton.setEnabled(false);
    getParametersButton.setEnabled(false);
    setParametersButton.setEnabled(false);
    // Written directly and not through SetDirty, so no trace appears. The window counts as dirty
    // until a configuration from the reader calls ClearDirty.
    dirty = true;
}

}  // namespace corvane
