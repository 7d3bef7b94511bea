// The port listing through SetupAPI: the system's own under Wine, and a
// played set of devices for what a machine may hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "serial/device_enumerator.h"
#include "serial/setup_api.h"
#include "support/wide_text.h"
#include "tests/common/trace_capture.h"

namespace corvane {
namespace {

using testing::TraceCapture;

// A property as the played system holds it.
struct Property {
    // The terminating zero isn't part of the text here; Answer adds it when it counts and copies
    // the bytes.
    std::wstring text;
    // Changing the type leaves the bytes alone: a REG_BINARY property still hands over its text,
    // so a test can tell whether the reader checks the type.
    DWORD type = REG_SZ;
};

// Adapter fills the first three members by position, so their order matters. A device that lacks
// one of them is made by resetting that optional afterwards.
struct PlayedDevice {
    std::optional<Property> friendlyName; // none: the read fails
    std::optional<Property> service;
    std::optional<Property> portName;
    DWORD readError = ERROR_INVALID_DATA; // last error of a failing read
};

// The played machine, and what the enumeration asked of it.
struct PlayedSystem {
    // A device is known by its index in this list, which PlayedEnumDeviceInfo hands on in DevInst
    // and the property functions read back.
    std::vector<PlayedDevice> devices;
    DWORD classDevsError = 0; // the device set cannot be opened
    DWORD enumError = 0; // SetupDiEnumDeviceInfo fails with it ...
    DWORD enumErrorIndex = 0; // ... at this index
    // Asked:
    GUID classGuid{};
    DWORD classFlags = 0;
    bool enumeratorOrWindowGiven = false;
    int destroyed = 0;
    // One entry per SetupDiEnumDeviceInfo call, the one that ends the walk included.
    std::vector<DWORD> infoSizes;
    // Both property functions add to this list, so a device that is asked for friendly name,
    // service and port name leaves three entries.
    std::vector<DWORD> propertyBufferSizes;
    std::vector<std::wstring> customPropertyNames;
    std::vector<DWORD> customPropertyFlags;
};

// The functions in a SetupApi table get no context argument, so the played machine has to be a
// global. Whatever a test sets or finds here lasts until the fixture, or the test itself, assigns
// a new PlayedSystem.
PlayedSystem played;
// A made-up handle that is only compared, never followed. It differs from both null and
// INVALID_HANDLE_VALUE, so it can't be taken for a failed open.
const HDEVINFO kPlayedSet = reinterpret_cast<HDEVINFO>(static_cast<std::uintptr_t>(0x5E7));

// Answers a property read the way SetupAPI does: FALSE with a last error when the value is missing
// or the buffer too small, otherwise the bytes and their type. The buffer and the type pointer
// must not be null once the text fits; only the required size is optional.
BOOL Answer(
    const std::optional<Property>& property, DWORD error, PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    // The error may be 0, which plays a read that fails without giving a reason.
    if (!property) {
        ::SetLastError(error);
        return FALSE;
    }
    // Sizes are in bytes and include the zero: "COM5" is (4 + 1) * 2 = 10 bytes with Windows'
    // two-byte wchar_t.
    const DWORD bytes = static_cast<DWORD>((property->text.size() + 1) * sizeof(wchar_t));
    // Set before the size check, so a caller whose buffer is too small still learns how much it
    // needs.
    if (required != nullptr) {
        *required = bytes;
    }
    if (bytes > size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, property->text.c_str(), bytes);
    *type = property->type;
    return TRUE;
}

HDEVINFO WINAPI PlayedGetClassDevs(const GUID* guid, PCSTR enumerator, HWND window, DWORD flags)
{
    // The request is recorded before the failure is played, so a test can look at it in either
    // case.
    played.classGuid = *guid;
    played.classFlags = flags;
    played.enumeratorOrWindowGiven = enumerator != nullptr || window != nullptr;
    if (played.classDevsError != 0) {
        ::SetLastError(played.classDevsError);
        // SetupDiGetClassDevs reports failure with INVALID_HANDLE_VALUE, not with null.
        return INVALID_HANDLE_VALUE;
    }
    return kPlayedSet;
}

// Steps through the played devices. The caller's structure size is noted first, for every call,
// and a played error comes before the end-of-list check, so it can strike at any index, even one
// past the last device.
BOOL WINAPI PlayedEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data)
{
    played.infoSizes.push_back(data->cbSize);
    if (set != kPlayedSet) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (played.enumError != 0 && index == played.enumErrorIndex) {
        ::SetLastError(played.enumError);
        return FALSE;
    }
    // ERROR_NO_MORE_ITEMS is how SetupAPI says the walk is over, as opposed to a step that failed.
    if (index >= played.devices.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // The property functions get only this structure, so the index travels in DevInst to tell them
    // which device is meant.
    data->DevInst = index;
    return TRUE;
}

BOOL WINAPI PlayedGetRegistryProperty(
    HDEVINFO, PSP_DEVINFO_DATA data, DWORD property, PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    played.propertyBufferSizes.push_back(size);
    const PlayedDevice& device = played.devices.at(data->DevInst);
    // Any property other than these two counts as missing and fails with the device's read error.
    const std::optional<Property>& value = property == SPDRP_FRIENDLYNAME ? device.friendlyName
        : property == SPDRP_SERVICE                                       ? device.service
                                                                          : std::nullopt;
    return Answer(value, device.readError, type, buffer, size, required);
}

// Answers with the device's port name whatever name was asked for; the name and flags are recorded
// so that the test can check them instead.
BOOL WINAPI PlayedGetCustomProperty(
    HDEVINFO, PSP_DEVINFO_DATA data, PCWSTR name, DWORD flags, PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    played.customPropertyNames.push_back(name);
    played.customPropertyFlags.push_back(flags);
    played.propertyBufferSizes.push_back(size);
    const PlayedDevice& device = played.devices.at(data->DevInst);
    return Answer(device.portName, device.readError, type, buffer, size, required);
}

BOOL WINAPI PlayedDestroy(HDEVINFO set)
{
    // Only the played set counts, so closing some other handle would leave the counter at 0 and
    // show up in the tests.
    played.destroyed += set == kPlayedSet ? 1 : 0;
    return TRUE;
}

// The functions are listed by position and must follow the order of SetupApi's members.
constexpr SetupApi kPlayedApi{
    &PlayedGetClassDevs, &PlayedEnumDeviceInfo, &PlayedGetRegistryProperty, &PlayedGetCustomProperty, &PlayedDestroy};

// A device with all three properties readable as plain strings. An empty string passed here is
// still a successful read; to play a failing one, reset the member.
PlayedDevice Adapter(const std::wstring& name, const std::wstring& service, const std::wstring& port)
{
    return {Property{name}, Property{service}, Property{port}};
}

// The system's own text for a result code, asked here the plain way.
std::string SystemText(DWORD result)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer here,
    // hence the cast of the pointer's address below. Without a text for the code the length is 0
    // and the result is empty, which callers must check for.
    wchar_t* text = nullptr;
    const DWORD length
        = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, result, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::string narrow = Utf8Text(std::wstring_view(text, length));
    ::LocalFree(text);
    return narrow;
}

// Gives each test a fresh played machine and a trace capture. A test fills in the devices and
// errors, calls Enumerate, then compares the list, the trace and what the machine was asked.
class PlayedEnumeration : public ::testing::Test {
protected:
    void SetUp() override { played = PlayedSystem{}; }

