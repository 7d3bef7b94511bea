#include "app/corvane_lx_reprogram_dialog.h"

#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimerEvent>

#include "app/dialog_templates.h"
#include "app/reprogram_run.h"
#include "flasher/device_details.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

using Dialog = CorvaneLxReprogramDialog;

constexpr const char* kReadyText = "Binary file ready to load onto Corvane LX.";
constexpr const char* kFailedToUpdateText = "Failed to update binary image on Corvane LX.";
constexpr const char* kFailedToConnectText = "Failed to connect to Corvane LX.";

QString DefaultFileChooser(QWidget* parent, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

bool DefaultQuestion(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// The wait cursor, for as long as a handler runs.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

const DialogTemplate& CorvaneLxReprogramDialog::Template() { return ReprogramDialogTemplate(); }

CorvaneLxReprogramDialog::CorvaneLxReprogramDialog(HalvernLxInterface* session, QWidget* parent)
    : QDialog(parent), session(session), userInterfaceThread(std::this_thread::get_id()),
      fileChooser(&DefaultFileChooser), question(&DefaultQuestion)
{
    // A caption with its menu and close box, no sizing border.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    DoDataExchange();
    ConnectHandlers();
    OnInitDialog();
}

CorvaneLxReprogramDialog::~CorvaneLxReprogramDialog()
{
    StopProgressTimer();
    // Every way out of the dialog waits for the worker to end; this is the
    // last resort when the window is destroyed some other way.
    if (worker.joinable()) {
        worker.join();
    }
}

void CorvaneLxReprogramDialog::SetFileChooser(FileChooser chooser)
{
    fileChooser = chooser ? std::move(chooser) : FileChooser(&DefaultFileChooser);
}

void CorvaneLxReprogramDialog::SetQuestion(Question asker)
{
    question = asker ? std::move(asker) : Question(&DefaultQuestion);
}

QWidget* CorvaneLxReprogramDialog::GetDlgItem(int id) const { return FindDialogControl(this, id); }

QString CorvaneLxReprogramDialog::GetStatusText() const
{
    std::string copy;
    {
        std::lock_guard<std::mutex> guard(statusLock);
        copy = statusText;
    }
    return QString::fromStdString(copy);
}

// Builds the window from template 138 and attaches the members to their
// controls, in binding order.
void CorvaneLxReprogramDialog::DoDataExchange()
{
    const std::pair<int, QWidget*> bindings[] = {
        {kSelectFileButtonId, &selectFileButton}, {kPathnameEditId, &pathnameEdit},
        {kHexViewId, &hexView},                   {kStatusEditId, &statusEdit},
        {kProgramReaderButtonId, &programReaderButton}, {kDeviceDetailsEditId, &deviceDetailsEdit},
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
    cancelButton = qobject_cast<QPushButton*>(GetDlgItem(kCancelId));
    // The details box scrolls sideways rather than wrapping its lines.
    deviceDetailsEdit.setLineWrapMode(QTextEdit::NoWrap);
    deviceDetailsEdit.setUndoRedoEnabled(false);
}

// The message map.
void CorvaneLxReprogramDialog::ConnectHandlers()
{
    connect(&selectFileButton, &QPushButton::clicked, this, [this] { OnBnClickedSelectFileButton(); });
    connect(&programReaderButton, &QPushButton::clicked, this, [this] { OnBnClickedProgramReader(); });
    if (cancelButton != nullptr) {
        connect(cancelButton, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    }
}

bool CorvaneLxReprogramDialog::OnInitDialog()
{
    SetDialogFont();
    selectFileButton.setEnabled(session->IsPortOpen());
    std::string pathname;
    if (session->GetProgramPathname(pathname)) {
        programReaderButton.setEnabled(true);
        pathnameEdit.setText(QFile::decodeName(QByteArray::fromStdString(pathname)));
        ShowProgramData();
        progressBar.setRange(0, 100);
        progressBar.setValue(0);
        SetStatus(kReadyText, "CorvaneLxReprogramDialog::OnInitDialog");
    } else {
        programReaderButton.setEnabled(false);
    }
    return true;
}

void CorvaneLxReprogramDialog::SetDialogFont()
{
    font = CellHeightFont(kDialogFontFace, kDialogFontHeight);
    ApplyDialogFont(this, font);
}

// Called from both threads: the text is kept under the lock, and a worker's
// text reaches the status line through the user-interface thread.
void CorvaneLxReprogramDialog::SetStatus(const QString& text, const char* callerName)
{
    std::string utf8 = text.toStdString();
    DebugTrace(true, "CorvaneLxReprogramDialog::SetStatus() - Setting text to:<%s> from %s.", utf8.c_str(),
               callerName);
    {
        std::lock_guard<std::mutex> guard(statusLock);
        statusText = std::move(utf8);
    }
    if (std::this_thread::get_id() == userInterfaceThread) {
        statusEdit.setText(text);
    } else {
        // The posted call carries no data of its own: the status line shows
        // statusText as it is when the call arrives.
        QMetaObject::invokeMethod(this, "ShowStatusText", Qt::QueuedConnection);
    }
}

void CorvaneLxReprogramDialog::ShowStatusText() { statusEdit.setText(GetStatusText()); }

void CorvaneLxReprogramDialog::ShowProgramData()
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (session->GetProgramData(data, size)) {
        // Rows are labelled with the flash addresses the bytes are written
        // to, as the toolchain's map file and the chip's memory map name them.
        hexView.SetData(data, static_cast<std::int32_t>(size), session->GetProgramStartAddress());
    }
}

void CorvaneLxReprogramDialog::OnBnClickedSelectFileButton()
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::OnBnClickedSelectFileButton()";
    if (worker.joinable()) {
        return;  // the image belongs to the worker until it ends
    }
    programReaderButton.setEnabled(false);
    if (!session->IsPortOpen()) {
        SetStatus("Serial port not open/connected to Corvane LX.", ownName);
        return;
    }
    SetStatus("Serial port not connected to Corvane LX.", ownName);
    const QString pathname =
        fileChooser(this, QString::fromUtf8(kFileDialogTitle), QString::fromUtf8(kFileDialogFilter));
    if (pathname.isEmpty()) {
        return;
    }
    pathnameEdit.setText(pathname);
    std::string errorText;
    if (session->LoadProgramFile(QFile::encodeName(pathname).toStdString(), errorText)) {
        ShowProgramData();
        SetStatus(kReadyText, ownName);
        programReaderButton.setEnabled(true);
    } else {
        SetStatus(QString::fromUtf8(errorText.c_str()), ownName);
    }
}

void CorvaneLxReprogramDialog::OnBnClickedProgramReader()
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::OnBnClickedProgramReader()";
    if (worker.joinable()) {
        return;  // one run at a time
    }
    SetStatus(QString(), ownName);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!session->IsProgramLoaded()) {
        SetStatus("Binary file not loaded.", ownName);
        ClearDeviceDetails();
        return;
    }
    std::string errorText;
    const Stm32Device* stm32Device = nullptr;
    Stm32BootloaderStatus stm32BootloaderStatus;
    const WaitCursor waitCursor;
    if (session->IsConnectedToApp()) {
        DebugTrace(true, "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 1 - Connected to App");
        if (session->ConnectToReader(stm32Device, stm32BootloaderStatus, errorText)) {
            if (ConfirmImage(stm32Device, stm32BootloaderStatus, true)) {
                ProgramReader(stm32Device, stm32BootloaderStatus);
            }
        } else {
            session->DisconnectFromReader(false, errorText);
            SetStatus(kFailedToConnectText, ownName);
            ClearDeviceDetails();
        }
    } else if (session->GetBootloaderDevice(stm32Device, stm32BootloaderStatus)) {
        DebugTrace(true, "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 2 - Connected to bootloader");
        if (ConfirmImage(stm32Device, stm32BootloaderStatus, false)) {
            ProgramReader(stm32Device, stm32BootloaderStatus);
        }
    } else if (session->IsPortOpen()) {
        DebugTrace(true, "CorvaneLxReprogramDialog::OnBnClickedProgramReader() - case 3- Not connected.");
        if (session->ConnectToReader(stm32Device, stm32BootloaderStatus, errorText)) {
            if (ConfirmImage(stm32Device, stm32BootloaderStatus, false)) {
                ProgramReader(stm32Device, stm32BootloaderStatus);
            }
        } else {
            SetStatus(kFailedToConnectText, ownName);
            ClearDeviceDetails();
        }
    } else {
        SetStatus("Serial port is not open.", ownName);
        ClearDeviceDetails();
    }
}

