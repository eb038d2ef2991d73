#pragma once
// The settings screen of the main window: the categories in its sidebar with their symbols, the
// sections of each category's page built from the settings schema alone, the sound previews of
// the Sounds page, the page's state (the category shown and the last failed save), category
// requests from outside the window, and saving one setting through the configuration's own
// write.
//
// Threads: main thread only, like the fleet it reads and writes.

#include "agentkit/JSON.hpp"
#include "core/config/SettingsSchema.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class Fleet;
struct TolvanConfig;

/// The symbol name beside a category in the sidebar; "wrench.and.screwdriver" for every name
/// that is not one of the first thirteen categories.
std::string settingsCategorySymbol(std::string_view category);

/// A titled run of settings shown as one section of a page.
struct SettingsGroup {
    std::string title;
    std::vector<const SettingSpec*> specs;
    bool operator==(const SettingsGroup&) const = default;
};

/// One section of a category's page, in display order.
struct SettingsSection {
    enum class Kind { tutorial, preview, group, multiplexer };
    Kind kind = Kind::group;
    std::string title;
    /// The settings edited in the section (groups and the multiplexer page).
    std::vector<const SettingSpec*> specs;
    /// Whether the error and the configuration file's location show under this section.
    bool footer = false;
    bool operator==(const SettingsSection&) const = default;
};

/// One preview button of the Sounds page.
struct SoundPreview {
    std::string cue;        ///< the cue's raw value, handed to the fleet's player
    std::string title;      ///< "Send", "Reply ready", ...
    std::string identifier; ///< "sound-preview-" and the cue
    bool operator==(const SoundPreview&) const = default;
};

namespace SettingsPage {

/// The category's settings grouped by their group title (the category's name for a setting
/// without one): groups in the order of their first setting, settings in schema order.
std::vector<SettingsGroup> groups(std::string_view category);

/// The sections of the category's page. "panex" is the multiplexer's own page (its settings,
/// no footer); "Machines" starts with the companion app section while the fleet offers a tutorial;
/// "Sounds" starts with the previews; the footer sits under the last group.
std::vector<SettingsSection> sections(std::string_view category, bool hasTutorial);

/// The six previews in cue order.
const std::vector<SoundPreview>& soundPreviews();

/// Whether the previews can play: "sounds.enabled" is the boolean true and "sounds.volume" a
/// number other than 0 (absent keys count with their defaults, other types disable them).
bool soundPreviewsEnabled(const TolvanConfig& config);

} // namespace SettingsPage

/// What the rest of the app asks of the settings: the settings' state kept in the fleet.
struct SettingsRequests {
    /// The category the settings screen is asked to show (FleetProperty::settingsCategoryRequest).
    std::optional<std::string> category;
    /// Replays the phone pairing tutorial; set by the app at launch, empty until then (the
    /// settings offer the replay only while it is set).
    std::function<void()> replayTutorial;

    static SettingsRequests& of(Fleet& fleet);
    static const SettingsRequests& of(const Fleet& fleet);
    /// Asks for the category's page (nothing: no request); notifies when the request differs.
    static void askCategory(Fleet& fleet, std::optional<std::string> category);
};

/// The view state of the settings screen and its actions.
struct SettingsScreen {
    /// The category whose page is shown; always one of the schema's categories.
    std::string category = SettingsSchema::categories().front();
    /// The description of the last failed save; cleared by the next successful one.
    std::optional<std::string> error;

    /// The screen is shown anew: the first category, no error.
    void reset();
    /// The sidebar's selection: a category name becomes the page; an empty selection or a name
    /// that is no category leaves the page as it is.
    void select(const std::optional<std::string>& name);
    /// Takes the fleet's pending category request, if any: the request is cleared and, when it
    /// names a category, that page is shown.
    void applyCategoryRequest(Fleet& fleet);
    /// Writes one setting: validates and rewrites the configuration file on a copy of the
    /// fleet's configuration, then stores the copy in the fleet. A refused value or a failed write
    /// leaves the fleet's configuration as it was and sets `error` to the failure's description.
    /// Whether the value was saved.
    bool save(Fleet& fleet, std::string_view key, const JSON& value);

    bool operator==(const SettingsScreen&) const = default;
};

} // namespace tolvan
