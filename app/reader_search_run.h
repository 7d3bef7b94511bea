// One search of a port for the reader (reader_search.h) on a thread of its
// own, so that the window stays responsive while it listens: the window's
// timer asks whether it has finished and then takes its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "reader/reader_search.h"

namespace corvane {

class ReaderSearchRun {
public:
    // Starts the search of the port, the first speed tried first.
    ReaderSearchRun(const std::string& portName, std::uint32_t firstBaud, const ReaderSearchTiming& timing = {});
    // Waits for the search to end (a search lasts a few seconds at most).
    ~ReaderSearchRun();
    ReaderSearchRun(const ReaderSearchRun&) = delete;
    ReaderSearchRun& operator=(const ReaderSearchRun&) = delete;

    const std::string& PortName() const { return portName; }
    std::uint32_t FirstBaud() const { return firstBaud; }
    bool IsFinished() const { return finished.load(); }
    // The result, once finished (the thread is joined first).
    const ReaderSearchResult& Result();

private:
    const std::string portName;
    const std::uint32_t firstBaud;
    ReaderSearchResult result; // written by the thread until finished
    std::atomic<bool> finished{false};
    std::thread thread;
};

} // namespace corvane
