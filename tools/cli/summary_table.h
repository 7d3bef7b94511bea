// The table that ends a command run on several readers at once: a row per
// port with its chip, how its run ended, how long it took, and the command
// that takes the reader on from where a failed run left it.
#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

struct SummaryRow {
    std::string port;
    std::string chip; // empty when none was identified
    std::string result;
    double seconds = 0;
    std::string wayBack; // empty for none
};

// A header line and a line per row; columns two spaces apart, each as wide
// as its widest entry, no spaces at the ends of lines. An empty chip or way
// back shows as "-".
std::string SummaryTable(const std::vector<SummaryRow>& rows);

} // namespace corvane::cli
