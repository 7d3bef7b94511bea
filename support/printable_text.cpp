/*
 * Rewrites text byte by byte, passing printable ASCII through and escaping the rest. Both public
 * functions share one loop and differ only in whether line breaks survive.
 */
#include "support/printable_text.h"

namespace corvane {

namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

void AppendEscaped(std::string& out, unsigned char c)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    // The high half comes first: 0x1B gives \x1B.
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
}

std::string Escape(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A carriage return at the very end, or before anything but a line feed, is escaped.
        const bool lineBreak =
            keepLineBreaks && (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'));
        if (IsPrintable(c) || lineBreak) {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) { return Escape(text, false); }

std::string EscapeControlBytesKeepingLineBreaks(std::string_view text) { return Escape(text, true); }

}  // namespace corvane
