// The program: one application object that runs the main window modally and
// ends when it closes.
#pragma once

#include <QApplication>

namespace corvane {

class CorvaneLxSetupApp {
public:
    CorvaneLxSetupApp(int& argc, char** argv);
    ~CorvaneLxSetupApp();
    CorvaneLxSetupApp(const CorvaneLxSetupApp&) = delete;
    CorvaneLxSetupApp& operator=(const CorvaneLxSetupApp&) = delete;

    // Runs the main window; false when the program is to end (always, once
    // the window has closed), as there is no message loop after it.
    bool InitInstance();

private:
    QApplication application;
};

}  // namespace corvane
