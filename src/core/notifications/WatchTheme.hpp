#pragma once
// The colours and theme name that the user's phone, watch and headset draw the fleet with. It
// sits with the fleet summaries (which carry it) so that the relay messages above can use it too.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tolvan {

struct TolvanConfig;
struct ThemePalette;

struct WatchTheme {
    std::string accent;
    std::string blocked;
    std::string working;
    std::string done;
    std::string idle;
    std::string background;
    std::optional<std::string> name;

    bool operator==(const WatchTheme&) const = default;

    /// The seven appearance settings (configured value, else the schema default); a value that
    /// is not a string gives the empty string, so `name` is always present.
    static WatchTheme fromConfig(const TolvanConfig& config);
    /// The palette's six colours, and its identifier as the name.
    static WatchTheme fromPalette(const ThemePalette& palette);

    /// "name" left out when absent.
    JSON encode() const;
    /// The six colours are required strings; throws JSONError.
    static WatchTheme decode(const JSON& json);
};

struct WatchThemeHash {
    std::size_t operator()(const WatchTheme& theme) const;
};

} // namespace tolvan
