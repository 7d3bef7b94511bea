// Exchanges of the bootloader client with a scripted bootloader on a pty.
#include <gtest/gtest.h>

#include <functional>

#include "tests/flasher/bootloader_fixture.h"

namespace corvane::testing {
namespace {

using Stm32FlasherTest = BootloaderTest;

// Runs calls of the flasher against a peer that holds a script of expected bytes and canned
// replies, then checks the result, the trace text and what the flasher sent. The script has to be
// started before the call, because the flasher waits for the replies while it runs. Most tests
// first go through ConnectAs, whose product ID picks the chip and whose optional Get reply decides
// which commands the flasher believes it may use. An empty script states that a call must be
// settled without sending anything. ExpectScriptSent closes nearly every exchange, so a missing
// retry fails a test just as a superfluous one does.
TEST_F(Stm32FlasherTest, ConnectIdentifiesTheChipAndReportsItsDetails)
{
    peer.Start(ConnectScript(0x435));
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(flasher.Connect(device, status));
    ExpectScriptSent();

    ASSERT_NE(device, nullptr);
    // Compares pointers, not contents: Connect has to hand out the same table entry that
    // FindDevice returns.
    EXPECT_EQ(device, FindDevice(0x435));
    EXPECT_TRUE(flasher.IsConnected());
    EXPECT_EQ(flasher.ProductId(), 0x435);
    EXPECT_EQ(status.version, 0x31);

    const Stm32CommandSet& commands = flasher.Commands();
    EXPECT_EQ(commands.get, 0x00);
    EXPECT_EQ(commands.getVersion, 0x01);
    EXPECT_EQ(commands.getId, 0x02);
    EXPECT_EQ(commands.readMemory, 0x11);
    EXPECT_EQ(commands.go, 0x21);
    EXPECT_EQ(commands.writeMemory, 0x31);
    EXPECT_EQ(commands.erase, 0x44);
    EXPECT_EQ(commands.writeProtect, 0x63);
    EXPECT_EQ(commands.writeUnprotect, 0x73);
    EXPECT_EQ(commands.readoutProtect, 0x82);
    EXPECT_EQ(commands.readoutUnprotect, 0x92);
    // 0xFF marks a command the bootloader did not list; the eleven codes above are the ones it
    // did.
    EXPECT_EQ(commands.crc, 0xFF);

    // The five bytes are ACK, a count of 0x01, the ID as 0x04 0x35, and the closing ACK.
    EXPECT_TRUE(trace.Contains("Stm32Flasher::GetId() - Read 5 bytes response to STM32_CMD_GID, PID = 0x0435."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Connect() - Connected to Device ID: 0x435, STM32L43xxx/44xxx"));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::GetCommandSet() - Number of commands:11, bootloader version: 0x31."));
    EXPECT_TRUE(trace.Contains("Device ID : 0x0435 (STM32L43xxx/44xxx)"));
    EXPECT_TRUE(trace.Contains("RAM       : Up to 48Kb  (12544 bits reserved by bootloader)"));
    EXPECT_TRUE(trace.Contains("Flash     : Up to 256KB (size first sector: 1x2048)"));
    EXPECT_TRUE(trace.Contains("Flash     : Start address:0x08000000"));
    // The end is one past the last byte: 0x08000000 plus 256 KiB (0x40000).
    EXPECT_TRUE(trace.Contains("Flash     : End address:0x08040000"));
    EXPECT_TRUE(trace.Contains("Option RAM: 16 bits"));
    EXPECT_TRUE(trace.Contains("System RAM: 28KB"));

    const Stm32Device* infoDevice = nullptr;
    Stm32BootloaderStatus infoStatus;
    // No new script is started, so the answer has to come from what Connect kept.
    EXPECT_TRUE(flasher.GetDeviceInfo(infoDevice, infoStatus));
    EXPECT_EQ(infoDevice, device);
    EXPECT_EQ(infoStatus.version, 0x31);
}

// A bootloader that was synchronised earlier takes a second 0x7F for a command byte and answers
// NACK. Connect therefore has to carry on to the identification instead of giving up.
TEST_F(Stm32FlasherTest, NackedStartByteCountsAsSynchronised)
{
    Script script = ConnectScript(0x413);
    // Step 0 is the start byte. The rest of the script stays as it was, which proves that the
    // normal sequence follows the NACK.
    script[0].reply = {kNack};
    peer.Start(script);
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    EXPECT_TRUE(flasher.Connect(device, status));
    ExpectScriptSent();
    EXPECT_EQ(device, FindDevice(0x413));
    EXPECT_TRUE(trace.Contains("Init attempt was NACK-ed, presume initialized."));
}

TEST_F(Stm32FlasherTest, UnknownProductIdUsesEveryAttemptAndDropsTheDevice)
{
    // A first successful connection gives the failing one something to drop; without it
    // IsConnected would be false from the start.
    ConnectAs(0x435);
    ASSERT_TRUE(flasher.IsConnected());

    // Three start bytes, each followed by three Get IDs answering PID 0x400.
    Script script;
    for (int init = 0; init < 3; ++init) {
        script.push_back({{0x7F}, {kAck}});
        for (int id = 0; id < 3; ++id) {
            // 0x01 is the number of ID bytes less one, and 0x04 0x00 is the ID, most significant
            // byte first. The reply is well formed, so it is the lookup of 0x400 that fails.
            script.push_back({Command(0x02), {kAck, 0x01, 0x04, 0x00, kAck}});
        }
    }
    peer.Start(script);
    // Does not start as nullptr, so the null checked at the end has to be written by one of the
    // calls.
    const Stm32Device* device = FindDevice(0x440);
    Stm32BootloaderStatus status;
    EXPECT_FALSE(flasher.Connect(device, status));
    ExpectScriptSent();
    EXPECT_FALSE(flasher.IsConnected());
    // Three start bytes times three Get IDs make nine refusals, each traced once by the lookup and
    // once by Connect.
    EXPECT_EQ(CountTraces("Stm32Flasher::Connect() -Unknown/unsupported device (Device ID: 0x400)."), 9u);
    EXPECT_EQ(CountTraces("Stm32Flasher::Connect() - Failed to get id."), 9u);
    EXPECT_FALSE(flasher.GetDeviceInfo(device, status));
    EXPECT_EQ(device, nullptr);
}

// An empty reply keeps the peer silent. Each start byte then runs into its own 50 ms timeout, and
// no Get ID may be sent to a line that has not answered.
TEST_F(Stm32FlasherTest, SilentLineFailsAfterThreeStartBytes)
{
    peer.Start({{{0x7F}, {}}, {{0x7F}, {}}, {{0x7F}, {}}});
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    EXPECT_FALSE(flasher.Connect(device, status));
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::GetAckTimeout() - Failed to get byte after 50 msec timeout."), 3u);
    EXPECT_EQ(CountTraces("Stm32Flasher::Connect() - Failed to sent Init Sequence."), 3u);
}

// One Get reply and the codes the flasher should keep from it. An expected 0xFF means that no code
// of that family was offered.
struct GetReplyCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    Bytes codes;
    std::uint8_t erase;
    std::uint8_t writeMemory;
};

// GoogleTest finds this through the namespace of the argument. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const GetReplyCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam alone. TestWithParam would bring in a second ::testing::Test
// base beside the one BootloaderTest already has.
class GetReplyTest : public BootloaderTest, public ::testing::WithParamInterface<GetReplyCase> {};

TEST_P(GetReplyTest, StoresTheLargerCodeOfEachFamily)
{
    const GetReplyCase& c = GetParam();
    // The count covers the codes but not the version byte 0x22. Four codes give a count of 0x04
    // and a reply of 8 bytes: ACK, count, version, four codes, ACK.
    Bytes reply{kAck, static_cast<std::uint8_t>(c.codes.size()), 0x22};
    reply.insert(reply.end(), c.codes.begin(), c.codes.end());
    reply.push_back(kAck);
    ConnectAs(0x410, reply);
    EXPECT_EQ(flasher.Commands().erase, c.erase);
    EXPECT_EQ(flasher.Commands().writeMemory, c.writeMemory);
    EXPECT_EQ(flasher.BootloaderStatus().version, 0x22);
}

// The first two cases swap the order of 0x43 and 0x44, so keeping the last code seen would fail
// one of them. In the last case 0x55 is larger than 0x45 yet belongs to no family, so a plain
// maximum over the codes would fail as well.
INSTANTIATE_TEST_SUITE_P(
    Codes, GetReplyTest,
    ::testing::Values(GetReplyCase{"EraseThenExtended", {0x00, 0x43, 0x44, 0x31}, 0x44, 0x31},
                      GetReplyCase{"ExtendedThenErase", {0x00, 0x44, 0x43, 0x32, 0x31}, 0x44, 0x32},
                      GetReplyCase{"PlainEraseOnly", {0x00, 0x43}, 0x43, 0xFF},
                      GetReplyCase{"UnknownCodeIgnored", {0x00, 0x55, 0x45}, 0x45, 0xFF}),
    [](const ::testing::TestParamInfo<GetReplyCase>& info) { return std::string(info.param.name); });

// Where a command comes in two forms, such as 0x63 and 0x64, the larger code has to win. 0xA1
// stands last before the closing ACK, so the check of crc would catch a reply that was cut short.
TEST_F(Stm32FlasherTest, GetReplyOfEveryNoStretchCodeIsReadWhole)
{
    // Eighteen codes: the reply is 22 bytes long.
    ConnectAs(0x435,
        {kAck, 0x12, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x32, 0x44, 0x45, 0x63, 0x64, 0x73, 0x74, 0x82, 0x83,
            0x92, 0x93, 0xA1, kAck});
    const Stm32CommandSet& commands = flasher.Commands();
    EXPECT_EQ(commands.writeMemory, 0x32);
    EXPECT_EQ(commands.erase, 0x45);
    EXPECT_EQ(commands.writeProtect, 0x64);
    EXPECT_EQ(commands.writeUnprotect, 0x74);
    EXPECT_EQ(commands.readoutProtect, 0x83);
    EXPECT_EQ(commands.readoutUnprotect, 0x93);
    EXPECT_EQ(commands.crc, 0xA1);
}

// The byte count in the reply, not a timeout or an emptied line, has to end the read. Otherwise
// GetCommandSet would swallow bytes that belong to a later exchange.
TEST_F(Stm32FlasherTest, GetReplyIsReadNoFurtherThanItsCount)
{
    ConnectAs(0x435);
    // Whatever follows the closing ACK belongs to someone else.
    Bytes reply = StandardGetReply();
    reply.push_back(0x55);
    // Only Get is scripted: GetCommandSet is called directly on the connection made above, without
    // a start byte or a Get ID.
    peer.Start({{Command(0x00), reply}});
    ASSERT_EQ(flasher.GetCommandSet(), Stm32NoError);
    ExpectScriptSent();
    std::uint8_t next = 0;
    // Reads the port past the flasher. The extra byte can be found here only if GetCommandSet
    // neither consumed nor discarded it.
    ASSERT_TRUE(port.Read(next, 500));
    EXPECT_EQ(next, 0x55);
    EXPECT_EQ(flasher.Commands().readoutUnprotect, 0x92);
}

// Codes the flasher does not know must not make Connect fail. They are reported in the trace, and
// the known ones around them still count.
TEST_F(Stm32FlasherTest, UnknownCommandCodesAreTraced)
{
    peer.Start(ConnectScript(0x410, {kAck, 0x03, 0x22, 0x00, 0x55, 0x66, kAck}));
    const Stm32Device* device = nullptr;
    Stm32BootloaderStatus status;
    ASSERT_TRUE(flasher.Connect(device, status));
    ExpectScriptSent();
    // The list is checked in two pieces, its opening with 0x55 and its continuation with 0x66.
    EXPECT_TRUE(trace.Contains("Stm32Flasher::Connect() -GET returns unknown commands (0x55"));
    EXPECT_EQ(CountTraces(", 0x66"), 1u);
    EXPECT_EQ(flasher.Commands().get, 0x00);
    // Go was not in the reply, so it keeps the mark for a command that is not offered.
    EXPECT_EQ(flasher.Commands().go, 0xFF);
}

TEST_F(Stm32FlasherTest, GoSendsTheAddressMostSignificantByteFirstWithItsXor)
{
    ConnectAs(0x435);
    // A command travels with its complement, 0x21 with 0xDE. The address is followed by the XOR of
    // its four bytes: 0x08 ^ 0x00 ^ 0x01 ^ 0x00 = 0x09.
    peer.Start({{{0x21, 0xDE}, {kAck}}, {{0x08, 0x00, 0x01, 0x00, 0x09}, {kAck}}});
    EXPECT_EQ(flasher.Go(0x08000100), Stm32NoError);
    ExpectScriptSent();
}

// Each new attempt starts again with the command byte, since a NACK ends the whole command and not
// just the address step. After the third refusal the caller gets Stm32Nak, which keeps a refusal
// apart from Stm32UnknownError.
TEST_F(Stm32FlasherTest, GoWhoseAddressIsNackedThreeTimesReturnsNak)
{
    ConnectAs(0x435);
    Script script;
    for (int attempt = 0; attempt < 3; ++attempt) {
        script.push_back({Command(0x21), {kAck}});
        script.push_back({AddressBytes(0x08000000), {kNack}});
    }
    peer.Start(script);
    EXPECT_EQ(flasher.Go(0x08000000), Stm32Nak);
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::Go() - Failed to get ACK for GO command."), 3u);
}

TEST_F(Stm32FlasherTest, WriteMemoryPadsTheBlockToWholeWordsAndAddsItsChecksum)
{
    ConnectAs(0x435);
    // Five data bytes are filled up with 0xFF to eight, and the count byte is the padded length
    // less one, 0x07. The checksum takes in the count, the data and the padding: 0x07 XORed with
    // the five data bytes gives 0x16, and three times 0xFF turns that into 0xE9.
    peer.Start({{{0x31, 0xCE}, {kAck}},
                {{0x08, 0x00, 0x01, 0x00, 0x09}, {kAck}},
                {{0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF, 0xE9}, {kAck}}});
    const std::uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(flasher.WriteMemory(0x08000100, data, sizeof data), Stm32NoError);
    ExpectScriptSent();
}

TEST_F(Stm32FlasherTest, WriteMemoryRefusesBadLengthsAndAddressesWithoutSending)
{
    ConnectAs(0x435);
    const Bytes data(257, 0xAA);
    peer.Start({});
    // One byte over the limit of 256.
    EXPECT_EQ(flasher.WriteMemory(0x08000000, data.data(), 257), Stm32UnknownError);
    EXPECT_EQ(flasher.WriteMemory(0x08000002, data.data(), 4), Stm32UnknownError);
    // The same misaligned address with no data succeeds, so an empty write has to be settled
    // before the address is checked.
    EXPECT_EQ(flasher.WriteMemory(0x08000002, data.data(), 0), Stm32NoError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::WriteMemory() - Write length: 257 exceeded limit of 256 bytes."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::WriteMemory() - Write address: 0c08000002 must be 4 byte aligned."));
}

