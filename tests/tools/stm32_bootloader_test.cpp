// The simulated STM32 bootloader's AN3155 exchanges, byte for byte, driven
// directly.
#include "tools/sim/stm32_bootloader.h"
#include "tests/common/hex_bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FromHex;
using testing::ToHex;

// The id must be one that FindDevice knows, because its result is dereferenced unchecked. The
// default, 0x435, is the 04 35 seen in the Get ID replies below.
const Stm32Device& Chip(std::uint16_t id = 0x435) { return *FindDevice(id); }

// What came of a run of bytes: the replies joined in order, and the last event other than None.
struct Exchange {
    Bytes reply;
    Stm32Bootloader::Event lastEvent = Stm32Bootloader::Event::None;
};

// Feeds the bytes one at a time, as a serial line would. Receive adds to the same reply
// throughout, so the answers to several phases run together: 7F 02 FD gives 79 for the start byte
// and then 79 01 04 35 79.
Exchange Send(Stm32Bootloader& bootloader, const std::string& hex)
{
    Exchange exchange;
    for (std::uint8_t byte : FromHex(hex)) {
        const Stm32Bootloader::Event event = bootloader.Receive(byte, exchange.reply);
        // Most bytes raise no event; without this test a later None would wipe out a Go or Vanish.
        if (event != Stm32Bootloader::Event::None) {
            exchange.lastEvent = event;
        }
    }
    return exchange;
}

// One request and the reply it must get (hex, "" for none).
struct Step {
    const char* send;
    const char* reply;
};

// Writes 11 22 33 44 55 (padded with FF) at 0x08000100.
const std::vector<Step> kWriteAt100 = {{"31 CE", "79"}, {"08 00 01 00 09", "79"},
                                       {"07 11 22 33 44 55 FF FF FF E9", "79"}};
// Lengths are sent as the count less one, so 07 asks for 8 bytes, and F8 is its complement. The
// reply is the acknowledgement and then the data, with the FF padding of the write.
const std::vector<Step> kReadAt100 = {{"11 EE", "79"}, {"08 00 01 00 09", "79"},
                                      {"07 F8", "79 11 22 33 44 55 FF FF FF"}};

