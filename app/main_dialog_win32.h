// The main window's Win32 face: template 102 as an in-memory template, its
// notifications handed to the toolkit-free MainDialogBehaviour, which works
// the controls through Win32DialogFace.
#pragma once

#include <windows.h>

#include <string>

#include "app/main_dialog_behaviour.h"
#include "app/win32_dialog_face.h"

namespace corvane {

class MainDialogWin32 : public Win32DialogFace, public MainDialogFace {
public:
    // startPort: the port to open instead of the first USB serial adapter
    // (empty for that one).
    explicit MainDialogWin32(const std::string& startPort = std::string());
    ~MainDialogWin32() override;

    // Runs the window modally; the dialog's result, -1 when it could not be created.
    INT_PTR RunModal();
    // Opens the window without a modal loop (tests): the caller's message
    // loop runs it; it is destroyed by Cancel, Esc or the close box.
    HWND CreateModeless();

    MainDialogBehaviour& Behaviour() { return behaviour; }

    void RunAboutBox() override;
    int RunReprogramDialog(HalvernLxInterface& session) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnCommand(int id, int code);
    void OnButton(int id);

    HICON icon;
    MainDialogBehaviour behaviour;
};

} // namespace corvane
