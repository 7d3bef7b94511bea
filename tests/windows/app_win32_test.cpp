// The dialogs' Win32 face on a simulated reader: the main window, the About
// box and the re-program dialog, driven through their controls' messages as
// the user's keys and clicks would, in this process's own message loop. The
// reader simulator serves COM<CORVANE_TEST_COM> (with_reader_sim.sh) and
// sends a card read every few hundred milliseconds. With CORVANE_SHOT_DIR
// set, each window is saved there as a bitmap of what the screen shows.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/about_dialog_win32.h"
#include "app/dialog_templates.h"
#include "app/main_dialog_win32.h"
#include "app/reprogram_dialog_win32.h"
#include "app/win32_dialog_template.h"
#include "flasher/stm32_flasher.h"
#include "support/debug_trace.h"

#include "tests/windows/app_win32_fixture.h"

namespace corvane {
namespace {

TEST_F(MainWindow, StartsOnThePortAndShowsTheConfiguration)
{
    EXPECT_EQ(Caption(window), "Corvane NX Reader Setup Version 1.01");
    // A laptop's screen holds the window: 805 × 338 dialog units on the grid
    // of 6 × 13 pixels are 1208 × 549, with the frame around them.
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1208);
    EXPECT_EQ(client.bottom, 549);
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_LE(frame.right - frame.left, 1366);
    EXPECT_LE(frame.bottom - frame.top, 768);
    const struct {
        int id;
        const char* text;
    } fields[] = {
        {kIdFirmwareVersion, "01.05"},
        {kIdFirmwareCrc, "0x00001234"},
        {kIdRfModuleVersion, "02.03"},
        {kIdRadioPowerEdit, "25"},
        {kIdTimedIntervalEdit, "250"},
        {kIdPulseWidthEdit, "80"},
        {kIdPulsePeriodEdit, "1600"},
        {kIdBufferPeriodEdit, "2"},
    };
    for (const auto& field : fields) {
        EXPECT_EQ(Text(window, field.id), field.text) << "control " << field.id;
    }
    const int port = static_cast<int>(SendDlgItemMessageW(window, kIdPortList, CB_GETCURSEL, 0, 0));
    ASSERT_GE(port, 0);
    std::wstring portText(64, L'\0');
    SendDlgItemMessageW(window, kIdPortList, CB_GETLBTEXT, port, reinterpret_cast<LPARAM>(portText.data()));
    EXPECT_EQ(Narrow(portText.c_str()), TestPort());
    EXPECT_FALSE(Enabled(window, kIdSetParameters));
    EXPECT_TRUE(Enabled(window, kIdGetParameters));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdProgramReader)));
    // The About item in the system menu.
    HMENU menu = GetSystemMenu(window, FALSE);
    wchar_t about[64] = {};
    GetMenuStringW(menu, MainDialogBehaviour::kAboutCommand, about, 64, MF_BYCOMMAND);
    EXPECT_EQ(Narrow(about), "&About Corvane LX Setup App...");
    SaveShot(window, "main-window");
}

// Typing and the spin control change the fields and enable "Set Parameters";
// the reader takes the new values and answers them to "Get Parameters".
TEST_F(MainWindow, SetParametersIsReadBackFromTheReader)
{
    Type(window, kIdRadioPowerEdit, "12");
    EXPECT_TRUE(Enabled(window, kIdSetParameters));
    // A click on the spin control's up arrow: one step of 250 ms.
    HWND spin = GetDlgItem(window, kIdTimedIntervalSpin);
    RECT area;
    GetClientRect(spin, &area);
    const LPARAM upArrow = MAKELPARAM(area.right / 2, 2);
    SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, upArrow);
    SendMessageW(spin, WM_LBUTTONUP, 0, upArrow);
    EXPECT_EQ(Text(window, kIdTimedIntervalEdit), "500");
    Click(window, kIdSetParameters);
    EXPECT_FALSE(Enabled(window, kIdSetParameters));
    EXPECT_TRUE(ReadBack("12", "500"));
    // Put the reader back as it was for the other tests.
    Type(window, kIdRadioPowerEdit, "25");
    Type(window, kIdTimedIntervalEdit, "250");
    Click(window, kIdSetParameters);
    EXPECT_TRUE(ReadBack("25", "250"));
}

// The simulator's first card reads are facility 37 tag 1009, then 74 and 2018.
TEST_F(MainWindow, CardReadsReachTheLogPaneOneLineEach)
{
    ASSERT_TRUE(PumpUntil([this] { return Text(window, kIdLog).find("Tag ID:") != std::string::npos; }));
    const std::string log = Text(window, kIdLog);
    EXPECT_NE(log.find(" | Facility Code: "), std::string::npos) << log;
    const LRESULT lines = SendDlgItemMessageW(window, kIdLog, EM_GETLINECOUNT, 0, 0);
    std::size_t breaks = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) {
        ++breaks;
    }
    EXPECT_EQ(static_cast<std::size_t>(lines), breaks + 1) << "a card read's line is broken in the pane";
    Click(window, kIdClear);
    EXPECT_EQ(Text(window, kIdLog), "");
    SaveShot(window, "main-window-log");
}

