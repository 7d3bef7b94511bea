// Sets a line speed that has no Bxxx constant.
#pragma once

#include <cstdint>

namespace corvane {

// Applies baudRate as the input and output speed of the open tty fd; false
// with error set (EINVAL when the driver cannot run at that speed).
bool SetCustomLineSpeed(int fd, std::uint32_t baudRate, int& error);

}  // namespace corvane
