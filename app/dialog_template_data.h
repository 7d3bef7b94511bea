// Dialog templates as data: every control's kind, id, text, style and
// rectangle in dialog units, in template order (the tab and stacking order).
// Both faces of the dialogs read them: the Qt widgets and the Win32
// in-memory templates.
#pragma once

#include <cstdint>
#include <span>

namespace corvane {

enum class ControlKind : std::uint8_t {
    Label,
    GroupBox,
    PushButton,
    CheckBox,
    Edit,
    DropDownList,
    Spin,
    Picture,
    ProgressBar,
    Custom, // a window class of the program's own; the dialog supplies the widget
};

enum ControlFlag : std::uint32_t {
    kHidden = 1u << 0,
    kDisabled = 1u << 1,
    kReadOnly = 1u << 2,
    kBorder = 1u << 3,
    kMultiLine = 1u << 4,
    kVerticalScroll = 1u << 5,
    kSorted = 1u << 6,
    kDigitsOnly = 1u << 7,
    kRightAligned = 1u << 8,
    kDefaultButton = 1u << 9,
    kCentreImage = 1u << 10,
    kTransparent = 1u << 11,
    kArrowKeys = 1u << 12,
    kNoPrefix = 1u << 13,
    kNotAutomatic = 1u << 14,
    kHorizontalScroll = 1u << 15,
};

struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogControl {
    int id; // -1 for controls nothing refers to
    ControlKind kind;
    const char* text; // UTF-8; empty for none
    DialogRect rect; // dialog units
    std::uint32_t flags;
    int resource = 0; // image resource of a picture
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int fontPointSize;
    int cx; // client size in dialog units
    int cy;
    std::span<const DialogControl> controls;
};

} // namespace corvane