// BUSY fails the step at once; the bootloader is then brought back in step
// before anything else goes out: filler bytes until it answers NACK, and a
// Get ID whose reply shows the replies are in step again.
TEST_F(Stm32FlasherTest, BusyInsteadOfAckFailsAtOnce)
{
    ConnectAs(0x435);
    // The script holds a single Write Memory command: unlike the refused Go above, BUSY does not
    // lead to another attempt.
    Script script = {{Command(0x31), {kBusy}}};
    // The resynchronisation happens inside the failing WriteMemory call, so its steps belong to
    // the same script.
    Append(script, ResyncScript(0x435));
    peer.Start(script);
    const std::uint8_t data[] = {1, 2, 3, 4};
    EXPECT_EQ(flasher.WriteMemory(0x08000000, data, sizeof data), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::GetAckTimeout() - Got BUSY byte 0x76 instead of ACK."));
    EXPECT_TRUE(trace.Contains("Stm32Flasher::WriteMemory() - Failed to send command: Write memory (0x31), reason: "
                               "Unknown Error."));
}

// The caller's length includes the ACK that precedes the data, so a full block of 256 bytes needs
// a buffer and a length of 257.
TEST_F(Stm32FlasherTest, ReadMemoryOfTheLargestBlockAsksForItAndTakesTheAckAndData)
{
    ConnectAs(0x435);
    Bytes memory(256);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // Seven is odd, so the 256 values all differ and a lost or shifted byte shows up. For
        // example, i = 37 gives 259, stored as 3.
        memory[i] = static_cast<std::uint8_t>(i * 7);
    }
    Script script = ReadScript(0x08000400, memory);
    // Step 2 follows the command and the address. It carries the number of data bytes less one,
    // 256 - 1 = 0xFF, and its complement 0x00.
    ASSERT_EQ(ScriptedBootloader::Hex(script[2].expect), "FF 00");
    peer.Start(script);
    Bytes buffer(257);
    EXPECT_EQ(flasher.ReadMemory(0x08000400, buffer.data(), 257), Stm32NoError);
    ExpectScriptSent();
    EXPECT_EQ(buffer[0], kAck);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end()), memory);
}