// Strings groups of steps into one list, keeping their order. The order matters because the steps
// of a case act on the same bootloader, and a read proves something only about the writes and
// erases before it.
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const std::vector<Step>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct ExchangeCase {
    // This also becomes the test's name in GoogleTest, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    BootloaderOptions options;
    std::vector<Step> steps;  // after synchronisation
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

// Lets a table row change a few options in place and keep the defaults for the rest. The parameter
// is a plain function pointer, so the lambda passed in cannot capture anything.
BootloaderOptions With(void (*change)(BootloaderOptions&))
{
    BootloaderOptions options;
    change(options);
    return options;
}

class BootloaderExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(BootloaderExchange, AnswersByteForByte)
{
    Stm32Bootloader bootloader(Chip(), GetParam().options);
    // Until the start byte is acknowledged the bootloader ignores commands, so a failure here ends
    // the case.
    ASSERT_EQ(ToHex(Send(bootloader, "7F").reply), "79");
    for (const Step& step : GetParam().steps) {
        // Sending the expected text through FromHex and ToHex gives both sides the same spacing
        // and turns "" into the text of an empty reply.
        EXPECT_EQ(ToHex(Send(bootloader, step.send).reply), ToHex(FromHex(step.reply))) << "sent " << step.send;
    }
}

// 79 is the acknowledgement and 1F the refusal. A command is followed by its complement (31 CE);
// addresses and data end in the XOR of their bytes (08 00 01 00 gives 09). Erase lists begin with
// the page count less one: legacy 01 00 01 00 means two pages, 0 and 1, with checksum 00. The
// extended form uses two bytes for the count and for a page number, so 00 01 00 00 00 7F needs 7E,
// and the 7F sent is refused. Protection changes reset the chip, hence the new 7F before the next
// command.
INSTANTIATE_TEST_SUITE_P(
    An3155, BootloaderExchange,
    ::testing::Values(
        ExchangeCase{"second_start_byte_is_nacked", {}, {{"7F", "1F"}, {"7F", "1F"}}},
        ExchangeCase{"get", {}, {{"00 FF", "79 0B 31 00 01 02 11 21 31 44 63 73 82 92 79"}}},
        ExchangeCase{"get_legacy_erase_no_stretch_and_checksum",
                     With([](BootloaderOptions& o) {
                         // The byte after the first 79 is the number of commands: 0x11 is 17, from
                         // 00 to A1, and the version before them is not counted. Legacy erase
                         // lists 43 in place of 44.
                         o.erase = EraseCommand::Legacy;
                         // Adds 32, 64, 74, 83 and 93. With extended erase, as in the next case,
                         // 45 joins them, which makes 17 commands there too.
                         o.noStretch = true;
                         // Adds A1 at the end of the list. Without this option the command is
                         // refused, as the case with unoffered commands shows.
                         o.checksumCommand = true;
                         o.version = 0x22;
                     }),
                     {{"00 FF", "79 11 22 00 01 02 11 21 31 32 43 63 64 73 74 82 83 92 93 A1 79"}}},
        ExchangeCase{"get_extended_no_stretch",
                     With([](BootloaderOptions& o) { o.noStretch = true; }),
                     {{"00 FF", "79 11 31 00 01 02 11 21 31 32 44 45 63 64 73 74 82 83 92 93 79"}}},
        ExchangeCase{"get_version", {}, {{"01 FE", "79 31 00 00 79"}}},
        ExchangeCase{"get_id", {}, {{"02 FD", "79 01 04 35 79"}}},
        ExchangeCase{"bad_complement_and_unoffered_commands", {},
                     {{"00 00", "1F"}, {"43 BC", "1F"}, {"A1 5E", "1F"}, {"02 FD", "79 01 04 35 79"}}},
        ExchangeCase{"write_then_read", {}, Join({kWriteAt100, kReadAt100})},
        ExchangeCase{"write_over_written_flash_is_nacked", {},
                     Join({kWriteAt100,
                           {{"31 CE", "79"}, {"08 00 01 00 09", "79"}, {"07 11 22 33 44 55 FF FF FF E9", "1F"}},
                           kReadAt100})},
        ExchangeCase{"write_with_a_wrong_checksum_is_nacked", {},
                     {{"31 CE", "79"}, {"08 00 01 00 09", "79"}, {"03 11 22 33 44 48", "1F"},
                      {"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}}},
        ExchangeCase{"addresses_outside_memory_and_bad_address_checksums", {},
                     {{"31 CE", "79"}, {"00 00 00 00 00", "1F"}, {"11 EE", "79"}, {"08 04 00 00 0C", "1F"},
                      {"11 EE", "79"}, {"08 00 01 00 08", "1F"}, {"21 DE", "79"}, {"1F FF 00 00 E0", "1F"}}},
        ExchangeCase{"write_to_free_ram", {},
                     {{"31 CE", "79"}, {"20 00 31 00 11", "79"}, {"03 11 22 33 44 47", "79"},
                      {"11 EE", "79"}, {"20 00 31 00 11", "79"}, {"03 FC", "79 11 22 33 44"}}},
        ExchangeCase{"legacy_erase_of_a_page_list",
                     With([](BootloaderOptions& o) { o.erase = EraseCommand::Legacy; }),
                     Join({kWriteAt100,
                           {{"43 BC", "79"}, {"00 01 01", "79"}},  // page 1 only: the data stays
                           kReadAt100,
                           {{"43 BC", "79"}, {"01 00 01 00", "79"}},  // pages 0 and 1
                           {{"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}}})},
        ExchangeCase{"legacy_global_erase",
                     With([](BootloaderOptions& o) { o.erase = EraseCommand::Legacy; }),
                     Join({kWriteAt100, {{"43 BC", "79"}, {"FF 00", "79"}},
                           {{"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}}})},
        ExchangeCase{"extended_erase_of_a_page_list", {},
                     Join({kWriteAt100,
                           {{"44 BB", "79"}, {"00 00 00 01 01", "79"}},  // page 1 only
                           kReadAt100,
                           {{"44 BB", "79"}, {"00 01 00 00 00 7F 7F", "1F"}},  // page 127 exists, checksum wrong
                           {{"44 BB", "79"}, {"00 00 00 80 80", "1F"}},        // page 128 does not exist
                           {{"44 BB", "79"}, {"00 00 00 00 00", "79"}},
                           {{"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}}})},
        ExchangeCase{"extended_global_erases", {},
                     Join({kWriteAt100, {{"44 BB", "79"}, {"FF FD 02", "79"}},  // bank 2 leaves page 0
                           kReadAt100, {{"44 BB", "79"}, {"FF FE 01", "79"}},   // bank 1 erases it
                           {{"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}},
                           kWriteAt100, {{"44 BB", "79"}, {"FF FF 00", "79"}},
                           {{"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}},
                           {{"44 BB", "79"}, {"FF F0 0F", "1F"}}})},
        ExchangeCase{"write_protection_then_unprotection", {},
                     {{"63 9C", "79"}, {"00 00 00", "79"},  // page 0; the chip resets
                      {"7F", "79"}, {"31 CE", "79"}, {"08 00 01 00 09", "79"}, {"03 11 22 33 44 47", "1F"},
                      {"44 BB", "79"}, {"FF FF 00", "1F"},
                      {"73 8C", "79 79"}, {"7F", "79"},
                      {"31 CE", "79"}, {"08 00 01 00 09", "79"}, {"03 11 22 33 44 47", "79"}}},
        ExchangeCase{"readout_protection_then_unprotection_erases", {},
                     Join({kWriteAt100, {{"82 7D", "79 79"}, {"7F", "79"}, {"82 7D", "1F"},
                                         {"11 EE", "1F"}, {"31 CE", "1F"}, {"21 DE", "1F"}, {"44 BB", "1F"},
                                         {"02 FD", "79 01 04 35 79"},
                                         {"92 6D", "79 79"}, {"7F", "79"},
                                         {"11 EE", "79"}, {"08 00 01 00 09", "79"}, {"03 FC", "79 FF FF FF FF"}}})},
        ExchangeCase{"get_checksum",
                     With([](BootloaderOptions& o) { o.checksumCommand = true; }),
                     {{"31 CE", "79"}, {"08 00 00 00 08", "79"}, {"03 11 22 33 44 47", "79"},
                      {"A1 5E", "79"}, {"08 00 00 00 08", "79"}, {"00 00 00 04 04", "79 79 86 95 C2 DC 0D"},
                      {"A1 5E", "79"}, {"08 00 00 02 0A", "1F"},                              // not aligned
                      {"A1 5E", "79"}, {"08 00 00 00 08", "79"}, {"00 00 00 06 06", "1F"}}}),  // length not aligned
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

// The bytes sent first include a valid Get ID and both answer codes, and none of them may draw a
// reply or leave half a command behind: the Get ID after 7F must work at once.
TEST(Bootloader, IgnoresEverythingButTheStartByteUntilSynchronised)
{
    Stm32Bootloader bootloader(Chip(), BootloaderOptions{});
    EXPECT_TRUE(Send(bootloader, "00 FF 02 FD 79 1F").reply.empty());
    EXPECT_FALSE(bootloader.IsSynchronised());
    EXPECT_EQ(ToHex(Send(bootloader, "7F 02 FD").reply), "79 79 01 04 35 79");
}

TEST(Bootloader, GoAcceptsFlashAndFreeRamAndLeavesTheBootloader)
{
    // A new bootloader is needed for each address, since a successful Go ends the session.
    for (const char* address : {"08 00 00 00 08", "20 00 31 00 11"}) {
        Stm32Bootloader bootloader(Chip(), BootloaderOptions{});
        Send(bootloader, "7F");
        EXPECT_EQ(ToHex(Send(bootloader, "21 DE").reply), "79");
        // The address is acknowledged before control leaves the bootloader, so the caller gets
        // both a reply and the Go event from this one exchange.
        const Exchange go = Send(bootloader, address);
        EXPECT_EQ(ToHex(go.reply), "79");
        EXPECT_EQ(go.lastEvent, Stm32Bootloader::Event::Go) << address;
        EXPECT_FALSE(bootloader.IsSynchronised());
    }
}

TEST(Bootloader, PagesFollowTheChipsPageSizes)
{
    // 0x413 has sectors of 16, 16, 16, 16, 64 and then 128 KiB.
    Stm32Bootloader bootloader(Chip(0x413), BootloaderOptions{});
    // This is the memory the commands work on, so the test can fill and inspect it without going
    // through the protocol.
    Stm32Memory& memory = bootloader.Memory();
    // Five sectors take 4 * 16 + 64 = 128 KiB, which puts sector 5 at 0x08020000; seven more of
    // 128 KiB make 12.
    EXPECT_EQ(memory.PageCount(), 12u);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(memory.Write(0x0801FFFC, data, 4));  // the last word of sector 4
    ASSERT_TRUE(memory.Write(0x08020000, data, 4));  // the first word of sector 5
    Send(bootloader, "7F");
    EXPECT_EQ(ToHex(Send(bootloader, "44 BB 00 00 00 05 05").reply), "79 79");  // sector 5
    Bytes bytes;
    // The read straddles the border: the first four bytes must survive and the next four must be
    // erased.
    ASSERT_TRUE(memory.Read(0x0801FFFC, 8, bytes));
    EXPECT_EQ(ToHex(bytes), "01 02 03 04 FF FF FF FF");
}

TEST(Bootloader, FirmwareCrcCoversTheFlashUpToTheHighestByteWritten)
{
    Stm32Memory memory(Chip());
    // Flash with nothing written has no CRC at all, rather than the CRC of zero bytes.
    EXPECT_FALSE(memory.WrittenFlashCrc().has_value());
    // Five bytes leave the last word partly filled, which brings in the padding: the words are
    // 0x44332211 and 0xFFFFFF55.
    const std::uint8_t data[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_TRUE(memory.Write(0x08000000, data, 5));
    // 11 22 33 44 55 FF FF FF as two little-endian words through the STM32 CRC unit.
    EXPECT_EQ(memory.WrittenFlashCrc(), 0xCF616B5Fu);
    // Erasing also forgets how far the flash had been written, so the CRC goes back to having no
    // value.
    memory.EraseAll();
    EXPECT_FALSE(memory.WrittenFlashCrc().has_value());
}

// ---- Faults ----

TEST(BootloaderFaults, SilentStartBytes)
{
    BootloaderOptions options;
    // Counts the start bytes to swallow: two go unanswered and the third synchronises as usual.
    options.faults.silentStarts = 2;
    Stm32Bootloader bootloader(Chip(), options);
    EXPECT_TRUE(Send(bootloader, "7F").reply.empty());
    EXPECT_TRUE(Send(bootloader, "7F").reply.empty());
    EXPECT_EQ(ToHex(Send(bootloader, "7F").reply), "79");
}

TEST(BootloaderFaults, BusyAnswerToTheChosenCommand)
{
    BootloaderOptions options;
    // Commands are counted from 1 and the start byte is not among them. The second gets 76 alone,
    // without its data, and the third is served normally.
    options.faults.busyCommand = 2;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    EXPECT_EQ(ToHex(Send(bootloader, "02 FD").reply), "79 01 04 35 79");
    EXPECT_EQ(ToHex(Send(bootloader, "02 FD").reply), "76");
    EXPECT_EQ(ToHex(Send(bootloader, "02 FD").reply), "79 01 04 35 79");
}

TEST(BootloaderFaults, ReportedProductIdNotInTheTable)
{
    BootloaderOptions options;
    // Replaces the id in the Get ID reply, 04 00 here, although the bootloader was built for
    // 0x435.
    options.faults.reportedProductId = 0x400;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    EXPECT_EQ(ToHex(Send(bootloader, "02 FD").reply), "79 01 04 00 79");
}

// Writes four bytes at 0x08000000 + 4 * index; the reply to the data block.
std::string WriteWord(Stm32Bootloader& bootloader, unsigned index)
{
    const std::uint32_t address = 0x08000000 + 4 * index;
    // The address goes out with its highest byte first: index 1 gives 08 00 00 04, and the
    // checksum added below is 0C.
    Bytes request = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                     static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    request.push_back(request[0] ^ request[1] ^ request[2] ^ request[3]);
    Send(bootloader, "31 CE");
    Send(bootloader, ToHex(request));
    // 03 announces four bytes, and 07 is the XOR of 03 01 02 03 04. The earlier replies are
    // dropped, so the caller sees just the verdict on the data.
    return ToHex(Send(bootloader, "03 01 02 03 04 07").reply);
}

TEST(BootloaderFaults, NackedWritesInARow)
{
    BootloaderOptions options;
    // The fault starts at the second write and lasts for two, so writes 2 and 3 are refused and
    // write 4 goes through.
    options.faults.nackWrite = 2;
    options.faults.nackWriteRepeat = 2;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    EXPECT_EQ(WriteWord(bootloader, 0), "79");
    EXPECT_EQ(WriteWord(bootloader, 1), "1F");
    EXPECT_EQ(WriteWord(bootloader, 1), "1F");
    // This also shows that the refused blocks were never stored, because writing over written
    // flash would be refused.
    EXPECT_EQ(WriteWord(bootloader, 1), "79");
    Bytes flash;
    ASSERT_TRUE(bootloader.Memory().Read(0x08000000, 12, flash));
    EXPECT_EQ(ToHex(flash), "01 02 03 04 01 02 03 04 FF FF FF FF");
}

TEST(BootloaderFaults, CorruptedRead)
{
    BootloaderOptions options;
    options.faults.corruptRead = 2;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    // Begins with the acknowledgement of the length; those of the command and the address are put
    // in front where it is used.
    const std::string clean = "79 FF FF FF FF FF FF FF FF";
    EXPECT_EQ(ToHex(Send(bootloader, "11 EE 08 00 00 00 08 07 F8").reply), "79 79 " + clean);
    // The fifth of the eight bytes comes back as 00 instead of FF, with every phase still
    // acknowledged, so a host can notice it only by comparing data. The next read is correct
    // again, so the flash itself was not changed.
    EXPECT_EQ(ToHex(Send(bootloader, "11 EE 08 00 00 00 08 07 F8").reply), "79 79 79 FF FF FF FF 00 FF FF FF");
    EXPECT_EQ(ToHex(Send(bootloader, "11 EE 08 00 00 00 08 07 F8").reply), "79 79 " + clean);
}

TEST(BootloaderFaults, EveryReadCorrupted)
{
    BootloaderOptions options;
    // Unlike corruptRead this never wears off: reading again gives the same wrong byte, so a retry
    // cannot help.
    options.faults.corruptEveryRead = true;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(ToHex(Send(bootloader, "11 EE 08 00 00 00 08 07 F8").reply), "79 79 79 FF FF FF FF 00 FF FF FF")
            << "read " << read;
    }
}

TEST(BootloaderFaults, VanishesAfterTheChosenWriteBlock)
{
    BootloaderOptions options;
    // Counts write blocks: the first raises no event, the second raises Vanish.
    options.faults.vanishAfterWrites = 2;
    Stm32Bootloader bootloader(Chip(), options);
    Send(bootloader, "7F");
    EXPECT_EQ(Send(bootloader, "31 CE 08 00 00 00 08 03 01 02 03 04 07").lastEvent, Stm32Bootloader::Event::None);
    const Exchange second = Send(bootloader, "31 CE 08 00 00 04 0C 03 01 02 03 04 07");
    // The command, the address and the data are still acknowledged, so the reply looks like a
    // normal write; the event alone tells the caller that the device is gone.
    EXPECT_EQ(ToHex(second.reply), "79 79 79");
    EXPECT_EQ(second.lastEvent, Stm32Bootloader::Event::Vanish);
}

}  // namespace
}  // namespace corvane
