// corvane flash and verify on several simulated readers at once, each on a
// pseudo-terminal of its own: one reader's failure leaves the others to end
// verified, and the table at the end says how each run went.
#include <signal.h>

#include <map>
#include <regex>
#include <sstream>

#include "flasher/stm32_flasher.h"
#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// A row of the table, its cells split where two or more spaces part them.
using Row = std::vector<std::string>;

// The table's rows by port, from the line headed PORT to the end of the output.
std::map<std::string, Row> TableRows(const std::string& out)
{
    std::map<std::string, Row> rows;
    const std::size_t header = out.find("PORT  ");
    if (header == std::string::npos) {
        return rows;
    }
    std::istringstream lines(out.substr(header));
    std::string line;
    std::getline(lines, line);
    static const std::regex gap(" {2,}");
    while (std::getline(lines, line)) {
        Row cells(std::sregex_token_iterator(line.begin(), line.end(), gap, -1), std::sregex_token_iterator());
        if (!cells.empty()) {
            rows[cells.front()] = cells;
        }
    }
    return rows;
}

using Lines = std::vector<std::string>;

// The lines of the text tagged with the port, without the tag.
Lines LinesOf(const std::string& text, const std::string& port)
{
    Lines found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(port + ": ", 0) == 0) {
            found.push_back(line.substr(port.size() + 2));
        }
    }
    return found;
}

// Whether a cell of the time column reads like "1.2 s".
bool IsTime(const std::string& cell)
{
    return std::regex_match(cell, std::regex("[0-9]+\\.[0-9] s"));
}

class FlashManyTest : public ManyReadersTest {
protected:
    std::string WriteImage(std::size_t size)
    {
        const std::string path = portMap.Directory() + "/firmware.bin";
        WriteFileBytes(path, FirmwareBytes(size));
        return path;
    }

