/*
 * Gives the fleet's small value types their text and JSON forms and ranks queue items. Endpoints
 * are turned into text by visiting the variant, machine links are read either strictly from JSON
 * or leniently from tab-separated lines, and screens map to fixed names and back. The functions
 * keep no state, so they can be called in any order.
 */
#include "app/fleet/FleetTypes.hpp"

namespace tolvan {

namespace FleetTypes {

// Merges several lambdas into one overload set for std::visit. An endpoint alternative that no
// lambda accepts fails to compile, so a new one must be handled in both visits below.
template <typename... F> struct Visitor : F... { using F::operator()...; };
template <typename... F> Visitor(F...) -> Visitor<F...>;

// Traced on "a,,b": the pieces found are "a", an empty one that is dropped, and "b"; start then
// becomes 5, past the size of 4, and the loop ends. The views point into `text`, which must
// outlive them.
std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string requiredString(const JSON& json, std::string_view key) {
    const auto* text = json.stringMember(key);
    if (text == nullptr)
        throw JSONError("missing or mistyped member " + std::string(key));
    return std::string(*text);
}

} // namespace FleetTypes

std::string Endpoint::via() const {
    return std::visit(
        FleetTypes::Visitor{
            [](const Endpoints::Local&) { return std::string("this computer"); },
            [](const Endpoints::Ssh& ssh) { return ssh.target; },
            [](const Endpoints::Bridge& bridge) { return bridge.user + "@" + bridge.host; },
            [](const Endpoints::Hub& hub) {
                // Hub "gate" with link "lab" reads "gate → lab"; without a link it is just "gate".
                return hub.link ? hub.hub + " → " + *hub.link : hub.hub;
            },
        },
        value);
}

// For ssh this is the tunnel's local end, not the remote socket. Bridge and hub have no socket, so
// they give the same descriptive text as via(), which must not be opened as a path.
std::string Endpoint::socketPath() const {
    return std::visit(
        FleetTypes::Visitor{
            [](const Endpoints::Local& local) { return local.socket; },
            [](const Endpoints::Ssh& ssh) { return ssh.localSocket; },
            [](const Endpoints::Bridge& bridge) { return bridge.user + "@" + bridge.host; },
            [](const Endpoints::Hub& hub) {
                return hub.link ? hub.hub + " → " + *hub.link : hub.hub;
            },
        },
        value);
}

// The keys must match those decode reads, or a stored link no longer loads.
JSON MachineLink::encode() const {
    return JSON::Object{{"id", id},
                        {"label", label},
                        {"target", target},
                        {"session", session},
                        {"enabled", enabled}};
}

MachineLink MachineLink::decode(const JSON& json) {
    MachineLink link;
    link.id = FleetTypes::requiredString(json, "id");
    link.label = FleetTypes::requiredString(json, "label");
    link.target = FleetTypes::requiredString(json, "target");
    link.session = FleetTypes::requiredString(json, "session");
    // Kept optional so that a missing member throws instead of passing for false.
    std::optional<bool> enabled = json.boolMember("enabled");
    if (!enabled)
        throw JSONError("missing or mistyped member enabled");
    link.enabled = *enabled;
    return link;
}

std::vector<MachineLink> MachineLink::parse(std::string_view text) {
    std::vector<MachineLink> links;
    for (std::string_view line : FleetTypes::splitDropEmpty(text, '\n')) {
        std::vector<std::string_view> fields = FleetTypes::splitDropEmpty(line, '\t');
        if (fields.size() < 5)
            continue;
        // Fields past the fifth are ignored. Only the exact text "enabled" gives true; "Enabled"
        // gives false.
        links.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                         std::string(fields[3]), fields[4] == "enabled"});
    }
    return links;
}

std::string_view rawValue(Screen screen) {
    switch (screen) {
    case Screen::home:
        return "home";
    case Screen::settings:
        return "settings";
    case Screen::overview:
        return "overview";
    }
    // Reached only by a value outside the enumerators.
    return "home";
}

// Matching is exact and case-sensitive, and the texts must stay those rawValue gives.
std::optional<Screen> screenFromRawValue(std::string_view text) {
    if (text == "home")
        return Screen::home;
    if (text == "settings")
        return Screen::settings;
    if (text == "overview")
        return Screen::overview;
    return std::nullopt;
}

std::string_view menuLabel(AttentionKind kind) {
    return tolvan::title(kind);
}

int attentionRank(const AttentionItem& item) {
    // The agent's status outranks the item's kind: a finished item on a blocked agent ranks 0, not
    // 3.
    if (item.card.status.kind == panex::AgentStatus::Case::blocked)
        return 0;
    switch (item.kind) {
    case AttentionKind::question:
    case AttentionKind::plan:
    case AttentionKind::permission:
    case AttentionKind::blocked:
        return 0;
    case AttentionKind::asking:
        return 1;
    case AttentionKind::error:
        return 2;
    case AttentionKind::finished:
        return 3;
    }
    return 3;
}

} // namespace tolvan
