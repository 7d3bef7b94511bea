#include "flasher/stm32_device.h"

namespace corvane {

namespace {

// Walks the page-size list: after each page the next size, except that the
// last size repeats for all further pages.
class PageWalk {
public:
    explicit PageWalk(std::span<const std::uint32_t> sizes) : sizes(sizes) {}
    std::uint32_t Current() const { return sizes[index]; }
    void Advance()
    {
        if (index + 1 < sizes.size()) {
            ++index;
        }
    }

private:
    std::span<const std::uint32_t> sizes;
    std::size_t index = 0;
};

// Whole pages in [flashStart, address) and the bytes left over in the last,
// partial page.
std::uint32_t CountWholePages(const Stm32Device& device, std::uint32_t address, std::uint32_t& remaining)
{
    PageWalk walk(device.pageSizes);
    remaining = address - device.flashStart;
    std::uint32_t pages = 0;
    while (remaining >= walk.Current()) {
        remaining -= walk.Current();
        ++pages;
        walk.Advance();
    }
    return pages;
}

}  // namespace

std::uint32_t Stm32Device::AddressToPageCeil(std::uint32_t address) const
{
    if (address < flashStart || address > flashEnd) {
        return 0;
    }
    std::uint32_t remaining = 0;
    const std::uint32_t pages = CountWholePages(*this, address, remaining);
    return remaining != 0 ? pages + 1 : pages;
}

std::uint32_t Stm32Device::AddressToPageFloor(std::uint32_t address) const
{
    if (!IsFlashAddress(address)) {
        return 0;
    }
    std::uint32_t remaining = 0;
    return CountWholePages(*this, address, remaining);
}

std::uint32_t Stm32Device::PageToAddress(std::uint32_t page) const
{
    PageWalk walk(pageSizes);
    std::uint32_t address = flashStart;
    for (std::uint32_t i = 0; i < page; ++i) {
        address += walk.Current();
        walk.Advance();
    }
    return address;
}

const Stm32Device* FindDevice(std::uint16_t productId)
{
    for (const Stm32Device& device : kStm32Devices) {
        if (device.id == productId) {
            return &device;
        }
    }
    return nullptr;
}

}  // namespace corvane
