#pragma once

// The hex view's Win32 face: a window class of its own, painted with GDI, with the system caret, the window's
// own scroll bars and the clipboard in two formats ("BinaryData", the raw bytes, and CF_TEXT). Each window of
// the class owns one HexView (hex_view.h), made with the window and destroyed with it.
//
// In a dialog template the control is a custom control of class kHexViewClassName, with WS_VSCROLL and
// WS_HSCROLL for its bars; register the class before the dialog is created.

#include <windows.h>

#include "controls/hex_view.h"

namespace corvane {

inline constexpr wchar_t kHexViewClassName[] = L"CorvaneHexView";
// The clipboard format of the raw selected bytes, registered under this name.
inline constexpr wchar_t kBinaryDataFormatName[] = L"BinaryData";

// Registers the window class in the instance; true when it is registered (also when it already was).
bool RegisterHexViewClass(HINSTANCE instance);

// The behaviour behind a hex view window; nullptr for any other window.
HexView* HexViewOf(HWND window);

} // namespace corvane