// While the port is closed the window has its disconnected look; the
// reader's next answer brings the connected look back.
TEST_F(MainWindow, ClosedPortGivesTheDisconnectedLook)
{
    // (Wine's COM ports are not exclusive: the port cannot be held closed,
    // and the timer's next tick opens it again.)
    dialog->Behaviour().Session().Port().Close();
    bool disconnectedLook = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (!dialog->Behaviour().Session().IsPortOpen() || !Checked(window, kIdConnected)) {
            disconnectedLook = disconnectedLook
                || (!Checked(window, kIdConnected) && !Enabled(window, kIdGetParameters)
                    && Text(window, kIdRadioPowerEdit).empty());
            return false;
        }
        return Text(window, kIdRadioPowerEdit) == "25";
    }));
    EXPECT_TRUE(disconnectedLook);
}

// The system menu's About command opens the About box, filled in.
TEST_F(MainWindow, AboutBoxFromTheSystemMenu)
{
    static std::string caption;
    static std::string version;
    static std::string notice;
    caption.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND about = FindWindowW(L"#32770", L"About Corvane NX Reader Setup ...");
        if (about == nullptr || !caption.empty()) {
            return;
        }
        caption = Caption(about);
        version = Text(about, kIdAboutVersion);
        notice = Text(about, kIdAboutNotice);
        SaveShot(about, "about-box");
        PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    SendMessageW(window, WM_SYSCOMMAND, MainDialogBehaviour::kAboutCommand, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(caption, "About Corvane NX Reader Setup ...");
    EXPECT_EQ(version, "Corvane NX Reader Setup Version: 1.01");
    EXPECT_EQ(notice, MainDialogBehaviour::kNoticeText);
}

std::vector<std::uint8_t> SmallImage(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    // Initial stack pointer 0x2000C000, reset handler 0x08000009.
    const std::uint8_t vectors[] = {0x00, 0xC0, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), bytes.begin());
    return bytes;
}

// The re-program dialog writes an image through the bootloader, verifies it
// and closes itself; the reader then runs it and reports its CRC.
TEST_F(MainWindow, ReprogramDialogProgramsASmallImage)
{
    const std::vector<std::uint8_t> image = SmallImage(1000);
    wchar_t directory[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, directory);
    const std::string path = Narrow(directory) + "corvane-win32-test.bin";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    HalvernLxInterface& session = dialog->Behaviour().Session();
    std::string errorText;
    ASSERT_TRUE(session.LoadProgramFile(path, errorText)) << errorText;

    session.Suspend();
    ReprogramDialogWin32 reprogram(&session);
    HWND box = reprogram.CreateModeless(window);
    ASSERT_NE(box, nullptr);
    ShowWindow(box, SW_SHOW);
    EXPECT_EQ(Caption(box), "Re-program Corvane LX ");
    EXPECT_EQ(Text(box, kIdPathname), path);
    EXPECT_EQ(Text(box, kIdStatus), "Binary file ready to load onto Corvane LX.");
    EXPECT_TRUE(Enabled(box, kIdReprogramProgramReader));
    // A long status shows its start.
    const std::string longStatus = "Image does not fit: " + std::string(200, 'x') + " the end.";
    reprogram.Behaviour().SetStatus(longStatus, "test");
    RECT statusArea;
    GetClientRect(GetDlgItem(box, kIdStatus), &statusArea);
    const LRESULT first = SendDlgItemMessageW(box, kIdStatus, EM_CHARFROMPOS, 0, MAKELPARAM(2, statusArea.bottom / 2));
    EXPECT_EQ(LOWORD(first), 0);
    reprogram.Behaviour().SetStatus("Binary file ready to load onto Corvane LX.", "test");
    SaveShot(box, "reprogram-dialog");
    // Typing cannot put another path in the path field; Enter there runs
    // with the image it shows.
    Type(box, kIdPathname, "C:\\other.bin");
    EXPECT_EQ(Text(box, kIdPathname), path);
    HWND pathField = GetDlgItem(box, kIdPathname);
    SetFocus(pathField);
    PostMessageW(pathField, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(pathField, WM_KEYUP, VK_RETURN, 0xC0000001);
    const bool closed = PumpUntil([box] { return !IsWindow(box); }, kRunDeadlineMs);
    session.Resume();
    ASSERT_TRUE(closed) << "status: " << reprogram.Behaviour().GetStatusText();

    std::vector<std::uint8_t> padded = image;
    padded.resize((padded.size() + 3) / 4 * 4, 0xFF);
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X",
        static_cast<unsigned>(
            Stm32Flasher::ComputeCrc(0xFFFFFFFF, padded.data(), static_cast<std::uint32_t>(padded.size()))));
    Click(window, kIdGetParameters);
    EXPECT_TRUE(PumpUntil([this, &crc] { return Text(window, kIdFirmwareCrc) == crc; }))
        << Text(window, kIdFirmwareCrc) << " != " << crc;
    DeleteFileW(Widen(path).c_str());
}

} // namespace
} // namespace corvane

int main(int argc, char** argv)
{
    const INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    // CORVANE_TEST_TRACE=1: the diagnostic trace on standard error.
    corvane::FdTraceSink errorSink(2);
    if (std::getenv("CORVANE_TEST_TRACE") != nullptr) {
        corvane::SetTraceSink(&errorSink);
    }
    return RUN_ALL_TESTS();
}