void CorvaneLxReprogramDialog::ProgramReader(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus)
{
    ShowDeviceDetails(device, bootloaderStatus);
    DebugTrace(true, "CorvaneLxReprogramDialog::ProgramReader() - Starting background programming thread.");
    progress.Reset(false);
    if (!StartWorker(&BackgroundProgramAndVerifyFunction)) {
        SetStatus(kFailedToUpdateText, "CorvaneLxReprogramDialog::ProgramReader()");
        return;
    }
    StartProgressTimer();
}

bool CorvaneLxReprogramDialog::ConfirmImage(
    const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus, bool firmwareRanBefore)
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::ConfirmImage()";
    std::string finding;
    if (device == nullptr || session->CheckProgramVectorTable(*device, finding)) {
        return true;
    }
    ShowDeviceDetails(device, bootloaderStatus);
    const QString text = QString::fromUtf8(finding.c_str()) + ".";
    SetStatus(text, ownName);
    QApplication::setOverrideCursor(Qt::ArrowCursor); // over the handler's wait cursor while the user decides
    const bool programAnyway
        = question(this, windowTitle(), text + "\n\nProgram the reader with this image all the same?");
    QApplication::restoreOverrideCursor();
    if (programAnyway) {
        DebugTrace(true, "CorvaneLxReprogramDialog::ConfirmImage() - Programming all the same, as asked.");
        return true;
    }
    // Nothing has been erased: firmware that ran before runs again. A reader
    // that was found in its bootloader stays there for another image.
    DebugTrace(true, "CorvaneLxReprogramDialog::ConfirmImage() - Not programming the image.");
    if (firmwareRanBefore) {
        std::string errorText;
        session->DisconnectFromReader(true, errorText);
    }
    return false;
}

