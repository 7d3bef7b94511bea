/*
 * Takes a reader through reading, writing and reading back, and sorts how that ended into an
 * ApplyOutcome. ApplyConfiguration fills the outcome step by step and returns at the first step
 * that fails, which leaves the later fields at their defaults. Confirm takes over once the write
 * is flushed and needs baudBefore set by then. ApplyConfigurationToEach runs the whole sequence in
 * a thread for each port, with its own link and its own slot in the results.
 */
#include "tools/cli/configuration_apply.h"

#include <thread>

#include "tools/cli/reader_link.h"

namespace corvane::cli {

namespace {

using Result = ApplyOutcome::Result;

// After a write that changed the line speed and met silence: the port back
// at the old speed and the question asked again. A reader that answers
// there did not take the new speed.
std::optional<CurrentConfigurationMessage> AskAtOldSpeed(
    ReaderLink& link, std::uint32_t oldBaudRate, std::chrono::milliseconds timeout)
{
    HalvernLxInterface& session = link.Session();
    std::uint32_t error = 0;
    // The error code is dropped: on an empty return Confirm chooses between HungUp and
    // NoConfirmation by whether the port is still open.
    if (!session.IsPortOpen() || !session.Port().ChangeBaudRate("ApplyConfiguration()", oldBaudRate, error)) {
        return std::nullopt;
    }
    session.RequestConfiguration();
    return link.WaitForConfiguration(timeout);
}

// The read-back after the write, and what it shows.
void Confirm(
    ReaderLink& link, const ConfigurationRequest& request, std::chrono::milliseconds timeout, ApplyOutcome& outcome)
{
    HalvernLxInterface& session = link.Session();
    session.RequestConfiguration();
    std::optional<CurrentConfigurationMessage> confirmed = link.WaitForConfiguration(timeout);
    outcome.baudAfter = session.Port().GetBaudRate();
    // Silence at an unchanged speed is not asked about again. Going from 57600 to 9600, a reader
    // that answers only at 57600 gives baudTaken false, baudAfter 57600 and a difference of asked
    // 9600, reports 57600.
    if (!confirmed && outcome.baudAfter != outcome.baudBefore) {
        const std::uint32_t asked = outcome.baudAfter;
        confirmed = AskAtOldSpeed(link, outcome.baudBefore, timeout);
        if (confirmed) {
            outcome.baudTaken = false;
            outcome.baudAfter = outcome.baudBefore;
            outcome.differences.push_back({std::string(kBaudRateKey), "line speed", asked, outcome.baudBefore});
        }
    }
    if (!confirmed) {
        outcome.result = session.IsPortOpen() ? Result::NoConfirmation : Result::HungUp;
        return;
    }
    if (!IsComplete(*confirmed, outcome.detail)) {
        outcome.result = Result::IncompleteConfirmation;
        return;
    }
    outcome.readBack = confirmed;
    for (FieldDifference& difference : FieldDifferences(request, *confirmed)) {
        outcome.differences.push_back(std::move(difference));
    }
    outcome.result = outcome.differences.empty() && outcome.baudTaken ? Result::Taken : Result::NotTaken;
}

} // namespace

ApplyOutcome ApplyConfiguration(const std::string& portName, std::uint32_t baudRate,
    const ConfigurationRequest& request, std::chrono::milliseconds timeout)
{
    ApplyOutcome outcome;
    outcome.port = portName;
    ReaderLink link;
    if (!link.Open(portName, baudRate, outcome.detail)) {
        outcome.result = Result::OpenFailed;
        return outcome;
    }
    HalvernLxInterface& session = link.Session();
    // Heard first: a port without a reader is written nothing, and the
    // answer to the open's request cannot pass for the confirmation.
    const std::optional<CurrentConfigurationMessage> current = link.WaitForConfiguration(timeout);
    // Read from the port after the wait; MergeRequest writes this speed back when the request
    // names none.
    outcome.baudBefore = session.Port().GetBaudRate();
    if (!current) {
        outcome.result = session.IsPortOpen() ? Result::NoAnswer : Result::HungUp;
        return outcome;
    }
    ReaderConfiguration merged;
    if (!MergeRequest(*current, outcome.baudBefore, request, merged, outcome.detail, RequestSource::Profile)) {
        outcome.result = Result::Unwritable;
        return outcome;
    }
    session.SendConfiguration(SetConfigurationMessage(merged));
    if (!link.Flush(timeout)) {
        outcome.result = session.IsPortOpen() ? Result::WriteFailed : Result::HungUp;
        return outcome;
    }
    // Set only after the flush, so HungUp with written false means the line went before the flush
    // succeeded.
    outcome.written = true;
    Confirm(link, request, timeout, outcome);
    return outcome;
}

std::vector<ApplyOutcome> ApplyConfigurationToEach(const std::vector<std::string>& portNames, std::uint32_t baudRate,
    const ConfigurationRequest& request, std::chrono::milliseconds timeout)
{
    // Sized before any thread starts, so no element moves while the threads write, each to its
    // own.
    std::vector<ApplyOutcome> outcomes(portNames.size());
    std::vector<std::thread> threads;
    threads.reserve(portNames.size());
    for (std::size_t i = 0; i < portNames.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the references hold
        // because the threads are joined before the return.
        threads.emplace_back([&, i] { outcomes[i] = ApplyConfiguration(portNames[i], baudRate, request, timeout); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return outcomes;
}

} // namespace corvane::cli
