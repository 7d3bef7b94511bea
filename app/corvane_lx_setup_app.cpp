#include "app/corvane_lx_setup_app.h"

#include <utility>

#include <QIcon>

#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_resources.h"
#include "support/beep.h"
#include "support/version.h"

namespace corvane {

namespace {

// The warning beep sounds through the desktop.
void DesktopBeep(std::uint32_t, std::uint32_t) { QApplication::beep(); }

}  // namespace

CorvaneLxSetupApp::CorvaneLxSetupApp(int& argc, char** argv, std::string startPort, bool programReaderShown)
    : application(argc, argv), startPort(std::move(startPort)), programReaderShown(programReaderShown)
{
    // No display name: the platform would append it to every window's caption,
    // and the captions are to reach the window manager exactly as set.
    QApplication::setApplicationName(QStringLiteral("corvane-setup"));
    QApplication::setApplicationVersion(QString::fromUtf8(kProductVersionText));
    QApplication::setDesktopFileName(QStringLiteral("corvane-setup"));
}

CorvaneLxSetupApp::~CorvaneLxSetupApp() { SetBeepHandler(nullptr); }

bool CorvaneLxSetupApp::InitInstance()
{
    SetBeepHandler(&DesktopBeep);
    QApplication::setWindowIcon(ResourceIcon(kApplicationIconId));
    CorvaneLxSetupDialog dialog(nullptr, startPort, programReaderShown);
    dialog.exec();
    return false;
}

}  // namespace corvane
