/*
 * Drives a reader session by polling: Tick does one round of work, and the two waits repeat it
 * with a sleep of kTick between rounds until their goal or deadline. A card read completed while
 * one of them waits is dropped, since they ignore what Tick returns.
 */
#include "tools/cli/reader_link.h"

#include <thread>

namespace corvane::cli {

namespace {
using Clock = std::chrono::steady_clock;
}

bool ReaderLink::Open(const std::string& displayName, std::uint32_t baudRate, std::string& errorText)
{
    return session.OpenSerialPort("corvane", displayName, baudRate, errorText);
}

bool ReaderLink::Listen(const std::string& displayName, std::uint32_t baudRate, std::string& errorText)
{
    return session.OpenSerialPortListening("corvane", displayName, baudRate, errorText);
}

std::optional<std::string> ReaderLink::Tick()
{
    std::optional<std::string> cardRead;
    if (session.IsPortOpen()) {
        std::string text;
        if (session.CheckSerialPort(text)) {
            cardRead = std::move(text);
        }
        ReaderMessage message;
        // The queue is emptied on each tick; of several configurations the last one stays, and
        // other kinds of message are discarded.
        while (session.PopReceivedMessage(message)) {
            if (const auto* current = std::get_if<CurrentConfigurationMessage>(&message)) {
                lastConfiguration = *current;
            }
        }
    }
    return cardRead;
}

std::optional<CurrentConfigurationMessage> ReaderLink::WaitForConfiguration(std::chrono::milliseconds timeout)
{
    // Forgets any earlier configuration, so that only one taken during this wait can be returned.
    lastConfiguration.reset();
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Ticking comes before the deadline check, so even a timeout of 0 takes in what has
        // already arrived.
        Tick();
        // A line that has hung up sends nothing more: no use waiting.
        if (lastConfiguration || Clock::now() >= deadline || !session.IsPortOpen()) {
            return lastConfiguration;
        }
        std::this_thread::sleep_for(kTick);
    }
}

bool ReaderLink::Flush(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (session.TransmitQueueLength() != 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        Tick();
        if (session.TransmitQueueLength() != 0) {
            std::this_thread::sleep_for(kTick);
        }
    }
    return true;
}

}  // namespace corvane::cli