    // Clears the trace first, so it holds the latest call alone. The records in the played system
    // are not cleared and add up over several calls.
    bool Enumerate(std::vector<std::string>& list)
    {
        capture.Clear();
        return DeviceEnumerator(kPlayedApi).EnumDevices(list);
    }

    TraceCapture capture;
};

TEST_F(PlayedEnumeration, ListsEachAdapterByItsFriendlyNameAndTracesItsProperties)
{
    played.devices = {Adapter(L"USB Serial Port (COM5)", L"FTSER2K", L"COM5"),
        Adapter(L"Communications Port (COM1)", L"Serial", L"COM1")};
    // The entry put in beforehand shows that the enumeration appends to the caller's list rather
    // than replacing it.
    std::vector<std::string> list{"already there"};
    EXPECT_TRUE(Enumerate(list));
    EXPECT_EQ(
        list, (std::vector<std::string>{"already there", "USB Serial Port (COM5)", "Communications Port (COM1)"}));
    EXPECT_EQ(capture.Texts(),
        (std::vector<std::string>{
            "EnumDevices(0X7)",
            " Property 0XC = USB Serial Port (COM5)",
            " Property 0X4 = FTSER2K",
            " Custom property PortName = COM5",
            " Property 0XC = Communications Port (COM1)",
            " Property 0X4 = Serial",
            " Custom property PortName = COM1",
            " 2 devices found",
        }));
    // Present devices of the COM port interface, nothing narrowing the set.
    const GUID comPorts = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
    EXPECT_TRUE(::IsEqualGUID(played.classGuid, comPorts));
    EXPECT_EQ(played.classFlags, static_cast<DWORD>(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    EXPECT_FALSE(played.enumeratorOrWindowGiven);
    // Two devices take three calls: indexes 0 and 1 find one, index 2 ends the walk. Each call
    // needs cbSize filled in, because SetupAPI refuses a structure of unknown size.
    EXPECT_EQ(played.infoSizes, std::vector<DWORD>(3, sizeof(SP_DEVINFO_DATA)));
    // Two devices with three reads each make six, all straight into a 1024-byte buffer with no
    // call beforehand to ask for the size.
    EXPECT_EQ(played.propertyBufferSizes, std::vector<DWORD>(6, 1024));
    EXPECT_EQ(played.customPropertyNames, (std::vector<std::wstring>{L"PortName", L"PortName"}));
    EXPECT_EQ(played.customPropertyFlags, (std::vector<DWORD>{0, 0}));
    EXPECT_EQ(played.destroyed, 1);
}

// The walk ends at index 0 with ERROR_NO_MORE_ITEMS, which counts as success: no error is traced
// and the opened set is still destroyed.
TEST_F(PlayedEnumeration, NoDevicePresentLeavesTheListAsItWas)
{
    std::vector<std::string> list{"kept"};
    EXPECT_TRUE(Enumerate(list));
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"EnumDevices(0X7)", " 0 devices found"}));
    EXPECT_EQ(played.destroyed, 1);
}

