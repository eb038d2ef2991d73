/*
 * Walks the screen's rows from the lowest up and returns the words between the first letter and
 * the next " on" of the first row that has a mode marker and both of these.
 */
#include "core/terminal/ScreenFooter.hpp"

#include "agentkit/Strings.hpp"
#include "core/records/Characters.hpp"

#include <vector>

namespace tolvan::ScreenFooter {

std::optional<std::string> claudeMode(std::string_view screen) {
    std::vector<std::string_view> lines = strings::split(screen, '\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->empty())
            continue;
        std::string_view line = strings::trimSpacesAndTabs(*it);
        if (!line.starts_with("\u23F5\u23F5") && !line.starts_with("\u23F8"))
            continue;
        std::vector<std::string_view> chars = characters::split(line);
        std::size_t offset = 0;
        for (std::string_view c : chars) {
            if (characters::isLetter(c))
                break;
            offset += c.size();
        }
        // A marker row without a letter does not end the search; the rows above it are still
        // tried.
        if (offset >= line.size())
            continue;
        std::string_view fromLetter = line.substr(offset);
        // Starting at 1 keeps the result non-empty: "plan mode on" has " on" at 9 and gives "plan
        // mode".
        std::size_t on = fromLetter.find(" on", 1);
        if (on == std::string_view::npos)
            continue;
        return std::string(fromLetter.substr(0, on));
    }
    return std::nullopt;
}

} // namespace tolvan::ScreenFooter
