// The main window's Qt face.
#include "app/corvane_lx_setup_dialog.h"

#include <utility>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextDocument>

#include "app/about_dialog.h"
#include "app/corvane_lx_reprogram_dialog.h"
#include "app/dialog_resources.h"
#include "app/dialog_template.h"
#include "app/site_menu.h"
#include "reader/parameter_ranges.h"

namespace corvane {

QString CorvaneLxSetupDialog::NoticeText()
{
    return QString::fromUtf8(MainDialogBehaviour::kNoticeText);
}

#define RANGE_OF(parameter)                                                                                            \
    RangeOf(ReaderParameter::parameter).minimum, RangeOf(ReaderParameter::parameter).maximum,                          \
        RangeOf(ReaderParameter::parameter).step

CorvaneLxSetupDialog::CorvaneLxSetupDialog(QWidget* parent, const std::string& startPort, bool programReaderShown)
    : QDialog(parent), QtDialogFace(this, [this](unsigned identifier) { behaviour.OnTimer(identifier); }),
      pulsePeriodEdit(&pulsePeriodSpin, RANGE_OF(PulsePeriod)), radioPowerEdit(&radioPowerSpin, RANGE_OF(RadioPower)),
      pulseWidthEdit(&pulseWidthSpin, RANGE_OF(PulseWidth)),
      timedIntervalEdit(&timedIntervalSpin, RANGE_OF(TimedInterval)),
      bufferPeriodEdit(&bufferPeriodSpin, RANGE_OF(BufferPeriod)), behaviour(*this)
{
    icon = ResourceIcon(kApplicationIconId);
    // A sizing border, a title bar with its menu and a minimise box; no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    DoDataExchange();
    ConnectHandlers();
    // The About item lives in the background's context menu (contextMenuEvent):
    // window managers own the title bar's menu here.
    setWindowIcon(icon);
    SetDialogFont();
    behaviour.SetStartPort(startPort);
    behaviour.SetProgramReaderShown(programReaderShown);
    behaviour.OnInitDialog();
}

#undef RANGE_OF

CorvaneLxSetupDialog::~CorvaneLxSetupDialog() = default;

QWidget* CorvaneLxSetupDialog::GetDlgItem(int id) const
{
    return FindDialogControl(this, id);
}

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
    connect(&portCombo, &QComboBox::activated, this, [this] { behaviour.OnSelchangeCommPortCombo(); });
    connect(&baudRateCombo, &QComboBox::activated, this, [this] { behaviour.OnSelchangeBaudRateCombo(); });
    connect(&modeCombo, &QComboBox::activated, this, [this] { behaviour.OnSelchangeModeCombo(); });
    portCombo.SetDropDownHandler([this] { behaviour.OnDropdownCommPortCombo(); });
    connect(&programReaderButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedProgramReader(); });
    connect(&setParametersButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedSetParameters(); });
    connect(&setDefaultsButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedSetDefaults(); });
    connect(&clearButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedClear(); });
    connect(&pauseButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedPause(); });
    for (const RangedFieldEntry& field : kRangedFields) {
        auto* spin = qobject_cast<SpinButtonCtrl*>(GetDlgItem(field.spinId));
        spin->SetDeltaPosHandler([this, id = field.spinId](int position, int delta) {
            return behaviour.OnDeltaposSpin(id, position, delta);
        });
        // Every change of the text, the program's as well (as the platform's
        // change notification does).
        connect(qobject_cast<QLineEdit*>(GetDlgItem(field.editId)), &QLineEdit::textChanged, this,
            [this] { behaviour.OnChangeParameterEdit(); });
    }
    connect(&getParametersButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedGetParameters(); });
    connect(logEdit.document(), &QTextDocument::contentsChange, this, [this] {
        if (!IsProgramWriting()) {
            behaviour.OnChangeLogEdit();
        }
    });
}

void CorvaneLxSetupDialog::SetDialogFont()
{
    dialogFont = CellHeightFont(kDialogFontFace, kDialogFontHeight);
    ApplyDialogFont(this, dialogFont);
}

void CorvaneLxSetupDialog::RunAboutBox()
{
    AboutDialog about(
        QString::fromUtf8(kProductName), kVersionMajor, kVersionMinor, NoticeText(), kDialogFontHeight, this);
    about.exec();
}

int CorvaneLxSetupDialog::RunReprogramDialog(HalvernLxInterface& session)
{
    return ::corvane::RunReprogramDialog(session, this);
}

std::string CorvaneLxSetupDialog::FindReaderHint() const
{
    return "Right-click the window and choose Find Reader\u2026\nto search for its speed.";
}

// About, then the site-work items; each action carries its command.
void CorvaneLxSetupDialog::FillContextMenu(QMenu& menu) const
{
    menu.setSeparatorsCollapsible(false);
    const QString aboutText = LoadResourceString(kAboutMenuStringId);
    if (!aboutText.isEmpty()) {
        menu.addSeparator();
        menu.addAction(aboutText)->setData(kAboutCommand);
    }
    menu.addSeparator();
    for (const WindowMenuItem& item : kSiteMenuItems) {
        menu.addAction(QString::fromUtf8(item.text))->setData(item.command);
    }
}

void CorvaneLxSetupDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillContextMenu(menu);
    if (const QAction* chosen = menu.exec(event->globalPos())) {
        behaviour.OnSysCommand(chosen->data().toUInt());
    }
}

// Esc and the close box.
void CorvaneLxSetupDialog::reject()
{
    behaviour.OnBnClickedCancel();
}

} // namespace corvane