TEST_F(PlayedEnumeration, AnUnreadablePropertyIsReportedAndTheDeviceStillListed)
{
    PlayedDevice nameless = Adapter(L"", L"usbser", L"COM9");
    // The reset is what makes the read fail; the empty name given to Adapter would have been read
    // successfully as "".
    nameless.friendlyName.reset();
    PlayedDevice portless = Adapter(L"USB Serial Port (COM6)", L"usbser", L"");
    portless.portName.reset();
    PlayedDevice binaryName = Adapter(L"USB Serial Port (COM7)", L"usbser", L"COM7");
    // These two reads succeed but hand over types other than REG_SZ, so no error is traced for
    // this device.
    binaryName.friendlyName->type = REG_BINARY;
    binaryName.portName->type = REG_MULTI_SZ;
    played.devices = {nameless, portless, binaryName};
    std::vector<std::string> list;
    EXPECT_TRUE(Enumerate(list));
    // Each device keeps its place in the list, with an empty string where no name could be had.
    EXPECT_EQ(list, (std::vector<std::string>{"", "USB Serial Port (COM6)", ""}));

    // Made as 0x80070000 | 13, and 13 is 0xD.
    const std::string invalidData = SystemText(0x8007000D); // the result code of ERROR_INVALID_DATA
    ASSERT_FALSE(invalidData.empty());
    EXPECT_EQ(capture.Texts(),
        (std::vector<std::string>{
            "EnumDevices(0X7)",
            "SetupAPI error 13 (0XD) in SetupDiGetDeviceRegistryProperty(12): " + invalidData,
            " Property 0X4 = usbser",
            " Custom property PortName = COM9",
            " Property 0XC = USB Serial Port (COM6)",
            " Property 0X4 = usbser",
            "SetupAPI error 13 (0XD) in SetupDiGetCustomDeviceProperty(PortName): " + invalidData,
            // A value that is no plain string reads as empty; the port name's is not traced.
            " Property 0XC = ",
            " Property 0X4 = usbser",
            " 3 devices found",
        }));
}

