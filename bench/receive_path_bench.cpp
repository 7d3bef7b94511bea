// Cost per received byte of the receive path: the serial port's reads, the
// parser and the session's queues, with the trace written to a file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reader/card_data.h"
#include "reader/halvern_lx_interface.h"
#include "reader/receive_parser.h"
#include "serial/port_map.h"
#include "support/debug_trace.h"
#include "tools/pty/pseudo_terminal.h"

using namespace corvane;

namespace {

// 8N1 sends ten bits for each byte: a start bit, eight data bits and a stop bit.
constexpr double kLineByteTimeUs = 10.0 * 1e6 / 57600.0;  // 8N1: 174 µs

// The counts say what the bytes should produce; BM_CheckSerialPort polls until it has received
// that many of each.
struct Stream {
    std::vector<std::uint8_t> bytes;
    int frames = 0;
    int cardReads = 0;
};

// Configuration frames, ASCII and HID card reads and line noise, interleaved.
Stream RealisticStream(int rounds)
{
    Stream stream;
    // The fixed seed gives the same bytes on every run, so timings of different runs compare like
    // with like.
    std::mt19937 random(7);
    auto append = [&](const std::uint8_t* data, std::size_t size) {
        stream.bytes.insert(stream.bytes.end(), data, data + size);
    };
    for (int i = 0; i < rounds; ++i) {
        const CurrentConfigurationMessage current(1, 5, 0x1234, 2, 3, false, ReaderConfiguration{});
        append(current.Data(), current.FrameSize());
        ++stream.frames;
        // The casts keep the low 8 and 16 bits of each draw, so facility and tag range over their
        // whole types.
        const auto facility = static_cast<std::uint8_t>(random());
        const auto tag = static_cast<std::uint16_t>(random());
        const AsciiReaderId ascii = BuildAsciiReaderId(facility, tag, 0, 1);
        append(reinterpret_cast<const std::uint8_t*>(ascii.text.data()), 24);
        append(reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
        const HidReaderId hid = BuildHidReaderId(facility, tag);
        append(reinterpret_cast<const std::uint8_t*>(hid.text.data()), 16);
        stream.cardReads += 2;
        for (int n = 0; n < 8; ++n) {
            // The range is 0x40 to 0x6F.
            stream.bytes.push_back(static_cast<std::uint8_t>(0x40 + random() % 0x30));  // noise, never 0x10, '0', '1'
        }
    }
    return stream;
}

// Sends the trace to a temporary file for as long as the object lives. The file is unlinked at
// once, so it has no name to clean up and its space is freed when the descriptor closes.
class TraceFile {
public:
    TraceFile()
    {
        char path[] = "/tmp/corvane-bench-trace-XXXXXX";
        fd = mkstemp(path);
        unlink(path);
        sink = std::make_unique<FdTraceSink>(fd);
        SetTraceSink(sink.get());
    }
    ~TraceFile()
    {
        // The sink is detached before the descriptor closes, so no later trace is written to a
        // closed or reused one.
        SetTraceSink(nullptr);
        close(fd);
    }

private:
    int fd = -1;
    std::unique_ptr<FdTraceSink> sink;
};

// One iteration parses the whole stream, and the parser is kept between iterations, so its state
// carries over from the end of one pass to the start of the next.
void BM_ParseByte(benchmark::State& state)
{
    const Stream stream = RealisticStream(64);
    TraceFile trace;
    ReceiveParser parser;
    for (auto _ : state) {
        for (std::uint8_t b : stream.bytes) {
            benchmark::DoNotOptimize(parser.ParseByte(b, 57600));
        }
    }
    const auto bytes = static_cast<double>(stream.bytes.size());
    // The invariant rate multiplies the bytes by the iterations and divides by the time; inverted,
    // it becomes seconds per byte.
    state.counters["per_byte"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.SetLabel("line byte time 174 us at 57600 8N1");
}
BENCHMARK(BM_ParseByte)->Unit(benchmark::kMicrosecond);

void BM_CheckSerialPort(benchmark::State& state)
{
    char directory[] = "/tmp/corvane-bench-ports-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // Set before RegisterPort, so that the port map is made in the private directory.
    setenv("XDG_RUNTIME_DIR", directory, 1);
    PseudoTerminal pty;
    if (!pty.Open() || !RegisterPort(240, pty.SlavePath(), "USB Serial Port (COM240)")) {
        state.SkipWithError("no pty");
        return;
    }
    const Stream stream = RealisticStream(16);  // about 1.2 KB, within the pty's buffer
    TraceFile trace;
    // Declared after the trace, so it is destroyed first and the sink is still in place while it
    // closes down.
    HalvernLxInterface session;
    std::string error;
    if (!session.OpenSerialPort("bench", "USB Serial Port (COM240)", 57600, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    ReaderMessage message;
    std::string readerId;
    // Done before the loop so that the opening request is not part of the timing.
    session.CheckSerialPort(readerId);  // sends the open's configuration request
    pty.Drain();
    for (auto _ : state) {
        // The whole stream is written before the first read, on the same thread, so nothing
        // empties the pty meanwhile; more rounds could overfill it.
        pty.WriteAll(stream.bytes.data(), stream.bytes.size());
        int frames = 0;
        int cardReads = 0;
        // One call may yield only part of the stream, so polling goes on until both counts are
        // reached. There is no other way out: a change to RealisticStream must keep its counts
        // equal to what the session delivers.
        while (frames < stream.frames || cardReads < stream.cardReads) {
            if (session.CheckSerialPort(readerId)) {
                ++cardReads;
            }
            while (session.PopReceivedMessage(message)) {
                ++frames;
            }
        }
    }
    const auto bytes = static_cast<double>(stream.bytes.size());
    state.counters["per_byte"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.SetLabel("line byte time 174 us at 57600 8N1");
    UnregisterPort(240);
    // rmdir removes only empty directories, so the port is unregistered first and the inner
    // directory goes before its parent.
    rmdir((std::string(directory) + "/corvane-ports").c_str());
    rmdir(directory);
}
// Wall-clock time also counts the waits for the pty, which CPU time would leave out.
BENCHMARK(BM_CheckSerialPort)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The target of 2 us is little more than 1% of the 174 us a byte takes on the line.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("Line byte time at 57600 baud 8N1: %.0f us; target: at most 2 us per byte.\n", kLineByteTimeUs);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
