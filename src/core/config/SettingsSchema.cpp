/*
 * Builds the table of settings rows and answers lookups and value checks against it. makeSchema
 * assembles the rows, taking the theme ids from ThemeCatalog and the question phrases from
 * defaultQuestionMarkers, and all() keeps the result in a function-local static. spec() scans that
 * table for a key; validate() starts from spec(), then visits the row's kind to pick the matching
 * check and turns a mismatch into a message. No setup call is needed, because whichever of these
 * runs first triggers the build. categories() is a separate list kept by hand, not derived from
 * the rows.
 */
#include "core/config/SettingsSchema.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/config/QuestionMarkers.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "platform/Text.hpp"

namespace tolvan::SettingsSchema {

namespace {

// Wraps plain texts as the JSON array that a List row needs for its default. An empty input gives
// an empty array rather than null, which matters because the List check in validate accepts only
// arrays.
JSON textList(const std::vector<std::string>& texts) {
    JSON::Array items;
    items.reserve(texts.size());
    for (const std::string& text : texts)
        items.emplace_back(text);
    return JSON(std::move(items));
}

// Collects the theme ids from the catalog at the time the schema is built, so a palette added
// there becomes a valid appearance.theme value without an edit here. The ids keep the catalog's
// order, which is also the order in which validate's message lists them.
SettingSpec::Kind themeChoice() {
    SettingSpec::Choice choice;
    for (const ThemePalette& palette : ThemeCatalog::all())
        choice.choices.push_back(palette.id);
    // The Choice converts implicitly to the Kind variant on return, which is why the row can use
    // the call directly as its kind.
    return choice;
}

std::vector<SettingSpec> makeSchema() {
    // key, category, title, help, kind, default, group
    return {
        {"general.launch_at_login", "General", "Open at login",
         "Keep the watcher running so the queue and the companion apps' alerts stay current.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"general.menu_bar", "General", "Show in the tray", "Waiting count in the tray.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"general.panex_session", "General", "panex session",
         "Named panex session to watch; empty means default.", SettingSpec::Text{}, JSON(""),
         std::nullopt},
        {"general.import_panex_config", "General", "Follow panex config",
         "Take theme, colors, and keys from ~/.config/panex/config.toml.", SettingSpec::Toggle{},
         JSON(true), std::nullopt},
        {"appearance.theme", "Appearance", "Theme",
         "Editor theme for the glass, text, and code. Choosing one resets the colors below to it.",
         themeChoice(), JSON("one-dark-darker"), "Theme"},
        {"appearance.accent", "Appearance", "Accent", "Selection and primary actions.",
         SettingSpec::Color{}, JSON("#56b6c2"), "Colors"},
        {"appearance.color_blocked", "Appearance", "Blocked", "Agents that need you.",
         SettingSpec::Color{}, JSON("#e06c75"), "Colors"},
        {"appearance.color_working", "Appearance", "Working", "Agents that are running.",
         SettingSpec::Color{}, JSON("#e5c07b"), "Colors"},
        {"appearance.color_done", "Appearance", "Done", "Finished, not yet seen.",
         SettingSpec::Color{}, JSON("#56b6c2"), "Colors"},
        {"appearance.color_idle", "Appearance", "Idle", "Finished and seen.", SettingSpec::Color{},
         JSON("#5c6370"), "Colors"},
        {"appearance.background", "Appearance", "Background tint", "Tint under the glass.",
         SettingSpec::Color{}, JSON("#0b0d10"), "Colors"},
        {"appearance.window_opacity", "Appearance", "Window opacity",
         "How see-through the window is.", SettingSpec::Number{0, 1, 0.02}, JSON(0.6), "Window"},
        {"appearance.material", "Appearance", "Glass", "How frosted the window is.",
         SettingSpec::Choice{{"ultra-thin", "thin", "regular", "thick", "none"}},
         JSON("ultra-thin"), "Window"},
        {"appearance.background_image", "Appearance", "Background image",
         "A picture behind the glass, in place of what's behind the window. Empty for none.",
         SettingSpec::Text{}, JSON(""), "Window"},
        {"appearance.message_glass", "Appearance", "Glass",
         "How frosted a message is, softening what shows through it.",
         SettingSpec::Choice{{"ultra-thin", "thin", "regular", "thick", "none"}},
         JSON("ultra-thin"), "Messages"},
        {"appearance.message_opacity", "Appearance", "Opacity",
         "How solid the base tint is. Zero keeps glass and your accent color; other values rise "
         "when needed for readable text.",
         SettingSpec::Number{0, 1, 0.02}, JSON(0.82), "Messages"},
        {"appearance.message_edge", "Appearance", "Edge highlight",
         "A hairline around each message, brighter at the top.", SettingSpec::Toggle{}, JSON(true),
         "Messages"},
        {"appearance.message_corner_radius", "Appearance", "Corner radius",
         "How round a message's corners are.", SettingSpec::Number{0, 24, 1}, JSON(12), "Messages"},
        {"appearance.density", "Appearance", "Density", "Row height and spacing.",
         SettingSpec::Choice{{"ultracompact", "compact", "regular", "roomy"}}, JSON("compact"),
         "Text"},
        {"appearance.text_size", "Appearance", "Text size",
         "Base text size in points. Every size in the app follows it; Ctrl+ and Ctrl− change it.",
         SettingSpec::Number{9, 32, 1}, JSON(13), "Text"},
        {"appearance.glyph_font", "Appearance", "Glyph font",
         "Nerd Font used for space-attention glyphs.", SettingSpec::Text{},
         JSON("FiraCode Nerd Font Mono"), "Text"},
        {"appearance.mono_font", "Appearance", "Monospaced font",
         "Font for commands and screen text.", SettingSpec::Text{}, JSON("SF Mono"), "Text"},
        {"sidebar.group_by_machine", "Sidebar", "Group by machine", "Machines, then spaces.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"sidebar.use_space_attention", "Sidebar", "Use space-attention labels",
         "Show the plugin's glyph and state color for each space.", SettingSpec::Toggle{},
         JSON(true), std::nullopt},
        {"sidebar.collapse_prefixes", "Sidebar", "Collapse spaces starting with",
         "Group spaces with matching name prefixes.", SettingSpec::List{}, textList({}),
         std::nullopt},
        {"sidebar.show_idle_spaces", "Sidebar", "Show idle spaces",
         "Hide spaces with nothing going on.", SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"sidebar.show_agent_count", "Sidebar", "Show agent counts",
         "Number of agents next to each space.", SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"sidebar.pinned_agents", "Sidebar", "Pinned agents", "Named agents shown at the top.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"layout.saved", "Sidebar", "Saved layouts",
         "Pane arrangements saved from a tab's menu, as name: shape.", SettingSpec::List{},
         textList({}), std::nullopt},
        {"panex.space_tokens", "panex", "Waiting counts in panex",
         "Give each panex space a tolvan_waiting token with how many agents wait on you there, for "
         "panex's sidebar to show.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"panex.window_title", "panex", "Waiting count in panex's title",
         "Set panex's window title to how many agents wait on you, while any do.",
         SettingSpec::Toggle{}, JSON(false), std::nullopt},
        {"panex.toast_watches", "panex", "Watch alerts in panex",
         "Show a panex toast, as well as Tolvan's alert, when a pane prints what you asked to be "
         "told about.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"layout.templates", "Sidebar", "Tab templates",
         "Tabs saved from a tab's menu to open again anywhere, with each pane's folder, name, and "
         "program, as name: panex layout.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"attention.order", "Attention", "Order",
         "recent shows the newest state changes first; oldest serves the longest wait first.",
         SettingSpec::Choice{{"recent", "oldest"}}, JSON("recent"), std::nullopt},
        {"attention.include_finished", "Attention", "Include finished turns",
         "Agents that finished and wait for your next word.", SettingSpec::Toggle{}, JSON(true),
         std::nullopt},
        {"attention.finished_after_seconds", "Attention", "Finished turn delay",
         "Seconds a finished agent waits before it joins the queue.",
         SettingSpec::Number{0, 3600, 15}, JSON(60), std::nullopt},
        {"attention.asking_from_records", "Attention", "Detect questions from records",
         "Use the agent's own record, not only the screen.", SettingSpec::Toggle{}, JSON(true),
         std::nullopt},
        {"attention.check_idle_screens", "Attention", "Catch prompts panex misses",
         "Look at idle agents' screens for unanswered prompts, like Codex's folder trust question.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"attention.question_markers", "Attention", "Question phrases",
         "Screen phrases that mean an agent is still asking.", SettingSpec::List{},
         textList(defaultQuestionMarkers()), std::nullopt},
        {"attention.muted_agents", "Attention", "Muted agents",
         "Named agents that never enter the queue.", SettingSpec::List{}, textList({}),
         std::nullopt},
        {"quick_replies.finished", "Quick replies", "After a finished turn",
         "One-tap replies, in order.", SettingSpec::List{},
         textList({"go", "fix all", "plan fixes", "finalize plan", "check now", "commit all",
                   "open pr", "ship it"}),
         std::nullopt},
        {"quick_replies.plan", "Quick replies", "For a plan", "One-tap replies for plans.",
         SettingSpec::List{}, textList({"Implement the plan", "Critique", "Revise"}), std::nullopt},
        {"sounds.enabled", "Sounds", "Sound effects",
         "Quiet cues for sending, selecting, stopping, and errors while Tolvan is active.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"sounds.volume", "Sounds", "Volume",
         "Sound effect volume, from 0 (silent) to 1. Notification volume is controlled by the "
         "system.",
         SettingSpec::Number{0, 1, 0.05}, JSON(0.35), std::nullopt},
        {"sounds.activity", "Sounds", "Agent activity",
         "A soft chord when a reply is ready and a bell when an agent needs you. No cues while "
         "tokens stream.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"notifications.questions", "Notifications", "Questions",
         "Alert when an agent asks you something.", SettingSpec::Toggle{}, JSON(true),
         std::nullopt},
        {"notifications.plans", "Notifications", "Plans", "Alert when a plan is ready.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"notifications.permissions", "Notifications", "Permissions",
         "Alert for permission prompts.", SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"notifications.finished", "Notifications", "Finished turns",
         "Alert when a finished turn has waited past the delay.", SettingSpec::Toggle{},
         JSON(false), std::nullopt},
        {"notifications.sound", "Notifications", "Sound", "Play a sound with alerts.",
         SettingSpec::Toggle{}, JSON(false), std::nullopt},
        {"notifications.quiet_hours", "Notifications", "Quiet hours",
         "No alerts between these hours, like 23-6.", SettingSpec::Text{}, JSON("23-6"),
         std::nullopt},
        {"notifications.muted_machines", "Notifications", "Muted machines",
         "Machine names that do not send notification alerts on this device. They still stay in "
         "needs-you lists.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"notifications.muted_panes", "Notifications", "Muted panes",
         "machine/pane ids that do not send notification alerts on this device. They still stay in "
         "attention.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"notifications.pending_machines", "Notifications", "Pending machine notification sync",
         "Machine mute changes this device is waiting for the sender to acknowledge.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"notifications.pending_panes", "Notifications", "Pending pane notification sync",
         "Pane mute changes this device is waiting for the sender to acknowledge.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"notifications.face_id_choices", "Notifications", "Require phone unlock for",
         "Answers the companion app asks you to unlock your phone for.", SettingSpec::List{},
         textList({"Allow", "Allow for session", "ship it", "commit all"}), std::nullopt},
        {"agents.adapters", "Agents", "Record readers", "Agent kinds read from their own records.",
         SettingSpec::List{}, textList({"claude", "codex", "grok"}), std::nullopt},
        {"machines.follow_panex", "Machines", "Use panex machines",
         "Connect to every enabled panex machine link.", SettingSpec::Toggle{}, JSON(true),
         std::nullopt},
        {"machines.hub", "Machines", "Hub computer",
         "SSH target of the computer that runs your panex, like you@studio. This computer then "
         "shows the hub and every machine it links. Empty means this computer is the hub. Restart "
         "Tolvan after changing.",
         SettingSpec::Text{}, JSON(""), std::nullopt},
        {"machines.excluded", "Machines", "Skip machines", "Machine labels to leave out.",
         SettingSpec::List{}, textList({}), std::nullopt},
        {"machines.reconnect_max_seconds", "Machines", "Reconnect backoff limit",
         "Longest wait between reconnect attempts.", SettingSpec::Number{5, 600, 5}, JSON(120),
         std::nullopt},
        {"keyboard.next", "Keyboard", "Next needs you", "Global shortcut.", SettingSpec::Text{},
         JSON("cmd+j"), std::nullopt},
        {"keyboard.palette", "Keyboard", "Command palette", "Shortcut.", SettingSpec::Text{},
         JSON("cmd+k"), std::nullopt},
        {"keyboard.search", "Keyboard", "Search", "Focus the sidebar search.", SettingSpec::Text{},
         JSON("cmd+f"), std::nullopt},
        {"keyboard.global_next", "Keyboard", "Next works from any app",
         "Register the Next shortcut system-wide.", SettingSpec::Toggle{}, JSON(true),
         std::nullopt},
        {"conversation.tool_calls", "Conversation", "Tool calls", "How tool steps appear.",
         SettingSpec::Choice{{"folded", "one-line", "hidden"}}, JSON("folded"), std::nullopt},
        {"conversation.markdown", "Conversation", "Markdown",
         "Show messages rendered or as their raw source. Any one message can switch from its hover "
         "button or right-click menu.",
         SettingSpec::Choice{{"rendered", "raw"}}, JSON("rendered"), std::nullopt},
        {"conversation.show_diffs", "Conversation", "Show diffs",
         "Show what each edit changed in the conversation, not only its line counts.",
         SettingSpec::Toggle{}, JSON(true), std::nullopt},
        {"conversation.show_evidence", "Conversation", "Evidence chips",
         "PRs, CI, tickets, and screenshots found in the conversation.", SettingSpec::Toggle{},
         JSON(true), std::nullopt},
        {"conversation.max_entries", "Conversation", "Entries to load",
         "Most recent entries shown.", SettingSpec::Number{20, 2000, 20}, JSON(200), std::nullopt},
        {"terminal.lines", "Terminal", "Screen lines", "Lines shown in the terminal drawer.",
         SettingSpec::Number{10, 400, 10}, JSON(60), std::nullopt},
        {"terminal.refresh_ms", "Terminal", "Refresh interval",
         "Milliseconds between screen refreshes while open.", SettingSpec::Number{100, 5000, 100},
         JSON(500), std::nullopt},
        {"advanced.daemon_socket", "Advanced", "tolvand socket", "Where the local daemon listens.",
         SettingSpec::Text{}, JSON("~/.config/tolvan/tolvand.sock"), std::nullopt},
        {"advanced.app_socket", "Advanced", "App control socket",
         "Where the app answers the tolvan CLI.", SettingSpec::Text{},
         JSON("~/.config/tolvan/app.sock"), std::nullopt},
        {"advanced.log_level", "Advanced", "Log level", "Daemon and app logging.",
         SettingSpec::Choice{{"error", "warn", "info", "debug"}}, JSON("info"), std::nullopt},
    };
}

// Lists the allowed choices for an error message: "recent" and "oldest" become "recent, oldest".
// No texts give an empty result.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        // The separator goes in front of each text once something has been written, so there is
        // neither a leading nor a trailing comma. The test looks at the output, not at a position,
        // so an empty first text would not be followed by a separator.
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

} // namespace

// The language runs the initialiser of a local static exactly once, even when several threads make
// the first call together. The vector is constant from then on, so its rows never move, and the
// pointers handed out by spec() stay good for as long as the static lives.
const std::vector<SettingSpec>& all() {
    static const std::vector<SettingSpec> schema = makeSchema();
    return schema;
}

// A row's category text must match one of these names exactly for the two to be paired. A new
// category therefore needs an entry here as well as its rows. The order is independent of the
// table: the Sounds rows come before the Notifications rows there, but Notifications comes first
// here, and panex follows Machines although its rows sit among the Sidebar ones.
const std::vector<std::string>& categories() {
    static const std::vector<std::string> names = {
        "General",       "Appearance",   "Sidebar",  "Attention", "Quick replies",
        "Notifications", "Sounds",       "Agents",   "Machines",  "panex",
        "Keyboard",      "Conversation", "Terminal", "Advanced"};
    return names;
}

// Finds a row by comparing the whole key, case included, from the top of the table. The scan is
// linear, so a caller that needs the same row repeatedly can keep the pointer instead of looking
// it up again.
const SettingSpec* spec(std::string_view key) {
    // The row has to be bound by reference: the function returns its address, and the address of a
    // per-iteration copy would dangle as soon as the loop moved on.
    for (const SettingSpec& row : all())
        if (row.key == key)
            return &row;
    return nullptr;
}

// Gives whole bounds a visible fraction, so that 9 reads "9.0" while 0.02 stays "0.02". validate
// uses it for both ends of a range.
std::string boundText(double value) {
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest digits that read back as the same
    // double, and it ignores the locale, so a decimal comma can't appear in a message. That form
    // needs far fewer than 64 characters for any double, which is why the error code is not
    // examined.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars adds no terminating zero, so the end of the text must come from result.ptr.
    std::string text(buffer, result.ptr);
    // A point means there is already a fraction and an "e" means an exponent: 100000 comes out as
    // "1e+05", and adding ".0" to that would spoil it. The "n" and "i" catch "nan" and "inf" in
    // the same way. Only plain digits such as "3600" pass through to the suffix.
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

// An empty result means the value is acceptable, so callers must not read the optional as a
// success flag. Only the value is judged; it is neither changed nor stored. For example, 40 for
// appearance.text_size finds a Number row from 9 to 32 and yields "appearance.text_size must be
// between 9.0 and 32.0".
std::optional<std::string> validate(std::string_view key, const JSON& value) {
    const SettingSpec* row = spec(key);
    // This has to come before the visit, which dereferences the row. An unknown key is reported
    // whatever its value is.
    if (!row)
        return fmt::format("unknown setting {}", key);
    // The visitor has one overload for each alternative of SettingSpec::Kind. std::visit requires
    // all of them, so adding a kind to the variant stops this from compiling until a check for it
    // exists here. Key and value are borrowed, which is enough because the Check lives only for
    // the duration of the visit, while the returned messages own their text.
    struct Check {
        std::string_view key;
        const JSON& value;
        std::optional<std::string> operator()(const SettingSpec::Number& number) const {
            const std::optional<double> v = value.asDouble();
            if (!v)
                return fmt::format("{} must be a number", key);
            // Written as a negated "inside the range" test so that NaN is refused: every
            // comparison with NaN is false, so the inner condition fails. The form "below min or
            // above max" would let NaN through. Both bounds themselves are accepted.
            if (!(number.min <= *v && *v <= number.max))
                return fmt::format("{} must be between {} and {}", key, boundText(number.min),
                                   boundText(number.max));
            return std::nullopt;
        }
        std::optional<std::string> operator()(const SettingSpec::Choice& choice) const {
            // A value that isn't text skips the loop and gets the same message as an unlisted
            // text, so the message always names the allowed choices.
            if (const auto* text = value.asString())
                for (const std::string& option : choice.choices)
                    if (option == *text)
                        return std::nullopt;
            return fmt::format("{} must be one of {}", key, joined(choice.choices));
        }
        std::optional<std::string> operator()(const SettingSpec::Toggle&) const {
            // This asks whether the value holds a boolean at all, not whether it is true. Testing
            // the boolean itself would reject every setting that is being switched off.
            if (value.asBool())
                return std::nullopt;
            return fmt::format("{} must be true or false", key);
        }
        std::optional<std::string> operator()(const SettingSpec::Text&) const {
            // The pointer is tested, not the text behind it, so an empty text is accepted, as the
            // Text kind promises.
            if (value.asString())
                return std::nullopt;
            return fmt::format("{} must be text", key);
        }
        std::optional<std::string> operator()(const SettingSpec::Color&) const {
            const auto* text = value.asString();
            // The null test must come first, since a value that isn't text gives no string to look
            // into.
            if (text && text->starts_with('#')) {
                // The length is taken in characters as a reader sees them rather than in bytes,
                // and the "#" is included: "#56b6c2" counts 7, and two more digits make 9. A short
                // form like "#fff" counts 4 and gets the message below.
                const std::size_t length = text::graphemeCount(*text);
                if (length == 7 || length == 9)
                    return std::nullopt;
            }
            return fmt::format("{} must be a color like #56b6c2", key);
        }
        std::optional<std::string> operator()(const SettingSpec::List&) const {
            if (const JSON::Array* items = value.asArray()) {
                // Starts as true so that an empty array is accepted without entering the loop. One
                // item that isn't text turns it false for good, because the "and" below can't
                // bring it back: a text followed by a number goes from true to false, and the
                // whole list is refused. The message does not say which item was at fault.
                bool allText = true;
                for (const JSON& item : *items)
                    allText = allText && item.asString();
                if (allText)
                    return std::nullopt;
            }
            return fmt::format("{} must be a list of text", key);
        }
    };
    // The kind stored in the row selects the overload, not the type of the value. A number given
    // for a Toggle row therefore reaches the Toggle check and is reported as "must be true or
    // false".
    return std::visit(Check{key, value}, row->kind);
}

} // namespace tolvan::SettingsSchema
