#include "core/config/TolvanConfig.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "core/config/ConfigFile.hpp"
#include "platform/Environment.hpp"

namespace tolvan {

namespace {

std::vector<std::string> dottedPath(std::string_view key) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t dot = key.find('.', start);
        if (dot == std::string_view::npos)
            dot = key.size();
        if (dot > start)
            pieces.emplace_back(key.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

SettingValues schemaDefaults() {
    SettingValues defaults;
    for (const SettingSpec& row : SettingsSchema::all())
        defaults.emplace(row.key, row.defaultValue);
    return defaults;
}

// The document a write starts from: the file as it is, so that settings other than the ones
// written survive. A file that exists but cannot be read or parsed refuses the write: replacing
// it with a document holding only the new settings would discard everything else.
TOMLDocument documentForWrite(const std::string& path) {
    ConfigFileText file = readConfigFile(path);
    if (file.state == ConfigFileText::missing)
        return {};
    if (file.state == ConfigFileText::unreadable)
        throw TOMLError(0, file.problem);
    return TOML::parse(file.text);
}

} // namespace

std::string TolvanConfig::defaultPath() {
    if (const char* overridden = std::getenv("TOLVAN_CONFIG"); overridden && *overridden)
        return overridden;
    return homeDirectory() + "/.config/tolvan/config.toml";
}

TolvanConfig::TolvanConfig(std::string path) : values(schemaDefaults()), path(std::move(path)) {
    ConfigFileText file = readConfigFile(this->path);
    if (file.state == ConfigFileText::missing)
        return;
    if (file.state == ConfigFileText::unreadable) {
        problems.push_back(std::move(file.problem));
        return;
    }
    TOMLDocument document;
    try {
        document = TOML::parse(file.text);
    } catch (const TOMLError& error) {
        problems.push_back(error.description());
        return;
    }
    const SettingValues flat = flatten(document);

    // A file that names a theme and no colours gets the theme's colours; colours the file sets
    // still win below.
    if (auto theme = flat.find("appearance.theme");
        theme != flat.end() && !validate(theme->first, theme->second)) {
        const auto* id = theme->second.asString();
        for (auto& [key, colour] : colors(ThemeCatalog::resolve(id ? *id : "")))
            values.insert_or_assign(key, std::move(colour));
    }

    for (const auto& [key, value] : flat) {
        if (std::optional<std::string> problem = validate(key, value)) {
            problems.push_back(std::move(*problem));
            continue;
        }
        values.insert_or_assign(key, value);
    }
}

JSON TolvanConfig::operator[](std::string_view key) const {
    if (auto it = values.find(key); it != values.end())
        return it->second;
    if (const SettingSpec* row = SettingsSchema::spec(key))
        return row->defaultValue;
    return nullptr;
}

bool TolvanConfig::boolValue(std::string_view key) const {
    return (*this)[key].asBool().value_or(false);
}

double TolvanConfig::doubleValue(std::string_view key) const {
    return (*this)[key].asDouble().value_or(0);
}

std::string TolvanConfig::stringValue(std::string_view key) const {
    const JSON value = (*this)[key];
    const auto* text = value.asString();
    return text ? std::string(*text) : std::string();
}

std::vector<std::string> TolvanConfig::list(std::string_view key) const {
    std::vector<std::string> out;
    const JSON value = (*this)[key];
    if (const JSON::Array* items = value.asArray())
        for (const JSON& item : *items)
            if (const auto* text = item.asString())
                out.push_back(*text);
    return out;
}

void TolvanConfig::set(std::string_view key, const JSON& value) {
    if (std::optional<std::string> problem = validate(key, value))
        throw TOMLError(0, *problem);
    // The values change only once the file holds them: a failed write leaves this copy as it
    // was, still agreeing with the file.
    SettingValues changed = values;
    changed.insert_or_assign(std::string(key), value);

    // Read, change and rewrite under the lock: another process setting another key at the same
    // time would otherwise rewrite the file from the text it read before this change.
    ConfigFileLock lock(path);
    TOMLDocument document = documentForWrite(path);
    TOML::set(document, dottedPath(key), value);

    if (key == "appearance.theme") {
        // Choosing a theme resets the colours to the theme's, in memory and by removing explicit
        // colours from the file, so the theme's colours apply at the next load.
        for (auto& [colourKey, colour] : colors(ThemeCatalog::resolve(*value.asString())))
            changed.insert_or_assign(colourKey, std::move(colour));
        if (JSON* appearance = document.find("appearance"))
            if (TOMLDocument* table = appearance->asObject())
                for (std::string_view name : {"accent", "color_blocked", "color_working",
                                              "color_done", "color_idle", "background"})
                    table->erase(name);
    }

    writeConfigFile(path, TOML::serialize(document));
    values = std::move(changed);
}

void TolvanConfig::setAppearance(const SettingValues& appearance) {
    {
        ConfigFileLock lock(path);
        TOMLDocument document = documentForWrite(path);
        for (const auto& [key, value] : appearance)
            TOML::set(document, dottedPath(key), value);
        writeConfigFile(path, TOML::serialize(document));
    }
    *this = TolvanConfig(path);
}

const ThemePalette& TolvanConfig::palette() const {
    const JSON theme = (*this)["appearance.theme"];
    const auto* id = theme.asString();
    return ThemeCatalog::resolve(id ? *id : "");
}

PanexMirrorOptions TolvanConfig::panexMirror() const {
    return {boolValue("panex.space_tokens"), boolValue("panex.window_title"),
            boolValue("panex.toast_watches")};
}

QueueOptions TolvanConfig::queueOptions() const {
    QueueOptions options;
    options.order = stringValue("attention.order");
    options.includeFinished = boolValue("attention.include_finished");
    options.finishedAfterSeconds = doubleValue("attention.finished_after_seconds");
    options.questionMarkers = list("attention.question_markers");
    const std::vector<std::string> muted = list("attention.muted_agents");
    options.mutedAgentNames = std::set<std::string>(muted.begin(), muted.end());
    options.askingFromRecords = boolValue("attention.asking_from_records");
    options.checkIdleScreens = boolValue("attention.check_idle_screens");
    return options;
}

std::string TolvanConfig::expand(std::string_view path) {
    if (!path.starts_with("~/"))
        return std::string(path);
    return homeDirectory() + std::string(path.substr(1));
}

std::optional<std::string> TolvanConfig::validate(std::string_view key, const JSON& value) {
    return SettingsSchema::validate(key, value);
}

SettingValues TolvanConfig::flatten(const TOMLDocument& document, std::string_view prefix) {
    SettingValues out;
    for (const auto& [key, value] : document) {
        std::string full = prefix.empty() ? key : fmt::format("{}.{}", prefix, key);
        if (const TOMLDocument* table = value.asObject()) {
            for (auto& [innerKey, innerValue] : flatten(*table, full))
                out.insert_or_assign(innerKey, std::move(innerValue));
        } else {
            out.insert_or_assign(std::move(full), value);
        }
    }
    return out;
}

SettingValues TolvanConfig::colors(const ThemePalette& palette) {
    SettingValues out;
    for (const auto& [key, field] : ThemePalette::colorKeys())
        out.emplace(key, palette.*field);
    return out;
}

} // namespace tolvan
