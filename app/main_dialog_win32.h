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
    // (empty for that one); programReaderShown: "Program Reader" is shown.
    explicit MainDialogWin32(const std::string& startPort = std::string(), bool programReaderShown = false);
    ~MainDialogWin32() override;

    MainDialogBehaviour& Behaviour() { return behaviour; }

    void RunAboutBox() override;
    int RunReprogramDialog(HalvernLxInterface& session) override;
    std::string FindReaderHint() const override;

private:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCommand(int id, int code);
    void OnButton(int id);

    HICON icon;
    MainDialogBehaviour behaviour;
};

} // namespace corvane
