/*
 * Describes Tolvan to the multiplexer as a plugin, and lets the plugin's commands find out which
 * pane they concern. The manifest text is generated around the path of the executable and then
 * written to disk. popupParams and pane are two ends of one channel: the first puts the pane's
 * identifier into the popup's environment under paneVariable, and the second looks there before
 * anywhere else.
 */
#include "core/panex/TolvanPanexPlugin.hpp"

#include "agentkit/JSON.hpp"
#include "panexkit/PanexJSON.hpp"
#include "panexkit/generated/PanexTypesPlugin.hpp"
#include "platform/Files.hpp"

#include <array>

namespace tolvan::TolvanPanexPlugin {

using panex::PanexJSON;

// `home` is joined as plain text, so it should come without a trailing slash: "/home/u" gives
// "/home/u/.config/tolvan/panex-plugin".
std::filesystem::path directory(const std::string& home) {
    return std::filesystem::path(home + "/.config/tolvan/panex-plugin");
}

std::string manifest(std::string_view tolvan) {
    std::string path;
    // The path is escaped as a JSON string, so a quote or backslash in it cannot end the manifest
    // string early. The result carries its own quotes, which is why the command lines below add
    // none around it.
    appendJSONString(path, tolvan);
    std::string text;
    // These plain keys must stay ahead of the first [[actions]] header, since in TOML a key after
    // a table header belongs to that table.
    text += "id = \"ostrel.tolvan\"\n";
    text += "name = \"Tolvan\"\n";
    text += "version = \"1.0.0\"\n";
    text += "min_panex_version = \"0.9.0\"\n";
    text += "description = \"Tell Tolvan when a pane prints something; Tolvan alerts your "
            "computer, phone, and watch.\"\n";
    text += "platforms = [\"macos\", \"linux\"]\n";
    text += "\n";
    text += "[[actions]]\n";
    text += "id = \"watch\"\n";
    text += "title = \"Tolvan: tell me when this pane prints\u2026\"\n";
    text += "contexts = [\"pane\"]\n";
    text += "command = [" + path + ", \"panex-plugin\", \"open\", \"watch\"]\n";
    text += "\n";
    text += "[[actions]]\n";
    text += "id = \"watches\"\n";
    text += "title = \"Tolvan: this pane's watches\"\n";
    text += "contexts = [\"pane\"]\n";
    text += "command = [" + path + ", \"panex-plugin\", \"open\", \"watches\"]\n";
    text += "\n";
    text += "[[panes]]\n";
    text += "id = \"watch\"\n";
    text += "title = \"Tell Tolvan when this pane prints\"\n";
    text += "placement = \"popup\"\n";
    text += "width = 70\n";
    text += "height = 7\n";
    text += "command = [" + path + ", \"panex-plugin\", \"watch\"]\n";
    text += "\n";
    text += "[[panes]]\n";
    text += "id = \"watches\"\n";
    text += "title = \"Tolvan watches\"\n";
    text += "placement = \"popup\"\n";
    text += "width = 70\n";
    text += "height = 14\n";
    text += "command = [" + path + ", \"panex-plugin\", \"watches\"]\n";
    return text;
}

void write(const std::filesystem::path& folder, std::string_view tolvan) {
    // The folder comes first, because the atomic write creates its temporary sibling inside it.
    createDirectories(folder.string());
    // Written to a sibling, flushed and renamed: a crash at any instant leaves either the old
    // manifest or the new one for the multiplexer to read, never half of one.
    writeFileAtomically((folder / manifestFileName).string(), manifest(tolvan));
}

namespace {

// The result points into the parsed document, so that document must outlive it.
const panex::PanexString* nonEmpty(const PanexJSON* json) {
    const panex::PanexString* text = json ? json->asString() : nullptr;
    return text && !text->empty() ? text : nullptr;
}

// A variable that is set but empty counts as unset, so pane() moves on to its next source.
std::optional<std::string> nonEmptyVariable(const std::map<std::string, std::string>& environment,
                                            const std::string& name) {
    auto it = environment.find(name);
    if (it == environment.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> paneFromContext(const std::string& text) {
    PanexJSON context;
    try {
        context = PanexJSON::parse(text);
    } catch (const panex::PanexJSONSyntaxError&) {
        return std::nullopt; // a context we cannot read is ignored, not fatal
    }
    const PanexJSON* pane = context.member("pane");
    const PanexJSON* target = context.member("target");
    // The order is the precedence, and empty or non-text values are passed over: an empty
    // "pane_id" next to a target whose "pane_id" is "p3" gives "p3".
    std::array<const PanexJSON*, 4> candidates = {
        context.member("focused_pane_id"), context.member("pane_id"),
        pane ? pane->member("pane_id") : nullptr, target ? target->member("pane_id") : nullptr};
    for (const PanexJSON* candidate : candidates)
        if (const panex::PanexString* found = nonEmpty(candidate))
            return found->str();
    return std::nullopt;
}

} // namespace

std::optional<std::string> pane(const std::map<std::string, std::string>& environment) {
    if (environment.empty())
        return std::nullopt;
    // A popup opened through popupParams carries its pane here, so this value outranks the context
    // and PANEX_PANE_ID.
    if (auto watchPane = nonEmptyVariable(environment, std::string(paneVariable)))
        return watchPane;
    // An unreadable context, or one that names no pane, does not end the search; PANEX_PANE_ID is
    // still tried.
    if (auto context = environment.find("PANEX_PLUGIN_CONTEXT_JSON"); context != environment.end())
        if (auto found = paneFromContext(context->second))
            return found;
    return nonEmptyVariable(environment, "PANEX_PANE_ID");
}

panex::PluginPaneOpenParams popupParams(std::string_view entrypoint, std::string_view pane) {
    // The braces value-initialise the members that are not set below.
    panex::PluginPaneOpenParams params{};
    params.pluginId = std::string(id);
    params.entrypoint = std::string(entrypoint);
    params.placement = panex::PluginPanePlacement::fromText("popup");
    params.env = std::map<std::string, std::string>{{std::string(paneVariable), std::string(pane)}};
    return params;
}

} // namespace tolvan::TolvanPanexPlugin
