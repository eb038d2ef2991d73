#pragma once
// Reads the #include lines of a source file, for the tests that check which file may include
// which (the app's feature rules, the module order). Only the directive is read: an include
// inside a comment or a disabled #if block counts as well, which errs on the side of a report.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvantest {

/// One #include directive of a source file.
struct SourceInclude {
    /// The line it stands on, from 1.
    std::size_t line = 0;
    /// The name between the quotes or the angle brackets, as written.
    std::string path;
    /// True for `#include "..."`, false for `#include <...>`.
    bool quoted = false;
};

/// Every #include directive of the file in order, with its line; blanks may stand before and after
/// the '#'. A file that cannot be read has none.
inline std::vector<SourceInclude> sourceIncludes(const std::filesystem::path& file) {
    static constexpr std::string_view kInclude = "include";
    std::vector<SourceInclude> includes;
    std::ifstream in(file);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#')
            continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0)
            continue;
        at = line.find_first_not_of(" \t", at + kInclude.size());
        if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
            continue;
        const bool quoted = line[at] == '"';
        const std::size_t end = line.find(quoted ? '"' : '>', at + 1);
        if (end == std::string::npos)
            continue;
        includes.push_back({number, line.substr(at + 1, end - at - 1), quoted});
    }
    return includes;
}

} // namespace tolvantest
