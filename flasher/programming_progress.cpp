/*
 * Puts the atomic progress fields back to their starting values and copies them out one load at a
 * time, without a lock.
 */
#include "flasher/programming_progress.h"

namespace corvane {

void ProgrammingProgress::Reset(bool closeOnFinishValue)
{
    progressPercent.store(0);
    failed.store(0);
    finished.store(0);
    closeOnFinish.store(closeOnFinishValue ? 1 : 0);
}

bool ProgrammingProgress::GetProgress(std::uint8_t& percent, bool& failedOut) const
{
    percent = progressPercent.load();
    failedOut = failed.load() != 0;
    return finished.load() != 0;
}

}  // namespace corvane
