#pragma once
// Faint text (SGR 2) through a libvterm 0.1.4 grid, which keeps no faint attribute of its own.
// Header only: the emulators that use it link libvterm themselves.

#include "platform/TerminalInput.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// The alternative font that stands for faint text on the grid (see faintAsFont).
constexpr unsigned faintFont = 2;

/// libvterm keeps no faint attribute (SGR 2), which agents use for hints such as the suggestion
/// in a prompt line. The grid carries faint text as alternative font 2 (SGR 12), which no program
/// in a pane selects, and whoever draws or writes out the grid reads it as faint again. `text`
/// holds whole control sequences only (the input filter holds a cut one back).
inline std::string faintAsFont(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
            out += text[i++];
            continue;
        }
        std::size_t end = i + 2;
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e))
            ++end;
        if (end >= text.size()) {
            out.append(text.substr(i));
            break;
        }
        const std::string_view params = text.substr(i + 2, end - i - 2);
        const bool plain = params.find_first_not_of("0123456789;") == std::string_view::npos;
        if (text[end] != 'm' || !plain) {
            out.append(text.substr(i, end + 1 - i));
            i = end + 1;
            continue;
        }
        std::vector<std::string_view> codes;
        for (std::size_t start = 0;;) {
            std::size_t cut = params.find(';', start);
            codes.push_back(
                params.substr(start, cut == std::string_view::npos ? cut : cut - start));
            if (cut == std::string_view::npos)
                break;
            start = cut + 1;
        }
        // The rewriting may add arguments ("22" becomes two), and libvterm writes past its
        // arrays on a sequence of more than it holds: the codes then go out in several
        // sequences, which set the same attributes in the same order (a colour's numbers
        // stay with it).
        std::string rewritten;
        int arguments = 0;
        const auto add = [&](const std::string& group, int count) {
            if (arguments > 0 && arguments + count > terminalArgumentLimit) {
                out += "\x1b[" + rewritten + "m";
                rewritten.clear();
                arguments = 0;
            }
            rewritten += (arguments == 0 ? "" : ";") + group;
            arguments += count;
        };
        for (std::size_t k = 0; k < codes.size(); ++k) {
            std::string code(codes[k]);
            int count = 1;
            if (code == "38" || code == "48" || code == "58") {
                // A colour's own arguments are numbers, not attributes: 5;N or 2;R;G;B.
                std::size_t take = k + 1 < codes.size() && codes[k + 1] == "5" ? 2 : 4;
                for (std::size_t n = 0; n < take && k + 1 < codes.size(); ++n, ++count)
                    code += ";" + std::string(codes[++k]);
            } else if (code == "2") {
                code = std::to_string(10 + faintFont); // selects alternative font 2
            } else if (code == "22") {
                code = "22;10"; // normal intensity ends faint text too
                count = 2;
            }
            add(code, count);
        }
        out += "\x1b[" + rewritten + "m";
        i = end + 1;
    }
    return out;
}

} // namespace tolvan
