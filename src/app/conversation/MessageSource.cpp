#include "app/conversation/MessageSource.hpp"

#include "core/daemon/WebLinks.hpp"

#include <algorithm>
#include <set>

namespace tolvan::MessageSource {

namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view withoutLeadingSpaces(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

/// The fence a line opens ("```", "~~~~", ...), or empty.
std::string_view openingFence(std::string_view trimmed) {
    if (trimmed.rfind("```", 0) != 0 && trimmed.rfind("~~~", 0) != 0)
        return {};
    const auto end = trimmed.find_first_not_of(trimmed[0]);
    return trimmed.substr(0, end);
}

bool closes(std::string_view trimmed, std::string_view fence) {
    if (trimmed.rfind(fence, 0) != 0)
        return false;
    auto rest = trimmed.substr(trimmed.find_first_not_of(fence[0]) == std::string_view::npos
                                   ? trimmed.size()
                                   : trimmed.find_first_not_of(fence[0]));
    return rest.find_first_not_of(" \t\r") == std::string_view::npos;
}

/// How a line of a screen begins: a number and "." or ")" (an ordered list's item), "-", "*" or
/// "+" (a bullet list's), "•" (the agent's own bullet, no Markdown's), each followed by a space.
enum class Marker { none, ordered, bullet, dot };

Marker markerOf(std::string_view trimmed) {
    std::size_t digits = 0;
    while (digits < trimmed.size() && digits < 9 && trimmed[digits] >= '0' &&
           trimmed[digits] <= '9')
        ++digits;
    if (digits > 0 && digits + 1 < trimmed.size() &&
        (trimmed[digits] == '.' || trimmed[digits] == ')') && trimmed[digits + 1] == ' ')
        return Marker::ordered;
    if (trimmed.size() > 1 && (trimmed[0] == '-' || trimmed[0] == '*' || trimmed[0] == '+') &&
        trimmed[1] == ' ')
        return Marker::bullet;
    if (trimmed.starts_with("\u2022 "))
        return Marker::dot;
    return Marker::none;
}

} // namespace

std::string fenced(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(longest + 1, 3), '`');
    return fence + "\n" + std::string(text) + "\n" + fence;
}

std::vector<std::string> codeBlocks(std::string_view text) {
    std::vector<std::string> blocks;
    std::string_view fence;
    std::string collected;
    bool any = false;
    for (auto line : lines(text)) {
        const auto trimmed = withoutLeadingSpaces(line);
        if (fence.empty()) {
            fence = openingFence(trimmed);
            collected.clear();
            any = false;
            continue;
        }
        if (closes(trimmed, fence)) {
            blocks.push_back(collected);
            fence = {};
            continue;
        }
        if (any)
            collected += '\n';
        collected += line;
        any = true;
    }
    return blocks;
}

std::vector<Link> links(std::string_view text) {
    std::vector<Link> out;
    std::set<std::string> seen;
    for (const auto& link : WebLinks::find(text)) {
        if (!seen.insert(link.url).second)
            continue;
        std::string label = link.url;
        if (auto address = WebAddress::parse(link.url)) {
            label = address->host;
            if (address->port)
                label += ":" + std::to_string(*address->port);
            if (address->path.size() >= 2)
                label += address->path;
        }
        if (label.size() > 48)
            label = label.substr(0, 47) + "\u2026";
        out.push_back({link.url, label});
    }
    return out;
}

std::string quoted(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "\n\n";
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    std::string out;
    bool firstLine = true;
    for (auto line : lines(text)) {
        if (!firstLine)
            out += '\n';
        firstLine = false;
        if (line.empty())
            out += ">";
        else
            out += "> " + std::string(line);
    }
    return out + "\n\n";
}

std::string keepingLineBreaks(std::string_view text) {
    const auto all = lines(text);
    std::string out;
    std::string_view fence;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto line = all[i];
        const auto trimmed = withoutLeadingSpaces(line);
        out += line;
        if (fence.empty()) {
            fence = openingFence(trimmed);
            // A line of text followed by another line of text in the same paragraph: a hard break.
            const bool next = i + 1 < all.size() && !withoutLeadingSpaces(all[i + 1]).empty() &&
                              openingFence(withoutLeadingSpaces(all[i + 1])).empty();
            // Two trailing spaces: a hard break inside a paragraph, nothing at its end.
            if (fence.empty() && !trimmed.empty() && next)
                out += "  ";
        } else if (closes(trimmed, fence)) {
            fence = {};
        }
        if (i + 1 < all.size())
            out += '\n';
    }
    return out;
}

std::string fromScreen(std::string_view text) {
    if (text.find('\n') == std::string_view::npos)
        return std::string(text);
    const auto all = lines(text);
    std::string out;
    out.reserve(text.size() + 64);
    std::string_view fence;
    // The line before is text of a paragraph (not blank, no fence, no heading), and it belongs
    // to a list's item (its marker's line or one continuing it).
    bool afterText = false;
    bool inList = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            out += '\n';
        const auto line = all[i];
        const auto trimmed = withoutLeadingSpaces(line);
        if (!fence.empty()) {
            if (closes(trimmed, fence))
                fence = {};
            out += line;
            continue;
        }
        if (trimmed.empty() || !(fence = openingFence(trimmed)).empty()) {
            afterText = inList = false;
            out += line;
            continue;
        }
        const Marker marker = markerOf(trimmed);
        // A numbered line there would run on in the paragraph above: it is a line of that
        // paragraph instead, its number kept as the screen shows it (a list begun there would be
        // counted from 1).
        const bool numbered = afterText && !inList && marker == Marker::ordered;
        if (numbered || (afterText && marker == Marker::dot))
            out.insert(out.size() - 1, "  "); // a hard break ends the line before
        if (numbered) {
            const std::size_t mark = line.find_first_not_of("0123456789 ");
            out.append(line.substr(0, mark)).append("\\").append(line.substr(mark));
        } else {
            out += line;
            if (marker == Marker::ordered || marker == Marker::bullet)
                inList = true;
            else if (marker == Marker::dot)
                inList = false;
        }
        afterText = trimmed.front() != '#';
    }
    return out;
}

} // namespace tolvan::MessageSource