// Answer sets the last error to 0 here, so there is nothing to report. The device is listed with
// an empty name all the same.
TEST_F(PlayedEnumeration, AFailedReadWithoutAnErrorCodeIsNotReported)
{
    PlayedDevice device = Adapter(L"", L"usbser", L"COM3");
    device.friendlyName.reset();
    device.readError = 0;
    played.devices = {device};
    std::vector<std::string> list;
    EXPECT_TRUE(Enumerate(list));
    EXPECT_EQ(list, std::vector<std::string>{""});
    for (const std::string& text : capture.Texts()) {
        EXPECT_EQ(text.find("SetupAPI error"), std::string::npos) << text;
    }
}

TEST_F(PlayedEnumeration, ASystemWithoutTheCustomPropertyCallStillListsItsPorts)
{
    played.devices = {Adapter(L"USB Serial Port (COM4)", L"usbser", L"COM4")};
    // Works on a copy, and calls the enumerator directly because Enumerate uses the full table.
    SetupApi withoutCustomProperty = kPlayedApi;
    // A null entry stands for a system that lacks the call. The enumeration must not call through
    // it, but treat the read as failed with error 120, ERROR_CALL_NOT_IMPLEMENTED.
    withoutCustomProperty.getCustomDeviceProperty = nullptr;
    std::vector<std::string> list;
    EXPECT_TRUE(DeviceEnumerator(withoutCustomProperty).EnumDevices(list));
    EXPECT_EQ(list, std::vector<std::string>{"USB Serial Port (COM4)"});
    const std::string notImplemented = SystemText(0x80070078); // ERROR_CALL_NOT_IMPLEMENTED's result code
    ASSERT_FALSE(notImplemented.empty());
    EXPECT_TRUE(
        capture.Contains("SetupAPI error 120 (0X78) in SetupDiGetCustomDeviceProperty(PortName): " + notImplemented));
}

TEST_F(PlayedEnumeration, AnErrorWhileSteppingKeepsWhatWasListedAndFails)
{
    played.devices = {
        Adapter(L"USB Serial Port (COM5)", L"usbser", L"COM5"), Adapter(L"USB Serial Port (COM6)", L"usbser", L"COM6")};
    played.enumError = ERROR_INVALID_USER_BUFFER;
    // Index 0 succeeds, so the first device is read and listed before the step to the second one
    // fails.
    played.enumErrorIndex = 1;
    std::vector<std::string> list;
    EXPECT_FALSE(Enumerate(list));
    EXPECT_EQ(list, std::vector<std::string>{"USB Serial Port (COM5)"});
    const std::string text = SystemText(0x800706F8); // ERROR_INVALID_USER_BUFFER (1784)'s result code
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(capture.Contains("SetupAPI error 1784 (0X6F8) in SetupDiEnumDeviceInfo(): " + text));
    // The closing count is traced on failure too, and counts only what was listed before the
    // error.
    EXPECT_EQ(capture.Texts().back(), " 1 devices found");
    EXPECT_EQ(played.destroyed, 1);
}

TEST_F(PlayedEnumeration, ASetThatCannotBeOpenedFailsWithNothingListed)
{
    played.classDevsError = ERROR_ACCESS_DENIED;
    // With a device present, an unchanged list can only come from the failed open, not from an
    // empty machine.
    played.devices = {Adapter(L"USB Serial Port (COM5)", L"usbser", L"COM5")};
    std::vector<std::string> list{"kept"};
    EXPECT_FALSE(Enumerate(list));
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(capture.Texts(),
        (std::vector<std::string>{"EnumDevices(0X7)",
            "SetupAPI error 5 (0X5) in SetupDiGetClassDevs: " + SystemText(0x80070005), " 0 devices found"}));
    EXPECT_EQ(played.destroyed, 0); // nothing was opened
}

