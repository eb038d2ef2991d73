/*
 * Reads pi's state off the text of its terminal screen and keeps nothing between calls. menu
 * narrows the screen step by step, from the two lowest rules to the key hint, the arrow and the
 * block of options, and returns nothing at the first step that fails. operationMenu passes on just
 * the question of that result. liveStatus works apart from the selector and looks for the working
 * line alone.
 */
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include "agentkit/Strings.hpp"
#include "core/plugins/AgentPromptText.hpp"

#include <set>

namespace tolvan {

namespace {

/// The screen's lines as plain text. Not named screenLines: the plugins compile in batches, and a
/// file-local overload of that name would capture the other plugins' calls of the shared one
/// (which keeps the escape sequences that tell faint text from typed text).
std::vector<std::string> plainLines(const std::string& screen) {
    // Carriage returns go before the split, so a line ended by "\r\n" doesn't keep a stray
    // character at its end.
    std::string text;
    text.reserve(screen.size());
    for (char c : screen) {
        if (c != '\r')
            text += c;
    }
    std::vector<std::string> out;
    for (std::string_view line : strings::split(text, '\n'))
        out.push_back(AgentPromptText::clean({AgentPromptText::visible(line).plain}, false));
    return out;
}

bool blank(const std::string& line) {
    return strings::trimSpacesAndTabs(line).empty();
}

} // namespace

std::optional<PiSelector> PiScreenPlugin::menu(const std::string& screen) {
    std::vector<std::string> lines = plainLines(screen);
    std::optional<std::size_t> bottom;
    // Searches upwards, so the two lowest rules frame the selector and rules in earlier output are
    // ignored.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (AgentPromptText::isRule(lines[i])) {
            bottom = i;
            break;
        }
    }
    if (!bottom)
        return std::nullopt;
    std::optional<std::size_t> top;
    for (std::size_t i = *bottom; i-- > 0;) {
        if (AgentPromptText::isRule(lines[i])) {
            top = i;
            break;
        }
    }
    if (!top || *top + 1 >= *bottom)
        return std::nullopt;

    // One line with all three words, in any order or case, tells a selector from other text
    // between rules.
    bool hint = false;
    for (std::size_t i = *bottom; i-- > *top + 1;) {
        std::string lower = strings::lowercased(lines[i]);
        if (lower.find("select") != std::string::npos &&
            lower.find("cancel") != std::string::npos && lower.find("enter") != std::string::npos) {
            hint = true;
            break;
        }
    }
    if (!hint)
        return std::nullopt;

    std::optional<std::size_t> highlighted;
    for (std::size_t i = *top + 1; i < *bottom; ++i) {
        if (strings::trimSpacesAndTabs(lines[i]).starts_with("→ ")) {
            highlighted = i;
            break;
        }
    }
    if (!highlighted)
        return std::nullopt;
    // The arrow and its space fill two columns, so the other options start at least two further
    // in. With the arrow at indent 1, a line at indent 3 belongs to the block, while a blank line
    // or one at indent 1 ends it.
    std::size_t indent = AgentPromptText::leadingSpaces(lines[*highlighted]);
    auto inBlock = [&](std::size_t i) {
        return !blank(lines[i]) && AgentPromptText::leadingSpaces(lines[i]) >= indent + 2;
    };
    std::size_t first = *highlighted;
    while (first - 1 > *top && inBlock(first - 1))
        --first;
    std::size_t last = *highlighted;
    while (last + 1 < *bottom && inBlock(last + 1))
        ++last;

    PiSelector selector;
    selector.question.id = "pi.selector";
    selector.question.header = "Pi";
    std::set<std::string, std::less<>> seen;
    for (std::size_t i = first; i <= last; ++i) {
        std::string label(strings::trimSpacesAndTabs(lines[i]));
        if (i == *highlighted)
            label = label.substr(std::string_view("→ ").size());
        // Options are known by their label alone, so a repeated label drops the whole selector.
        if (!seen.insert(label).second)
            return std::nullopt;
        selector.question.options.push_back(QuestionOption{label, std::nullopt});
    }
    selector.selected = *highlighted - first;

    // "Model Name:" anywhere on the screen decides the text; otherwise it is the first line above
    // the options that is neither blank nor a lone ">".
    std::optional<std::string> text;
    for (const auto& line : lines) {
        if (line.find("Model Name:") != std::string::npos) {
            text = "Select a model";
            break;
        }
    }
    for (std::size_t i = *top + 1; !text && i < first; ++i) {
        std::string_view trimmed = strings::trimSpacesAndTabs(lines[i]);
        if (!trimmed.empty() && trimmed != ">")
            text = std::string(trimmed);
    }
    selector.question.text = text.value_or("Choose an option");
    return selector;
}

std::optional<Question> PiScreenPlugin::operationMenu(const std::string& screen) const {
    if (std::optional<PiSelector> selector = menu(screen))
        return std::move(selector->question);
    return std::nullopt;
}

std::optional<std::string> PiScreenPlugin::liveStatus(const std::string& screen) const {
    std::vector<std::string_view> lines = strings::split(screen, '\n');
    // Of 40 lines, only 28 to 39 are looked at, so older output that mentions working doesn't
    // count.
    std::size_t start = lines.size() > 12 ? lines.size() - 12 : 0;
    for (std::size_t i = start; i < lines.size(); ++i) {
        std::string plain = AgentPromptText::visible(lines[i]).plain;
        if (plain.find("Working...") != std::string::npos ||
            (plain.starts_with("── ") && plain.find(" Working ") != std::string::npos))
            return "Working…";
    }
    return std::nullopt;
}

} // namespace tolvan
