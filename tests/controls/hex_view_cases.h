// The hex view's behaviour as tables of cases, written once and run against both faces: the Qt widget
// (hex_edit_*_test.cpp, offscreen) and the Win32 window class (hex_view_win32_test.cpp, under Wine). Each face's
// test turns a case into its own events (Qt key events, window messages) and checks the view's state after.
#pragma once

#include "controls/hex_view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::hex_view_cases {

using Mode = HexView::EditMode;

// One key press and its modifiers.
struct Press {
    HexKey key;
    bool shift = false;
    bool ctrl = false;
};

// A click on a cell of 40 counting bytes in a view with room for 10 rows, with the caret on byte 5, HexHigh.
// Address digits are cells 0-7, the hex column starts at cell 9 and the character column at cell 57.
struct Click {
    const char* name;
    int cell; // character cell from the left edge, counted from 0
    int row;
    int address;
    Mode mode;
    int caretCell; // where the caret is drawn; -1: the click hit no byte and the caret stays
};

inline const std::vector<Click> kClicks = {
    {"address digits", 3, 1, 16, Mode::Address, 0},
    {"first hex digit", 9, 0, 0, Mode::HexHigh, 9},
    {"second hex digit", 10, 0, 0, Mode::HexLow, 10},
    {"blank after a byte", 11, 0, 1, Mode::HexHigh, 12},
    {"low digit of a row's last byte", 55, 1, 31, Mode::HexLow, 55},
    {"character of byte 0 gives byte 1", 57, 0, 1, Mode::Character, 58},
    {"last character gives next row", 72, 0, 16, Mode::Character, 73},
    {"blank before the characters", 56, 1, 16, Mode::Character, 57},
    {"past the characters", 74, 0, 5, Mode::HexHigh, -1},
    {"below the last row", 20, 3, 5, Mode::HexHigh, -1},
    {"past the end in the last row", 45, 2, 44, Mode::HexHigh, 45},
};

// Navigation keys on `length` counting bytes in a view with room for 10 rows.
struct Navigation {
    const char* name;
    int length;
    int start;
    Mode startMode;
    std::vector<Press> presses;
    int address;
    Mode mode;
    int top;
};

inline const std::vector<Navigation> kNavigation = {
    {"right to the low digit", 40, 0, Mode::HexHigh, {{HexKey::Right}}, 0, Mode::HexLow, 0},
    {"right twice to the next byte", 40, 0, Mode::HexHigh, {{HexKey::Right}, {HexKey::Right}}, 1, Mode::HexHigh, 0},
    {"left back to the low digit", 40, 1, Mode::HexHigh, {{HexKey::Left}}, 0, Mode::HexLow, 0},
    {"left to the high digit", 40, 1, Mode::HexLow, {{HexKey::Left}}, 1, Mode::HexHigh, 0},
    {"right from the last low digit stays", 40, 39, Mode::HexLow, {{HexKey::Right}}, 39, Mode::HexHigh, 0},
    {"left from byte 0 high digit", 40, 0, Mode::HexHigh, {{HexKey::Left}}, 0, Mode::HexLow, 0},
    {"right in the characters", 40, 5, Mode::Character, {{HexKey::Right}}, 6, Mode::Character, 0},
    {"down a row", 40, 5, Mode::HexLow, {{HexKey::Down}}, 21, Mode::HexLow, 0},
    {"down past the end is taken back", 40, 30, Mode::HexHigh, {{HexKey::Down}}, 30, Mode::HexHigh, 0},
    {"up from the first row stops at 0", 40, 5, Mode::Character, {{HexKey::Up}}, 0, Mode::Character, 0},
    {"arrows do nothing on an address", 40, 16, Mode::Address, {{HexKey::Right}, {HexKey::Down}}, 16, Mode::Address, 0},
    {"home", 40, 21, Mode::HexLow, {{HexKey::Home}}, 16, Mode::HexLow, 0},
    {"end", 40, 17, Mode::HexHigh, {{HexKey::End}}, 31, Mode::HexHigh, 0},
    {"end of the short last row", 40, 33, Mode::Character, {{HexKey::End}}, 39, Mode::Character, 0},
    {"ctrl+end when all fits", 40, 0, Mode::HexHigh, {{HexKey::End, false, true}}, 39, Mode::HexHigh, 0},
    // (1000 + 8) / 16 - 10 = 53 rows down.
    {"ctrl+end of a long buffer", 1000, 0, Mode::HexHigh, {{HexKey::End, false, true}}, 999, Mode::HexHigh, 53 * 16},
    {"ctrl+home", 1000, 0, Mode::HexLow, {{HexKey::End, false, true}, {HexKey::Home, false, true}}, 0, Mode::HexLow, 0},
    // The page goes down ten rows, then the caret, left above the view, brings it back by one.
    {"page down leaves the caret address", 1000, 3, Mode::HexHigh, {{HexKey::PageDown}}, 3, Mode::HexHigh, 144},
    {"page down then up", 1000, 3, Mode::HexHigh, {{HexKey::PageDown}, {HexKey::PageUp}}, 3, Mode::HexHigh, 0},
    {"down from the bottom row scrolls one row", 1000, 150, Mode::Character, {{HexKey::Down}}, 166, Mode::Character,
        16},
    {"tab from hex to characters", 40, 5, Mode::HexLow, {{HexKey::Tab}}, 5, Mode::Character, 0},
    {"tab from characters to hex", 40, 5, Mode::Character, {{HexKey::Tab}}, 5, Mode::HexHigh, 0},
    {"tab from an address", 40, 16, Mode::Address, {{HexKey::Tab}}, 16, Mode::HexHigh, 0},
};

