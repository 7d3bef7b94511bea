// Shows the About box over the main window, for a screenshot:
//
//   about_box_shot
//
// Runs with the program's own application object, in the port map of
// $XDG_RUNTIME_DIR (give it an empty one: the window then opens no port),
// opens the About box as the window's About command does, and prints
// "ready <window id of the About box>" on standard output once it shows.
// Runs until it is killed.
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/corvane_lx_setup_app.h"
#include "app/corvane_lx_setup_dialog.h"

using namespace corvane;

int main(int argc, char** argv)
{
    CorvaneLxSetupApp app(argc, argv);
    CorvaneLxSetupDialog dialog;
    dialog.move(40, 40);
    dialog.show();
    QTimer::singleShot(300, &dialog, [&dialog] {
        QTimer::singleShot(500, &dialog, [] {
            if (QWidget* about = QApplication::activeModalWidget()) {
                std::printf("ready %llu\n", static_cast<unsigned long long>(about->winId()));
                std::fflush(stdout);
            }
        });
        dialog.OnSysCommand(CorvaneLxSetupDialog::kAboutCommand);
    });
    return QApplication::exec();
}
