#include "app/corvane_lx_reprogram_dialog.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimerEvent>

#include "app/reprogram_run.h"

namespace corvane {

const DialogTemplate& CorvaneLxReprogramDialog::Template()
{
    return ReprogramDialogTemplate();
}

CorvaneLxReprogramDialog::CorvaneLxReprogramDialog(HalvernLxInterface* session, QWidget* parent)
    : QDialog(parent), QtDialogFace(this, [this](unsigned identifier) { behaviour.OnTimer(identifier); }),
      behaviour(*this, session)
{
    // A caption with its menu and close box, no sizing border.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    DoDataExchange();
    ConnectHandlers();
    SetDialogFont();
    behaviour.OnInitDialog();
}

CorvaneLxReprogramDialog::~CorvaneLxReprogramDialog() = default;

void CorvaneLxReprogramDialog::SetFileChooser(FileChooser chooser)
{
    if (!chooser) {
        QtDialogFace::SetFileChooser(nullptr);
        return;
    }
    QtDialogFace::SetFileChooser(
        [this, chooser = std::move(chooser)](const std::string& title, const std::string& filter) {
            return QFile::encodeName(chooser(this, QString::fromStdString(title), QString::fromStdString(filter)))
                .toStdString();
        });
}

void CorvaneLxReprogramDialog::SetQuestion(Question asker)
{
    if (!asker) {
        QtDialogFace::SetQuestion(nullptr);
        return;
    }
    QtDialogFace::SetQuestion([this, asker = std::move(asker)](const std::string& title, const std::string& text) {
        return asker(this, QString::fromStdString(title), QString::fromStdString(text));
    });
}

QWidget* CorvaneLxReprogramDialog::GetDlgItem(int id) const
{
    return FindDialogControl(this, id);
}

// Builds the window from template 138 and attaches the members to their
// controls, in binding order.
void CorvaneLxReprogramDialog::DoDataExchange()
{
    const std::pair<int, QWidget*> bindings[] = {
        {kSelectFileButtonId, &selectFileButton},
        {kPathnameEditId, &pathnameEdit},
        {kHexViewId, &hexView},
        {kStatusEditId, &statusEdit},
        {kProgramReaderButtonId, &programReaderButton},
        {kDeviceDetailsEditId, &deviceDetailsEdit},
        {kProgressBarId, &progressBar},
    };
    CreateDialogControls(this, Template(), [&bindings](int id) -> QWidget* {
        for (const auto& [boundId, widget] : bindings) {
            if (boundId == id) {
                return widget;
            }
        }
        return nullptr;
    });
    setFixedSize(size());
    // The details box scrolls sideways rather than wrapping its lines.
    deviceDetailsEdit.setLineWrapMode(QTextEdit::NoWrap);
    deviceDetailsEdit.setUndoRedoEnabled(false);
}

// The message map.
void CorvaneLxReprogramDialog::ConnectHandlers()
{
    connect(&selectFileButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedSelectFileButton(); });
    connect(&programReaderButton, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedProgramReader(); });
    if (auto* cancel = qobject_cast<QPushButton*>(GetDlgItem(kCancelId))) {
        connect(cancel, &QPushButton::clicked, this, [this] { behaviour.OnBnClickedCancel(); });
    }
}

void CorvaneLxReprogramDialog::SetDialogFont()
{
    font = CellHeightFont(kDialogFontFace, kDialogFontHeight);
    ApplyDialogFont(this, font);
}

void CorvaneLxReprogramDialog::ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress)
{
    hexView.SetData(bytes, count, firstAddress);
}

// From any thread: the call is queued to the dialog's thread and dropped
// with the dialog. What is posted travels in a queue of the dialog's own,
// guarded by its own lock, rather than inside Qt's queued call: that way
// every hand-over between the threads is one the thread sanitizer sees.
void CorvaneLxReprogramDialog::PostToUserInterface(Posted what)
{
    {
        std::lock_guard<std::mutex> guard(postedLock);
        posted.push_back(what);
    }
    QMetaObject::invokeMethod(this, "DeliverPosted", Qt::QueuedConnection);
}

void CorvaneLxReprogramDialog::DeliverPosted()
{
    Posted what = Posted::ShowStatus;
    {
        std::lock_guard<std::mutex> guard(postedLock);
        if (posted.empty()) {
            return;
        }
        what = posted.front();
        posted.pop_front();
    }
    behaviour.OnPosted(what);
}

void CorvaneLxReprogramDialog::timerEvent(QTimerEvent* event)
{
    behaviour.OnTimer(static_cast<unsigned>(event->timerId()));
}

// Esc and the close box.
void CorvaneLxReprogramDialog::reject()
{
    behaviour.OnBnClickedCancel();
}

int RunReprogramDialog(HalvernLxInterface& session, QWidget* parent)
{
    const auto run = [&session, parent] {
        const std::unique_ptr<CorvaneLxReprogramDialog> dialog(
            new (std::nothrow) CorvaneLxReprogramDialog(&session, parent));
        return dialog ? dialog->exec() : -1;
    };
    const auto tell = [parent](const std::string& text) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), QString::fromStdString(text),
            QMessageBox::Ok, parent);
        box.exec();
    };
    return RunWithSessionSuspended(session, run, tell);
}

} // namespace corvane
