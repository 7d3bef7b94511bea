// The file dialogs' filters, "Description (*.a *.b);;...": what both faces
// read from them.
#pragma once

#include <string>

namespace corvane {

// The extension of the first pattern, without its dot: "json" for "Site
// profile (*.json)"; empty when the first pattern names none ("*").
inline std::string FilterDefaultExtension(const std::string& filter)
{
    const std::string first = filter.substr(0, filter.find(";;"));
    const std::size_t open = first.rfind('(');
    if (open == std::string::npos || first.compare(open + 1, 2, "*.") != 0) {
        return {};
    }
    const std::size_t start = open + 3;
    const std::string extension = first.substr(start, first.find_first_of(" )", start) - start);
    return extension == "*" ? std::string() : extension;
}

} // namespace corvane
