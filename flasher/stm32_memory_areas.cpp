/*
 * Turns the address bounds of a device entry into a list of areas and narrows an optional address
 * and size to one range inside a single area. ResolveMemoryRange works out a start and an end,
 * then lets AreaHolding decide; a refusal lists the chip's areas through AreasText. Ends are
 * exclusive and 64 bits wide, so a sum past 0xFFFFFFFF is refused instead of wrapping.
 */
#include "flasher/stm32_memory_areas.h"

#include "flasher/addressed_program_parser.h"
#include "flasher/vector_table_check.h"

namespace corvane {

namespace {

// The result points into the caller's vector and lasts no longer than it. An empty range belongs
// to no area.
const Stm32MemoryArea* AreaHolding(const std::vector<Stm32MemoryArea>& areas, std::uint64_t start, std::uint64_t end)
{
    for (const Stm32MemoryArea& area : areas) {
        if (start >= area.start && end <= area.end && start < end) {
            return &area;
        }
    }
    return nullptr;
}

std::string AreasText(const Stm32Device& device, const std::vector<Stm32MemoryArea>& areas)
{
    std::string text;
    for (const Stm32MemoryArea& area : areas) {
        text += (text.empty() ? "" : ", ") + std::string(area.name) + " "
            + AddressRangeText(area.start, static_cast<std::uint32_t>(area.end));
    }
    return std::string(device.name) + " (" + text + ")";
}

} // namespace

std::vector<Stm32MemoryArea> MemoryAreas(const Stm32Device& device)
{
    std::vector<Stm32MemoryArea> areas = {
        {"flash", device.flashStart, device.flashEnd},
        {"RAM", kStm32RamBase, device.ramEnd},
        {"system memory", device.systemMemoryStart, device.systemMemoryEnd},
    };
    if (device.optionEnd > device.optionStart) {
        // optionEnd is the last byte itself, unlike the other ends. It is widened before the 1 is
        // added, so 0xFFFFFFFF would become 0x100000000, not 0.
        areas.push_back({"option bytes", device.optionStart, std::uint64_t{device.optionEnd} + 1});
    }
    return areas;
}

bool ResolveMemoryRange(const Stm32Device& device, std::optional<std::uint32_t> address,
    std::optional<std::uint32_t> size, MemoryRange& range, std::string& problem)
{
    const std::vector<Stm32MemoryArea> areas = MemoryAreas(device);
    if (size && *size == 0) {
        problem = "a size of 0 reads nothing";
        return false;
    }
    const std::uint32_t start = address.value_or(device.flashStart);
    std::uint64_t end = 0;
    if (size) {
        // A start of 0xFFFFFFF0 with a size of 0x20 gives 0x100000010, which no area holds.
        end = std::uint64_t{start} + *size;
    } else if (const Stm32MemoryArea* area = AreaHolding(areas, start, std::uint64_t{start} + 1)) {
        end = area->end;
    } else {
        problem = "address " + HexText(start, 8) + " is not in the memory of the " + AreasText(device, areas);
        return false;
    }
    if (AreaHolding(areas, start, end) == nullptr) {
        const std::string last
            = end - 1 > 0xFFFFFFFF ? "beyond 0xFFFFFFFF" : HexText(static_cast<std::uint32_t>(end - 1), 8);
        problem
            = HexText(start, 8) + " to " + last + " is not within one memory area of the " + AreasText(device, areas);
        return false;
    }
    // Set only on success; a refused request leaves the caller's range as it was.
    range = {start, static_cast<std::uint32_t>(end - start)};
    return true;
}

} // namespace corvane
