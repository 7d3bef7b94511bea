// corvane monitor's machine-readable output and its log file: every read
// parsed back and compared with what the line carried; a file that keeps
// every printed read however the tool ends.
#include <signal.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// One card read as the line carries it and as the tool must give it back.
struct Sent {
    std::string bytes; // what the reader sends
    std::string readerId; // the text received: up to the line feed, the carriage return dropped
    std::string mode;
    std::optional<unsigned> facilityCode; // none: the text does not decode
    std::optional<unsigned> tagId;
    bool checksOk;
};

const std::string kZeros(14, '0');
// Escape sequences, a quote, a backslash that is no escape, a comma, NUL, 0xFF.
const std::string kHostile("1\x1B[2J\x07\x9B\"\\x41,\x00\xFF;x", 17);

const Sent kReads[] = {
    {"1ABDD93740" + kZeros + "\r\n", "1ABDD93740" + kZeros, "ASCII", 123, 45678, true},
    {"1A0080008000000000000000\r\n", "1A0080008000000000000000", "ASCII", 1, 1, false}, // even parity bit wrong
    {"010006F764DD3F\r\n", "010006F764DD3F", "HID", 123, 45678, true},
    {"0100060200020C\r\n", "0100060200020C", "HID", 1, 1, false}, // checksum wrong
    {"1A80800080\r\n", "1A80800080", "ASCII", std::nullopt, std::nullopt, false}, // too short to decode
    {"0123\r\n", "0123", "HID", std::nullopt, std::nullopt, false},
    {kHostile + "\r\n", kHostile, "ASCII", std::nullopt, std::nullopt, false},
    {"0\x1B]0;owned\x07\n", "0\x1B]0;owned\x07", "HID", std::nullopt, std::nullopt, false},
};

// A JSON string's characters, each below U+0100, as the bytes they stand for.
std::optional<std::string> Latin1Bytes(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// The fields of one CSV line (RFC 4180 quoting, no line breaks inside).
std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// \xNN back to its byte.
std::string Unescaped(const std::string& field)
{
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field.compare(i, 2, "\\x") == 0 && i + 3 < field.size()) {
            bytes += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    return bytes;
}

// An ISO 8601 local time with milliseconds and offset, within a minute of now.
void ExpectTimeNow(const std::string& text)
{
    std::smatch parts;
    const std::regex form(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})([+-])(\d\d):(\d\d))");
    ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
    std::tm fields{};
    fields.tm_year = std::stoi(parts[1]) - 1900;
    fields.tm_mon = std::stoi(parts[2]) - 1;
    fields.tm_mday = std::stoi(parts[3]);
    fields.tm_hour = std::stoi(parts[4]);
    fields.tm_min = std::stoi(parts[5]);
    fields.tm_sec = std::stoi(parts[6]);
    const long offset = (parts[8] == "-" ? -60 : 60) * (std::stoi(parts[9]) * 60 + std::stoi(parts[10]));
    const long long utc = static_cast<long long>(::timegm(&fields)) - offset;
    EXPECT_LT(std::llabs(utc - static_cast<long long>(std::time(nullptr))), 60) << text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class MonitorFormatTest : public MonitorLineTest {
protected:
    // Runs the monitor in the format while the line sends every read of the table.
    ProcessResult MonitorEveryRead(const std::string& format, const std::string& output)
    {
        auto run = StartMonitor(
            {"--format", format, "--output", output, "--count", std::to_string(std::size(kReads)), "--timeout", "20"});
        if (!ToolHasOpened()) {
            return run.get();
        }
        for (const Sent& sent : kReads) {
            Send(sent.bytes);
        }
        return run.get();
    }
};

TEST_F(MonitorFormatTest, JsonLinesGiveBackEveryRead)
{
    const std::string output = portMap.Directory() + "/reads.jsonl";
    const ProcessResult result = MonitorEveryRead("json", output);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FileText(output), result.out);
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos); // nothing raw reaches a terminal
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(kReads)) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Sent& sent = kReads[i];
        const nlohmann::ordered_json read = nlohmann::ordered_json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(read.is_object()) << lines[i];
        std::vector<std::string> keys;
        for (const auto& item : read.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(
            keys, (std::vector<std::string>{"time", "port", "mode", "facilityCode", "tagId", "readerId", "checksOk"}));
        ExpectTimeNow(read.value("time", ""));
        EXPECT_EQ(read["port"], kPortName);
        EXPECT_EQ(read["mode"], sent.mode) << i;
        EXPECT_EQ(read["facilityCode"],
            sent.facilityCode ? nlohmann::ordered_json(*sent.facilityCode) : nlohmann::ordered_json())
            << i;
        EXPECT_EQ(read["tagId"], sent.tagId ? nlohmann::ordered_json(*sent.tagId) : nlohmann::ordered_json()) << i;
        ASSERT_TRUE(read["readerId"].is_string()) << i;
        EXPECT_EQ(Latin1Bytes(read["readerId"].get<std::string>()), sent.readerId) << i;
        EXPECT_EQ(read["checksOk"], sent.checksOk) << i;
    }
}

