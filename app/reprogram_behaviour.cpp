#include "app/reprogram_behaviour.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "app/dialog_templates.h"
#include "flasher/device_details.h"
#include "support/debug_trace.h"

namespace corvane {

namespace {

constexpr const char* kReadyText = "Binary file ready to load onto Corvane LX.";
constexpr const char* kFailedToUpdateText = "Failed to update binary image on Corvane LX.";
constexpr const char* kFailedToConnectText = "Failed to connect to Corvane LX.";
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// The wait cursor, for as long as a handler runs.
class WaitCursor {
public:
    explicit WaitCursor(DialogFace& face) : face(face) { face.SetWaitCursor(true); }
    ~WaitCursor() { face.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DialogFace& face;
};

} // namespace

ReprogramBehaviour::ReprogramBehaviour(ReprogramDialogFace& face, HalvernLxInterface* session)
    : face(face), session(session), userInterfaceThread(std::this_thread::get_id())
{
}

ReprogramBehaviour::~ReprogramBehaviour()
{
    StopProgressTimer();
    // Every way out of the dialog waits for the worker to end; this is the
    // last resort when the window is destroyed some other way.
    if (worker.joinable()) {
        worker.join();
    }
}

std::string ReprogramBehaviour::GetStatusText() const
{
    const std::lock_guard<std::mutex> guard(statusLock);
    return statusText;
}

bool ReprogramBehaviour::OnInitDialog()
{
    face.EnableItem(kIdSelectFile, session->IsPortOpen());
    std::string pathname;
    if (session->GetProgramPathname(pathname)) {
        face.EnableItem(kIdReprogramProgramReader, true);
        face.SetItemText(kIdPathname, pathname);
        ShowProgramData();
        face.SetProgress(kIdProgress, 0);
        SetStatus(kReadyText, "CorvaneLxReprogramDialog::OnInitDialog");
    } else {
        face.EnableItem(kIdReprogramProgramReader, false);
    }
    return true;
}

// Called from both threads: the text is kept under the lock, and a worker's
// text reaches the status line through the user-interface thread.
void ReprogramBehaviour::SetStatus(const std::string& text, const char* callerName)
{
    DebugTrace(true, "CorvaneLxReprogramDialog::SetStatus() - Setting text to:<%s> from %s.", text.c_str(), callerName);
    {
        const std::lock_guard<std::mutex> guard(statusLock);
        statusText = text;
    }
    if (std::this_thread::get_id() == userInterfaceThread) {
        face.SetItemText(kIdStatus, text);
    } else {
        // The posted call carries no data of its own: the status line shows
        // statusText as it is when the call arrives.
        face.PostToUserInterface(ReprogramDialogFace::Posted::ShowStatus);
    }
}

void ReprogramBehaviour::ShowStatusText()
{
    face.SetItemText(kIdStatus, GetStatusText());
}

void ReprogramBehaviour::OnPosted(ReprogramDialogFace::Posted what)
{
    switch (what) {
    case ReprogramDialogFace::Posted::ShowStatus:
        ShowStatusText();
        break;
    case ReprogramDialogFace::Posted::JoinFinishedWorker:
        JoinFinishedWorker();
        break;
    }
}

void ReprogramBehaviour::ShowProgramData()
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (session->GetProgramData(data, size)) {
        // Rows are labelled with the flash addresses the bytes are written
        // to, as the toolchain's map file and the chip's memory map name them.
        face.ShowHexData(data, static_cast<std::int32_t>(size), session->GetProgramStartAddress());
    }
}

void ReprogramBehaviour::OnBnClickedSelectFileButton()
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::OnBnClickedSelectFileButton()";
    if (worker.joinable()) {
        return; // the image belongs to the worker until it ends
    }
    face.EnableItem(kIdReprogramProgramReader, false);
    if (!session->IsPortOpen()) {
        SetStatus("Serial port not open/connected to Corvane LX.", ownName);
        return;
    }
    SetStatus("Serial port not connected to Corvane LX.", ownName);
    const std::string pathname = face.ChooseOpenFile(kFileDialogTitle, kFileDialogFilter);
    if (pathname.empty()) {
        return;
    }
    face.SetItemText(kIdPathname, pathname);
    std::string errorText;
    if (session->LoadProgramFile(pathname, errorText)) {
        ShowProgramData();
        SetStatus(kReadyText, ownName);
        face.EnableItem(kIdReprogramProgramReader, true);
    } else {
        SetStatus(errorText, ownName);
    }
}

void ReprogramBehaviour::OnBnClickedProgramReader()
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::OnBnClickedProgramReader()";
    if (worker.joinable()) {
        return; // one run at a time
    }
    SetStatus(std::string(), ownName);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!session->IsProgramLoaded()) {
        SetStatus("Binary file not loaded.", ownName);
        ClearDeviceDetails();
        return;
    }
    std::string errorText;
    const Stm32Device* stm32Device = nullptr;
    Stm32BootloaderStatus stm32BootloaderStatus;
    const WaitCursor waitCursor(face);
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

