// The re-program dialog's Win32 face: template 138 as an in-memory template
// with the hex view as a control of its own class, its notifications handed
// to the toolkit-free ReprogramBehaviour.
#pragma once

#include <windows.h>

#include "app/reprogram_behaviour.h"
#include "app/win32_dialog_face.h"

namespace corvane {

class ReprogramDialogWin32 : public Win32DialogFace, public ReprogramDialogFace {
public:
    // Registers the hex view's window class (once per process); false when
    // the class cannot be registered, and the dialog cannot be created then.
    static bool RegisterControls();

    // The session is borrowed for the dialog's life.
    explicit ReprogramDialogWin32(HalvernLxInterface* session);
    ~ReprogramDialogWin32() override;

    // Runs the dialog modally over the owner; -1 when it could not be created.
    INT_PTR RunModal(HWND owner);
    // Opens the dialog without a modal loop (tests).
    HWND CreateModeless(HWND owner);

    ReprogramBehaviour& Behaviour() { return behaviour; }

    void ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress) override;
    void PostToUserInterface(Posted what) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    ReprogramBehaviour behaviour;
};

} // namespace corvane
