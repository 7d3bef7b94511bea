/*
 * Lays the rows out as text in two passes: the first finds each column's widest cell, the header's
 * included, and the second pads the cells to those widths. With no rows the header line alone
 * comes out.
 */
#include "tools/cli/summary_table.h"

#include <algorithm>
#include <array>

#include "tools/cli/run_output.h"

namespace corvane::cli {

namespace {

constexpr std::size_t kSummaryColumns = 5;
using SummaryCells = std::array<std::string, kSummaryColumns>;

std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

} // namespace

std::string SummaryTable(const std::vector<SummaryRow>& rows)
{
    std::vector<SummaryCells> lines = {{"PORT", "CHIP", "RESULT", "TIME", "RECOVERY"}};
    for (const SummaryRow& row : rows) {
        lines.push_back(
            {row.port, OrDash(row.chip), row.result, Formatted("%.1f s", row.seconds), OrDash(row.wayBack)});
    }
    std::array<std::size_t, kSummaryColumns> width{};
    for (const SummaryCells& cells : lines) {
        for (std::size_t column = 0; column < kSummaryColumns; ++column) {
            width[column] = std::max(width[column], cells[column].size());
        }
    }
    std::string text;
    for (const SummaryCells& cells : lines) {
        std::string line;
        for (std::size_t column = 0; column < kSummaryColumns; ++column) {
            line += cells[column];
            if (column + 1 < kSummaryColumns) {
                // With COM3 and COM12 in a column of width 5, COM3 gets 5 - 4 + 2 = 3 spaces and
                // COM12 gets 2, so the next column lines up.
                line += std::string(width[column] - cells[column].size() + 2, ' ');
            }
        }
        // The last cell is not padded, so this only trims spaces that an entry itself ends in.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace corvane::cli
