// The main window's Qt face: template 102 built into widgets, their signals
// handed to the toolkit-free MainDialogBehaviour, which works the widgets
// through QtDialogFace.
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
#include "app/main_dialog_behaviour.h"
#include "app/manual_check_box.h"
#include "app/qt_dialog_face.h"
#include "app/ranged_c_edit.h"
#include "app/spin_button_ctrl.h"

namespace corvane {

class CorvaneLxSetupDialog : public QDialog, public QtDialogFace, public MainDialogFace {
    Q_OBJECT

public:
    static constexpr const char* kProductName = MainDialogBehaviour::kProductName;
    static constexpr std::uint8_t kVersionMajor = MainDialogBehaviour::kVersionMajor;
    static constexpr std::uint8_t kVersionMinor = MainDialogBehaviour::kVersionMinor;
    static constexpr unsigned kAboutCommand = MainDialogBehaviour::kAboutCommand;
    static constexpr int kTimerIdentifier = MainDialogBehaviour::kTimerIdentifier;
    static constexpr int kTimerPeriodMs = MainDialogBehaviour::kTimerPeriodMs;
    static constexpr const char* kDialogFontFace = MainDialogBehaviour::kDialogFontFace;
    static constexpr int kDialogFontHeight = MainDialogBehaviour::kDialogFontHeight;
    static QString NoticeText();

    // startPort: the port to open instead of the first USB serial adapter
    // (empty for that one).
    explicit CorvaneLxSetupDialog(QWidget* parent = nullptr, const std::string& startPort = std::string());
    ~CorvaneLxSetupDialog() override;

    // The control of the window with a template id, nullptr for none.
    QWidget* GetDlgItem(int id) const;

    HalvernLxInterface& Session() { return behaviour.Session(); }
    MainDialogBehaviour& Behaviour() { return behaviour; }
    QString LogText() const { return QString::fromStdString(behaviour.LogText()); }
    bool IsLogPaused() const { return behaviour.IsLogPaused(); }
    bool IsDirty() const { return behaviour.IsDirty(); }
    bool IsTimerRunning() const { return behaviour.IsTimerRunning(); }

    // Shows one card read in the log pane (as the timer does).
    void ShowCardRead(const std::string& text) { behaviour.ShowCardRead(text); }
    // Adds one line to the log and shows it unless the pane is paused.
    void AppendLog(const QString& line) { behaviour.AppendLog(line.toStdString()); }
    // The window's system command: 0x0010 opens the About box.
    void OnSysCommand(unsigned command) { behaviour.OnSysCommand(command); }

    void RunAboutBox() override;
    int RunReprogramDialog(HalvernLxInterface& session) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void DoDataExchange();
    void ConnectHandlers();
    void SetDialogFont();

    QIcon icon;
    QFont dialogFont;
    ComboBox portCombo;
    ComboBox baudRateCombo;
    ComboBox modeCombo;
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
    QPlainTextEdit logEdit;
    // Last: it works the controls above, and its destructor stops the timer.
    MainDialogBehaviour behaviour;
};

} // namespace corvane