// Counting the leading ACK, 257 is the largest length accepted and 258 the first one refused. A
// length of 0 is a success that needs no exchange.
TEST_F(Stm32FlasherTest, ReadMemoryLengthLimits)
{
    ConnectAs(0x435);
    Bytes buffer(300);
    peer.Start({});
    EXPECT_EQ(flasher.ReadMemory(0x08000000, buffer.data(), 258), Stm32UnknownError);
    EXPECT_EQ(flasher.ReadMemory(0x08000000, buffer.data(), 0), Stm32NoError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::ReadMemory() - Read length: 258 exceeded limit of 256 bytes."));
}

TEST_F(Stm32FlasherTest, ReadMemoryTriesAgainAfterANackedAddress)
{
    ConnectAs(0x435);
    // The NACK ends the first attempt at the address, and the read starts over from its command
    // byte. No resynchronisation is scripted in between, because a NACK leaves both sides in step.
    Script script{{Command(0x11), {kAck}}, {AddressBytes(0x08000000), {kNack}}};
    Append(script, ReadScript(0x08000000, {0xDE, 0xAD, 0xBE, 0xEF}));
    peer.Start(script);
    Bytes buffer(5);
    EXPECT_EQ(flasher.ReadMemory(0x08000000, buffer.data(), 5), Stm32NoError);
    ExpectScriptSent();
    // The buffer holds the ACK 0x79 first and the four data bytes after it. Nothing of the refused
    // attempt may remain.
    EXPECT_EQ(ScriptedBootloader::Hex(buffer), "79 DE AD BE EF");
    EXPECT_TRUE(trace.Contains("Stm32Flasher::ReadMemory() - Failed to get ACK for read address: 0x08000000, "
                               "reason:NAK."));
}

// A reply that stops early leaves it open whether more bytes are on their way. So each failed
// attempt, the last one included, is followed by a resynchronisation.
TEST_F(Stm32FlasherTest, ReadMemoryGivesUpAfterThreeShortReplies)
{
    ConnectAs(0x435);
    Script script;
    for (int attempt = 0; attempt < 3; ++attempt) {
        script.push_back({Command(0x11), {kAck}});
        script.push_back({AddressBytes(0x08000000), {kAck}});
        // Command builds a byte and its complement, which is also the form of the length step:
        // 0x03 asks for four bytes. The reply brings the ACK and two of them, 3 bytes out of 5.
        script.push_back({Command(0x03), {kAck, 0x01, 0x02}});
        Append(script, ResyncScript(0x435)); // before anything else goes out
    }
    peer.Start(script);
    Bytes buffer(5);
    EXPECT_EQ(flasher.ReadMemory(0x08000000, buffer.data(), 5), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::ReadMemory() - Failed to read data block, read: 3 bytes, expected: 5."), 3u);
    EXPECT_TRUE(trace.Contains("Stm32Flasher::ReadMemory() - Read attempt failed after multiple tries."));
}

// The wait for the final ACK has to grow with the number of pages. A fixed half second would give
// up before this reply arrives.
TEST_F(Stm32FlasherTest, ExtendedErasePageListWaitsHalfASecondPerPage)
{
    ConnectAs(0x435);
    // The ACK comes after 900 ms, inside the 1500 ms that three pages allow.
    peer.Start({{{0x44, 0xBB}, {kAck}},
                {{0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x07}, {kAck}, 900}});
    EXPECT_EQ(flasher.ErasePages(2, 3), Stm32NoError);
    ExpectScriptSent();
}

TEST_F(Stm32FlasherTest, PlainErasePageListUsesOneBytePerPage)
{
    // The Get reply lists 0x43 without 0x44 or 0x45, which is what makes the flasher fall back to
    // the plain form.
    ConnectAs(0x410, {kAck, 0x04, 0x22, 0x00, 0x11, 0x31, 0x43, kAck});
    peer.Start({{{0x43, 0xBC}, {kAck}}, {{0x02, 0x02, 0x03, 0x04, 0x07}, {kAck}}});
    EXPECT_EQ(flasher.ErasePages(2, 3), Stm32NoError);
    ExpectScriptSent();
}

// 0x414 has 256 pages of 2 KiB; its bootloader offers only the plain Erase,
// whose count byte 0xFF asks for the global erase.
const Bytes kPlainEraseGetReply = {kAck, 0x04, 0x22, 0x00, 0x11, 0x31, 0x43, kAck};

// Pages 0 to 254: the count byte 0xFE, the page numbers, and their XOR:
// 0 to 254 XOR to 0xFF, and 0xFE XOR 0xFF is 0x01.
Bytes FirstPlainEraseList()
{
    // 0xFE stands for 255 pages, the largest list this form can carry, as the next count is taken
    // by the global erase.
    Bytes list{0xFE};
    for (int page = 0; page <= 254; ++page) {
        list.push_back(static_cast<std::uint8_t>(page));
    }
    list.push_back(0x01);
    return list;
}

// All 256 pages in one list would need the count byte 0xFF and so turn into a global erase. The
// remaining page goes as a list of its own: count 0x00, page 0xFF, checksum 0xFF.
TEST_F(Stm32FlasherTest, PlainEraseOf256PagesGoesAs255AndOne)
{
    ConnectAs(0x414, kPlainEraseGetReply);
    peer.Start({{Command(0x43), {kAck}}, {FirstPlainEraseList(), {kAck}}, {Command(0x43), {kAck}},
        {{0x00, 0xFF, 0xFF}, {kAck}}});
    EXPECT_EQ(flasher.EraseMemory(0, 256), Stm32NoError);
    ExpectScriptSent();
}

// One failure on the first chunk and two on the last reach the limit of three. With a count per
// chunk, page 255 would get another attempt, for which the script has no step.
TEST_F(Stm32FlasherTest, PlainEraseChunksCountTheirFailuresTogether)
{
    ConnectAs(0x414, kPlainEraseGetReply);
    // The first chunk refused once, then erased; the last one refused twice.
    peer.Start({{Command(0x43), {kAck}}, {FirstPlainEraseList(), {kNack}}, {Command(0x43), {kAck}},
        {FirstPlainEraseList(), {kAck}}, {Command(0x43), {kAck}}, {{0x00, 0xFF, 0xFF}, {kNack}},
        {Command(0x43), {kAck}}, {{0x00, 0xFF, 0xFF}, {kNack}}});
    EXPECT_EQ(flasher.EraseMemory(0, 256), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::ErasePages() - Erase failed.\n"), 3u);
    EXPECT_TRUE(trace.Contains("Stm32Flasher::EraseMemory() - Failed to erase 1 pages starting from page: 255."));
    // Page 255 starts 255 * 2 KiB into the flash.
    EXPECT_EQ(flasher.LastFailure().Text(), "erasing from address 0x0807F800: the bootloader refused (NACK)");
}

// A range that does not fit is refused as a whole: the pages up to 255 are not erased either. A
// one-byte number ends at 255, and 57 pages from page 200 would end at 256.
TEST_F(Stm32FlasherTest, PlainEraseBeyondPage255SendsNothing)
{
    ConnectAs(0x414, kPlainEraseGetReply);
    peer.Start({});
    EXPECT_EQ(flasher.EraseMemory(0, 600), Stm32UnknownError);
    EXPECT_EQ(flasher.EraseMemory(200, 57), Stm32UnknownError);
    ExpectScriptSent();
    // The failure describes the latest call, whose first page is 200, and not the earlier one that
    // began at page 0.
    EXPECT_EQ(flasher.LastFailure().step, Stm32Step::Erase);
    EXPECT_EQ(flasher.LastFailure().cause, Stm32Cause::PagesOutOfReach);
    EXPECT_EQ(flasher.LastFailure().address, 0x08064000u); // page 200
}

TEST_F(Stm32FlasherTest, SectorEraseWaitsInProportionToTheSectorSize)
{
    // 0x413: sectors of 16, 16, 16, 16, 64 and 128 KiB. Sector 3 is allowed
    // the 500 ms floor, sector 4 a half of 4 s.
    ConnectAs(0x413);
    // The list names sectors 3 and 4 with the count 0x0001 and the checksum 0x01 ^ 0x03 ^ 0x04 =
    // 0x06. It gets no answer, so the wait runs to its full length.
    Script script = {{Command(0x44), {kAck}}, {{0x00, 0x01, 0x00, 0x03, 0x00, 0x04, 0x06}, {}}};
    Append(script, ResyncScript(0x413));
    peer.Start(script);
    EXPECT_EQ(flasher.ErasePages(3, 2), Stm32UnknownError);
    ExpectScriptSent();
    // 500 ms for sector 3 and 2000 ms for sector 4 add up to 2500 ms.
    EXPECT_TRUE(trace.Contains("Stm32Flasher::GetAckTimeout() - Failed to get byte after 2500 msec timeout."));
}

// ErasePages checks the range itself, without relying on EraseMemory. Pages 250 to 259 and 0 to
// 299 both run past 255; cut to one byte, page 256 would become page 0.
TEST_F(Stm32FlasherTest, PlainEraseRefusesPagesItCannotNumber)
{
    ConnectAs(0x430, {kAck, 0x04, 0x22, 0x00, 0x11, 0x31, 0x43, kAck});
    peer.Start({});
    EXPECT_EQ(flasher.ErasePages(250, 10), Stm32UnknownError);
    EXPECT_EQ(flasher.ErasePages(0, 300), Stm32UnknownError);
    ExpectScriptSent();
}

// The count is sent less one, so zero pages would wrap to 0xFFFF, the code for a mass erase.
// EraseMemory, by contrast, treats a count of zero as success.
TEST_F(Stm32FlasherTest, ErasePagesRefusesAnEmptyList)
{
    ConnectAs(0x435);
    peer.Start({});
    EXPECT_EQ(flasher.ErasePages(0, 0), Stm32UnknownError);
    ExpectScriptSent();
}

TEST_F(Stm32FlasherTest, EraseMemorySplitsIntoChunksOf511Pages)
{
    ConnectAs(0x435);
    // Pages 0 to 510 go in the first list and the remaining 600 - 511 = 89 in the second.
    Script script = ExtendedEraseScript(0, 511);
    Append(script, ExtendedEraseScript(511, 89));
    peer.Start(script);
    EXPECT_EQ(flasher.EraseMemory(0, 600), Stm32NoError);
    ExpectScriptSent();
}

// The limit of three failures covers the whole call and not each chunk.
TEST_F(Stm32FlasherTest, EraseMemoryGivesUpAtTheThirdFailedChunk)
{
    ConnectAs(0x435);
    // First chunk refused once, then erased; the second refused twice.
    Script script = ExtendedEraseScript(0, 511);
    Append(script, ExtendedEraseScript(0, 511));
    Append(script, ExtendedEraseScript(511, 89));
    Append(script, ExtendedEraseScript(511, 89));
    // Each erase takes two steps, a command and a page list, so the lists have odd indexes. Lists
    // 1 and 3 belong to the first chunk, 5 and 7 to the second; list 3 keeps its ACK.
    script[1].reply = {kNack};
    script[5].reply = {kNack};
    script[7].reply = {kNack};
    peer.Start(script);
    EXPECT_EQ(flasher.EraseMemory(0, 600), Stm32UnknownError);
    ExpectScriptSent();
    EXPECT_EQ(CountTraces("Stm32Flasher::ErasePages() - Extended erase failed. Check the maximum pages"), 3u);
    EXPECT_TRUE(trace.Contains("Stm32Flasher::EraseMemory() - Failed to erase 89 pages starting from page: 511."));
}

TEST_F(Stm32FlasherTest, EraseMemoryOutsideSixteenBitPagesSendsNothing)
{
    ConnectAs(0x435);
    peer.Start({});
    // 0xFFF0 + 0x10 is 0x10000, the first sum that no longer fits in sixteen bits. Like a start at
    // 0x10000 or a count of zero, it ends in Stm32NoError with nothing sent.
    EXPECT_EQ(flasher.EraseMemory(0xFFF0, 0x10), Stm32NoError);
    EXPECT_EQ(flasher.EraseMemory(0x10000, 1), Stm32NoError);
    EXPECT_EQ(flasher.EraseMemory(5, 0), Stm32NoError);
    ExpectScriptSent();
}

TEST_F(Stm32FlasherTest, MassEraseWaitsForTheWholeFlash)
{
    ConnectAs(0x435);
    // A whole-flash erase takes far longer than one page: answer after 600 ms.
    peer.Start({{{0x44, 0xBB}, {kAck}}, {{0xFF, 0xFF, 0x00}, {kAck}, 600}});
    // The marker is passed in place of a page count. It goes out as 0xFF 0xFF with the checksum
    // 0xFF ^ 0xFF = 0x00.
    EXPECT_EQ(flasher.EraseMemory(0, kStm32MassEraseMarker), Stm32NoError);
    ExpectScriptSent();
    EXPECT_TRUE(trace.Contains("Stm32Flasher::EraseMemory() - Performing mass erase."));
}

// The caller passes the same marker as for a mass erase. For this chip it has to be turned into
// its real page count, and 128 pages still fit in one list.
TEST_F(Stm32FlasherTest, ChipWithoutMassEraseIsErasedPageByPage)
{
    // 0x457: 16 KiB in 128-byte pages, 128 pages.
    ConnectAs(0x457);
    peer.Start(ExtendedEraseScript(0, 128));
    EXPECT_EQ(flasher.EraseMemory(0, kStm32MassEraseMarker), Stm32NoError);
    ExpectScriptSent();
}

// Every command the bootloader does not offer is refused with 3 before
// anything is sent.
TEST_F(Stm32FlasherTest, CommandsNotOfferedAreRefusedWithoutSending)
{
    // Offers nothing beyond 0x00, 0x01 and 0x02, so every operation below lacks its command.
    ConnectAs(0x435, {kAck, 0x03, 0x31, 0x00, 0x01, 0x02, kAck});
    // The calls are stored and not yet made; they run in the loop below, after the empty script
    // has been started. The name identifies the operation if its check fails.
    const std::vector<std::pair<const char*, std::function<Stm32Result()>>> operations = {
        {"ReadMemory",
            [this] {
                std::uint8_t b[5];
                return flasher.ReadMemory(0x08000000, b, 5);
            }},
        {"WriteMemory",
            [this] {
                const std::uint8_t b[4] = {};
                return flasher.WriteMemory(0x08000000, b, 4);
            }},
        {"EraseMemory", [this] { return flasher.EraseMemory(0, 1); }},
        {"Go", [this] { return flasher.Go(0x08000000); }},
        {"ReadoutProtect", [this] { return flasher.ReadoutProtect(); }},
        {"ReadoutUnprotect", [this] { return flasher.ReadoutUnprotect(); }},
        {"WriteProtect",
            [this] {
                const std::uint8_t s[1] = {0};
                return flasher.WriteProtect(s, 1);
            }},
        {"WriteUnprotect", [this] { return flasher.WriteUnprotect(); }},
        {"CrcMemory",
            [this] {
                std::uint32_t crc = 0;
                return flasher.CrcMemory(0x08000000, 4, crc);
            }},
    };
    peer.Start({});
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(operation(), Stm32CommandNotAvailable) << name;
    }
    ExpectScriptSent();
}

TEST(Stm32FlasherNames, CommandAndResultNames)
{
    // Covers both kinds of code without a command: 0xFF, the mark for one that is not offered, and
    // 0x50, which is not a known code.
    const std::pair<std::uint8_t, const char*> commands[] = {
        {0x7F, "Init"},           {0x00, "Get Commands"},       {0x32, "No-stretch write memory"},
        {0x45, "Extended erase no-stretch"}, {0x83, "Readout protect no - stretch"},
        {0xA1, "Compute CRC"},    {0xFF, "Unsupported command"}, {0x50, "Non-existant command."},
    };
    for (const auto& [code, name] : commands) {
        // Converted to int because a std::uint8_t would be printed as a character.
        EXPECT_STREQ(Stm32Flasher::CommandName(code), name) << int(code);
    }
    // 4 and -1 lie just outside the known results. They give "Unknown", which is not the "Unknown
    // Error" of result 1.
    const std::pair<std::int32_t, const char*> results[] = {
        {0, "No Error"}, {1, "Unknown Error"}, {2, "NAK"}, {3, "Command not available"}, {4, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& [result, name] : results) {
        EXPECT_STREQ(Stm32Flasher::ResultName(result), name) << result;
    }
}

}  // namespace
}  // namespace corvane::testing
