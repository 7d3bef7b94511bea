// Port names from the user and the system: the COM number in a display
// name, the --port argument, real device node names and map entry names.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_port_map.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tools/cli/port_argument.h"

using namespace corvane;
using corvane::fuzz::Require;

namespace {

// A device name such as ttyUSB0 (tty, letters, a number) stands for its
// path under /dev.
bool IsDeviceName(const std::string& text)
{
    // Searching from position 0 can match only at the start, so this is a prefix test.
    if (text.rfind("tty", 0) != 0) {
        return false;
    }
    std::size_t at = 3;
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    // For ttyUSB0 digits is 6 and at then reaches 7, the whole length, so the name counts. tty1
    // leaves digits at 3 and fails for want of letters; ttyUSB fails because no digit moves at
    // past digits.
    const std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at == text.size() && digits > 3 && at > digits;
}

bool IsPath(const std::string& text)
{
    return text.rfind('/', 0) == 0 || text.rfind("./", 0) == 0 || text.rfind("../", 0) == 0 || IsDeviceName(text);
}

// The two functions must agree on the same text: without a problem it resolves, and a problem
// comes back unchanged as the refusal's message.
void CheckPortArgument(const std::string& argument)
{
    const std::string problem = cli::PortArgumentProblem(argument);
    if (argument.empty() || IsPath(argument)) {
        Require(problem.empty(), "an empty argument or a path is a port argument");
        return; // resolving them looks at the system's ports and files
    }
    std::string portName;
    std::string message;
    const bool resolved = cli::ResolvePortArgument(argument, portName, message);
    Require(resolved == problem.empty(), "an argument resolves when it has no problem");
    if (!resolved) {
        Require(message == problem && problem.find(argument) != std::string::npos, "a refusal quotes the argument");
        return;
    }
    // A COM<N> argument opens COM<N>; a display name opens the port it names.
    Require(portName.rfind("COM", 0) == 0 || portName == argument, "a resolved argument is COM<N> or as given");
}

// The bracketed form is tried with the fuzzer's bytes in front, such as "Reader (COM7)" for 7.
// Text holding a COM of its own is excused, since the number may be taken from there.
void CheckComNumber(std::uint32_t number, const std::string& around)
{
    const std::string name = "COM" + std::to_string(number);
    Require(SerialPort::ParsePortNumber(name) == number, "COM<N> gives N");
    Require(
        SerialPort::ParsePortNumber(around + " (" + name + ")") == number || around.find("COM") != std::string::npos,
        "a display name without another COM gives its number");
}

void CheckDevicePath(const std::string& tail)
{
    for (const char* family : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}) {
        const std::string path = family + tail;
        // No entry is an accepted answer, since the tail may be any bytes; only a path that gets
        // an entry is checked further.
        if (const std::optional<PortMapEntry> entry = RealDevicePort(path)) {
            Require(entry->devicePath == path && entry->comNumber != 0, "a real device keeps its path");
            Require(SerialPort::ParsePortNumber(entry->displayName) == entry->comNumber,
                "a real device's display name parses back to its number");
            Require(cli::PortArgumentProblem(entry->displayName).empty(), "a real device's name is a port argument");
        }
    }
}

// The number a map entry name stands for: "com" and a number from 1 to
// 2^32-1 written without leading zeros.
std::optional<std::uint32_t> EntryNumber(const std::string& name)
{
    const std::string digits = name.rfind("com", 0) == 0 ? name.substr(3) : "";
    // At most ten digits reach std::stoull, so the conversion cannot overflow. The range test
    // below takes 4294967295 and refuses 4294967296; com0 and com007 already fail here on their
    // first digit.
    if (digits.empty() || digits.size() > 10 || digits[0] == '0'
        || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void CheckMapEntryName(const std::string& name)
{
    // With a slash, the last part of the joined path would no longer be this name.
    if (name.find('/') != std::string::npos) {
        return;
    }
    Require(
        MapEntryNumber(fuzz::ScratchPortMap() + "/" + name) == EntryNumber(name), "only com<N> names the entry of N");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // XDG_RUNTIME_DIR has to point at the scratch directory before the first input runs; later
    // calls return the same path.
    fuzz::ScratchPortMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietTrace();
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)SerialPort::ParsePortNumber(text);
    CheckPortArgument(text);
    CheckDevicePath(text);
    CheckMapEntryName(text);
    if (size >= 4) {
        // The first four bytes are read high byte first: 0, 0, 1, 2 give 258.
        const std::uint32_t number = static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
        CheckComNumber(number, text.substr(4));
        // Random text seldom starts with com, so the prefix is supplied, first with a plain number
        // and then with arbitrary bytes.
        CheckMapEntryName("com" + std::to_string(number));
        CheckMapEntryName("com" + text.substr(4));
    }
    return 0;
}
