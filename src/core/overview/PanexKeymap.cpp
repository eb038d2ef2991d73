#include "core/overview/PanexKeymap.hpp"

#include "core/overview/AsciiText.hpp"

#include <algorithm>
#include <array>

#include "core/config/TOML.hpp"

namespace tolvan {
namespace {

using DefaultEntry = std::pair<std::string_view, std::optional<std::string_view>>;

constexpr std::array<DefaultEntry, 52> defaultTable{{
    {"help", "prefix+?"},
    {"settings", "prefix+s"},
    {"new_workspace", "prefix+shift+n"},
    {"new_worktree", "prefix+shift+g"},
    {"open_worktree", std::nullopt},
    {"remove_worktree", std::nullopt},
    {"rename_workspace", "prefix+shift+w"},
    {"close_workspace", "prefix+shift+d"},
    {"workspace_picker", "prefix+w"},
    {"goto", "prefix+g"},
    {"detach", "prefix+q"},
    {"reload_config", "prefix+shift+r"},
    {"open_notification_target", "prefix+o"},
    {"previous_workspace", std::nullopt},
    {"next_workspace", std::nullopt},
    {"previous_agent", std::nullopt},
    {"next_agent", std::nullopt},
    {"focus_agent", std::nullopt},
    {"remote_image_paste", "ctrl+v"},
    {"new_tab", "prefix+c"},
    {"rename_tab", "prefix+shift+t"},
    {"previous_tab", "prefix+p"},
    {"next_tab", "prefix+n"},
    {"move_tab_previous", std::nullopt},
    {"move_tab_next", std::nullopt},
    {"switch_tab", "prefix+1..9"},
    {"switch_workspace", std::nullopt},
    {"close_tab", "prefix+shift+x"},
    {"rename_pane", "prefix+shift+p"},
    {"edit_scrollback", "prefix+e"},
    {"copy_mode", "prefix+["},
    {"focus_pane_left", "prefix+h"},
    {"focus_pane_down", "prefix+j"},
    {"focus_pane_up", "prefix+k"},
    {"focus_pane_right", "prefix+l"},
    {"swap_pane_left", "prefix+shift+h"},
    {"swap_pane_down", "prefix+shift+j"},
    {"swap_pane_up", "prefix+shift+k"},
    {"swap_pane_right", "prefix+shift+l"},
    {"cycle_pane_next", "prefix+tab"},
    {"cycle_pane_previous", "prefix+shift+tab"},
    {"last_pane", std::nullopt},
    {"split_vertical", "prefix+v"},
    {"split_horizontal", "prefix+minus"},
    {"close_pane", "prefix+x"},
    {"zoom", "prefix+z"},
    {"resize_mode", "prefix+r"},
    {"resize_pane_left", std::nullopt},
    {"resize_pane_down", std::nullopt},
    {"resize_pane_up", std::nullopt},
    {"resize_pane_right", std::nullopt},
    {"toggle_sidebar", "prefix+b"},
}};

// [keys.indexed] names and the actions they bind, in the order their bindings are added.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> indexedNames{{
    {"agents", "focus_agent"},
    {"tabs", "switch_tab"},
    {"workspaces", "switch_workspace"},
}};

// A [keys] value as key texts: one string, the strings of an array, or nothing.
std::vector<std::string> keyTexts(const JSON& value) {
    std::vector<std::string> out;
    if (const auto* text = value.asString()) {
        if (!text->empty())
            out.push_back(*text);
    } else if (const auto* array = value.asArray()) {
        for (const auto& element : *array)
            if (const auto* text = element.asString())
                out.push_back(*text);
    }
    return out;
}

std::string stringOrEmpty(const JSON& value) {
    const auto* text = value.asString();
    return text ? std::string(*text) : std::string();
}

std::vector<std::string> entry(const PanexKeymap::Keys& keys, std::string_view name) {
    const auto found = keys.values.find(std::string(name));
    return found == keys.values.end() ? std::vector<std::string>{} : found->second;
}

} // namespace

std::string PanexBinding::label() const {
    return prefixed ? "prefix+" + combo.description() : combo.description();
}

std::span<const std::pair<std::string_view, std::optional<std::string_view>>>
PanexKeymap::defaults() {
    return defaultTable;
}

bool PanexKeymap::isIndexedAction(std::string_view action) {
    return action == "focus_agent" || action == "switch_tab" || action == "switch_workspace";
}

