/*
 * Runs one port search on its own thread; the owner can poll for its end or block in Result.
 */
#include "app/reader_search_run.h"

namespace corvane {

ReaderSearchRun::ReaderSearchRun(const std::string& portName, std::uint32_t firstBaud, const ReaderSearchTiming& timing)
    : portName(portName), firstBaud(firstBaud)
{
    thread = std::thread([this, timing] {
        result = SearchPort(this->portName, this->firstBaud, timing);
        // Set last, so true means the result is complete.
        finished.store(true);
    });
}

ReaderSearchRun::~ReaderSearchRun()
{
    if (thread.joinable()) {
        thread.join();
    }
}

const ReaderSearchResult& ReaderSearchRun::Result()
{
    // Joined once; later calls return at once.
    if (thread.joinable()) {
        thread.join();
    }
    return result;
}

} // namespace corvane