void ReprogramBehaviour::ProgramReader(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus)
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

bool ReprogramBehaviour::ConfirmImage(
    const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus, bool firmwareRanBefore)
{
    constexpr const char* ownName = "CorvaneLxReprogramDialog::ConfirmImage()";
    std::string finding;
    if (device == nullptr || session->CheckProgramVectorTable(*device, finding)) {
        return true;
    }
    ShowDeviceDetails(device, bootloaderStatus);
    const std::string text = finding + ".";
    SetStatus(text, ownName);
    // The arrow over the handler's wait cursor while the user decides.
    face.SetWaitCursor(false);
    const bool programAnyway
        = face.AskYesNo(face.Caption(), text + "\n\nProgram the reader with this image all the same?");
    face.SetWaitCursor(true);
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

bool ReprogramBehaviour::StartWorker(WorkerBody body)
{
    // The port and the image are the worker's until it ends.
    face.EnableItem(kIdSelectFile, false);
    face.EnableItem(kIdReprogramProgramReader, false);
    face.EnableItem(kIdReprogramCancel, false);
    workerRunning.store(true);
    try {
        worker = std::thread([this, body = std::move(body)] {
            body(this);
            workerRunning.store(false);
            // The dialog outlives this: it is destroyed only after a join.
            face.PostToUserInterface(ReprogramDialogFace::Posted::JoinFinishedWorker);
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

void ReprogramBehaviour::ShowDeviceDetails(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus)
{
    if (device == nullptr) {
        ClearDeviceDetails();
        return;
    }
    face.SetItemText(kIdDeviceDetails, DeviceDetailsText(*device, bootloaderStatus));
}

void ReprogramBehaviour::ClearDeviceDetails()
{
    face.SetItemText(kIdDeviceDetails, std::string());
}

// The worker's body. The outcome reaches the dialog through `progress` and
// the status texts only.
int ReprogramBehaviour::BackgroundProgramAndVerifyFunction(ReprogramBehaviour* dialog)
{
    dialog->SetStatus("Programming Reader ... ", "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction()");
    // Programming alone finishing must not close the dialog.
    dialog->progress.Reset(false);
    std::string errorText;
    int exitCode = 1;
    if (dialog->session->ProgramReader(errorText, dialog->progress, false)) {
        dialog->SetStatus("Verifying Reader ... ", "CorvaneLxReprogramDialog::BackgroundProgramAndVerifyFunction().");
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

void ReprogramBehaviour::JoinFinishedWorker()
{
    if (!worker.joinable() || IsWorkerRunning()) {
        return;
    }
    worker.join();
    EnableButtonsForIdle();
}

void ReprogramBehaviour::EnableButtonsForIdle()
{
    face.EnableItem(kIdSelectFile, session->IsPortOpen());
    face.EnableItem(kIdReprogramProgramReader, session->IsProgramLoaded());
    face.EnableItem(kIdReprogramCancel, true);
}

void ReprogramBehaviour::StartProgressTimer()
{
    StopProgressTimer();
    timerId = face.StartTimer(kTimerIdentifier, kTimerPeriodMs) ? kTimerIdentifier : 0;
}

void ReprogramBehaviour::StopProgressTimer()
{
    if (timerId != 0) {
        face.StopTimer(kTimerIdentifier);
    }
    timerId = 0;
}

void ReprogramBehaviour::OnTimer(unsigned identifier)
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
    face.SetProgress(kIdProgress, percent);
    ShowStatusText();
    if (!failed && finished && progress.ShouldCloseOnFinish()) {
        if (worker.joinable()) {
            // Verified; the worker is still restarting the reader and handing
            // the port back. Close at the first tick after it has ended.
            DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() - Waiting for the programming thread to end.");
            return;
        }
        DebugTrace(true, "CorvaneLxReprogramDialog::OnTimer() -Closing dialog and killing timer.");
        StopProgressTimer();
        face.EndDialog(kDialogOk);
    } else if (failed) {
        SetStatus(kFailedToUpdateText, "CorvaneLxReprogramDialog::OnTimer()");
    }
}

void ReprogramBehaviour::OnBnClickedCancel()
{
    JoinFinishedWorker();
    if (worker.joinable()) {
        DebugTrace(true,
            "CorvaneLxReprogramDialog::OnBnClickedCancel() - Programming in progress; the dialog stays "
            "open until it ends.");
        return;
    }
    if (session->HasBootloaderDevice()) {
        std::string errorText;
        session->DisconnectFromReader(false, errorText);
    }
    StopProgressTimer();
    face.EndDialog(kDialogCancel);
}

} // namespace corvane
