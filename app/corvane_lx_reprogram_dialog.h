// The re-program dialog's Qt face: template 138 built into widgets, with the
// hex view, their signals handed to the toolkit-free ReprogramBehaviour.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTextEdit>

#include "app/dialog_template.h"
#include "app/dialog_templates.h"
#include "app/qt_dialog_face.h"
#include "app/reprogram_behaviour.h"
#include "controls/hex_edit.h"
#include "reader/halvern_lx_interface.h"

namespace corvane {

class CorvaneLxReprogramDialog : public QDialog, public QtDialogFace, public ReprogramDialogFace {
    Q_OBJECT

public:
    static constexpr int kTemplateId = kReprogramTemplateId;
    static constexpr unsigned kTimerIdentifier = ReprogramBehaviour::kTimerIdentifier;
    static constexpr int kTimerPeriodMs = ReprogramBehaviour::kTimerPeriodMs;
    static constexpr const char* kDialogFontFace = ReprogramBehaviour::kDialogFontFace;
    static constexpr int kDialogFontHeight = ReprogramBehaviour::kDialogFontHeight;
    static constexpr const char* kFileDialogTitle = ReprogramBehaviour::kFileDialogTitle;
    static constexpr const char* kFileDialogFilter = ReprogramBehaviour::kFileDialogFilter;

    // Control identifiers of template 138.
    static constexpr int kCancelId = kIdReprogramCancel;
    static constexpr int kSelectFileButtonId = kIdSelectFile;
    static constexpr int kPathnameEditId = kIdPathname;
    static constexpr int kStatusEditId = kIdStatus;
    static constexpr int kHexViewId = kIdHexView;
    static constexpr int kDeviceDetailsEditId = kIdDeviceDetails;
    static constexpr int kProgramReaderButtonId = kIdReprogramProgramReader;
    static constexpr int kProgressBarId = kIdProgress;

    // Template 138, as data.
    static const DialogTemplate& Template();

    // Asks the user for an image file: the chosen file's full pathname, or an
    // empty text when the user cancels.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
    // Asks the user a Yes/No question: true for Yes.
    using Question = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

    // The session is borrowed for the dialog's life.
    explicit CorvaneLxReprogramDialog(HalvernLxInterface* session, QWidget* parent = nullptr);
    ~CorvaneLxReprogramDialog() override;
    CorvaneLxReprogramDialog(const CorvaneLxReprogramDialog&) = delete;
    CorvaneLxReprogramDialog& operator=(const CorvaneLxReprogramDialog&) = delete;

    // Replaces the system's file-open dialog (tests, scripted runs).
    void SetFileChooser(FileChooser chooser);
    // Replaces the system's question box (tests, scripted runs).
    void SetQuestion(Question question);

    // The control of the window with a template id, nullptr for none.
    QWidget* GetDlgItem(int id) const;

    // The last status text set, from either thread.
    QString GetStatusText() const { return QString::fromStdString(behaviour.GetStatusText()); }
    // Whether a programming worker has been started and not yet joined.
    bool IsWorkerActive() const { return behaviour.IsWorkerActive(); }

    // One tick of a window timer with the given identifier; only the progress
    // timer's identifier is acted on.
    void OnTimer(unsigned identifier) { behaviour.OnTimer(identifier); }

    void ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress) override;
    void PostToUserInterface(Posted what) override;

protected:
    // A window timer of the dialog's own (not one the behaviour started)
    // reaches OnTimer with its identifier, as every timer message does.
    void timerEvent(QTimerEvent* event) override;
    void reject() override;

private:
    friend struct CorvaneLxReprogramDialogTestAccess;

    void DoDataExchange();
    void ConnectHandlers();
    void SetDialogFont();
    // On the dialog's thread: hands the oldest posted call to the behaviour.
    Q_INVOKABLE void DeliverPosted();

    QFont font;
    QPushButton programReaderButton;
    QPushButton selectFileButton;
    QLineEdit pathnameEdit;
    HexEdit hexView;
    QTextEdit deviceDetailsEdit;
    QLineEdit statusEdit;
    QProgressBar progressBar;
    // The worker's posted calls, in order; guarded by postedLock.
    std::mutex postedLock;
    std::deque<Posted> posted;
    // Last: its destructor joins the worker before the controls go.
    ReprogramBehaviour behaviour;
};

// The main window's "Program Reader" command: runs the re-program dialog
// modally on the session, with the session's polling suspended meanwhile.
// Returns the dialog's result, -1 when it could not be created (after telling
// the user so).
int RunReprogramDialog(HalvernLxInterface& session, QWidget* parent);

} // namespace corvane