// Shift with the navigation keys on 40 counting bytes, the caret starting on byte 5.
struct ShiftSelection {
    const char* name;
    Mode startMode;
    std::vector<Press> presses;
    int selStart;
    int selEnd;
    int address;
};

inline const std::vector<ShiftSelection> kShiftSelections = {
    {"shift+right takes the byte under the caret", Mode::HexHigh, {{HexKey::Right, true}}, 5, 6, 5},
    {"shift+right over three digits", Mode::HexHigh,
        {{HexKey::Right, true}, {HexKey::Right, true}, {HexKey::Right, true}}, 5, 7, 6},
    {"shift+left selects backwards", Mode::HexHigh, {{HexKey::Left, true}}, 5, 4, 4},
    {"shift+down", Mode::HexHigh, {{HexKey::Down, true}}, 5, 22, 21},
    {"shift+end", Mode::HexLow, {{HexKey::End, true}}, 5, 15, 15},
    {"shift+right in the characters", Mode::Character, {{HexKey::Right, true}, {HexKey::Right, true}}, 5, 7, 7},
    {"a plain arrow clears it", Mode::HexHigh, {{HexKey::Right, true}, {HexKey::Right}}, -1, -1, 6},
    {"tab leaves it", Mode::HexHigh, {{HexKey::Right, true}, {HexKey::Tab}}, 5, 6, 5},
};

// Characters typed on 40 counting bytes with the bytes 30 to 32 selected.
struct Typing {
    const char* name;
    Mode startMode;
    int start;
    std::string typed;
    int index;
    int byte; // the byte at index afterwards (it was index before)
    int address;
    Mode mode;
};

inline const std::vector<Typing> kTyping = {
    {"lower-case a on the high digit", Mode::HexHigh, 0, "a", 0, 0xA0, 0, Mode::HexLow},
    {"two digits fill a byte", Mode::HexHigh, 4, "3f", 4, 0x3F, 5, Mode::HexHigh},
    {"low digit", Mode::HexLow, 4, "c", 4, 0x0C, 5, Mode::HexHigh},
    {"upper-case A is ignored", Mode::HexHigh, 4, "A", 4, 0x04, 4, Mode::HexHigh},
    {"not a digit", Mode::HexLow, 4, "g", 4, 0x04, 4, Mode::HexLow},
    {"character", Mode::Character, 4, "Z", 4, 'Z', 5, Mode::Character},
    {"character on the last byte stays there", Mode::Character, 39, "Z", 39, 'Z', 39, Mode::Character},
    {"nothing on an address", Mode::Address, 16, "5", 16, 16, 16, Mode::Address},
};

