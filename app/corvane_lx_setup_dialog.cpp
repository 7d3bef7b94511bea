// Start-up, the timer loop and the window's own behaviour.
#include "app/corvane_lx_setup_dialog.h"

#include <utility>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextDocument>
#include <QTimerEvent>

#include "app/about_dialog.h"
#include "app/corvane_lx_reprogram_dialog.h"
#include "app/dialog_resources.h"
#include "app/dialog_template.h"
#include "reader/parameter_ranges.h"
#include "support/debug_trace.h"

namespace corvane {

QString CorvaneLxSetupDialog::NoticeText()
{
    return QStringLiteral(
        "Copyright \u00a9 Corvane. All rights reserved.\n\n"
        "Setup tool for Corvane LX and NX card readers.");
}

CorvaneLxSetupDialog::CorvaneLxSetupDialog(QWidget* parent)
    : QDialog(parent),
      pulsePeriodEdit(&pulsePeriodSpin, RangeOf(ReaderParameter::PulsePeriod).minimum,
                      RangeOf(ReaderParameter::PulsePeriod).maximum, RangeOf(ReaderParameter::PulsePeriod).step),
      radioPowerEdit(&radioPowerSpin, RangeOf(ReaderParameter::RadioPower).minimum,
                     RangeOf(ReaderParameter::RadioPower).maximum, RangeOf(ReaderParameter::RadioPower).step),
      pulseWidthEdit(&pulseWidthSpin, RangeOf(ReaderParameter::PulseWidth).minimum,
                     RangeOf(ReaderParameter::PulseWidth).maximum, RangeOf(ReaderParameter::PulseWidth).step),
      timedIntervalEdit(&timedIntervalSpin, RangeOf(ReaderParameter::TimedInterval).minimum,
                        RangeOf(ReaderParameter::TimedInterval).maximum,
                        RangeOf(ReaderParameter::TimedInterval).step),
      bufferPeriodEdit(&bufferPeriodSpin, RangeOf(ReaderParameter::BufferPeriod).minimum,
                       RangeOf(ReaderParameter::BufferPeriod).maximum, RangeOf(ReaderParameter::BufferPeriod).step)
{
    icon = ResourceIcon(kApplicationIconId);
    // A sizing border, a title bar with its menu and a minimise box; no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    DoDataExchange();
    ConnectHandlers();
    OnInitDialog();
}

CorvaneLxSetupDialog::~CorvaneLxSetupDialog() { StopTimer(); }

QWidget* CorvaneLxSetupDialog::GetDlgItem(int id) const { return FindDialogControl(this, id); }

// Builds the window from template 102 and attaches the members to their
// controls, in binding order. Six of its buttons are marked default; the last
// of them in template order, "Get Parameters", is the window's default button
// (see CreateDialogControls): Enter in a field, a list, the check box or the
// log pane asks the reader for its configuration, and does nothing while that
// button is disabled. Enter never ends the window; Esc does.
void CorvaneLxSetupDialog::DoDataExchange()
{
    const std::pair<int, QWidget*> bindings[] = {
        {kIdPortList, &portCombo},
        {kIdBaudRateList, &baudRateCombo},
        {kIdConnected, &connectedCheck},
        {kIdPulseWidthEdit, &pulseWidthEdit},
        {kIdFirmwareCrc, &firmwareCrcEdit},
        {kIdFirmwareVersion, &firmwareVersionEdit},
        {kIdPulsePeriodEdit, &pulsePeriodEdit},
        {kIdRadioPowerEdit, &radioPowerEdit},
        {kIdLog, &logEdit},
        {kIdRfModuleVersion, &rfModuleVersionEdit},
        {kIdTimedIntervalEdit, &timedIntervalEdit},
        {kIdProgramReader, &programReaderButton},
        {kIdSetParameters, &setParametersButton},
        {kIdSetDefaults, &setDefaultsButton},
        {kIdBufferPeriodEdit, &bufferPeriodEdit},
        {kIdBufferPeriodSpin, &bufferPeriodSpin},
        {kIdPulseWidthSpin, &pulseWidthSpin},
        {kIdPulsePeriodSpin, &pulsePeriodSpin},
        {kIdPause, &pauseButton},
        {kIdClear, &clearButton},
        {kIdRadioPowerSpin, &radioPowerSpin},
        {kIdTimedIntervalSpin, &timedIntervalSpin},
        {kIdGetParameters, &getParametersButton},
        {kIdModeList, &modeCombo},
    };
    CreateDialogControls(this, MainDialogTemplate(), [&bindings](int id) -> QWidget* {
        for (const auto& [boundId, widget] : bindings) {
            if (boundId == id) {
                return widget;
            }
        }
        return nullptr;
    });
    // The pane keeps no undo history: the program writes it line by line and
    // a history of those writes would only grow.
    logEdit.setUndoRedoEnabled(false);
}

// The message map.
void CorvaneLxSetupDialog::ConnectHandlers()
{
    connect(&portCombo, &QComboBox::activated, this, [this] { OnSelchangeCommPortCombo(); });
    connect(&baudRateCombo, &QComboBox::activated, this, [this] { OnSelchangeBaudRateCombo(); });
    connect(&modeCombo, &QComboBox::activated, this, [this] { OnSelchangeModeCombo(); });
    portCombo.SetDropDownHandler([this] { OnDropdownCommPortCombo(); });
    connect(&programReaderButton, &QPushButton::clicked, this, [this] { OnBnClickedProgramReader(); });
    connect(&setParametersButton, &QPushButton::clicked, this, [this] { OnBnClickedSetParameters(); });
    connect(&setDefaultsButton, &QPushButton::clicked, this, [this] { OnBnClickedSetDefaults(); });
    connect(&clearButton, &QPushButton::clicked, this, [this] { OnBnClickedClear(); });
    connect(&pauseButton, &QPushButton::clicked, this, [this] { OnBnClickedPause(); });
    timedIntervalSpin.SetDeltaPosHandler([this](int p, int d) { return OnDeltaposTimedIntervalSpin(p, d); });
    radioPowerSpin.SetDeltaPosHandler([this](int p, int d) { return OnDeltaposRadioPowerSpin(p, d); });
    bufferPeriodSpin.SetDeltaPosHandler([this](int p, int d) { return OnDeltaposBufferPeriodSpin(p, d); });
    pulseWidthSpin.SetDeltaPosHandler([this](int p, int d) { return OnDeltaposPulseWidthSpin(p, d); });
    pulsePeriodSpin.SetDeltaPosHandler([this](int p, int d) { return OnDeltaposPulsePeriodSpin(p, d); });
    connect(&getParametersButton, &QPushButton::clicked, this, [this] { OnBnClickedGetParameters(); });
    for (RangedCEdit* edit : {&bufferPeriodEdit, &pulseWidthEdit, &pulsePeriodEdit, &timedIntervalEdit, &radioPowerEdit}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { OnChangeParameterEdit(); });
    }
    connect(logEdit.document(), &QTextDocument::contentsChange, this, [this] {
        if (!writingLogPane) {
            logPaneHoldsLogText = false;
        }
    });
}

