// The master side of a pseudo-terminal: the far end of a serial line in
// tests and in the reader simulator. The host opens SlavePath() as its port.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair. The master is non-blocking. A slave descriptor is
    // kept open inside so the master survives the host closing and
    // re-opening its side. False with errno set on failure.
    bool Open();
    void Close();
    bool IsOpen() const { return master >= 0; }

    int MasterFd() const { return master; }
    const std::string& SlavePath() const { return slavePath; }

    // The line speed the host has set on its side, in bits per second
    // (0 when it cannot be read).
    std::uint32_t HostBaudRate() const;

    // The slave's exclusive-use flag (TIOCEXCL), which the host sets while
    // it holds its side; a test sets it to play another program that holds
    // the port.
    bool IsHeldExclusively() const;
    bool SetExclusive(bool exclusive);

    // Writes all bytes (waiting while the pty's buffer is full).
    bool WriteAll(const void* data, std::size_t length);
    // Reads what has arrived, waiting up to timeoutMs for the first byte.
    // Returns the count, 0 on time-out.
    std::size_t Read(void* buffer, std::size_t length, int timeoutMs);
    // Reads exactly length bytes unless the time-out (for the whole read) ends first.
    std::size_t ReadExactly(void* buffer, std::size_t length, int timeoutMs);
    // Discards everything waiting.
    void Drain();

private:
    int master = -1;
    int keeper = -1;
    std::string slavePath;
};

// The numeric rate of a termios speed_t constant, 0 when unknown.
std::uint32_t SpeedToBaud(unsigned int speed);

}  // namespace corvane