// Copy of a selection of the bytes 01 AB 41 00 7E 7F: the raw bytes and their text.
struct Copy {
    const char* name;
    Mode mode;
    int selStart;
    int selEnd;
    bool useKeys; // Ctrl+C rather than the command
    std::vector<std::uint8_t> raw;
    std::string text;
};

inline const std::vector<std::uint8_t> kCopiedBytes = {0x01, 0xAB, 0x41, 0x00, 0x7E, 0x7F};

inline const std::vector<Copy> kCopies = {
    {"hex column", Mode::HexHigh, 0, 2, false, {0x01, 0xAB}, "01 AB "},
    {"hex column, backward, ctrl+c", Mode::HexLow, 2, 0, true, {0x01, 0xAB}, "01 AB "},
    {"character column", Mode::Character, 2, 4, false, {0x41, 0x00}, "A."},
    {"character column, unprintables, ctrl+c", Mode::Character, 1, 6, true, {0xAB, 0x41, 0x00, 0x7E, 0x7F}, ".A.~."},
};

// Paste into the bytes 00 to 07 with the caret on byte 2, from a clipboard that offers the raw form, the text
// form, both or neither.
struct Paste {
    const char* name;
    std::optional<std::vector<std::uint8_t>> raw;
    std::optional<std::string> text;
    Mode mode;
    int selStart;
    int selEnd;
    bool useKeys; // Ctrl+V rather than the command
    std::vector<std::uint8_t> expected;
};

inline const std::vector<Paste> kPastes = {
    {"raw bytes in HexLow go after the caret byte", std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}, {}, Mode::HexLow,
        -1, -1, false, {0, 1, 2, 0xAA, 0xBB, 0xCC, 0xDD, 3, 4, 5, 6, 7}},
    {"raw bytes in HexHigh, ctrl+v", std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}, {}, Mode::HexHigh, -1, -1, true,
        {0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 2, 3, 4, 5, 6, 7}},
    {"raw form preferred over text", std::vector<std::uint8_t>{0xEE}, "zz", Mode::Character, -1, -1, false,
        {0, 1, 0xEE, 2, 3, 4, 5, 6, 7}},
    {"text inserted as it is", {}, "0A", Mode::HexHigh, -1, -1, false, {0, 1, '0', 'A', 2, 3, 4, 5, 6, 7}},
    {"over a selection", std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}, {}, Mode::HexHigh, 1, 3, false,
        {0, 0xAA, 0xBB, 0xCC, 0xDD, 3, 4, 5, 6, 7}},
    {"over a longer backward selection", std::vector<std::uint8_t>{0xEE}, {}, Mode::HexLow, 6, 2, true,
        {0, 1, 0xEE, 6, 7}},
    {"nothing usable on the clipboard", {}, {}, Mode::HexHigh, -1, -1, false, {0, 1, 2, 3, 4, 5, 6, 7}},
};

// A drag over 40 counting bytes, released; then an upper-case letter, which types nothing in the hex column but
// clears the selection and so shows the caret, and then "f": the caret is drawn where the "f" lands.
struct DragThenType {
    const char* name;
    int fromCell;
    int fromRow;
    int toCell;
    int toRow;
    int edited; // the byte the typed "f" lands in
    int value; // and its value then
};

inline const std::vector<DragThenType> kDragsThenTyping = {
    {"forwards to a high digit", 15, 0, 27, 1, 22, 0xF6},
    {"forwards to a low digit", 15, 0, 28, 1, 22, 0x1F},
    {"backwards to a high digit", 27, 1, 24, 0, 5, 0xF5},
};

} // namespace corvane::hex_view_cases
