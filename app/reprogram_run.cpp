/*
 * Runs the dialog between suspending and resuming the session, and reports a failed creation only
 * after the session has resumed.
 */
#include "app/reprogram_run.h"

namespace corvane {

int RunWithSessionSuspended(HalvernLxInterface& session, const std::function<int()>& run,
    const std::function<void(const std::string& text)>& tell)
{
    session.Suspend();
    const int result = run();
    session.Resume();
    if (result == -1) {
        tell(kDialogCreateFailedText);
    }
    return result;
}

} // namespace corvane
