// A tty's settings as found, to be put back exactly (custom speeds
// included) when the port lets the line go.
#pragma once

#include <cstdint>

namespace corvane {

class SavedLineSettings {
public:
    static constexpr unsigned kStorageSize = 64;

    // Reads the tty's current settings; false (and nothing saved) when they
    // cannot be read.
    bool Save(int fd);
    // Puts the saved settings back on the tty, if any were saved; false
    // when the tty refuses them.
    bool Restore(int fd) const;
    void Forget() { saved = false; }
    bool IsSaved() const { return saved; }

private:
    alignas(8) unsigned char storage[kStorageSize];  // the kernel's termios2
    bool saved = false;
};

// The output speed the tty runs at, in bits per second, as the driver
// reports it after applying settings; false with error set when it cannot
// be read.
bool ReadLineRate(int fd, std::uint32_t& rate, int& error);

}  // namespace corvane
