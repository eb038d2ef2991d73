#pragma once
// Splits fuzz input into diagram lines the way the diagram entries hand them to the line readers:
// cut at line feeds, trimmed, without empty lines and "%%" comment lines.

#include "mermaid/parse/LineText.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace fuzz_mermaid {

inline std::vector<std::string> diagramLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : mermaid::linetext::split(text, "\n")) {
        line = mermaid::linetext::trimLine(line);
        if (line.empty() || line.substr(0, 2) == "%%")
            continue;
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace fuzz_mermaid
