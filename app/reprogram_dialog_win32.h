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

    ReprogramBehaviour& Behaviour() { return behaviour; }

    void ShowHexData(const std::uint8_t* bytes, std::int32_t count, std::uint32_t firstAddress) override;
    void PostToUserInterface(Posted what) override;

private:
    BOOL OnInitDialog() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    ReprogramBehaviour behaviour;
};

} // namespace corvane
