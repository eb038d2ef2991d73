#pragma once
// The loaded configuration file: every setting's value by dotted key, the file's path, and the
// problems found while loading. A plain value: each holder has its own copy and sees another
// copy's change only after loading the file again.

#include <string>
#include <string_view>
#include <vector>

#include "agentkit/JSON.hpp"
#include "core/config/PanexMirrorOptions.hpp"
#include "core/config/QueueOptions.hpp"
#include "core/config/SettingsSchema.hpp"
#include "core/config/TOML.hpp"
#include "core/config/ThemeCatalog.hpp"

namespace tolvan {

/// The configuration file config.toml, loaded.
struct TolvanConfig {
    /// Every schema key: the file's value where it sets a valid one, the default otherwise.
    SettingValues values;
    /// The file this configuration was loaded from and is written to, used as stored.
    std::string path;
    /// One sentence per problem found while loading.
    std::vector<std::string> problems;

    /// TOLVAN_CONFIG when set and not empty; otherwise the home directory followed by
    /// "/.config/tolvan/config.toml".
    static std::string defaultPath();

    /// Loads the file. Never fails: a missing file gives the defaults; a file that cannot be
    /// read or is not UTF-8 gives the defaults and one problem; a syntax error gives the defaults
    /// and one problem naming the line; each invalid value or unknown key gives one problem and
    /// keeps its default.
    explicit TolvanConfig(std::string path);

    /// The key's value; the schema default when unset; null when the schema does not know it.
    JSON operator[](std::string_view key) const;
    /// The value when it is a boolean, else false.
    bool boolValue(std::string_view key) const;
    /// The value when it is a number, else 0.
    double doubleValue(std::string_view key) const;
    /// The value when it is a text, else the empty text.
    std::string stringValue(std::string_view key) const;
    /// The text elements of the value when it is an array (others skipped), else empty.
    std::vector<std::string> list(std::string_view key) const;

    /// Validates and stores one setting, then rewrites the whole file atomically from its parsed
    /// form. Throws TOMLError (line 0) for an invalid key or value before anything changes, and
    /// when the existing file cannot be read or parsed (the file is then left untouched);
    /// throws std::system_error when the folder cannot be created or the file cannot be written.
    void set(std::string_view key, const JSON& value);

    /// Writes a complete set of appearance values (already validated) into the file and loads
    /// the file again. Errors as set(); nothing changes in memory unless the write succeeded.
    void setAppearance(const SettingValues& appearance);

    /// The palette named by appearance.theme; the default palette when it names none.
    const ThemePalette& palette() const;
    /// The daemon's mirroring options from panex.space_tokens, window_title and toast_watches.
    PanexMirrorOptions panexMirror() const;
    /// The attention queue's options (mutedPanes empty).
    QueueOptions queueOptions() const;

    /// "~/rest" becomes the home directory followed by "/rest"; any other text is unchanged.
    static std::string expand(std::string_view path);
    /// The schema check of one setting; nothing when acceptable.
    static std::optional<std::string> validate(std::string_view key, const JSON& value);
    /// A document's values under dotted keys; empty tables contribute nothing.
    static SettingValues flatten(const TOMLDocument& document, std::string_view prefix = "");
    /// A palette's six colours under their setting keys.
    static SettingValues colors(const ThemePalette& palette);

    bool operator==(const TolvanConfig&) const = default;
};

} // namespace tolvan
