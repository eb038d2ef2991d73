#pragma once
// The methods a protocol's page lists: the rows of the Markdown table under one heading, each
// row naming its methods in backquotes in its first cell and, in its second, what the caller
// asked for (another backquoted list, or plain text).

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tolvantest {

/// The backquoted words of a text, in order.
inline std::vector<std::string> quotedWords(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = text.find('`'); at != std::string::npos;) {
        std::size_t end = text.find('`', at + 1);
        if (end == std::string::npos)
            break;
        words.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('`', end + 1);
    }
    return words;
}

/// Each method the table under `heading` lists, with the backquoted words of its row's second
/// cell. Empty when the page or the heading is missing.
inline std::map<std::string, std::set<std::string>> documentedMethods(const std::string& page,
                                                                      const std::string& heading) {
    std::ifstream in(page);
    std::map<std::string, std::set<std::string>> methods;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) {
            inSection = line == heading;
            continue;
        }
        if (!inSection || !line.starts_with("| `"))
            continue;
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');)
            cells.push_back(cell);
        if (cells.size() < 2)
            continue;
        std::vector<std::string> second = quotedWords(cells[1]);
        for (const std::string& name : quotedWords(cells[0]))
            methods[name].insert(second.begin(), second.end());
    }
    return methods;
}

} // namespace tolvantest