PanexKeymap::Keys PanexKeymap::readKeys(std::string_view configText) {
    Keys keys;
    std::string section;
    std::map<std::string, std::string> command; // the [[keys.command]] table being read

    const auto finishCommand = [&] {
        if (section == "[[keys.command]]") {
            const auto key = command.find("key");
            const auto text = command.find("command");
            if (key != command.end() && text != command.end()) {
                const auto type = command.find("type");
                const auto description = command.find("description");
                keys.commands.push_back(PanexCommandKey{
                    key->second, type == command.end() ? std::string("shell") : type->second,
                    text->second,
                    description == command.end()
                        ? std::nullopt
                        : std::optional<std::string>(description->second)});
            }
        }
        command.clear();
    };

    std::size_t start = 0;
    while (start <= configText.size()) {
        const std::size_t end = configText.find('\n', start);
        const std::string_view rawLine =
            configText.substr(start, end == std::string_view::npos ? configText.npos : end - start);
        start = end == std::string_view::npos ? configText.size() + 1 : end + 1;

        const std::string_view line = asciiText::trimBlank(TOML::stripComment(rawLine));
        if (line.empty())
            continue;
        if (line.front() == '[') {
            finishCommand();
            section.clear();
            for (char c : line)
                if (c != ' ')
                    section += c;
            continue;
        }
        if (section != "[keys]" && section != "[keys.indexed]" && section != "[[keys.command]]")
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = asciiText::trimBlank(line.substr(0, equals));
        while (!name.empty() && name.front() == '"')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '"')
            name.remove_suffix(1);
        const auto value = TOML::parseValue(asciiText::trimBlank(line.substr(equals + 1)));
        if (!value)
            continue;
        if (section == "[keys]")
            keys.values[std::string(name)] = keyTexts(*value);
        else if (section == "[keys.indexed]")
            keys.indexed[std::string(name)] = stringOrEmpty(*value);
        else
            command[std::string(name)] = stringOrEmpty(*value);
    }
    finishCommand();
    return keys;
}

std::optional<std::pair<bool, KeyCombo>> PanexKeymap::split(std::string_view text) {
    std::string_view rest = asciiText::trimBlank(text);
    bool prefixed = false;
    if (asciiText::lowered(rest.substr(0, 7)) == "prefix+") {
        rest.remove_prefix(7);
        prefixed = true;
    }
    auto combo = KeyCombo::parse(rest);
    if (!combo)
        return std::nullopt;
    return std::pair{prefixed, std::move(*combo)};
}

std::vector<PanexBinding> PanexKeymap::expand(std::string_view text, std::string_view action) {
    std::vector<PanexBinding> out;
    if (text.ends_with("1..9") && isIndexedAction(action)) {
        const std::string_view stem = text.substr(0, text.size() - 4);
        for (int number = 1; number <= 9; ++number) {
            auto read = split(std::string(stem) + std::to_string(number));
            if (read)
                out.push_back(PanexBinding{read->first, std::move(read->second),
                                           PanexBinding::Indexed{std::string(action), number}});
        }
        return out;
    }
    if (auto read = split(text))
        out.push_back(PanexBinding{read->first, std::move(read->second),
                                   PanexBinding::Action{std::string(action)}});
    return out;
}

PanexKeymap::PanexKeymap(const std::optional<std::string_view>& configText) {
    const Keys keys = readKeys(configText.value_or(std::string_view()));

    std::vector<std::string> prefixTexts = entry(keys, "prefix");
    for (auto& text : entry(keys, "extra_prefixes"))
        prefixTexts.push_back(std::move(text));
    for (const auto& text : prefixTexts)
        if (auto combo = KeyCombo::parse(text))
            prefixes.push_back(std::move(*combo));
    if (prefixes.empty())
        prefixes.push_back(KeyCombo{"b", true});
    prefix = prefixes.front();

    const auto append = [this](std::vector<PanexBinding> more) {
        for (auto& binding : more)
            bindings.push_back(std::move(binding));
    };
    for (const auto& [action, defaultText] : defaultTable) {
        const auto configured = keys.values.find(std::string(action));
        std::vector<std::string> texts;
        if (configured != keys.values.end())
            texts = configured->second;
        else if (defaultText)
            texts.emplace_back(*defaultText);
        for (const auto& text : texts)
            append(expand(text, action));
    }
    for (const auto& [name, action] : indexedNames) {
        const auto found = keys.indexed.find(std::string(name));
        if (found != keys.indexed.end() && !found->second.empty())
            append(expand(found->second + "+1..9", action));
    }
    for (const auto& command : keys.commands)
        if (auto read = split(command.key))
            bindings.push_back(PanexBinding{read->first, std::move(read->second), command});
}

const PanexBinding* PanexKeymap::match(std::span<const KeyCombo> candidates,
                                       bool afterPrefix) const {
    for (const auto& candidate : candidates)
        for (const auto& binding : bindings)
            if (binding.prefixed == afterPrefix && binding.combo == candidate)
                return &binding;
    return nullptr;
}

bool PanexKeymap::isPrefix(std::span<const KeyCombo> candidates) const {
    return std::ranges::any_of(candidates, [this](const KeyCombo& candidate) {
        return std::ranges::find(prefixes, candidate) != prefixes.end();
    });
}

PanexKeymap PanexKeymap::followingServer(std::string_view configText) const {
    PanexKeymap other(configText);
    for (const auto& binding : bindings)
        if (std::holds_alternative<PanexCommandKey>(binding.target))
            other.bindings.push_back(binding);
    return other;
}

} // namespace tolvan
