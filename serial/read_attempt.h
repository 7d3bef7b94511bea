// What one read attempt of a serial device brought.
#pragma once

#include <cstddef>

namespace corvane {

enum class ReadOutcome { Data, Nothing, Failed, HungUp };

struct ReadAttempt {
    ReadOutcome outcome = ReadOutcome::Nothing;
    std::size_t count = 0; // bytes delivered (Data only)
};

} // namespace corvane
