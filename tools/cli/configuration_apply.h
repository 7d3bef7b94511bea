// Writing one set of settings to readers and reading each back: the run of
// `config apply` on each port, and what it found. Several ports are served
// at the same time, a thread each. Nothing here prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/configuration_request.h"

namespace corvane::cli {

struct ApplyOutcome {
    enum class Result {
        Taken, // read back with every setting asked for
        NotTaken, // read back, and differences names the settings it did not take
        OpenFailed, // detail: the open's error text
        NoAnswer, // nothing heard at the speed given
        HungUp, // the line went away; written tells whether before or after the write
        Unwritable, // the reader's report cannot be written back (detail says why); nothing was written
        WriteFailed, // the frame could not be written
        NoConfirmation, // nothing heard after the write, at the new speed nor at the old
        IncompleteConfirmation, // the answer after the write lacks part of its payload (detail)
    };

    std::string port;
    Result result = Result::OpenFailed;
    std::string detail;
    bool written = false; // the Set Configuration went out
    std::vector<FieldDifference> differences;
    std::uint32_t baudBefore = 0; // the speed the reader answered at before the write
    std::uint32_t baudAfter = 0; // the speed it was read back at
    bool baudTaken = true; // false when the reader answered at its old speed, not at the new one
    std::optional<CurrentConfigurationMessage> readBack;
};

// Opens the port at the speed, reads the reader's configuration, writes it
// back with the request applied, and reads it again. When the request
// changes the reader's line speed, the read-back is at the new speed; a
// reader that does not answer there is asked once more at the old one, and
// if it answers, it did not take the speed. Nothing is written to a port
// where no reader answered.
ApplyOutcome ApplyConfiguration(const std::string& portName, std::uint32_t baudRate,
    const ConfigurationRequest& request, std::chrono::milliseconds timeout);

// The same on every port at once, one thread a port; the outcomes in the
// order of the names. One port's failure does not touch the others.
std::vector<ApplyOutcome> ApplyConfigurationToEach(const std::vector<std::string>& portNames, std::uint32_t baudRate,
    const ConfigurationRequest& request, std::chrono::milliseconds timeout);

} // namespace corvane::cli