bool CorvaneLxSetupDialog::OnInitDialog()
{
    // The About item lives in the background's context menu (contextMenuEvent):
    // window managers own the title bar's menu here.
    setWindowIcon(icon);
    SetDialogFont();
    setWindowTitle(QString::asprintf("%s Version %u.%02u", kProductName, static_cast<unsigned>(kVersionMajor),
                                     static_cast<unsigned>(kVersionMinor)));
    InitBaudRateCombo();
    PopulatePortCombo();
    InitModeCombo();
    SetInitialStatus();
    return true;
}

void CorvaneLxSetupDialog::SetDialogFont()
{
    dialogFont = CellHeightFont(kDialogFontFace, kDialogFontHeight);
    ApplyDialogFont(this, dialogFont);
}

void CorvaneLxSetupDialog::StartTimer()
{
    StopTimer();
    timerId = startTimer(kTimerPeriodMs);
}

void CorvaneLxSetupDialog::StopTimer()
{
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
}

void CorvaneLxSetupDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timerId) {
        OnTimer();
        return;
    }
    QDialog::timerEvent(event);
}

void CorvaneLxSetupDialog::OnTimer()
{
    if (session.IsPortOpen()) {
        if (session.IsSuspended()) {
            return;
        }
        std::string text;
        if (session.CheckSerialPort(text)) {
            ShowCardRead(text);
            SetConnectedStatus();
        }
        ProcessReceivedMessages();
        return;
    }
    DebugTrace(true, "CorvaneLxSetupDialog::OnTimer() - Attempting to re-open serial port.");
    std::string portText;
    std::uint32_t baudRate = 0;
    if (!GetSelectedPort(portText) || !GetSelectedBaudRate(baudRate)) {
        return;
    }
    std::string errorText;
    if (session.OpenSerialPort("CorvaneLxSetupDialog::OnTimer()", portText, baudRate, errorText)) {
        SetDirty();
        DebugTrace(true, "CorvaneLxSetupDialog::OnTimer() - Serial Port:%s is open @ %u.", portText.c_str(),
                   static_cast<unsigned>(baudRate));
    }
}

void CorvaneLxSetupDialog::OnSysCommand(unsigned command)
{
    if ((command & 0xFFF0) == kAboutCommand) {
        AboutDialog about(QString::fromUtf8(kProductName), kVersionMajor, kVersionMinor, NoticeText(),
                          kDialogFontHeight, this);
        about.exec();
    }
}

void CorvaneLxSetupDialog::contextMenuEvent(QContextMenuEvent* event)
{
    const QString aboutText = LoadResourceString(kAboutMenuStringId);
    if (aboutText.isEmpty()) {
        return;
    }
    QMenu menu(this);
    menu.setSeparatorsCollapsible(false);
    menu.addSeparator();
    QAction* about = menu.addAction(aboutText);
    if (menu.exec(event->globalPos()) == about) {
        OnSysCommand(kAboutCommand);
    }
}

void CorvaneLxSetupDialog::reject() { OnBnClickedCancel(); }

void CorvaneLxSetupDialog::OnBnClickedCancel() { QDialog::done(QDialog::Rejected); }

void CorvaneLxSetupDialog::OnBnClickedProgramReader() { RunReprogramDialog(session, this); }

}  // namespace corvane
