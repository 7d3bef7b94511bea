// The re-program dialog's behaviour, whatever draws it: pick a firmware
// image, show it in the hex view, and write it to the reader through its
// STM32 bootloader. The hand-over runs on the user-interface thread;
// programming, verification and the hand-back run on a worker thread while a
// 500 ms timer shows their progress. On success the dialog closes itself.
//
// Threads: no control is touched off the user-interface thread. The worker's
// status texts are stored under a lock and their display is posted to the
// user-interface thread; its progress travels through `progress` alone. The
// user-interface thread never waits for a running worker: the worker is joined
// once it has ended (by the timer or a posted call), or by the destructor as a
// last resort. While the worker runs, "Select File", "Program Reader" and
// "Cancel" are disabled, Esc and the close box are refused, and the timer's
// close on success waits until the worker has ended, so the port and the
// image stay the worker's until it is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/dialog_face.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_device.h"
#include "flasher/stm32_flasher.h"
#include "reader/halvern_lx_interface.h"

namespace corvane {

// The re-program dialog's face: the controls, the hex view, and a way back
// to the user-interface thread.
class ReprogramDialogFace : public virtual DialogFace {
public:
    enum class Posted { ShowStatus, JoinFinishedWorker };
    // The hex view shows a copy of the bytes, its rows labelled from firstAddress.
    virtual void ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress) = 0;
    // Calls the behaviour's OnPosted(what) later on the user-interface thread;
    // callable from any thread. Dropped when the window has gone meanwhile.
    virtual void PostToUserInterface(Posted what) = 0;
};

class ReprogramBehaviour {
public:
    static constexpr unsigned kTimerIdentifier = 2000;
    static constexpr unsigned kTimerPeriodMs = 500;
    static constexpr const char* kDialogFontFace = "MS Shell Dlg";
    static constexpr int kDialogFontHeight = 16;
    static constexpr const char* kFileDialogTitle = "Corvane LX Binary File";
    // The reader is chosen by the file's contents; the filters only help find the files.
    static constexpr const char* kFileDialogFilter
        = "Firmware Images (*.bin *.hex *.ihx *.srec *.s19 *.s28 *.s37 *.mot *.elf);;"
          "Bin Files (*.bin);;"
          "Intel HEX Files (*.hex *.ihx);;"
          "Motorola S-Record Files (*.srec *.s19 *.s28 *.s37 *.mot);;"
          "ELF Files (*.elf);;"
          "All Files (*)";

    using WorkerBody = std::function<int(ReprogramBehaviour*)>;

    // The session is borrowed for the dialog's life.
    ReprogramBehaviour(ReprogramDialogFace& face, HalvernLxInterface* session);
    ~ReprogramBehaviour();
    ReprogramBehaviour(const ReprogramBehaviour&) = delete;
    ReprogramBehaviour& operator=(const ReprogramBehaviour&) = delete;

    // Window events, called by the face.
    bool OnInitDialog();
    void OnTimer(unsigned identifier);
    void OnPosted(ReprogramDialogFace::Posted what);
    void OnBnClickedSelectFileButton();
    void OnBnClickedProgramReader();
    // "Cancel", Esc and the close box.
    void OnBnClickedCancel();

    // The last status text set, from either thread (UTF-8).
    std::string GetStatusText() const;
    // Sets the status text from either thread.
    void SetStatus(const std::string& text, const char* callerName);
    // Whether a programming worker has been started and not yet joined.
    bool IsWorkerActive() const { return worker.joinable(); }
    unsigned TimerId() const { return timerId; }
    ProgrammingProgress& Progress() { return progress; }
    void ShowDeviceDetails(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus);
    // Runs body on the worker thread, with the controls that would disturb it
    // disabled until it has ended; false when the thread cannot be started.
    bool StartWorker(WorkerBody body);

private:
    void ProgramReader(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus);
    // Before anything is erased: whether the image's vector table suits the
    // chip, or the user wants it written all the same. When not, the reader's
    // firmware is started again where it ran before the hand-over.
    bool ConfirmImage(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus, bool firmwareRanBefore);
    void ClearDeviceDetails();
    void ShowProgramData();
    static int BackgroundProgramAndVerifyFunction(ReprogramBehaviour* dialog);
    void ShowStatusText();
    void JoinFinishedWorker();
    void StartProgressTimer();
    void StopProgressTimer();
    void EnableButtonsForIdle();
    bool IsWorkerRunning() const { return workerRunning.load(); }

    ReprogramDialogFace& face;
    HalvernLxInterface* session;
    ProgrammingProgress progress;
    std::string statusText; // UTF-8
    unsigned timerId = 0;

    mutable std::mutex statusLock; // guards statusText
    std::thread::id userInterfaceThread;
    std::thread worker;
    std::atomic<bool> workerRunning{false};
};

} // namespace corvane
