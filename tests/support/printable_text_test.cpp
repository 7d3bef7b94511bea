/*
 * Runs one table of inputs through both escaping functions, whose results differ only where a line
 * feed occurs: the second keeps it, along with a carriage return directly before it. A backslash
 * passes unchanged, so escaped text cannot be reliably turned back.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/printable_text.h"

namespace corvane {
namespace {

TEST(PrintableText, BytesOutsidePrintableAsciiBecomeEscapes)
{
    // The NUL case passes its length, 3, because a bare literal would end at the NUL.
    const struct {
        std::string text;
        std::string escaped;
        std::string keepingLineBreaks;
    } cases[] = {
        {"1A8080008000000000000000", "1A8080008000000000000000", "1A8080008000000000000000"},
        {" ~!\\", " ~!\\", " ~!\\"},  // the ends of the printable range stay
        {"\x1B[31mred", "\\x1B[31mred", "\\x1B[31mred"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"\x1F\x7F\x80\xFF", "\\x1F\\x7F\\x80\\xFF", "\\x1F\\x7F\\x80\\xFF"},
        {"\t", "\\x09", "\\x09"},
        {"\r\nline\n", "\\x0D\\x0Aline\\x0A", "\r\nline\n"},
        {"over\rwrite", "over\\x0Dwrite", "over\\x0Dwrite"},  // a lone CR could hide what came before
        {"end\r", "end\\x0D", "end\\x0D"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlBytes(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(EscapeControlBytesKeepingLineBreaks(c.text), c.keepingLineBreaks) << c.escaped;
    }
}

}  // namespace
}  // namespace corvane