// A SetupAPI code (top three bits set) failing each step: the trace shows the
// code and the system's text for its SetupAPI result code 0x800F0000 | low
// 16 bits. Where the system has no text for it (Wine has none for SetupAPI's
// codes) the failure is traced all the same, saying so.
TEST_F(PlayedEnumeration, ASetupApiFailureIsTracedWithTheTextOfItsResultCode)
{
    enum class Step { OpenSet, Enumerate, FriendlyName, PortName };
    const struct {
        Step step;
        DWORD code;
        // 0xE0000206 is 3758096902 unsigned; less 2^32 that is -536870394.
        const char* decimal; // the code as a signed 32-bit number
        const char* hex;
        DWORD result;
        const char* stepName;
    } cases[] = {
        {Step::OpenSet, 0xE0000206, "-536870394", "0XE0000206", 0x800F0206, "SetupDiGetClassDevs"},
        {Step::Enumerate, 0xE000020B, "-536870389", "0XE000020B", 0x800F020B, "SetupDiEnumDeviceInfo()"},
        {Step::FriendlyName, 0xE0000209, "-536870391", "0XE0000209", 0x800F0209,
            "SetupDiGetDeviceRegistryProperty(12)"},
        {Step::PortName, 0xE000020B, "-536870389", "0XE000020B", 0x800F020B,
            "SetupDiGetCustomDeviceProperty(PortName)"},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not once per case, so the errors of the previous case have to
        // be wiped here.
        played = PlayedSystem{};
        PlayedDevice device = Adapter(L"USB Serial Port (COM5)", L"usbser", L"COM5");
        // Set in every case, but it only takes effect where a property is reset below, since
        // Answer uses it for missing values alone.
        device.readError = c.code;
        switch (c.step) {
        case Step::OpenSet:
            played.classDevsError = c.code;
            break;
        case Step::Enumerate:
            // The error index stays 0, so the very first step fails and no device is read.
            played.enumError = c.code;
            break;
        case Step::FriendlyName:
            device.friendlyName.reset();
            break;
        case Step::PortName:
            device.portName.reset();
            break;
        }
        played.devices = {device};
        std::vector<std::string> list;
        // The return value is left aside, since only the trace is compared here.
        Enumerate(list);
        std::string text = SystemText(c.result);
        if (text.empty()) {
            char result[16];
            std::snprintf(result, sizeof result, "%X", static_cast<unsigned>(c.result));
            text = std::string("the system has no text for result 0X") + result;
        }
        EXPECT_TRUE(capture.Contains(
            std::string("SetupAPI error ") + c.decimal + " (" + c.hex + ") in " + c.stepName + ": " + text))
            << c.stepName << "\n"
            << ::testing::PrintToString(capture.Texts());
    }
}

// The list isn't cleared between calls and duplicates aren't filtered, so a caller who wants a
// fresh list must empty it first.
TEST_F(PlayedEnumeration, TwoCallsListEveryPortTwice)
{
    played.devices = {Adapter(L"USB Serial Port (COM5)", L"usbser", L"COM5")};
    std::vector<std::string> list;
    Enumerate(list);
    Enumerate(list);
    EXPECT_EQ(list, (std::vector<std::string>{"USB Serial Port (COM5)", "USB Serial Port (COM5)"}));
}

// A SetupAPI code such as 0xE0000203 is negative as a signed number too, so it must be recognised
// by its three top bits before negative codes are passed through unchanged. Its result is
// 0x800F0000 | 0x0203.
TEST(ResultFromSetupApiError, MakesTheResultCodesOfSetupApiAndSystemErrors)
{
    const struct {
        DWORD code;
        DWORD result;
    } cases[] = {
        {0xE0000203, 0x800F0203}, // a SetupAPI code: facility SetupAPI
        {0xE000020B, 0x800F020B}, {13, 0x8007000D}, // a system error: facility Win32
        {0x12345, 0x80072345}, // only the low 16 bits count
        {0, 0}, {0x80070005, 0x80070005}, // negative as signed: already a result code
        {0xC0000005, 0xC0000005}, // two of the three top bits: negative, kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultFromSetupApiError(c.code), c.result) << std::hex << c.code;
    }
}

// The system's own SetupAPI: under Wine a COM link shows no device, on a
// real machine each adapter one; either way the list grows by what the
// closing trace counts.
TEST(SystemEnumeration, ListsWhatTheSystemShowsAndCountsIt)
{
    TraceCapture capture;
    std::vector<std::string> list{"sentinel"};
    EXPECT_TRUE(DeviceEnumerator().EnumDevices(list));
    ASSERT_GE(list.size(), 1u);
    EXPECT_EQ(list.front(), "sentinel");
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "EnumDevices(0X7)");
    std::string found = " ";
    // The sentinel is taken off: with no port the list has size 1 and the text must be " 0 devices
    // found".
    found += std::to_string(list.size() - 1);
    found += " devices found";
    EXPECT_EQ(texts.back(), found);
}

} // namespace
} // namespace corvane
