// Cost of one card read in the log pane, for logs of 1, 1 000 and 100 000
// lines: the line decoded and added to the pane, alone and then with the
// window's events (layout, scrolling, painting) processed. The target is no
// growth with the log's length.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_resources.h"
#include "reader/card_data.h"
#include "serial/port_map.h"
#include "support/debug_trace.h"
#include "tools/pty/pseudo_terminal.h"

using namespace corvane;

namespace {

constexpr std::uint32_t kBenchCom = 1;  // sorts before any real adapter's entry
constexpr int kLogSizes[] = {1, 1000, 100000};

CorvaneLxSetupDialog* dialog = nullptr;
std::string readerId;

void ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Click(int id) { static_cast<QPushButton*>(dialog->GetDlgItem(id))->click(); }

// Brings the log to exactly `lines` lines: collected while paused, then
// shown at once.
void FillLog(int lines)
{
    Click(kIdClear);
    Click(kIdPause);
    for (int i = 0; i < lines; ++i) {
        dialog->ShowCardRead(readerId);
    }
    Click(kIdPause);
    ProcessEvents();
}

// state.range(0): lines in the log; state.range(1): 1 to process the
// window's events after each read.
void BM_CardReadInLog(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const bool paint = state.range(1) != 0;
    // The log may grow by 1% (at least one line) before it is brought back.
    const int slack = size / 100 > 1 ? size / 100 : 1;
    FillLog(size);
    int lines = size;
    for (auto _ : state) {
        dialog->ShowCardRead(readerId);
        if (paint) {
            ProcessEvents();
        }
        if (++lines >= size + slack) {
            state.PauseTiming();
            FillLog(size);
            lines = size;
            state.ResumeTiming();
        }
    }
    state.counters["lines"] = size;
    state.counters["paint"] = paint ? 1 : 0;
}
BENCHMARK(BM_CardReadInLog)
    ->ArgsProduct({{1, 1000, 100000}, {0, 1}})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// Collects each size's time per card read for the closing comparison.
class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto lines = run.counters.find("lines");
            const auto paint = run.counters.find("paint");
            if (lines != run.counters.end() && paint != run.counters.end()) {
                const int row = static_cast<int>(paint->second.value);
                microseconds[row][static_cast<int>(lines->second.value)] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<int, std::map<int, double>> microseconds;  // [paint][lines]
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A private port map with a line of its own, so no real adapter is opened.
    char runtime[] = "/tmp/corvane-bench-XDG-XXXXXX";
    if (mkdtemp(runtime) == nullptr) {
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    PseudoTerminal line;
    if (!line.Open() || !RegisterPort(kBenchCom, line.SlavePath(), "USB Serial Port (COM1)")) {
        std::fprintf(stderr, "cannot set up the benchmark's serial line\n");
        return 1;
    }
    NullTraceSink quiet;
    SetTraceSink(&quiet);

    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    int result = 0;
    {
        CorvaneLxSetupDialog window;
        dialog = &window;
        window.show();
        // The reader reports once, which gives the window its connected look.
        const CurrentConfigurationMessage current(1, 5, 0x1234, 2, 3, false, ReaderConfiguration{});
        line.WriteAll(current.Data(), current.FrameSize());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto* connected = static_cast<QCheckBox*>(window.GetDlgItem(kIdConnected));
        while (!connected->isChecked() && std::chrono::steady_clock::now() < deadline) {
            ProcessEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!connected->isChecked()) {
            std::fprintf(stderr, "the window did not connect\n");
            result = 1;
        } else {
            readerId = BuildAsciiReaderId(123, 45678, 1, 1).View();
            SideBySideReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            std::printf("\nOne card read in the log pane, CPU time (target: no growth with the log's length)\n");
            std::printf("%-34s", "lines in the log");
            for (const int size : kLogSizes) {
                std::printf("%10d", size);
            }
            std::printf("%14s\n", "100000 vs 1");
            const char* rows[] = {"us, line added", "us, line added and painted"};
            for (int row = 0; row < 2; ++row) {
                std::map<int, double>& times = reporter.microseconds[row];
                std::printf("%-34s", rows[row]);
                for (const int size : kLogSizes) {
                    std::printf("%10.1f", times[size]);
                }
                const double first = times[kLogSizes[0]];
                std::printf("%13.2fx\n", first > 0 ? times[kLogSizes[2]] / first : 0.0);
            }
        }
        dialog = nullptr;
    }
    benchmark::Shutdown();
    SetTraceSink(nullptr);
    UnregisterPort(kBenchCom);
    std::string directory = runtime;
    std::system(("rm -rf '" + directory + "'").c_str());
    return result;
}
