// The re-program dialog: pick a firmware image, watch it in the hex view, and
// write it to the reader through its STM32 bootloader. The hand-over runs on
// the user-interface thread; programming, verification and the hand-back run
// on a worker thread while a 500 ms timer shows their progress. On success the
// dialog closes itself.
//
// Threads: no widget is touched off the user-interface thread. The worker's
// status texts are stored under a lock and their display is posted to the
// user-interface thread; its progress travels through `progress` alone. The
// user-interface thread never waits for a running worker: the worker is joined
// once it has ended (by the timer), or by the destructor as a last resort.
// While the worker runs, "Select File", "Program Reader" and "Cancel" are
// disabled, Esc and the close box are refused, and the timer's close on
// success waits until the worker has ended, so the port and the image stay
// the worker's until it is done.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "app/dialog_template.h"
#include "controls/hex_edit.h"
#include "flasher/programming_progress.h"
#include "flasher/stm32_device.h"
#include "flasher/stm32_flasher.h"
#include "reader/halvern_lx_interface.h"

namespace corvane {

class CorvaneLxReprogramDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 138;
    static constexpr unsigned kTimerIdentifier = 2000;
    static constexpr int kTimerPeriodMs = 500;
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

    // Control identifiers of template 138.
    static constexpr int kCancelId = 2;
    static constexpr int kSelectFileButtonId = 1066;
    static constexpr int kPathnameEditId = 1067;
    static constexpr int kStatusEditId = 1069;
    static constexpr int kHexViewId = 1070;
    static constexpr int kDeviceDetailsEditId = 1071;
    static constexpr int kProgramReaderButtonId = 1073;
    static constexpr int kProgressBarId = 1076;

    // Template 138, as data.
    static const DialogTemplate& Template();

    // Asks the user for an image file: the chosen file's full pathname, or an
    // empty text when the user cancels.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

    // The session is borrowed for the dialog's life.
    explicit CorvaneLxReprogramDialog(HalvernLxInterface* session, QWidget* parent = nullptr);
    ~CorvaneLxReprogramDialog() override;
    CorvaneLxReprogramDialog(const CorvaneLxReprogramDialog&) = delete;
    CorvaneLxReprogramDialog& operator=(const CorvaneLxReprogramDialog&) = delete;

    // Replaces the system's file-open dialog (tests, scripted runs).
    void SetFileChooser(FileChooser chooser);

    // The control of the window with a template id, nullptr for none.
    QWidget* GetDlgItem(int id) const;

    // The last status text set, from either thread.
    QString GetStatusText() const;
    // Whether a programming worker has been started and not yet joined.
    bool IsWorkerActive() const { return worker.joinable(); }

    // One tick of a window timer with the given identifier; only the progress
    // timer's identifier is acted on.
    void OnTimer(unsigned identifier);

protected:
    void timerEvent(QTimerEvent* event) override;
    void reject() override;

private:
    friend struct CorvaneLxReprogramDialogTestAccess;

    void DoDataExchange();
    void ConnectHandlers();
    bool OnInitDialog();
    void SetDialogFont();

    void SetStatus(const QString& text, const char* callerName);
    void OnBnClickedSelectFileButton();
    void OnBnClickedProgramReader();
    void OnBnClickedCancel();
    void ProgramReader(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus);
    void ShowDeviceDetails(const Stm32Device* device, const Stm32BootloaderStatus& bootloaderStatus);
    void ClearDeviceDetails();
    void SetDeviceDetailsText(const QString& text);
    void ShowProgramData();
    static int BackgroundProgramAndVerifyFunction(CorvaneLxReprogramDialog* dialog);

    // Runs body on the worker thread, with the controls that would disturb it
    // disabled until it has ended; false when the thread cannot be started.
    using WorkerBody = std::function<int(CorvaneLxReprogramDialog*)>;
    bool StartWorker(WorkerBody body);
    // Called on the user-interface thread, also when the worker posts them.
    Q_INVOKABLE void ShowStatusText();
    Q_INVOKABLE void JoinFinishedWorker();
    void StartProgressTimer();
    void StopProgressTimer();
    void EnableButtonsForIdle();
    bool IsWorkerRunning() const { return workerRunning.load(); }

    HalvernLxInterface* session;
    QFont font;
    QPushButton programReaderButton;
    QPushButton selectFileButton;
    QLineEdit pathnameEdit;
    HexEdit hexView;
    QTextEdit deviceDetailsEdit;
    QLineEdit statusEdit;
    QProgressBar progressBar;
    QPushButton* cancelButton = nullptr;
    ProgrammingProgress progress;
    std::string statusText;  // UTF-8
    unsigned timerId = 0;

    // Not part of the window's described state: how this platform realises
    // the status lock, the window timer, the worker thread and the file dialog.
    mutable std::mutex statusLock;  // guards statusText
    std::thread::id userInterfaceThread;
    int qtTimerId = 0;
    std::thread worker;
    std::atomic<bool> workerRunning{false};
    FileChooser fileChooser;
};

// The main window's "Program Reader" command: runs the re-program dialog
// modally on the session, with the session's polling suspended meanwhile.
// Returns the dialog's result, -1 when it could not be created (after telling
// the user so).
int RunReprogramDialog(HalvernLxInterface& session, QWidget* parent);

}  // namespace corvane