    static std::uint32_t CrcOf(const std::vector<std::uint8_t>& bytes)
    {
        return Stm32Flasher::ComputeCrc(0xFFFFFFFF, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::vector<std::unique_ptr<ReaderSimulator>> readers;
};

struct FailingReaderCase {
    const char* name;
    ReaderSimulatorOptions options; // of the reader on COM204
    bool inBootloader; // all three readers start in their bootloader (--in-bootloader)
    const char* result; // the table's result for COM204
    const char* chip; // the table's chip for COM204
    bool wayBack; // the table shows how to finish COM204's update
};

void PrintTo(const FailingReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

ReaderSimulatorOptions HangsUpAfterWrites(std::uint32_t writes)
{
    ReaderSimulatorOptions options;
    options.bootloader.faults.vanishAfterWrites = writes;
    return options;
}

ReaderSimulatorOptions SilentBootloader()
{
    ReaderSimulatorOptions options;
    options.startInBootloader = true;
    options.bootloader.faults.silentStarts = 1000;
    return options;
}

// A chip whose RAM ends below the image's stack pointer: the image's
// vector table does not suit it, and nothing is written.
ReaderSimulatorOptions SmallerChip()
{
    ReaderSimulatorOptions options;
    options.bootloader.chipId = 0x444;
    return options;
}

class FailingReaderTest : public FlashManyTest, public ::testing::WithParamInterface<FailingReaderCase> { };

TEST_P(FailingReaderTest, TheOtherReadersEndVerifiedAndTheTableSaysHowEachWent)
{
    const FailingReaderCase& c = GetParam();
    for (std::uint32_t com : {203u, 204u, 205u}) {
        ReaderSimulatorOptions options = com == 204 ? c.options : ReaderSimulatorOptions{};
        options.startInBootloader = c.inBootloader;
        readers.push_back(StartReaderAt(com, options));
        ASSERT_TRUE(readers.back());
    }
    const std::vector<std::uint8_t> bytes = FirmwareBytes(2048);
    const std::string image = WriteImage(bytes.size());
    std::vector<std::string> arguments
        = {"flash", image, "--port", "COM203", "--port", "COM204", "--port", "COM205", "--fast"};
    if (c.inBootloader) {
        arguments.push_back("--in-bootloader");
    }
    const ProcessResult result = Corvane(arguments);
    EXPECT_EQ(result.exitCode, 1) << result.err;

    // The good readers run the new firmware; the failing one's messages are its own.
    EXPECT_EQ(readers[0]->FirmwareCrc(), CrcOf(bytes));
    EXPECT_EQ(readers[2]->FirmwareCrc(), CrcOf(bytes));
    EXPECT_NE(readers[1]->FirmwareCrc(), CrcOf(bytes));
    // Standard error is whole lines, each of one port: the progress, then what went wrong.
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_search(line, std::regex("^COM20[345]: "))) << line;
    }
    for (const char* port : {"COM203", "COM205"}) {
        EXPECT_EQ(LinesOf(result.err, port), Lines({"Programming: 100%", "Verifying: 100%", "verified"})) << result.err;
    }
    const Lines failing = LinesOf(result.err, "COM204");
    const auto said = std::find(failing.begin(), failing.end(), c.result);
    ASSERT_NE(said, failing.end()) << result.err;
    ASSERT_NE(said + 1, failing.end()) << result.err;
    EXPECT_EQ(said[1].rfind("corvane: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out.find("port: " + NameOf(203) + " " + readers[0]->SlavePath() + "\n"), 0u) << result.out;

    std::map<std::string, Row> rows = TableRows(result.out);
    ASSERT_EQ(rows.size(), 3u) << result.out;
    for (const char* port : {"COM203", "COM205"}) {
        const Row& row = rows[port];
        ASSERT_EQ(row.size(), 5u) << result.out;
        EXPECT_EQ(row[1], "STM32L43xxx/44xxx");
        EXPECT_EQ(row[2], "verified");
        EXPECT_TRUE(IsTime(row[3])) << row[3];
        EXPECT_EQ(row[4], "-");
    }
    const Row& failed = rows["COM204"];
    ASSERT_EQ(failed.size(), 5u) << result.out;
    EXPECT_EQ(failed[1], c.chip);
    EXPECT_EQ(failed[2], c.result);
    EXPECT_TRUE(IsTime(failed[3])) << failed[3];
    const std::string recovery = "corvane flash " + image + " --in-bootloader --port COM204 --fast";
    EXPECT_EQ(failed[4], c.wayBack ? recovery : "-");
}

INSTANTIATE_TEST_SUITE_P(Failures, FailingReaderTest,
    ::testing::Values(
        FailingReaderCase{"hang_up_mid_image", HangsUpAfterWrites(3), false, "write failed", "STM32L43xxx/44xxx", true},
        FailingReaderCase{"silent_bootloader", SilentBootloader(), true, "no bootloader", "-", true},
        FailingReaderCase{"refused_image", SmallerChip(), false, "refused", "STM32F03xx4/6", false}),
    [](const ::testing::TestParamInfo<FailingReaderCase>& info) { return std::string(info.param.name); });

TEST_F(FlashManyTest, AllReadersVerifiedEndWithExitCodeZeroAndVerifyTakesThemAllToo)
{
    for (std::uint32_t com : {203u, 204u}) {
        readers.push_back(StartReaderAt(com));
        ASSERT_TRUE(readers.back());
    }
    const std::vector<std::uint8_t> bytes = FirmwareBytes(1024);
    const std::string image = WriteImage(bytes.size());
    const ProcessResult flashed = Corvane({"flash", image, "--all", "--fast"});
    ASSERT_EQ(flashed.exitCode, 0) << flashed.err << flashed.out;
    for (const auto& reader : readers) {
        EXPECT_EQ(reader->FirmwareCrc(), CrcOf(bytes));
    }
    std::map<std::string, Row> rows = TableRows(flashed.out);
    ASSERT_EQ(rows.size(), 2u) << flashed.out;
    EXPECT_EQ(rows[NameOf(203)][2], "verified");
    EXPECT_EQ(rows[NameOf(204)][2], "verified");

    const ProcessResult verified = Corvane({"verify", image, "--port", "COM203", "--port", "COM204", "--fast"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // A port's lines keep their order; the ports' lines come as the runs go.
    for (const char* port : {"COM203", "COM204"}) {
        EXPECT_EQ(LinesOf(verified.err, port), Lines({"Verifying: 100%", "verified"})) << verified.err;
    }
    EXPECT_EQ(verified.err.size(), 2 * std::string("COM203: Verifying: 100%\nCOM203: verified\n").size())
        << verified.err;
    rows = TableRows(verified.out);
    ASSERT_EQ(rows.size(), 2u) << verified.out;
    EXPECT_EQ(rows["COM203"][2], "verified");
    EXPECT_EQ(rows["COM204"][2], "verified");
}

TEST_F(FlashManyTest, CtrlCStopsEveryUpdateAndEachSaysHowToFinishIt)
{
    ReaderSimulatorOptions paced;
    paced.pace = true;
    for (std::uint32_t com : {203u, 204u}) {
        readers.push_back(StartReaderAt(com, paced));
        ASSERT_TRUE(readers.back());
    }
    const std::string image = WriteImage(16384);
    auto flash = StartCorvane({"flash", image, "--port", "COM203", "--port", "COM204", "--fast"});
    ASSERT_TRUE(WaitFor(
        [&] { return !readers[0]->WrittenBlocks().empty() && !readers[1]->WrittenBlocks().empty(); }, kTimeoutMs));
    flash->Signal(SIGINT);
    EXPECT_EQ(flash->Wait(kTimeoutMs), 130);
    const std::string out = flash->RestOfOutput(kTimeoutMs);
    const std::string err = flash->RestOfErrors(kTimeoutMs);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const std::string port = "COM20" + std::to_string(3 + i);
        EXPECT_TRUE(readers[i]->InBootloader()) << port;
        EXPECT_LT(readers[i]->WrittenBlocks().size(), 64u) << port; // stopped before the image's end
        const std::string recovery = "corvane flash " + image + " --in-bootloader --port " + port + " --fast";
        EXPECT_NE(err.find(port + ": The reader stays in its bootloader. To finish the update, run:\n" + port + ":   "
                      + recovery + "\n"),
            std::string::npos)
            << err;
        const Row row = TableRows(out)[port];
        ASSERT_EQ(row.size(), 5u) << out;
        EXPECT_EQ(row[2], "stopped");
        EXPECT_EQ(row[4], recovery);
    }
}

TEST_F(FlashManyTest, UsageErrorsComeBeforeAnyReaderIsTouched)
{
    readers.push_back(StartReaderAt(203));
    ASSERT_TRUE(readers.back());
    const std::string image = WriteImage(256);
    const ProcessResult both = Corvane({"flash", image, "--all", "--port", "COM203"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "corvane: --all takes every USB serial adapter: give it without --port\n");
    const ProcessResult same = Corvane({"verify", image, "--port", "COM203", "--port", "com203"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(same.err, "corvane: --port: 'COM203' and 'com203' name the same port\n");
    const ProcessResult missing = Corvane({"flash", portMap.Directory() + "/missing.bin", "--all"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
        "corvane: Unable to file file: " + portMap.Directory() + "/missing.bin, reason: No such file or directory.\n");
    EXPECT_TRUE(readers[0]->ReceivedBytes().empty());
}

} // namespace
