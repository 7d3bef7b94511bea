// Text of the hex view's cells, shared by its painting and its clipboard.
#pragma once

#include <cstdint>

namespace corvane::hex_view_cells {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Printable in the C locale: shown as itself in the character column.
inline bool IsPrintable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// The character column's cell of a byte.
inline char CharacterCell(std::uint8_t byte)
{
    return IsPrintable(byte) ? static_cast<char>(byte) : '.';
}

} // namespace corvane::hex_view_cells
