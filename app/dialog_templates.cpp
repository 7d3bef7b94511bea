/*
 * Holds three dialogs and a small string table as constant data, and hands them out through lookup
 * functions. Each dialog is an array of control rows plus a template record that adds caption,
 * font and client size and views the array through a span. A caller fetches a template by
 * reference, and dialog-building code walks its rows in order, so a row's position decides tab
 * order, stacking and which default button wins. Nothing here is built at run time or changed, so
 * the functions share no mutable state and may be called in any order.
 */
#include "app/dialog_templates.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

// Zero, meaning no flags at all: the row's kind makes it a label, not this value. Combining it
// with another flag adds nothing, which is why right-aligned labels carry only their own flag.
constexpr std::uint32_t kLabel = 0;

// Template 102: the main window, in template order (the tab and stacking order).
constexpr std::array<DialogControl, 49> kMainControls{{
    {-1, ControlKind::Label, "Firmware CRC:", {167, 26, 85, 14}, kLabel},
    {-1, ControlKind::Label, "Firmware Version:", {167, 43, 85, 14}, kLabel},
    {kIdFirmwareVersion, ControlKind::Edit, "", {259, 41, 75, 14}, kReadOnly | kBorder},
    {kIdFirmwareCrc, ControlKind::Edit, "", {259, 23, 75, 14}, kReadOnly | kBorder},
    {kIdPortList, ControlKind::DropDownList, "", {81, 132, 232, 100}, kSorted | kVerticalScroll},
    {-1, ControlKind::Label, "Port", {18, 134, 51, 14}, kLabel},
    {kIdProgramReader, ControlKind::PushButton, "Program Reader", {345, 22, 94, 23}, kDefaultButton | kHidden},
    {-1, ControlKind::GroupBox, "Corvane NX Reader Information", {159, 10, 345, 98}, 0},
    {-1, ControlKind::GroupBox, "Wiegand Pulse Timing", {327, 212, 163, 107}, 0},
    {-1, ControlKind::GroupBox, "RF", {327, 122, 163, 82}, 0},
    {-1, ControlKind::Label, "Radio Power", {330, 156, 58, 14}, kRightAligned},
    {-1, ControlKind::Label, "dBm", {461, 156, 20, 14}, kLabel},
    {kIdRadioPowerSpin, ControlKind::Spin, "", {443, 145, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "Pulse Width", {336, 236, 53, 14}, kRightAligned},
    {-1, ControlKind::Label, "Pulse Period", {338, 281, 53, 14}, kRightAligned},
    {kIdPulseWidthEdit, ControlKind::Edit, "", {394, 235, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdPulsePeriodEdit, ControlKind::Edit, "", {394, 279, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdPulseWidthSpin, ControlKind::Spin, "", {441, 223, 11, 36}, kArrowKeys},
    {kIdPulsePeriodSpin, ControlKind::Spin, "", {441, 267, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "\u03bcsec", {459, 236, 20, 14}, kLabel},
    {-1, ControlKind::Label, "\u03bcsec", {459, 279, 20, 14}, kLabel},
    {kIdSetParameters, ControlKind::PushButton, "Set Parameters", {22, 265, 97, 34}, kDefaultButton | kDisabled},
    {kIdRadioPowerEdit, ControlKind::Edit, "", {395, 156, 39, 14}, kDigitsOnly | kHorizontalScroll},
    {kIdConnected, ControlKind::CheckBox, "Connected", {216, 172, 96, 14}, kNotAutomatic},
    // The log scrolls sideways rather than wrapping: a card read is one line.
    {kIdLog, ControlKind::Edit, "", {513, 21, 281, 269}, kMultiLine | kVerticalScroll | kHorizontalScroll | kBorder},
    {-1, ControlKind::Label, "RF Module Version:", {167, 60, 85, 14}, kLabel},
    {kIdRfModuleVersion, ControlKind::Edit, "", {259, 59, 75, 14}, kReadOnly | kBorder},
    {-1, ControlKind::Label, "Timed Interval", {139, 236, 59, 14}, kRightAligned},
    {-1, ControlKind::Label, "msec", {274, 234, 25, 14}, kLabel},
    {kIdTimedIntervalSpin, ControlKind::Spin, "", {255, 222, 11, 36}, kArrowKeys},
    {kIdTimedIntervalEdit, ControlKind::Edit, "", {210, 234, 39, 14}, kDigitsOnly | kHorizontalScroll},
    {-1, ControlKind::GroupBox, "Control", {7, 111, 498, 219}, 0},
    {-1, ControlKind::GroupBox, "Comm", {14, 122, 307, 82}, 0},
    {-1, ControlKind::GroupBox, "Reader Actions", {14, 212, 118, 107}, 0},
    {kIdSetDefaults, ControlKind::PushButton, "Set Defaults", {22, 301, 97, 15}, kDefaultButton | kDisabled},
    {-1, ControlKind::GroupBox, "Reader", {137, 212, 185, 107}, 0},
    {-1, ControlKind::GroupBox, "Log", {508, 9, 294, 321}, 0},
    {kIdPause, ControlKind::PushButton, "Pause", {596, 299, 50, 23}, kDefaultButton},
    {kIdClear, ControlKind::PushButton, "Clear", {682, 299, 50, 23}, kDefaultButton},
    {-1, ControlKind::Label, "Buffer Period", {143, 281, 53, 14}, kRightAligned},
    {kIdBufferPeriodEdit, ControlKind::Edit, "", {209, 279, 39, 12}, kDigitsOnly | kHorizontalScroll},
    {kIdBufferPeriodSpin, ControlKind::Spin, "", {255, 267, 11, 36}, kArrowKeys},
    {-1, ControlKind::Label, "sec", {274, 280, 20, 14}, kLabel},
    {kIdGetParameters, ControlKind::PushButton, "Get Parameters", {22, 225, 97, 38}, kDefaultButton | kDisabled},
    {-1, ControlKind::Label, "Baud Rate", {18, 158, 51, 14}, kRightAligned},
    {kIdBaudRateList, ControlKind::DropDownList, "", {81, 157, 62, 100}, kVerticalScroll},
    {kIdModeList, ControlKind::DropDownList, "", {81, 182, 62, 100}, kVerticalScroll},
    {-1, ControlKind::Label, "Mode", {18, 183, 51, 14}, kRightAligned},
    {kIdPicture, ControlKind::Picture, "", {17, 15, 129, 77}, kCentreImage | kTransparent, kReaderPictureId},
}};

// The client area is 805 by 338 dialog units, so on the 6 × 13 grid it comes to 805 × 6 / 4 =
// 1207.5 by 338 × 13 / 8 = 549.25 pixels before rounding. Six buttons carry the default mark and
// the last one in the array takes it, which is "Get Parameters". That button starts disabled, so
// Enter pressed in an edit does nothing until it is enabled. Moving button rows can therefore
// change what Enter does.
constexpr DialogTemplate kMainTemplate{
    kMainTemplateId, "Corvane NX Setup App ", "MS Shell Dlg", 8, 805, 338, kMainControls};

// Template 100: the About box. Its texts are replaced when it opens.
constexpr std::array<DialogControl, 3> kAboutControls{{
    {kIdAboutVersion, ControlKind::Label, "XXXXX, Version XX", {16, 14, 242, 8}, kNoPrefix},
    {kIdAboutNotice, ControlKind::Label, "Notice", {16, 35, 242, 57}, kLabel},
    {kIdOk, ControlKind::PushButton, "OK", {110, 107, 50, 14}, kDefaultButton},
}};

// The version label is 8 units high, 8 × 13 / 8 = 13 pixels on the 6 × 13 grid, so its replacement
// text has room for a single line, while the notice has 57 units and can run over several. Both
// labels have real ids rather than -1 so that they can be found once the dialog exists.
constexpr DialogTemplate kAboutTemplate{
    kAboutTemplateId, "About Corvane NX Setup App", "MS Shell Dlg", 8, 291, 128, kAboutControls};

// One row of the string table. The text is a pointer to a string literal, so it stays valid for
// the whole run and nobody frees it.
struct StringEntry {
    int id;
    const char* text;
};

// The array takes its size from its rows, so a new string needs no count changed. The control
// arrays state theirs: a count larger than the rows would compile and leave zeroed trailing
// entries, which read as labels with id 0 and a null text. The ampersand marks the menu item's
// access key and is part of the stored text.
constexpr StringEntry kStringTable[] = {
    {kAboutMenuStringId, "&About Corvane LX Setup App..."},
};

// Template 138: the re-program dialog. The edits are bordered; "Program
// Reader" is the default push button; the hex view is a control of the
// program's own.
constexpr std::array<DialogControl, 9> kReprogramControls{{
    {kIdReprogramProgramReader, ControlKind::PushButton, "Program Reader", {421, 244, 81, 14}, kDefaultButton},
    {kIdReprogramCancel, ControlKind::PushButton, "Cancel", {421, 302, 81, 14}, 0},
    {kIdSelectFile, ControlKind::PushButton, "Select File", {7, 7, 95, 14}, 0},
    // Read-only: it shows the image loaded, which Enter's run programs ("Select
    // File" is the way to another).
    {kIdPathname, ControlKind::Edit, "", {111, 7, 385, 17}, kReadOnly | kBorder | kHorizontalScroll},
    {-1, ControlKind::Label, "Status", {9, 323, 51, 8}, kRightAligned},
    {kIdStatus, ControlKind::Edit, "", {65, 321, 439, 16}, kReadOnly | kBorder | kHorizontalScroll},
    {kIdHexView, ControlKind::Custom, "", {7, 31, 497, 169}, kReadOnly | kBorder | kHorizontalScroll},
    {kIdDeviceDetails, ControlKind::Edit, "", {7, 206, 409, 92}, kMultiLine | kReadOnly | kBorder},
    {kIdProgress, ControlKind::ProgressBar, "", {7, 302, 409, 14}, 0},
}};

// Control ids are unique within one template only: 1066 is "Select File" here and the buffer
// period spin in the main window, so an id must be looked up in its own dialog. The hex view's row
// gives just its place and flags, and the binder has to supply a widget for its id.
constexpr DialogTemplate kReprogramTemplate{
    kReprogramTemplateId, "Re-program Corvane LX ", "MS Shell Dlg", 8, 511, 344, kReprogramControls};

} // namespace

// Returns a reference to constant data that lives as long as the program, so callers may keep it,
// along with the span and text pointers inside, without copying.
const DialogTemplate& MainDialogTemplate()
{
    return kMainTemplate;
}
const DialogTemplate& AboutDialogTemplate()
{
    return kAboutTemplate;
}
const DialogTemplate& ReprogramDialogTemplate()
{
    return kReprogramTemplate;
}

// Scans the table from the top and returns the first match, so a second row with the same id would
// never be reached. For example, 101 gives the About menu text, while 102, a template's id with no
// row here, gives nullptr.
const char* ResourceString(int id)
{
    for (const StringEntry& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // An unknown id yields null rather than an empty string, so the caller has to test the result
    // before building a string from it.
    return nullptr;
}

} // namespace corvane
