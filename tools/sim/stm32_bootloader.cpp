/*
 * Runs the bootloader dialogue as a state machine fed one byte at a time. Receive takes the start
 * byte, then a command code and its complement; Command answers at once or uses Expect to name how
 * many bytes to gather and which step gets them. A step checks those bytes, keeps the address or
 * count in a member for the next one, and then replies, refuses or calls Expect again. Counters
 * run along with the traffic so that a configured fault strikes at a chosen start byte, command,
 * read or write.
 */
#include "tools/sim/stm32_bootloader.h"

namespace corvane {

namespace {

constexpr std::uint16_t kMassErase = 0xFFFF;
constexpr std::uint16_t kBankOneErase = 0xFFFE;
constexpr std::uint16_t kBankTwoErase = 0xFFFD;
constexpr std::uint16_t kFirstSpecialErase = 0xFFF0;

constexpr std::size_t kAddressBytes = 5;  // four address bytes, most significant first, and their XOR

// The order built here is the order Get reports. Offers checks the same list, so a code added here
// needs a case in Command too, or it is acknowledged and nothing follows.
std::vector<std::uint8_t> CommandList(const BootloaderOptions& options)
{
    const bool noStretch = options.noStretch;
    std::vector<std::uint8_t> list = {kStm32CmdGet, kStm32CmdGetVersion, kStm32CmdGetId, kStm32CmdReadMemory, kStm32CmdGo, kStm32CmdWriteMemory};
    if (noStretch) {
        list.push_back(kStm32CmdWriteMemoryNoStretch);
    }
    if (options.erase == EraseCommand::Legacy) {
        list.push_back(kStm32CmdErase);
    } else {
        list.push_back(kStm32CmdExtendedErase);
        if (noStretch) {
            list.push_back(kStm32CmdExtendedEraseNoStretch);
        }
    }
    const std::uint8_t pairs[][2] = {{kStm32CmdWriteProtect, kStm32CmdWriteProtectNoStretch},
                                     {kStm32CmdWriteUnprotect, kStm32CmdWriteUnprotectNoStretch},
                                     {kStm32CmdReadoutProtect, kStm32CmdReadoutProtectNoStretch},
                                     {kStm32CmdReadoutUnprotect, kStm32CmdReadoutUnprotectNoStretch}};
    for (const auto& pair : pairs) {
        list.push_back(pair[0]);
        if (noStretch) {
            list.push_back(pair[1]);
        }
    }
    if (options.checksumCommand) {
        list.push_back(kStm32CmdCrc);
    }
    return list;
}

// `start` folds in a count byte that came in an earlier step and is no longer among the collected
// bytes.
std::uint8_t Xor(const std::uint8_t* bytes, std::size_t count, std::uint8_t start = 0)
{
    for (std::size_t i = 0; i < count; ++i) {
        start ^= bytes[i];
    }
    return start;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void Append32(std::vector<std::uint8_t>& reply, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        reply.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

Stm32Bootloader::Stm32Bootloader(const Stm32Device& device, const BootloaderOptions& options)
    : options(options), memory(device), commands(CommandList(options)), readoutProtected(options.readProtected)
{
}

// The fault counters run on, so a fault set for the third command can still strike after a restart
// in between.
void Stm32Bootloader::Restart()
{
    Reset();
    collected.clear();
}

bool Stm32Bootloader::Offers(std::uint8_t candidate) const
{
    for (std::uint8_t offered : commands) {
        if (offered == candidate) {
            return true;
        }
    }
    return false;
}

Stm32Bootloader::Event Stm32Bootloader::Receive(std::uint8_t byte, Reply& reply)
{
    // Cleared for each byte, so Go or Vanish is reported once, with the byte that caused it.
    event = Event::None;
    switch (phase) {
    case Phase::AwaitStart:
        if (byte == kStm32Init) {
            Start(reply);
        }
        break;
    case Phase::AwaitCommand:
        if (byte == kStm32Init) {
            reply.push_back(kStm32Nack);  // already synchronised
        } else {
            code = byte;
            phase = Phase::AwaitComplement;
        }
        break;
    case Phase::AwaitComplement:
        Command(byte, reply);
        break;
    case Phase::Collect:
        collected.push_back(byte);
        if (collected.size() == expected) {
            // Done comes before the step so that the step has the last word on the phase: Expect
            // asks for more bytes, Reset goes back to waiting for the start byte, and a step that
            // does neither leaves the bootloader ready for a new command.
            Done();
            (this->*step)(reply);
        }
        break;
    }
    return event;
}

void Stm32Bootloader::Start(Reply& reply)
{
    ++startBytes;
    // With silentStarts 2, the first two start bytes get no answer and the phase stays AwaitStart;
    // the third is acknowledged.
    if (startBytes <= options.faults.silentStarts) {
        return;
    }
    reply.push_back(kStm32Ack);
    Done();
}

// Clears what was gathered, so a step must save what it needs from `collected` before calling
// this. The count must be at least 1, because Receive compares the size after adding a byte and
// would never match 0.
void Stm32Bootloader::Expect(std::size_t count, Step next)
{
    collected.clear();
    expected = count;
    step = next;
    phase = Phase::Collect;
}

void Stm32Bootloader::Refuse(Reply& reply)
{
    reply.push_back(kStm32Nack);
    Done();
}

// For the bytes 08 00 40 00 the fifth must be 0x48, and the result is 0x08004000. On a mismatch
// `value` keeps its old content.
bool Stm32Bootloader::CollectedAddress(std::uint32_t& value) const
{
    if (collected.size() != kAddressBytes || Xor(collected.data(), 4) != collected[4]) {
        return false;
    }
    value = BigEndian32(collected.data());
    return true;
}

void Stm32Bootloader::Command(std::uint8_t complement, Reply& reply)
{
    Done();
    if ((code ^ complement) != 0xFF || !Offers(code)) {
        Refuse(reply);
        return;
    }
    // Counts well-formed, offered commands, including those refused below for read-out protection.
    // The busy fault drops the command after its one-byte answer; the counter has moved on, so a
    // repeat gets through.
    ++commandCount;
    if (commandCount == options.faults.busyCommand) {
        reply.push_back(kStm32Busy);
        return;
    }
    const bool locked = readoutProtected;
    // These cases come before the shared ACK below because they write their own. Readout Unprotect
    // must also work while the protection is on, since it is the command that lifts it.
    switch (code) {
    case kStm32CmdGet:
        return Get(reply);
    case kStm32CmdGetVersion:
        return GetVersion(reply);
    case kStm32CmdGetId:
        return GetId(reply);
    case kStm32CmdReadoutProtect:
    case kStm32CmdReadoutProtectNoStretch:
        return locked ? Refuse(reply) : ReadoutProtect(reply);
    case kStm32CmdReadoutUnprotect:
    case kStm32CmdReadoutUnprotectNoStretch:
        return ReadoutUnprotect(reply);
    default:
        break;
    }
    // The remaining commands are refused while the read-out protection is on.
    if (locked) {
        return Refuse(reply);
    }
    // Acknowledges the command itself; the steps add further ACKs as their bytes check out. Write
    // Unprotect takes no more bytes and adds its second ACK straight away.
    reply.push_back(kStm32Ack);
    switch (code) {
    case kStm32CmdReadMemory:
        return Expect(kAddressBytes, &Stm32Bootloader::ReadAddress);
    case kStm32CmdGo:
        return Expect(kAddressBytes, &Stm32Bootloader::GoAddress);
    case kStm32CmdWriteMemory:
    case kStm32CmdWriteMemoryNoStretch:
        return Expect(kAddressBytes, &Stm32Bootloader::WriteAddress);
    case kStm32CmdErase:
        return Expect(1, &Stm32Bootloader::EraseCount);
    case kStm32CmdExtendedErase:
    case kStm32CmdExtendedEraseNoStretch:
        return Expect(2, &Stm32Bootloader::ExtendedEraseCount);
    case kStm32CmdWriteProtect:
    case kStm32CmdWriteProtectNoStretch:
        return Expect(1, &Stm32Bootloader::WriteProtectCount);
    case kStm32CmdWriteUnprotect:
    case kStm32CmdWriteUnprotectNoStretch:
        return WriteUnprotect(reply);
    case kStm32CmdCrc:
        return Expect(kAddressBytes, &Stm32Bootloader::ChecksumAddress);
    default:
        return;
    }
}

// Get: ACK, the number of command codes, the version, the codes, ACK.
void Stm32Bootloader::Get(Reply& reply)
{
    reply.push_back(kStm32Ack);
    // This also equals the number of bytes before the closing ACK less one, as the version adds
    // one to the codes.
    reply.push_back(static_cast<std::uint8_t>(commands.size()));
    reply.push_back(options.version);
    reply.insert(reply.end(), commands.begin(), commands.end());
    reply.push_back(kStm32Ack);
}

void Stm32Bootloader::GetVersion(Reply& reply)
{
    reply.insert(reply.end(), {kStm32Ack, options.version, options.option1, options.option2, kStm32Ack});
}

void Stm32Bootloader::GetId(Reply& reply)
{
    const std::uint16_t id = options.faults.reportedProductId.value_or(memory.Device().id);
    // The 0x01 is the number of id bytes less one; an id of 0x0410 goes out as 01 04 10.
    reply.insert(reply.end(), {kStm32Ack, 0x01, static_cast<std::uint8_t>(id >> 8),
                               static_cast<std::uint8_t>(id & 0xFF), kStm32Ack});
}

void Stm32Bootloader::ReadAddress(Reply& reply)
{
    // Counted before the checks, so a bad address counts too. With nackReadFrom 3 the third
    // address and later ones are refused; 0 turns the fault off.
    ++readAddresses;
    const std::uint32_t nackFrom = options.faults.nackReadFrom;
    if (!CollectedAddress(address) || !memory.IsReadable(address, 1) || (nackFrom != 0 && readAddresses >= nackFrom)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
    Expect(2, &Stm32Bootloader::ReadLength);
}

// The number of bytes less one and its complement; the bytes follow the ACK.
void Stm32Bootloader::ReadLength(Reply& reply)
{
    const std::uint8_t last = collected[0];
    std::vector<std::uint8_t> data;
    // A length byte of 0 reads 1 byte and 255 reads 256. The address step tested one byte, so a
    // range that runs out of its region is caught here.
    if ((last ^ collected[1]) != 0xFF || !memory.Read(address, last + 1u, data)) {
        return Refuse(reply);
    }
    ++reads;
    if (reads == options.faults.corruptRead || options.faults.corruptEveryRead) {
        // A successful read holds at least one byte, so the middle index exists: 0 for 1 byte, 128
        // for 256. The flip changes the copy being sent, not the memory.
        data[data.size() / 2] ^= 0xFF;
    }
    reply.push_back(kStm32Ack);
    reply.insert(reply.end(), data.begin(), data.end());
}

void Stm32Bootloader::GoAddress(Reply& reply)
{
    if (!CollectedAddress(address) || !memory.IsExecutable(address)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
    event = Event::Go;
    Reset();
}

void Stm32Bootloader::WriteAddress(Reply& reply)
{
    if (!CollectedAddress(address) || !memory.IsWriteAddress(address)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
    Expect(1, &Stm32Bootloader::WriteCount);
}

void Stm32Bootloader::WriteCount(Reply&)
{
    count = collected[0];
    Expect(count + 2u, &Stm32Bootloader::WriteData);  // count + 1 data bytes, checksum
}

void Stm32Bootloader::WriteData(Reply& reply)
{
    const std::size_t length = count + 1u;
    const BootloaderFaults& faults = options.faults;
    // Counts refused blocks as well, so a host that repeats a block moves past the fault. With
    // nackWrite 3 and nackWriteRepeat 2, blocks 3 and 4 are refused and block 5 is checked
    // normally. The >= test must stand before the unsigned subtraction, which would wrap for
    // earlier blocks.
    ++writeBlocks;
    const bool faulted = faults.nackWrite != 0 && writeBlocks >= faults.nackWrite &&
                         writeBlocks - faults.nackWrite < faults.nackWriteRepeat;
    // The count byte is part of the checksum: count 3 with data 01 02 03 04 needs 0x07.
    const bool checksumGood = Xor(collected.data(), length, static_cast<std::uint8_t>(count)) == collected[length];
    if (faulted || !checksumGood || !memory.Write(address, collected.data(), length)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
    writtenBlocks.push_back(address);
    ++acceptedWrites;
    // The block is already stored and its ACK is in the reply when the line drops.
    if (acceptedWrites == faults.vanishAfterWrites) {
        event = Event::Vanish;
    }
}

// Works in two passes, so one protected or nonexistent page leaves the whole list untouched.
bool Stm32Bootloader::EraseAllOf(const std::vector<std::uint32_t>& pages)
{
    for (std::uint32_t page : pages) {
        if (!memory.CanErasePage(page)) {
            return false;
        }
    }
    for (std::uint32_t page : pages) {
        // The skipped page keeps its contents, yet the host still gets an ACK.
        if (page != options.faults.unerasedPage) {
            memory.ErasePage(page);
        }
    }
    return true;
}

bool Stm32Bootloader::EraseRange(std::uint32_t first, std::uint32_t pageCount)
{
    std::vector<std::uint32_t> pages;
    for (std::uint32_t page = first; page < first + pageCount; ++page) {
        pages.push_back(page);
    }
    return EraseAllOf(pages);
}

// Erase: the number of pages less one (0xFF: the whole flash).
void Stm32Bootloader::EraseCount(Reply&)
{
    count = collected[0];
    if (count == 0xFF) {
        Expect(1, &Stm32Bootloader::EraseGlobal);
    } else {
        Expect(count + 2u, &Stm32Bootloader::ErasePages);  // count + 1 page numbers, checksum
    }
}

void Stm32Bootloader::EraseGlobal(Reply& reply)
{
    // The byte after 0xFF is its complement, 0x00.
    if (collected[0] != 0x00 || !EraseRange(0, memory.PageCount())) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
}

void Stm32Bootloader::ErasePages(Reply& reply)
{
    const std::size_t pageCount = count + 1u;
    if (Xor(collected.data(), pageCount, static_cast<std::uint8_t>(count)) != collected[pageCount] ||
        !EraseAllOf(std::vector<std::uint32_t>(collected.begin(), collected.begin() + pageCount))) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
}

// Extended Erase: the number of pages less one in two bytes, or a special code.
void Stm32Bootloader::ExtendedEraseCount(Reply&)
{
    count = static_cast<std::uint16_t>(collected[0] << 8 | collected[1]);
    if (count >= kFirstSpecialErase) {
        Expect(1, &Stm32Bootloader::ExtendedEraseSpecial);
    } else {
        // Two bytes a page and a checksum: count 0x0001 means 2 pages, so 5 bytes.
        Expect(2 * (count + 1u) + 1, &Stm32Bootloader::ExtendedErasePages);
    }
}

void Stm32Bootloader::ExtendedEraseSpecial(Reply& reply)
{
    const std::uint32_t pages = memory.PageCount();
    const std::uint32_t half = pages / 2;
    // The checksum is the XOR of the two code bytes: 0x00 for 0xFFFF, 0x01 for 0xFFFE, 0x02 for
    // 0xFFFD.
    const bool checksumGood = collected[0] == ((count >> 8) ^ (count & 0xFF));
    bool erased = false;
    if (checksumGood && count == kMassErase) {
        erased = EraseRange(0, pages);
    } else if (checksumGood && count == kBankOneErase) {
        erased = EraseRange(0, half);
    } else if (checksumGood && count == kBankTwoErase) {
        erased = EraseRange(half, pages - half);
    }
    // Codes 0xFFF0 to 0xFFFC match no branch above and are refused here, after their checksum byte
    // has been taken.
    if (!erased) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
}

void Stm32Bootloader::ExtendedErasePages(Reply& reply)
{
    const std::size_t pageBytes = 2 * (count + 1u);
    // Seeded with both count bytes: count 0x0001 with pages 0x0002 and 0x0003 gives 01 ^ 02 ^ 03 =
    // 0x00.
    const std::uint8_t checksum =
        Xor(collected.data(), pageBytes, static_cast<std::uint8_t>((count >> 8) ^ (count & 0xFF)));
    std::vector<std::uint32_t> pages;
    for (std::size_t i = 0; i < pageBytes; i += 2) {
        pages.push_back(static_cast<std::uint32_t>(collected[i] << 8 | collected[i + 1]));
    }
    if (checksum != collected[pageBytes] || !EraseAllOf(pages)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
}

// Write Protect: the number of sectors less one, the sectors, checksum; the
// chip then resets and its bootloader waits for a new start byte.
void Stm32Bootloader::WriteProtectCount(Reply&)
{
    count = collected[0];
    Expect(count + 2u, &Stm32Bootloader::WriteProtectSectors);
}

void Stm32Bootloader::WriteProtectSectors(Reply& reply)
{
    const std::size_t sectorCount = count + 1u;
    bool valid = Xor(collected.data(), sectorCount, static_cast<std::uint8_t>(count)) == collected[sectorCount];
    for (std::size_t i = 0; i < sectorCount; ++i) {
        // Sector numbers are used as page numbers. The whole list is checked before a page is
        // protected, so a bad list changes nothing and SetWriteProtected, which throws beyond the
        // last page, is not reached.
        valid = valid && collected[i] < memory.PageCount();
    }
    if (!valid) {
        return Refuse(reply);
    }
    for (std::size_t i = 0; i < sectorCount; ++i) {
        memory.SetWriteProtected(collected[i]);
    }
    reply.push_back(kStm32Ack);
    Reset();
}

void Stm32Bootloader::WriteUnprotect(Reply& reply)
{
    memory.ClearWriteProtection();
    reply.push_back(kStm32Ack);
    Reset();
}

void Stm32Bootloader::ReadoutProtect(Reply& reply)
{
    readoutProtected = true;
    reply.insert(reply.end(), {kStm32Ack, kStm32Ack});
    Reset();
}

// Lifting the read-out protection erases the whole flash, as the chip does.
void Stm32Bootloader::ReadoutUnprotect(Reply& reply)
{
    // Page write protection does not stop this erase and is cleared by it.
    memory.EraseAll();
    readoutProtected = false;
    reply.insert(reply.end(), {kStm32Ack, kStm32Ack});
    Reset();
}

void Stm32Bootloader::ChecksumAddress(Reply& reply)
{
    if (!CollectedAddress(address) || address % 4 != 0 || !memory.IsReadable(address, 4)) {
        return Refuse(reply);
    }
    reply.push_back(kStm32Ack);
    Expect(kAddressBytes, &Stm32Bootloader::ChecksumLength);
}

// The length in four bytes and their XOR; then ACK, ACK once computed, the
// CRC in four bytes and their XOR.
void Stm32Bootloader::ChecksumLength(Reply& reply)
{
    const std::uint32_t length = BigEndian32(collected.data());
    if (Xor(collected.data(), 4) != collected[4] || length == 0 || length % 4 != 0 ||
        !memory.IsReadable(address, length)) {
        return Refuse(reply);
    }
    reply.insert(reply.end(), {kStm32Ack, kStm32Ack});
    // An index and not a pointer, because appending may move the buffer. The XOR must start here
    // to leave out the ACKs and whatever the reply held before.
    const std::size_t crcAt = reply.size();
    Append32(reply, memory.Crc(address, length));
    reply.push_back(Xor(reply.data() + crcAt, 4));
}

}  // namespace corvane