TEST_F(MonitorFormatTest, CsvGivesBackEveryReadUnderItsHeader)
{
    const std::string output = portMap.Directory() + "/reads.csv";
    const ProcessResult result = MonitorEveryRead("csv", output);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(FileText(output), result.out); // the header too: the file was empty
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(kReads) + 1) << result.out;
    EXPECT_EQ(lines[0], "time,port,mode,facilityCode,tagId,readerId,checksOk");
    for (std::size_t i = 0; i < std::size(kReads); ++i) {
        const Sent& sent = kReads[i];
        const std::vector<std::string> fields = CsvFields(lines[i + 1]);
        ASSERT_EQ(fields.size(), 7u) << lines[i + 1];
        ExpectTimeNow(fields[0]);
        EXPECT_EQ(fields[1], kPortName);
        EXPECT_EQ(fields[2], sent.mode) << i;
        EXPECT_EQ(fields[3], sent.facilityCode ? std::to_string(*sent.facilityCode) : "") << i;
        EXPECT_EQ(fields[4], sent.tagId ? std::to_string(*sent.tagId) : "") << i;
        EXPECT_EQ(Unescaped(fields[5]), sent.readerId) << i;
        EXPECT_EQ(fields[6], sent.checksOk ? "true" : "false") << i;
    }
}

// The log pane's lines, and a read whose checks fail says so: noise that
// decodes must not pass for a card.
TEST_F(MonitorFormatTest, TextMarksAReadThatFailsItsChecks)
{
    const std::string output = portMap.Directory() + "/reads.txt";
    const ProcessResult result = MonitorEveryRead("text", output);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(kReads)) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Sent& sent = kReads[i];
        if (!sent.facilityCode) {
            EXPECT_EQ(lines[i].find(" | Facility Code"), std::string::npos) << lines[i];
            continue;
        }
        std::string expected = sent.readerId + " | Facility Code: " + std::to_string(*sent.facilityCode)
            + " Tag ID: " + std::to_string(*sent.tagId);
        if (!sent.checksOk) {
            expected += " (fails its parity or checksum checks: not a valid read)";
        }
        EXPECT_EQ(lines[i], expected) << i;
    }
}

// Each read is in the file before it is printed, in one piece: what the
// installer saw survives a kill that gives the tool no chance to flush.
TEST_F(CliTest, TheLogFileKeepsEveryPrintedReadAfterSigkill)
{
    StartReader();
    const std::string output = portMap.Directory() + "/reads.jsonl";
    std::ofstream(output) << "{\"earlier\":true}\n"; // appended to, never replaced
    const auto monitor = StartCorvane({"monitor", "--format", "json", "--output", output});
    ASSERT_TRUE(ToolListens());
    std::string printed;
    for (unsigned tag = 1; tag <= 3; ++tag) {
        simulator->QueueCardRead(7, static_cast<std::uint16_t>(tag));
        const std::optional<std::string> line = monitor->OutputLine(kTimeoutMs);
        ASSERT_TRUE(line.has_value()) << "read " << tag;
        EXPECT_NE(line->find("\"tagId\":" + std::to_string(tag) + ","), std::string::npos) << *line;
        printed += *line + "\n";
    }
    monitor->Signal(SIGKILL);
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 128 + SIGKILL);
    EXPECT_EQ(FileText(output), "{\"earlier\":true}\n" + printed);
}

class MonitorSignalTest : public CliTest, public ::testing::WithParamInterface<int> { };

TEST_P(MonitorSignalTest, EndsCleanlyWithItsReadsPerPort)
{
    StartReader();
    const auto monitor = StartCorvane({"monitor"});
    ASSERT_TRUE(ToolListens());
    simulator->QueueCardRead(1, 1);
    simulator->QueueCardRead(123, 45678);
    ASSERT_TRUE(monitor->OutputLine(kTimeoutMs).has_value());
    ASSERT_TRUE(monitor->OutputLine(kTimeoutMs).has_value());
    monitor->Signal(GetParam());
    EXPECT_EQ(monitor->Wait(kTimeoutMs), 0);
    EXPECT_EQ(monitor->RestOfErrors(kTimeoutMs),
        "port: " + kPortName + " " + simulator->SlavePath() + "\ncorvane: stopped by "
            + (GetParam() == SIGINT ? "SIGINT" : "SIGTERM") + "; card reads: " + kPortName + " 2\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, MonitorSignalTest, ::testing::Values(SIGINT, SIGTERM),
    [](const ::testing::TestParamInfo<int>& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

} // namespace
