// The main window's "Program Reader" command around the re-program dialog,
// whatever draws it: the session's polling is suspended while the dialog
// runs, and the user is told when the dialog could not be created.
#pragma once

#include <functional>
#include <string>

#include "reader/halvern_lx_interface.h"

namespace corvane {

inline constexpr const char* kDialogCreateFailedText = "Dialog box could not be created!";

// run: runs the dialog modally, returning its result or -1 when it could not
// be created; tell: shows a message box with the text. Returns run's result.
int RunWithSessionSuspended(HalvernLxInterface& session, const std::function<int()>& run,
    const std::function<void(const std::string& text)>& tell);

} // namespace corvane
