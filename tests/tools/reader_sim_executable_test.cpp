// corvane-reader-sim run as a child process: it registers its pty in the
// port map, prints the display name, answers there, and removes its entry
// however it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "serial/device_enumerator.h"
#include "serial/port_map.h"
#include "serial/serial_port.h"
#include "tests/common/temp_port_map.h"
#include "tests/tools/host_line.h"
#include "tools/pty/pseudo_terminal.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStartMs = 10000;  // generous: start-up under sanitizers

// How the simulator's standard input is given: a terminal (where it takes
// commands) or a pipe.
enum class Input { Terminal, Pipe };

// One simulator process and the test's ends of its three standard streams. The constructor starts
// it, Send and Signal drive it, OutputLine, ErrorLine and AllOutput collect what it prints, and
// Wait reaps it. The destructor kills a child that Wait has not reaped, so a test that stops at a
// failed assertion leaves no simulator behind. It cannot be copied, as two owners would close the
// same descriptors and reap the same pid.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments, Input inputKind = Input::Terminal)
    {
        int in[2];
        int out[2];
        int err[2];
        // Close-on-exec matters here: the child keeps only the three copies made by dup2, which
        // clears the flag. Without it a simulator would inherit the writing end of its own
        // standard input, and closing ours in CloseInput would bring no end of input.
        if (!OpenInput(inputKind, in) || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        // execv does no search along PATH, so the first element has to be the path of the program
        // itself.
        std::vector<std::string> all = {CORVANE_READER_SIM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of "all", which must not change from here on, and
        // execv needs the closing null. The list is built before the fork so that the child has
        // nothing to allocate between fork and exec.
        std::vector<char*> argv;
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid = ::fork();
        // When execv fails the child ends with 127, which Wait then returns. _exit leaves out the
        // exit handlers and stream buffers copied from the test program.
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // By now the parent has closed the ends it gave away. Were out[1] still open here, the
        // pipe would have a writer left after the child's end and AllOutput would run until its
        // timeout.
        input = in[1];
        output = out[0];
        errors = err[0];
    }
    ~Child()
    {
        // A pid that Wait has reaped may already belong to another process, so it must not be
        // signalled again. The blocking waitpid returns soon after SIGKILL and leaves no zombie.
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int fd : {input, output, errors}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Tells only that the fork succeeded. A program that could not be executed shows up later, as
    // missing output and exit status 127.
    bool Started() const { return pid > 0; }
    // The text goes out as given, so a command must bring its own newline. A failed assertion here
    // returns from Send alone, and the calling test goes on with the failure recorded.
    void Send(const std::string& text) { ASSERT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void CloseInput()
    {
        ::close(input);
        // Keeps the destructor from closing the number a second time, when it may already stand
        // for another descriptor.
        input = -1;
    }
    void Signal(int number) { ::kill(pid, number); }
    std::string OutputLine(int timeoutMs) { return Line(output, timeoutMs); }
    std::string ErrorLine(int timeoutMs) { return Line(errors, timeoutMs); }
    // Standard output up to its end (the child has ended or closed it).
    std::string AllOutput(int timeoutMs)
    {
        std::string all;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[1024];
        while (Clock::now() < deadline) {
            pollfd entry{output, POLLIN, 0};
            // The short poll lets the loop look at the deadline about every 20 ms. A hang-up also
            // makes poll return, and the read that follows then gives 0 and ends the loop. On a
            // timeout the caller gets what has come so far.
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            const ssize_t count = ::read(output, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            all.append(buffer, static_cast<std::size_t>(count));
        }
        return all;
    }

    // The exit status, or -1 when it has not ended in time.
    int Wait(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status = 0;
            // WNOHANG makes this a check every 10 ms rather than a wait without limit. A child
            // that outlasts the deadline stays marked as running, and the destructor deals with
            // it.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                // A death by signal is given the way a shell gives it: SIGKILL, number 9, becomes
                // 137. A simulator that SIGTERM simply killed would thus give 143, not 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    // in[0] for the child, in[1] to write to: a pipe, or the slave and master
    // of a pseudo-terminal in raw mode (no echo, lines as written).
    static bool OpenInput(Input kind, int in[2])
    {
        if (kind == Input::Pipe) {
            return ::pipe2(in, O_CLOEXEC) == 0;
        }
        in[1] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened by its name only after grantpt and unlockpt have succeeded
        // on the master.
        if (in[1] < 0 || ::grantpt(in[1]) != 0 || ::unlockpt(in[1]) != 0) {
            return false;
        }
        in[0] = ::open(::ptsname(in[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (in[0] < 0 || ::tcgetattr(in[0], &settings) != 0) {
            return false;
        }
        // Only the echo is switched off; the other settings stay as the new terminal had them.
        // With echo on, each command would come back to the master, where no test reads it.
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        return ::tcsetattr(in[0], TCSANOW, &settings) == 0;
    }

    // Reads byte by byte, so that nothing behind the newline is taken and the next call finds it
    // still in the pipe. The newline itself is dropped. A timeout or the end of the stream returns
    // the part received, so an empty result can mean silence, an ended child or a blank line.
    static std::string Line(int fd, int timeoutMs)
    {
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char c = 0;
        while (Clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) {
                continue;
            }
            if (::read(fd, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }

    // Stays -1 when a pipe or the terminal could not be set up, and fork returns -1 as well when
    // it fails.
    pid_t pid = -1;
    bool exited = false;
    int input = -1;
    int output = -1;
    int errors = -1;
};

// GoogleTest builds a new fixture for each test, and with it a new port map. That is why test
// after test can expect the first simulator without --com to become COM200.
class ReaderSimExecutable : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no simulator is started
    // without a map directory.
    void SetUp() override { ASSERT_FALSE(portMap.Directory().empty()); }

    // Reads the map afresh on each call. The name is written only when the number is found;
    // otherwise the caller's string stays as it was.
    static bool Registered(std::uint32_t com, std::string* name = nullptr)
    {
        for (const PortMapEntry& entry : ReadPortMap()) {
            if (entry.comNumber == com) {
                if (name != nullptr) {
                    *name = entry.displayName;
                }
                return true;
            }
        }
        return false;
    }

    // Outlives the Child objects, which are locals of the test bodies: the simulators are gone
    // before the map is.
    testing::TempPortMap portMap;
};

enum class Ending { Terminate, Interrupt, EndOfInput, Quit };

// One row of the table below. "com" has to agree with "arguments": 200 when no --com is given,
// otherwise the number given there. The endings EndOfInput and Quit need Input::Terminal, because
// the simulator does not read a piped standard input.
struct EndingCase {
    const char* name;
    std::vector<std::string> arguments;
    std::uint32_t com;
    Ending ending;
    Input input;
};

// GoogleTest finds this through the namespace of EndingCase, so it must stay in the same one.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class ReaderSimEnding : public ReaderSimExecutable, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ReaderSimEnding, RegistersAnswersAndUnregisters)
{
    const EndingCase& c = GetParam();
    Child child(c.arguments, c.input);
    ASSERT_TRUE(child.Started());
    const std::string expectedName = "USB Serial Port (COM" + std::to_string(c.com) + ")";
    // The name line is the sign that registration is done. The map is read right after it, so this
    // wait must come first.
    ASSERT_EQ(child.OutputLine(kStartMs), expectedName);

    std::string mapName;
    ASSERT_TRUE(Registered(c.com, &mapName));
    EXPECT_EQ(mapName, expectedName);
    const std::optional<std::string> device = ResolveComNumber(c.com);
    ASSERT_TRUE(device.has_value());

    testing::HostLine host;
    ASSERT_TRUE(host.Open(*device, 57600));
    ASSERT_TRUE(host.Write({0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}));
    // The reply to the configuration request has to be read in full here. A card read in ASCII
    // mode is 26 bytes long too, and a leftover reply would be taken for it below.
    EXPECT_EQ(host.Read(26, 3000).size(), 26u);
    if (c.input == Input::Terminal) {
        child.Send("card 1 1\n");
        const testing::Bytes card = host.Read(26, 3000);
        EXPECT_EQ(std::string(card.begin(), card.end()), "1A8080008000000000000000\r\n");
    }

    switch (c.ending) {
    case Ending::Terminate: child.Signal(SIGTERM); break;
    case Ending::Interrupt: child.Signal(SIGINT); break;
    case Ending::EndOfInput: child.CloseInput(); break;
    case Ending::Quit: child.Send("quit\n"); break;
    }
    // Zero even for the two signals: the simulator has to catch them and end by itself, since an
    // uncaught SIGINT would give 130 here. The map is looked at only after this, when the process
    // can no longer change it.
    EXPECT_EQ(child.Wait(kStartMs), 0);
    EXPECT_FALSE(Registered(c.com));
}

// The name of each row becomes the end of a test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Endings, ReaderSimEnding,
    ::testing::Values(EndingCase{"sigterm", {}, 200, Ending::Terminate, Input::Terminal},
        EndingCase{"sigint", {"--com", "7"}, 7, Ending::Interrupt, Input::Terminal},
        EndingCase{"sigterm_piped", {}, 200, Ending::Terminate, Input::Pipe},
        EndingCase{"end_of_input", {}, 200, Ending::EndOfInput, Input::Terminal},
        EndingCase{"quit", {"--com", "321"}, 321, Ending::Quit, Input::Terminal}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Standard input that is no terminal is never read: its end, or a command
// written there, leaves the simulator running until a signal ends it.
TEST_F(ReaderSimExecutable, RunsUntilASignalWhateverItsStandardInput)
{
    Child child({"--mode", "HID"}, Input::Pipe);
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    child.Send("quit\n");
    child.CloseInput();
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    ASSERT_TRUE(host.Write({0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}));
    const testing::Bytes reply = host.Read(26, 3000); // it still answers
    ASSERT_EQ(reply.size(), 26u);
    EXPECT_EQ(reply[25], 2); // HID, given in capitals
    EXPECT_TRUE(Registered(200));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kStartMs), 0);
    EXPECT_FALSE(Registered(200));
}

// A script's commands come through a FIFO named by --commands: writers come
// and go, and "quit" there ends the simulator.
TEST_F(ReaderSimExecutable, TakesCommandsFromAFifo)
{
    const std::string fifo = portMap.Directory() + "/sim-in";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With a pipe as standard input, the commands below can reach the simulator through the FIFO
    // alone.
    Child child({"--commands", fifo}, Input::Pipe);
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    const auto write = [&fifo](const std::string& text) {
        // This open blocks until some process has the FIFO open for reading. Each call opens and
        // closes it anew, so the second command also shows that the simulator outlasts the end of
        // input left by the first writer.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    write("card 1 1\n");
    const testing::Bytes card = host.Read(26, 3000);
    EXPECT_EQ(std::string(card.begin(), card.end()), "1A8080008000000000000000\r\n");
    write("quit\n");
    EXPECT_EQ(child.Wait(kStartMs), 0);
    EXPECT_FALSE(Registered(200));
}

TEST_F(ReaderSimExecutable, ASecondInstanceTakesTheNextFreeNumber)
{
    Child first({});
    // The second simulator may start only once the first has its number; started together, either
    // could become COM200.
    ASSERT_EQ(first.OutputLine(kStartMs), "USB Serial Port (COM200)");
    Child second({});
    ASSERT_EQ(second.OutputLine(kStartMs), "USB Serial Port (COM201)");
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(kStartMs), 0);
    // Ending one simulator removes its own entry and leaves the other's alone.
    EXPECT_TRUE(Registered(200));
    EXPECT_FALSE(Registered(201));
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, ReportsItsOptionsAndAnswersUnknownLinesWithUsage)
{
    Child child({"--firmware-version", "2.7", "--firmware-crc", "0xCAFEF00D", "--rf-version", "4.1", "--flag", "--baud",
                 "115200", "--mode", "hid"});
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    child.Send("fly away\n");
    EXPECT_EQ(child.ErrorLine(kStartMs), "usage: card <facility> <tag> | noise <count> | mode ascii|hid | quit");

    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 115200));
    ASSERT_TRUE(host.Write({0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}));
    const testing::Bytes reply = host.Read(26, 3000);
    // The iterators and the index below reach to byte 25, so a short reply has to stop the test
    // here. The first eight bytes are the header; the nine compared are two of firmware version,
    // four of CRC with the highest first, two of RF version and the flag, which is 1 in a default
    // reader's reply.
    ASSERT_EQ(reply.size(), 26u);
    // Firmware 2.7, CRC, RF 4.1, flag byte 2, ..., mode byte 2 (HID).
    EXPECT_EQ(testing::Bytes(reply.begin() + 8, reply.begin() + 17),
              (testing::Bytes{0x02, 0x07, 0xCA, 0xFE, 0xF0, 0x0D, 0x04, 0x01, 0x02}));
    EXPECT_EQ(reply[25], 2);
    child.Send("quit\n");
    EXPECT_EQ(child.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, SendsPeriodicCardReadsThatVary)
{
    Child child({"--card-every", "20"});
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    const testing::Bytes reads = host.Read(3 * 26, 5000);
    ASSERT_EQ(reads.size(), 3u * 26);
    const std::string text(reads.begin(), reads.end());
    // Steps from read to read, 24 characters plus CR LF each: 0, 26 and 52 in 78 bytes. The size
    // check above keeps substr within the text.
    for (std::size_t at = 0; at < text.size(); at += 26) {
        EXPECT_EQ(text.substr(at, 2), "1A");
        EXPECT_EQ(text.substr(at + 24, 2), "\r\n");
    }
    EXPECT_NE(text.substr(0, 24), text.substr(26, 24));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, PassesTheBootloaderOptionsOn)
{
    Child child({"--chip", "0x413", "--erase", "legacy", "--no-stretch", "--bootloader-version", "0x22",
                 "--report-pid", "0x400", "--busy-command", "2"});
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(host.Write({0x10, 0x04, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}));
    // Only the child process knows when it has changed over to its bootloader, so the test can but
    // give it time before the start byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 0x7F is the start byte; 0x00 with its complement 0xFF asks for the command list. The 21
    // bytes back are an acknowledgement for each, the count 0x10, the version 0x22 from the
    // options, sixteen command codes and a last acknowledgement. The count is one less than the 17
    // bytes that follow it.
    ASSERT_TRUE(host.Write({0x7F, 0x00, 0xFF}));
    const testing::Bytes get = host.Read(21, 3000);
    const testing::Bytes expected = {0x79, 0x79, 0x10, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x32,
                                     0x43, 0x63, 0x64, 0x73, 0x74, 0x82, 0x83, 0x92, 0x93, 0x79};
    EXPECT_EQ(get, expected);
    ASSERT_TRUE(host.Write({0x02, 0xFD}));
    EXPECT_EQ(host.Read(1, 3000), testing::Bytes{0x76});  // the second command
    ASSERT_TRUE(host.Write({0x02, 0xFD}));
    // The same request, repeated, now succeeds, so the busy answer was for one command only. The
    // ID is 0x0400 from --report-pid and not 0x413 from --chip.
    EXPECT_EQ(host.Read(5, 3000), (testing::Bytes{0x79, 0x01, 0x04, 0x00, 0x79}));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, PassesTheApplicationFaultsOn)
{
    Child child({"--ignore-set-configuration", "--short-configuration", "10"});
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Radio power 30 and the rest, ignored; then the first ten payload bytes of the defaults.
    ASSERT_TRUE(host.Write({0x10, 0x02, 0x00, 0x0B, 0x01, 0x01, 0x16, 0xE1, 0x1E, 0x01, 0x01, 0xF4, 0x64, 0x07, 0xD0,
        0x05, 0x04, 0x80, 0x02}));
    ASSERT_TRUE(host.Write({0x10, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}));
    // Eight header bytes and ten of payload, as the length bytes 0x00 0x0A say. The last one is
    // the radio power: 0x19 is the default 25, where the ignored request had asked for 0x1E, which
    // is 30.
    EXPECT_EQ(host.Read(18, 3000),
        (testing::Bytes{0x10, 0x03, 0x00, 0x0A, 0x01, 0x01, 0x08, 0xB4, 0x01, 0x05, 0x00, 0x00, 0x12, 0x34, 0x02, 0x03,
            0x01, 0x19}));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kStartMs), 0);

    Child streaming({"--stream-noise"});
    // COM200 is free again because the first simulator has been waited for. The new one has its
    // own pty, so the host line must be opened again.
    ASSERT_EQ(streaming.OutputLine(kStartMs), "USB Serial Port (COM200)");
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    EXPECT_EQ(host.Read(10000, 3000).size(), 10000u);
    streaming.Signal(SIGTERM);
    EXPECT_EQ(streaming.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, StartsInItsBootloaderAndCorruptsEveryReadOnRequest)
{
    Child child({"--start-in-bootloader", "--corrupt-every-read", "--nack-read-from", "3"});
    ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM200)");
    testing::HostLine host;
    ASSERT_TRUE(host.Open(*ResolveComNumber(200), 57600));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(host.Write({0x7F}));
    EXPECT_EQ(host.Read(1, 3000), testing::Bytes{0x79});
    for (int read = 0; read < 2; ++read) {
        // A whole read request in one write: command 0x11 with its complement, the address
        // 0x08000000 with the XOR of its four bytes, then 0x03 for four bytes with its complement.
        // Each of the three parts is acknowledged before the data.
        ASSERT_TRUE(host.Write({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 0xFC}));
        // Erased memory reads as 0xFF, so the 0x00 in third place is the corruption. Seeing it in
        // both passes shows that the fault does not wear off after one read.
        EXPECT_EQ(host.Read(7, 3000), (testing::Bytes{0x79, 0x79, 0x79, 0xFF, 0xFF, 0x00, 0xFF})) << "read " << read;
    }
    // The length is left out, as the refusal already comes at the address: 0x79 for the command,
    // then 0x1F.
    ASSERT_TRUE(host.Write({0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(host.Read(2, 3000), (testing::Bytes{0x79, 0x1F})); // the third read's address refused
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, RefusesBadOptionValuesAsUsageErrors)
{
    // Each row is refused for its value, a missing value or an unknown option. The 18 is the full
    // payload length of a configuration reply, so it would shorten nothing.
    const std::vector<std::vector<std::string>> cases = {
        {"--firmware-crc", "banana"}, {"--firmware-version", "1"},  {"--rf-version", "1.300"},
        {"--mode", "wiegand"},        {"--chip", "0x999"},          {"--erase", "some"},
        {"--report-pid", "0x10000"},  {"--baud", "0"},              {"--nack-write-repeat", "0"},
        {"--com", "0"},               {"--com", "seven"},           {"--bogus", "1"},
        {"--card-every"},             {"--short-configuration", "18"}};
    for (const std::vector<std::string>& arguments : cases) {
        Child child(arguments);
        // Usage errors end with 2, while a simulator that cannot register ends with 1, as the
        // tests further down expect.
        EXPECT_EQ(child.Wait(kStartMs), 2) << arguments[0];
    }
    EXPECT_TRUE(ReadPortMap().empty());
}

TEST_F(ReaderSimExecutable, HelpSaysHowItEndsAndWhatItTakesOnStandardInput)
{
    Child child({"--help"});
    // The output is drained before the wait: a child blocked on a full pipe would never get to its
    // exit.
    const std::string help = child.AllOutput(kStartMs);
    EXPECT_EQ(child.Wait(kStartMs), 0);
    for (const char* text : {"until SIGINT (Ctrl-C) or\nSIGTERM comes, whatever its standard input is", "\"quit\"",
             "Commands, one a line, on standard input when it is a terminal", "--commands", "\n  card <facility> <tag> ",
             "\n  noise <count> ", "\n  mode ascii|hid ", "\n  quit "}) {
        EXPECT_NE(help.find(text), std::string::npos) << text << " missing from:\n" << help;
    }
}

TEST_F(ReaderSimExecutable, NumberServedByAnotherRunningSimulatorIsRefused)
{
    Child first({"--com", "7"});
    ASSERT_EQ(first.OutputLine(kStartMs), "USB Serial Port (COM7)");
    Child second({"--com", "7"});
    EXPECT_EQ(second.ErrorLine(kStartMs), "corvane-reader-sim: cannot register COM7 in " + PortMapDirectory() +
                                              ": another running process serves COM7");
    EXPECT_EQ(second.Wait(kStartMs), 1);
    EXPECT_TRUE(Registered(7));  // still the first one's
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(kStartMs), 0);
}

TEST_F(ReaderSimExecutable, SaysWhyItCannotUseTheMapDirectory)
{
    const std::string directory = PortMapDirectory();
    // The directory must not exist yet, or mkdir fails. The test makes it before the simulator
    // starts, which then finds it writable by everyone.
    ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);  // whatever the umask
    Child child({});
    EXPECT_EQ(child.ErrorLine(kStartMs),
              "corvane-reader-sim: cannot register COM200 in " + directory + ": other users can write to it");
    EXPECT_EQ(child.Wait(kStartMs), 1);
}

// A simulator killed outright cannot remove its entry. The system hands its
// pty number to the next program that asks; the entry must not lead anyone
// to that program's terminal.
TEST_F(ReaderSimExecutable, EntryOfAKilledSimulatorIsNotListedOpenedOrWrittenTo)
{
    const std::string entry = PortMapDirectory() + "/com230";
    std::string stalePath;
    {
        Child child({"--com", "230"});
        ASSERT_EQ(child.OutputLine(kStartMs), "USB Serial Port (COM230)");
        // Read while the simulator still runs, to know which pty path the entry will go on naming
        // after its death.
        stalePath = std::filesystem::read_symlink(entry);
        // SIGKILL cannot be caught, so the simulator gets no chance to remove its entry.
        child.Signal(SIGKILL);
        EXPECT_EQ(child.Wait(kStartMs), 128 + SIGKILL);
    }
    ASSERT_TRUE(std::filesystem::is_symlink(entry));  // left behind

    // Another program opens ptys until it has the number again.
    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
    PseudoTerminal* reused = nullptr;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    // Terminals that do not match are kept open, since a closed one would give its number back and
    // the next Open could get the same one again. The search ends after 64 terminals or three
    // seconds.
    while (reused == nullptr && terminals.size() < 64 && Clock::now() < deadline) {
        auto terminal = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(terminal->Open());
        if (terminal->SlavePath() == stalePath) {
            reused = terminal.get();
        }
        terminals.push_back(std::move(terminal));
        if (reused == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Under a parallel test run some other process may have been quicker:
    // then the entry leads to that one's terminal, and all but the look at
    // the terminal itself holds the same.
    if (reused != nullptr) {
        // Both sides of a pty share one set of line settings, so they can be set and later checked
        // through the master.
        termios cooked{};
        ASSERT_EQ(tcgetattr(reused->MasterFd(), &cooked), 0);
        cooked.c_lflag |= ICANON | ECHO;  // that program's terminal, as it set it up
        ASSERT_EQ(tcsetattr(reused->MasterFd(), TCSANOW, &cooked), 0);
    }

    EXPECT_FALSE(Registered(230));
    std::vector<std::string> ports;
    DeviceEnumerator().EnumDevices(ports);
    for (const std::string& port : ports) {
        EXPECT_EQ(port.find("(COM230)"), std::string::npos) << port;
    }
    EXPECT_EQ(ResolveComNumber(230), std::nullopt);
    SerialPort port;
    std::uint32_t error = 0;
    EXPECT_FALSE(port.Open("Test", "USB Serial Port (COM230)", 57600, 8, 0, 0, false, error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));
    // The length is passed because the request contains zero bytes. After the failed Open the port
    // has nowhere to send it.
    EXPECT_FALSE(port.Write("\x10\x01\x00\x00\x01\x01\x00\x00", 8));

    if (reused != nullptr) {
        char heard[64];
        EXPECT_EQ(reused->Read(heard, sizeof heard, 200), 0u);  // nothing reached that terminal
        termios after{};
        ASSERT_EQ(tcgetattr(reused->MasterFd(), &after), 0);
        // Opening a serial port usually switches off line mode and echo, so finding both still set
        // shows that no one configured this terminal.
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));  // and it is not raw
    }

    // The next simulator for that number takes the entry over.
    Child next({"--com", "230"});
    ASSERT_EQ(next.OutputLine(kStartMs), "USB Serial Port (COM230)");
    EXPECT_TRUE(Registered(230));
    // The stale pty is still held open, by "terminals" or by another process, so the new simulator
    // must have been given a different path.
    EXPECT_NE(std::filesystem::read_symlink(entry), stalePath);
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(kStartMs), 0);
}

}  // namespace
}  // namespace corvane
