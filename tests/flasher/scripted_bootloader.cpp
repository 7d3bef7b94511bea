/*
 * Plays a script of expected bytes and replies against the host on a thread of its own, and builds
 * the byte sequences such scripts are made of. Start joins the previous run, clears the record and
 * launches Run, which walks the steps and appends what it reads to received. Finish joins that
 * thread and then gathers any trailing bytes. The script and received are shared with the thread
 * without a lock, so call Finish before reading the record.
 */
#include "tests/flasher/scripted_bootloader.h"

#include <chrono>
#include <cstdio>

namespace corvane::testing {

namespace {
constexpr int kStepTimeoutMs = 5000;
}

void ScriptedBootloader::Start(Script newScript)
{
    // The old thread must be joined first: Run still uses script and received, and assigning to a
    // joinable std::thread ends the process.
    Finish(0);
    script = std::move(newScript);
    received.clear();
    pty.Drain();
    thread = std::thread([this] { Run(); });
}

void ScriptedBootloader::Run()
{
    for (const Exchange& step : script) {
        Bytes got(step.expect.size());
        const std::size_t count = pty.ReadExactly(got.data(), got.size(), kStepTimeoutMs);
        got.resize(count);
        // Recorded before the comparison, so that the bytes that broke the script show up in
        // ReceivedHex too.
        received.insert(received.end(), got.begin(), got.end());
        // After the resize a short read differs in length, so a time-out takes the same path as a
        // wrong byte.
        if (got != step.expect) {
            // The host went its own way: refuse once, so that it fails fast
            // rather than waiting out a long time limit, and stop answering.
            const std::uint8_t refusal = kNack;
            pty.WriteAll(&refusal, 1);
            return;
        }
        if (step.heard) {
            step.heard();
        }
        if (step.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
        }
        if (!step.reply.empty() && !pty.WriteAll(step.reply.data(), step.reply.size())) {
            return;
        }
    }
}

void ScriptedBootloader::Finish(int quietMs)
{
    if (thread.joinable()) {
        thread.join();
    }
    if (quietMs <= 0) {
        return;
    }
    std::uint8_t extra[512];
    std::size_t count = 0;
    // Each read gets quietMs afresh, so a host that keeps sending keeps the loop going; it ends at
    // the first read that returns 0.
    while ((count = pty.Read(extra, sizeof extra, quietMs)) > 0) {
        received.insert(received.end(), extra, extra + count);
    }
}

std::string ScriptedBootloader::ExpectedHex() const
{
    Bytes all;
    for (const Exchange& step : script) {
        all.insert(all.end(), step.expect.begin(), step.expect.end());
    }
    return Hex(all);
}

std::string ScriptedBootloader::Hex(const Bytes& bytes)
{
    std::string text;
    // Two hex digits, a space and the terminating NUL.
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

// A code travels with its complement: 0x31 gives 31 CE.
Bytes Command(std::uint8_t code) { return {code, static_cast<std::uint8_t>(code ^ 0xFF)}; }

Bytes WithXor(Bytes bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t byte : bytes) {
        sum ^= byte;
    }
    bytes.push_back(sum);
    return bytes;
}

// High byte first, then the XOR of the four: 0x08000100 gives 08 00 01 00 09.
Bytes AddressBytes(std::uint32_t address)
{
    return WithXor({static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                    static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)});
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes StandardGetReply()
{
    return {0x79, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0x79};
}

Script ConnectScript(std::uint16_t productId, const Bytes& getReply)
{
    return {
        {{0x7F}, {kAck}},
        {Command(0x02), {kAck, 0x01, static_cast<std::uint8_t>(productId >> 8), static_cast<std::uint8_t>(productId), kAck}},
        {Command(0x01), {kAck, 0x31, 0x00, 0x00, kAck}},
        {Command(0x00), getReply},
    };
}

// The length byte is the padded size less one, and the block is filled with 0xFF to match. Five
// data bytes give (8 - 1) = 7 and three fill bytes, so the block is 9 bytes long before its XOR.
// Pass 1 to 256 bytes, as the length has to fit one byte.
Script WriteScript(std::uint32_t address, const Bytes& data)
{
    Bytes block{static_cast<std::uint8_t>(((data.size() + 3) & ~std::size_t{3}) - 1)};
    block.insert(block.end(), data.begin(), data.end());
    while (block.size() % 4 != 1) {
        block.push_back(0xFF);
    }
    return {{Command(0x31), {kAck}}, {AddressBytes(address), {kAck}}, {WithXor(block), {kAck}}};
}

// The length goes out less one and with its complement, just like a command code: 256 bytes are
// asked for as FF 00. Pass 1 to 256 bytes.
Script ReadScript(std::uint32_t address, const Bytes& memory)
{
    Bytes reply{kAck};
    reply.insert(reply.end(), memory.begin(), memory.end());
    return {{Command(0x11), {kAck}}, {AddressBytes(address), {kAck}}, {Command(static_cast<std::uint8_t>(memory.size() - 1)), reply}};
}

Script ResyncScript(std::uint16_t productId)
{
    return {{{0xFF, 0xFF}, {kNack}},
        {Command(0x02), {kAck, 0x01, static_cast<std::uint8_t>(productId >> 8), static_cast<std::uint8_t>(productId), kAck}}};
}

// The count less one and each page number take two bytes, high byte first, with one XOR over them
// all. Pages 0 and 1 give 00 01 00 00 00 01 and the XOR 00. The count must be at least 1.
Script ExtendedEraseScript(std::uint32_t first, std::uint32_t count)
{
    Bytes list{static_cast<std::uint8_t>((count - 1) >> 8), static_cast<std::uint8_t>(count - 1)};
    for (std::uint32_t page = first; page < first + count; ++page) {
        list.push_back(static_cast<std::uint8_t>(page >> 8));
        list.push_back(static_cast<std::uint8_t>(page));
    }
    return {{Command(0x44), {kAck}}, {WithXor(list), {kAck}}};
}

void Append(Script& script, const Script& more) { script.insert(script.end(), more.begin(), more.end()); }

}  // namespace corvane::testing
