#pragma once
// What the memory benches share: a process's memory as /proc tells it, and the long Markdown table
// an agent writes again and again (20 columns of numbers, about 140 bytes a row).

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

/// A field of /proc/PROCESS/status ("self" or a process id) in bytes; -1 when it is not there.
inline long long statusBytes(const std::string& process, const char* field) {
    std::ifstream in("/proc/" + process + "/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

/// A table of `rows` rows after its header, each line ended by `lineBreak` ("\n" for the text,
/// "\\n" for the body of a JSON string).
inline std::string wideTable(std::size_t rows, std::string_view lineBreak) {
    std::string text = "|";
    for (int column = 0; column < 20; ++column)
        text += " c" + std::to_string(column) + " |";
    text += lineBreak;
    text += "|";
    for (int column = 0; column < 20; ++column)
        text += "---|";
    text += lineBreak;
    for (std::size_t row = 0; row < rows; ++row) {
        text += "|";
        for (std::size_t column = 0; column < 20; ++column) {
            text += ' ';
            text += std::to_string((row * 20 + column) * 7919 % 100003);
            text += " |";
        }
        text += lineBreak;
    }
    return text;
}

} // namespace bench