bool CorvaneLxReprogramDialog::StartWorker(WorkerBody body)
{
    // The port and the image are the worker's until it ends.
    selectFileButton.setEnabled(false);
    programReaderButton.setEnabled(false);
    if (cancelButton != nullptr) {
        cancelButton->setEnabled(false);
    }
    workerRunning.store(true);
    try {
        worker = std::thread([this, body = std::move(body)] {
            body(this);
            workerRunning.store(false);
            // The dialog outlives this: it is destroyed only after a join.
            QMetaObject::invokeMethod(this, "JoinFinishedWorker", Qt::QueuedConnection);
        });
    } catch (const std::system_error& error) {
        workerRunning.store(false);
        DebugTrace(true, "CorvaneLxReprogramDialog::ProgramReader() - Unable to start the programming thread: %s.",
                   error.what());
        EnableButtonsForIdle();
        return false;
    }
    return true;
}

void CorvaneLxReprogramDialog::ShowDeviceDetails(const Stm32Device* device,
                                                 const Stm32BootloaderStatus& bootloaderStatus)
{
    if (device == nullptr) {
        ClearDeviceDetails();
        return;
    }
    QString details = QString::fromUtf8(DeviceDetailsText(*device, bootloaderStatus).c_str());
    details.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    SetDeviceDetailsText(details);
}

void CorvaneLxReprogramDialog::ClearDeviceDetails()
{
    SetDeviceDetailsText(QString());
}

