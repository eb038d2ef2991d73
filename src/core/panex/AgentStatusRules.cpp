#include "core/panex/AgentStatusRules.hpp"

namespace tolvan {

using Case = panex::AgentStatus::Case;

namespace {

constexpr char32_t invalidScalar = 0xFFFD;

// The first Unicode scalar of UTF-8 text; U+FFFD when the first sequence is malformed.
char32_t firstScalar(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return lead;
    std::size_t length;
    char32_t scalar;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, scalar = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, scalar = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, scalar = lead & 0x07;
    } else {
        return invalidScalar;
    }
    if (text.size() < length)
        return invalidScalar;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return invalidScalar;
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        return invalidScalar;
    return scalar;
}

bool isSpinnerGlyph(char32_t c) {
    return (c >= 0x25D0 && c <= 0x25D3) || (c >= 0x2801 && c <= 0x28FF);
}

} // namespace

std::string rawValue(const panex::AgentStatus& status) {
    return std::string(status.text());
}

std::optional<panex::AgentStatus> agentStatusFromRawValue(std::string_view text) {
    panex::AgentStatus status = panex::AgentStatus::fromText(text);
    if (status.kind == Case::unrecognized)
        return std::nullopt;
    return status;
}

const std::array<panex::AgentStatus, 5>& agentStatusPriorityOrder() {
    static const std::array<panex::AgentStatus, 5> order = {
        panex::AgentStatus::fromText("blocked"), panex::AgentStatus::fromText("working"),
        panex::AgentStatus::fromText("done"), panex::AgentStatus::fromText("idle"),
        panex::AgentStatus::fromText("unknown")};
    return order;
}

panex::AgentStatus knownAgentStatus(std::string_view text) {
    return agentStatusFromRawValue(text).value_or(panex::AgentStatus::fromText("unknown"));
}

panex::AgentStatus reconciledAgentStatus(const std::optional<std::string>& raw,
                                         const std::optional<std::string>& title) {
    panex::AgentStatus status = knownAgentStatus(raw ? std::string_view(*raw) : "unknown");
    if (status.kind == Case::blocked || status.kind == Case::working)
        return status;
    if (!title || title->empty())
        return status;
    char32_t first = firstScalar(*title);
    if (status.kind == Case::unknown && first == 0x2733)
        return panex::AgentStatus::fromText("idle");
    if (isSpinnerGlyph(first))
        return panex::AgentStatus::fromText("working");
    return status;
}

} // namespace tolvan
