/*
 * Converts agent kinds to and from text through one constant table. Going from kind to text uses
 * the enum value as a row index, while going from text to kind searches the rows. The JSON encoder
 * and decoder sit on top of those two lookups, so a kind's stored text is its raw value and not
 * its display name.
 */
#include "core/panex/AgentKind.hpp"

namespace tolvan {

namespace {

struct KindNames {
    AgentKind kind;
    std::string_view raw;
    std::string_view display;
};

// Rows must stay in the enum's declaration order, because lookups index by the enum's number:
// `grok` is 2 and reads the third row. Swapping two rows would still compile but return the wrong
// names.
constexpr std::array<KindNames, 8> kindNames = {{
    {AgentKind::claude, "claude", "Claude Code"},
    {AgentKind::codex, "codex", "Codex"},
    {AgentKind::grok, "grok", "Grok"},
    {AgentKind::agy, "agy", "agy"},
    {AgentKind::gemini, "gemini", "Gemini"},
    {AgentKind::opencode, "opencode", "OpenCode"},
    {AgentKind::pi, "pi", "pi"},
    {AgentKind::other, "other", "Agent"},
}};

} // namespace

const std::array<AgentKind, 8>& allAgentKinds() {
    static const std::array<AgentKind, 8> kinds = {
        AgentKind::claude, AgentKind::codex,    AgentKind::grok, AgentKind::agy,
        AgentKind::gemini, AgentKind::opencode, AgentKind::pi,   AgentKind::other};
    return kinds;
}

std::string_view rawValue(AgentKind kind) {
    return kindNames[static_cast<std::size_t>(kind)].raw;
}

std::string_view displayName(AgentKind kind) {
    return kindNames[static_cast<std::size_t>(kind)].display;
}

std::optional<AgentKind> agentKindFromRawValue(std::string_view text) {
    for (const KindNames& names : kindNames)
        if (names.raw == text)
            return names.kind;
    return std::nullopt;
}

// Unknown text is absorbed here, so "Codex" with a capital gives `other`, whereas decodeAgentKind
// throws for the same text.
AgentKind agentKindFromPanexName(std::string_view name) {
    return agentKindFromRawValue(name).value_or(AgentKind::other);
}

JSON encodeAgentKind(AgentKind kind) {
    return rawValue(kind);
}

AgentKind decodeAgentKind(const JSON& json) {
    const auto* text = json.asString();
    if (!text)
        throw JSONError("agent kind: expected a string");
    if (std::optional<AgentKind> kind = agentKindFromRawValue(*text))
        return *kind;
    throw JSONError("agent kind: cannot initialize AgentKind from invalid value " + *text);
}

} // namespace tolvan
