// The main window: the connection panel, the reader parameter panel and the
// log pane, driven by one 50 ms timer that polls the reader session and
// re-opens the port when it has closed.
//
// The class is written in four files: start-up, timer and window behaviour
// here and in corvane_lx_setup_dialog.cpp, then one file per panel
// (…_connection.cpp, …_parameters.cpp, …_log.cpp).
#pragma once

#include <cstdint>
#include <string>

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "app/combo_box.h"
#include "app/manual_check_box.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"
#include "reader/halvern_lx_interface.h"
#include "serial/device_enumerator.h"
#include "support/version.h"

namespace corvane {

class CorvaneLxSetupDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kProductName = "Corvane NX Reader Setup";
    static constexpr std::uint8_t kVersionMajor = kProductVersionMajor;
    static constexpr std::uint8_t kVersionMinor = kProductVersionMinor;
    static constexpr unsigned kAboutCommand = 0x0010;
    static constexpr int kTimerIdentifier = 1000;
    static constexpr int kTimerPeriodMs = 50;
    static constexpr const char* kDialogFontFace = "MS Shell Dlg";
    static constexpr int kDialogFontHeight = 16;
    static QString NoticeText();

    explicit CorvaneLxSetupDialog(QWidget* parent = nullptr);
    ~CorvaneLxSetupDialog() override;

    // The control of the window with a template id, nullptr for none.
    QWidget* GetDlgItem(int id) const;

    HalvernLxInterface& Session() { return session; }
    const QString& LogText() const { return logText; }
    bool IsLogPaused() const { return logPaused; }
    bool IsDirty() const { return dirty; }
    bool IsTimerRunning() const { return timerId != 0; }

    // Shows one card read in the log pane (as the timer does).
    void ShowCardRead(const std::string& text);
    // Adds one line to the log and shows it unless the pane is paused.
    void AppendLog(const QString& line);
    // The window's system command: 0x0010 opens the About box.
    void OnSysCommand(unsigned command);

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    // Start-up and window behaviour.
    void DoDataExchange();
    void ConnectHandlers();
    bool OnInitDialog();
    void SetDialogFont();
    void OnTimer();
    void OnBnClickedCancel();
    void OnBnClickedProgramReader();
    void StartTimer();
    void StopTimer();

    // Connection panel.
    void InitBaudRateCombo();
    void InitModeCombo();
    void PopulatePortCombo();
    void OpenSerialPort(const std::string& portText, std::uint32_t baudRate);
    bool GetSelectedPort(std::string& portText) const;
    bool GetSelectedBaudRate(std::uint32_t& baudRate) const;
    bool GetSelectedSerialMode(std::uint8_t& serialMode) const;
    void SetSerialModeSelection(std::uint8_t serialMode);
    void SetConnectedStatus();
    void SetDisconnectedStatus();
    void SetInitialStatus();
    void OnSelchangeCommPortCombo();
    void OnSelchangeBaudRateCombo();
    void OnSelchangeModeCombo();
    void OnDropdownCommPortCombo();

    // Reader parameter panel.
    void SetDirty();
    void ClearDirty();
    static std::int32_t GetFieldValue(const QLineEdit& edit);
    void SetParameters();
    void SetDefaultParameters();
    void ProcessReceivedMessages();
    void OnBnClickedGetParameters();
    void OnBnClickedSetParameters();
    void OnBnClickedSetDefaults();
    int OnDeltaposTimedIntervalSpin(int position, int delta);
    int OnDeltaposRadioPowerSpin(int position, int delta);
    int OnDeltaposBufferPeriodSpin(int position, int delta);
    int OnDeltaposPulseWidthSpin(int position, int delta);
    int OnDeltaposPulsePeriodSpin(int position, int delta);
    void OnChangeParameterEdit();

    // Log pane.
    void OnBnClickedPause();
    void OnBnClickedClear();
    void ShowWholeLog();
    void MoveLogCaretToEnd();

    QIcon icon;
    HalvernLxInterface session;
    QFont dialogFont;
    ComboBox portCombo;
    ComboBox baudRateCombo;
    ComboBox modeCombo;
    DeviceEnumerator deviceEnumerator;
    int timerId = 0;
    ManualCheckBox connectedCheck;
    QPushButton programReaderButton;
    QPushButton getParametersButton;
    QPushButton setParametersButton;
    QPushButton setDefaultsButton;
    QPushButton pauseButton;
    QPushButton clearButton;
    QLineEdit firmwareCrcEdit;
    QLineEdit firmwareVersionEdit;
    QLineEdit rfModuleVersionEdit;
    SpinButtonCtrl bufferPeriodSpin;
    SpinButtonCtrl pulseWidthSpin;
    SpinButtonCtrl pulsePeriodSpin;
    SpinButtonCtrl radioPowerSpin;
    SpinButtonCtrl timedIntervalSpin;
    RangedCEdit pulsePeriodEdit;
    RangedCEdit radioPowerEdit;
    RangedCEdit pulseWidthEdit;
    RangedCEdit timedIntervalEdit;
    RangedCEdit bufferPeriodEdit;
    bool logPaused = false;
    QPlainTextEdit logEdit;
    QString logText;
    bool dirty = true;

    // Whether the pane holds exactly logText, so that a new line can simply
    // be added to it; anything typed into the pane, or a line collected while
    // paused, clears it and the next update rewrites the pane whole.
    bool logPaneHoldsLogText = true;
    bool writingLogPane = false;
};

}  // namespace corvane
