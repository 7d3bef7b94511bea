// Shows the re-program dialog on a simulated reader, for a screenshot:
//
//   reprogram_dialog_shot <image.bin> [--programming]
//
// Registers the simulated reader in the port map of $XDG_RUNTIME_DIR (give it
// a private one), opens the session on it, loads the image and shows the
// dialog. With --programming it also presses "Program Reader" and waits until
// the bar is part way through writing. Prints "ready" on standard output once
// the window shows what is to be captured, and runs until it is killed.
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/corvane_lx_reprogram_dialog.h"
#include "reader/halvern_lx_interface.h"
#include "serial/port_map.h"
#include "tools/sim/reader_simulator.h"

using namespace corvane;

namespace {

constexpr std::uint32_t kCom = 3;
const std::string kPortName = "USB Serial Port (COM3)";

bool ConnectToSimulatedReader(HalvernLxInterface& session, ReaderSimulator& simulator)
{
    std::string error;
    if (!simulator.Start() || !RegisterPort(kCom, simulator.SlavePath(), kPortName) ||
        !session.OpenSerialPort("reprogram_dialog_shot", kPortName, 57600, error)) {
        std::fprintf(stderr, "Cannot open the simulated reader: %s\n", error.c_str());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!session.IsConnectedToApp() && clock.elapsed() < 10000) {
        std::string text;
        session.CheckSerialPort(text);
        ReaderMessage message;
        while (session.PopReceivedMessage(message)) {
        }
        QThread::msleep(10);
    }
    if (!session.IsConnectedToApp()) {
        std::fprintf(stderr, "The simulated reader did not answer.\n");
        return false;
    }
    return true;
}

void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <image.bin> [--programming]\n", argv[0]);
        return 2;
    }
    const bool programming = argc > 2 && std::strcmp(argv[2], "--programming") == 0;

    ReaderSimulator simulator;
    HalvernLxInterface session;
    if (!ConnectToSimulatedReader(session, simulator)) {
        return 1;
    }
    std::string error;
    if (!session.LoadProgramFile(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    session.Suspend();  // as the main window does while the dialog runs

    CorvaneLxReprogramDialog dialog(&session);
    dialog.move(40, 40);
    dialog.show();
    QTimer watch;
    if (programming) {
        QTimer::singleShot(500, &dialog, [&dialog] {
            qobject_cast<QPushButton*>(dialog.GetDlgItem(CorvaneLxReprogramDialog::kProgramReaderButtonId))->click();
        });
        auto* bar = qobject_cast<QProgressBar*>(dialog.GetDlgItem(CorvaneLxReprogramDialog::kProgressBarId));
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, &watch, bar] {
            if (bar->value() >= 40 && dialog.GetStatusText() == "Programming Reader ... ") {
                watch.stop();
                QTimer::singleShot(200, &Ready);
            }
        });
        watch.start(50);
    } else {
        QTimer::singleShot(500, &Ready);
    }
    return application.exec();
}