// The lines are as far apart as the font's cell is high, as the platform's
// edit spaces them (rounding the cell up instead would leave the box room for
// eight of the nine lines).
void CorvaneLxReprogramDialog::SetDeviceDetailsText(const QString& text)
{
    deviceDetailsEdit.setPlainText(text);
    QTextBlockFormat lines;
    lines.setLineHeight(QFontMetrics(deviceDetailsEdit.font()).height(), QTextBlockFormat::FixedHeight);
    QTextCursor all(deviceDetailsEdit.document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
}

// The worker's body. The outcome reaches the dialog through `progress` and
// the status texts only.
int CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction(CorvaneLxReprogramDialog* dialog)
{
    dialog->SetStatus("Programming Reader ... ", "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction()");
    // Programming alone finishing must not close the dialog.
    dialog->progress.Reset(false);
    std::string errorText;
    int exitCode = 1;
    if (dialog->session->ProgramReader(errorText, dialog->progress, false)) {
        dialog->SetStatus("Verifying Reader ... ",
                          "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction().");
        dialog->progress.Reset(true);
        if (dialog->session->VerifyProgram(errorText, dialog->progress, true)) {
            // The bootloader has already left, so this second restart goes
            // unanswered; what matters is the port's return to the reader's
            // application settings.
            dialog->session->DisconnectFromReader(true, errorText);
            exitCode = 0;
        }
    }
    if (exitCode != 0 && !dialog->progress.IsFailed()) {
        // The session refused before writing or reading anything (it was not
        // connected to the bootloader): show that as a failure rather than
        // leaving the dialog at its last status for ever.
        DebugTrace(true, "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction() - %s", errorText.c_str());
        dialog->progress.SetFailed();
    }
    return exitCode;
}

void CorvaneLxReprogramDialog::JoinFinishedWorker()
{
    if (!worker.joinable() || IsWorkerRunning()) {
        return;
    }
    worker.join();
    EnableButtonsForIdle();
}

void CorvaneLxReprogramDialog::EnableButtonsForIdle()
{
    selectFileButton.setEnabled(session->IsPortOpen());
    programReaderButton.setEnabled(session->IsProgramLoaded());
    if (cancelButton != nullptr) {
        cancelButton->setEnabled(true);
    }
}

void CorvaneLxReprogramDialog::StartProgressTimer()
{
    StopProgressTimer();
    qtTimerId = startTimer(kTimerPeriodMs);
    timerId = qtTimerId != 0 ? kTimerIdentifier : 0;
}

void CorvaneLxReprogramDialog::StopProgressTimer()
{
    if (qtTimerId != 0) {
        killTimer(qtTimerId);
    }
    qtTimerId = 0;
    timerId = 0;
}

void CorvaneLxReprogramDialog::timerEvent(QTimerEvent* event)
{
    const bool progressTimer = qtTimerId != 0 && event->timerId() == qtTimerId;
    OnTimer(progressTimer ? kTimerIdentifier : static_cast<unsigned>(event->timerId()));
}

void CorvaneLxReprogramDialog::OnTimer(unsigned identifier)
{
    if (identifier != kTimerIdentifier) {
        DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() - Wrong timer id: %u, expecting: %u.", identifier,
                   kTimerIdentifier);
        return;
    }
    JoinFinishedWorker();
    std::uint8_t percent = 0;
    bool failed = false;
    const bool finished = progress.GetProgress(percent, failed);
    DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() - Updating progress to: %u, failed: %c, finished:%c .",
               static_cast<unsigned>(percent), failed ? 'Y' : 'N', finished ? 'Y' : 'N');
    progressBar.setValue(percent);
    statusEdit.setText(GetStatusText());
    if (!failed && finished && progress.ShouldCloseOnFinish()) {
        if (worker.joinable()) {
            // Verified; the worker is still restarting the reader and handing
            // the port back. Close at the first tick after it has ended.
            DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() - Waiting for the programming thread to end.");
            return;
        }
        DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() -Closing dialog and killing timer.");
        StopProgressTimer();
        done(QDialog::Accepted);
    } else if (failed) {
        SetStatus(kFailedToUpdateText, "CorvaneLxReprogramDialog::OnTimer()");
    }
}

// Esc and the close box.
void CorvaneLxReprogramDialog::reject() { OnBnClickedCancel(); }

void CorvaneLxReprogramDialog::OnBnClickedCancel()
{
    JoinFinishedWorker();
    if (worker.joinable()) {
        DebugTrace(true, "CorvaneLxReprogramDialog::OnBnClickedCancel() - Programming in progress; the dialog stays "
                         "open until it ends.");
        return;
    }
    if (session->HasBootloaderDevice()) {
        std::string errorText;
        session->DisconnectFromReader(false, errorText);
    }
    StopProgressTimer();
    done(QDialog::Rejected);
}

int RunReprogramDialog(HalvernLxInterface& session, QWidget* parent)
{
    const auto run = [&session, parent] {
        const std::unique_ptr<CorvaneLxReprogramDialog> dialog(new (std::nothrow)
                                                                    CorvaneLxReprogramDialog(&session, parent));
        return dialog ? dialog->exec() : -1;
    };
    const auto tell = [parent](const std::string& text) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), QString::fromStdString(text),
                        QMessageBox::Ok, parent);
        box.exec();
    };
    return RunWithSessionSuspended(session, run, tell);
}

}  // namespace corvane
