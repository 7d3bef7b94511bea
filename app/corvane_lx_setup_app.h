// The program: one application object that runs the main window modally and
// ends when it closes.
#pragma once

#include <string>

#include <QApplication>

namespace corvane {

class CorvaneLxSetupApp {
public:
    // startPort: the port to open instead of the first USB serial adapter;
    // programReaderShown: the window shows "Program Reader".
    CorvaneLxSetupApp(int& argc, char** argv, std::string startPort = std::string(), bool programReaderShown = false);
    ~CorvaneLxSetupApp();
    CorvaneLxSetupApp(const CorvaneLxSetupApp&) = delete;
    CorvaneLxSetupApp& operator=(const CorvaneLxSetupApp&) = delete;

    // Runs the main window; false when the program is to end (always, once
    // the window has closed), as there is no message loop after it.
    bool InitInstance();

private:
    QApplication application;
    std::string startPort;
    bool programReaderShown;
};

}  // namespace corvane
