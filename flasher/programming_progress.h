// Progress and outcome of one Program or Verify call, written by the worker
// thread and polled by the dialog's timer. Each field is one atomic byte.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvane {

class ProgrammingProgress {
public:
    ProgrammingProgress() = default;
    ProgrammingProgress(const ProgrammingProgress&) = delete;
    ProgrammingProgress& operator=(const ProgrammingProgress&) = delete;

    void Reset(bool closeOnFinishValue);
    void SetProgressPercent(std::uint8_t percent) { progressPercent.store(percent); }
    void SetFailed() { failed.store(1); }
    void SetFinished() { finished.store(1); }

    // Copies the percentage and the failed flag; returns the finished flag.
    bool GetProgress(std::uint8_t& percent, bool& failedOut) const;
    bool ShouldCloseOnFinish() const { return closeOnFinish.load() != 0; }

    std::uint8_t ProgressPercent() const { return progressPercent.load(); }
    bool IsFailed() const { return failed.load() != 0; }
    bool IsFinished() const { return finished.load() != 0; }

private:
    std::atomic<std::uint8_t> progressPercent{0};
    std::atomic<std::uint8_t> failed{0};
    std::atomic<std::uint8_t> finished{0};
    std::atomic<std::uint8_t> closeOnFinish{0};
};

}  // namespace corvane
