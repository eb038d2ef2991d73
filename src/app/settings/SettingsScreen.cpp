/*
 * Builds the settings pages from the schema and keeps the state of the screen that shows them.
 * sections() takes a category's groups() and adds the sections that come from no setting. A change
 * goes through save(), which tries it on a copy of the fleet's configuration before the fleet gets
 * it. A page asked for from elsewhere waits as a request in the fleet's feature state until
 * applyCategoryRequest() takes it and hands it to select(), so the asker needs no reference to the
 * screen.
 */
#include "app/settings/SettingsScreen.hpp"

#include "app/fleet/Fleet.hpp"
#include "core/config/InteractionSounds.hpp"
#include "core/config/TolvanConfig.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tolvan {

// Names are compared byte for byte, so case counts: "panex" finds its row, while "Panex" would get
// the fallback.
std::string settingsCategorySymbol(std::string_view category) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> symbols{{
        {"General", "gearshape"},
        {"Appearance", "paintpalette"},
        {"Sidebar", "sidebar.left"},
        {"Attention", "bell.badge"},
        {"Quick replies", "bolt.horizontal"},
        {"Notifications", "app.badge"},
        {"Sounds", "speaker.wave.2"},
        {"Agents", "person.2"},
        {"Machines", "desktopcomputer"},
        {"panex", "server.rack"},
        {"Keyboard", "keyboard"},
        {"Conversation", "text.bubble"},
        {"Terminal", "terminal"},
    }};
    for (const auto& [name, symbol] : symbols)
        if (name == category)
            return std::string(symbol);
    return "wrench.and.screwdriver";
}

namespace SettingsPage {

std::vector<SettingsGroup> groups(std::string_view category) {
    std::vector<SettingsGroup> result;
    for (const SettingSpec& spec : SettingsSchema::all()) {
        if (spec.category != category)
            continue;
        // A setting without a group shares a section with a group that is titled exactly like the
        // category.
        std::string title = spec.group ? *spec.group : spec.category;
        // The search covers every group made so far, not just the last one, so settings of one
        // group that lie apart in the schema still meet: titles A, B, A give A with two settings,
        // then B.
        auto found = std::find_if(result.begin(), result.end(),
                                  [&](const SettingsGroup& group) { return group.title == title; });
        // The title is moved from only here, after the search that reads it by reference is done.
        // The group keeps the spec's address, not a copy, so the schema's list must outlive the
        // result.
        if (found == result.end())
            result.push_back({std::move(title), {&spec}});
        else
            found->specs.push_back(&spec);
    }
    return result;
}

std::vector<SettingsSection> sections(std::string_view category, bool hasTutorial) {
    using Kind = SettingsSection::Kind;
    std::vector<SettingsSection> result;
    if (category == "panex") {
        // The multiplexer's page edits its own keys and shows neither the file nor errors.
        SettingsSection page{Kind::multiplexer, "Tolvan in panex", {}, false};
        // Going through groups() instead of the schema keeps the settings of one group next to
        // each other in the flat list.
        for (SettingsGroup& group : groups(category))
            page.specs.insert(page.specs.end(), group.specs.begin(), group.specs.end());
        result.push_back(std::move(page));
        return result;
    }
    if (category == "Machines" && hasTutorial)
        result.push_back({Kind::tutorial, "Companion app", {}, false});
    if (category == "Sounds")
        result.push_back({Kind::preview, "Preview", {}, false});
    std::vector<SettingsGroup> made = groups(category);
    // Moving empties the titles and specs in `made` but not the vector itself, so made.empty()
    // still tells below whether there were groups, while the titles have to be read from `result`.
    for (SettingsGroup& group : made)
        result.push_back({Kind::group, std::move(group.title), std::move(group.specs), false});
    // The footer belongs to the section titled like the page's last group, so a page without
    // groups has no footer at all.
    if (!made.empty())
        for (SettingsSection& section : result)
            if (section.kind == Kind::group && section.title == result.back().title)
                section.footer = true;
    return result;
}

const std::vector<SoundPreview>& soundPreviews() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<SoundPreview> previews = [] {
        std::vector<SoundPreview> made;
        for (InteractionCue::Value value : InteractionCue::allCases) {
            InteractionCue cue(value);
            std::string title;
            // There is no default case: a cue missing from this list would still get an entry,
            // with an empty title.
            switch (value) {
            case InteractionCue::send:
                title = "Send";
                break;
            case InteractionCue::select:
                title = "Select";
                break;
            case InteractionCue::stop:
                title = "Stop";
                break;
            case InteractionCue::ready:
                title = "Reply ready";
                break;
            case InteractionCue::attention:
                title = "Needs you";
                break;
            case InteractionCue::error:
                title = "Error";
                break;
            }
            std::string raw(cue.rawValue());
            made.push_back({raw, std::move(title), "sound-preview-" + raw});
        }
        return made;
    }();
    return previews;
}

bool soundPreviewsEnabled(const TolvanConfig& config) {
    if (config["sounds.enabled"] != JSON(true))
        return false;
    // The comparison is with exactly 0, so a volume as low as 0.01 still enables the previews.
    std::optional<double> volume = config["sounds.volume"].asDouble();
    return volume && *volume != 0;
}

} // namespace SettingsPage

// Needs a schema with at least one category, since front() of an empty list is undefined.
void SettingsScreen::reset() {
    category = SettingsSchema::categories().front();
    error.reset();
}

// The error is left alone here, so the message of a failed save outlasts a change of page.
void SettingsScreen::select(const std::optional<std::string>& name) {
    if (!name)
        return;
    const std::vector<std::string>& names = SettingsSchema::categories();
    if (std::find(names.begin(), names.end(), *name) != names.end())
        category = *name;
}

SettingsRequests& SettingsRequests::of(Fleet& fleet) {
    return fleet.featureState<SettingsRequests>();
}

const SettingsRequests& SettingsRequests::of(const Fleet& fleet) {
    return fleet.featureState<SettingsRequests>();
}

// Asking for "Sounds" twice while the first request is pending notifies once. A request that has
// been taken is nothing again, so the same category can then be asked for anew.
void SettingsRequests::askCategory(Fleet& fleet, std::optional<std::string> category) {
    std::optional<std::string>& asked = of(fleet).category;
    if (asked == category)
        return;
    // Stored before the notification, so that a listener reading the request finds the new one.
    asked = std::move(category);
    fleet.notify(FleetProperty::settingsCategoryRequest);
}

void SettingsScreen::applyCategoryRequest(Fleet& fleet) {
    // This must be a copy: the stored request is emptied below, and a reference would leave
    // select() with nothing.
    std::optional<std::string> request = SettingsRequests::of(fleet).category;
    if (!request || request->empty())
        return;
    // Clearing notifies too. As the request is already gone by then, a listener that calls back
    // into this method returns at the check above instead of looping. A name that is no category
    // is used up as well.
    SettingsRequests::askCategory(fleet, std::nullopt);
    select(request);
}

bool SettingsScreen::save(Fleet& fleet, std::string_view key, const JSON& value) {
    TolvanConfig copy = fleet.config();
    try {
        // When this throws, the local copy is dropped with whatever it had taken on, and the
        // fleet's configuration was never touched.
        copy.set(key, value);
    } catch (const std::exception& failure) {
        // TOMLError's text is its description; a file-system error's is the system's message.
        error = failure.what();
        return false;
    }
    // Outside the try block, so an exception from here reaches the caller and does not become
    // `error`.
    fleet.setConfig(std::move(copy));
    error.reset();
    return true;
}

} // namespace tolvan
