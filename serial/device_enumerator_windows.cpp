#include "serial/device_enumerator_windows.h"

#include <cstdio>
#include <new>

#include "serial/serial_port.h"
#include "serial/setup_api.h"
#include "support/debug_trace.h"
#include "support/wide_text.h"

namespace corvane {

namespace {

constexpr DWORD kPropertyMask = 0x7; // port name, friendly name, service name; present devices only
constexpr DWORD kFriendlyNameProperty = SPDRP_FRIENDLYNAME;
constexpr DWORD kServiceProperty = SPDRP_SERVICE;
constexpr const wchar_t* kPortNameProperty = L"PortName";
constexpr const char* kPortNamePropertyText = "PortName";
constexpr DWORD kPropertyBytes = 1024;
constexpr DWORD kUserDefaultLanguage = 0x0400;

static_assert(SPDRP_FRIENDLYNAME == 0x0C && SPDRP_SERVICE == 0x04);

// The system's message text for a result code; empty when it has none (Wine
// has none for SetupAPI's codes).
std::string SystemText(DWORD result)
{
    wchar_t* text = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
            nullptr, result, kUserDefaultLanguage, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return {};
    }
    std::string narrow = Utf8Text(std::wstring_view(text, length));
    ::LocalFree(text);
    return narrow;
}

// Traces the calling thread's last error, met in the named step, with the
// system's text for its result code; nothing when there is no error. A code
// the system has no text for is traced all the same, so that no failure
// leaves the trace without a word.
void ReportError(const std::string& step)
{
    const DWORD code = ::GetLastError();
    if (code == 0) {
        return;
    }
    const DWORD result = ResultFromSetupApiError(code);
    std::string text = SystemText(result);
    if (text.empty()) {
        char fallback[64];
        std::snprintf(
            fallback, sizeof fallback, "the system has no text for result %#X", static_cast<unsigned>(result));
        text = fallback;
    }
    PlainTrace("SetupAPI error %d (%#X) in %s: %s\n", static_cast<int>(code), static_cast<unsigned>(code), step.c_str(),
        text.c_str());
}

// A property value read into a buffer of kPropertyBytes: its text when it
// is a plain string, else empty.
class PropertyValue {
public:
    BYTE* Buffer() { return reinterpret_cast<BYTE*>(text); }
    DWORD* Type() { return &type; }
    DWORD* Required() { return &required; }

    std::string Text() const
    {
        if (type != REG_SZ) {
            return {};
        }
        const std::size_t most = std::min<std::size_t>(required, kPropertyBytes) / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < most && text[length] != L'\0') {
            ++length;
        }
        return Utf8Text(std::wstring_view(text, length));
    }

private:
    wchar_t text[kPropertyBytes / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD required = 0;
};

std::string PropertyStep(DWORD property)
{
    return "SetupDiGetDeviceRegistryProperty(" + std::to_string(static_cast<int>(property)) + ")";
}

} // namespace

DeviceEnumerator::DeviceEnumerator() : DeviceEnumerator(SystemSetupApi())
{
}

DeviceEnumerator::DeviceEnumerator(const SetupApi& functions) : api(std::make_unique<SetupApi>(functions))
{
}

DeviceEnumerator::~DeviceEnumerator() = default;

namespace {

// Reads one registry property of a device; its text, empty when it cannot be read.
std::string ReadRegistryProperty(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    PropertyValue value;
    if (!api.getDeviceRegistryProperty(
            set, &device, property, value.Type(), value.Buffer(), kPropertyBytes, value.Required())) {
        ReportError(PropertyStep(property));
        return {};
    }
    const std::string text = value.Text();
    PlainTrace(" Property %#X = %s\n", static_cast<unsigned>(property), text.c_str());
    return text;
}

void ReadPortName(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA& device)
{
    PropertyValue value;
    bool read = false;
    if (api.getCustomDeviceProperty == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    } else {
        read = api.getCustomDeviceProperty(
            set, &device, kPortNameProperty, 0, value.Type(), value.Buffer(), kPropertyBytes, value.Required());
    }
    if (!read) {
        ReportError(std::string("SetupDiGetCustomDeviceProperty(") + kPortNamePropertyText + ")");
        return;
    }
    if (*value.Type() == REG_SZ) {
        PlainTrace(" Custom property %s = %s\n", kPortNamePropertyText, value.Text().c_str());
    }
}

// Reads and traces one device's properties and lists its friendly name;
// false when memory ran out.
bool AddDevice(const SetupApi& api, HDEVINFO set, SP_DEVINFO_DATA& device, std::vector<std::string>& list)
{
    try {
        const std::string friendlyName = ReadRegistryProperty(api, set, device, kFriendlyNameProperty);
        ReadRegistryProperty(api, set, device, kServiceProperty);
        ReadPortName(api, set, device);
        list.push_back(friendlyName);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool DeviceEnumerator::EnumDevices(std::vector<std::string>& list)
{
    PlainTrace("EnumDevices(%#X)\n", static_cast<unsigned>(kPropertyMask));
    bool complete = false;
    int found = 0;
    const HDEVINFO set = api->getClassDevs(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        ReportError("SetupDiGetClassDevs");
    } else {
        for (DWORD index = 0;; ++index) {
            SP_DEVINFO_DATA device{};
            device.cbSize = sizeof device;
            if (!api->enumDeviceInfo(set, index, &device)) {
                if (::GetLastError() == ERROR_NO_MORE_ITEMS) {
                    complete = true;
                } else {
                    ReportError("SetupDiEnumDeviceInfo()");
                }
                break;
            }
            if (!AddDevice(*api, set, device, list)) {
                break;
            }
            ++found;
        }
        api->destroyDeviceInfoList(set);
    }
    PlainTrace(" %d devices found\n", found);
    return complete;
}

bool DeviceEnumerator::EnumPortDetails(std::vector<PortDetails>& list)
{
    std::vector<std::string> names;
    const bool complete = EnumDevices(names);
    for (const std::string& name : names) {
        const std::uint32_t comNumber = SerialPort::ParsePortNumber(name);
        if (comNumber == 0) {
            continue;
        }
        PortDetails details;
        details.port = PortMapEntry{comNumber, name, "\\\\.\\COM" + std::to_string(comNumber)};
        list.push_back(std::move(details));
    }
    return complete;
}

} // namespace corvane
