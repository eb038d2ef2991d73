/*
 * Converts agent status texts to status values and settles a reported status against the pane's
 * terminal title. Titles are read one UTF-8 scalar at a time: reconciliation looks at the first
 * scalar, while the glyph stripping peels scalars off both ends until it meets one that is neither
 * glyph nor space. Reported text passes through knownAgentStatus first, so the catch-all case has
 * become unknown before the title is considered.
 */
#include "core/panex/AgentStatusRules.hpp"

#include <algorithm>

namespace tolvan {

using Case = panex::AgentStatus::Case;

namespace {

constexpr char32_t invalidScalar = 0xFFFD;

// The first Unicode scalar of UTF-8 text; U+FFFD when the first sequence is malformed.
char32_t firstScalar(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xE2 would otherwise be negative and
    // pass the ASCII test. The text must not be empty, because byte 0 is read without a check.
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
    // Indexed by sequence length: the least scalar that needs that many bytes. It refuses overlong
    // forms, for example C0 80, which decodes to 0 and is below 0x80.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
        return invalidScalar;
    return scalar;
}

/// The length of the UTF-8 sequence a byte leads; 1 for a byte that leads none.
std::size_t sequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

/// The last scalar's start in non-empty UTF-8 text.
std::size_t lastScalarStart(std::string_view text) {
    std::size_t at = text.size() - 1;
    // Steps back over at most three continuation bytes, since a sequence has at most four. In "a✳"
    // (61 E2 9C B3) it moves from index 3 to 1 and stops at E2.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && text.size() - at < 4)
        --at;
    return at;
}

/// What agents draw as their state in a title: the middle dot and asterisk, arrows, technical
/// and geometric symbols, dingbats (✳ ✋ ✔), braille spinners, emoji, and the joiners and
/// presentation selectors emoji carry.
bool isStatusGlyph(char32_t c) {
    return c == '*' || c == 0x00B7 || c == 0x2022 || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) ||
           (c >= 0x2800 && c <= 0x28FF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D;
}

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x2002 || c == 0x2003 || c == 0x2009;
}

// Narrower than isStatusGlyph: the blank braille cell U+2800 is stripped from a title but does not
// signal work.
bool isSpinnerGlyph(char32_t c) {
    return (c >= 0x25D0 && c <= 0x25D3) || (c >= 0x2801 && c <= 0x28FF);
}

} // namespace

std::string titleWithoutStatusGlyph(std::string_view title) {
    while (!title.empty()) {
        char32_t first = firstScalar(title);
        // A malformed sequence decodes to U+FFFD, which is neither glyph nor space, so damaged
        // bytes end the stripping and stay in the title.
        if (!isStatusGlyph(first) && !isSpace(first))
            break;
        title.remove_prefix(
            std::min(title.size(), sequenceLength(static_cast<unsigned char>(title[0]))));
    }
    while (!title.empty()) {
        std::size_t start = lastScalarStart(title);
        char32_t last = firstScalar(title.substr(start));
        if (!isStatusGlyph(last) && !isSpace(last))
            break;
        title.remove_suffix(title.size() - start);
    }
    return std::string(title);
}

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
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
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
    // These two outrank the title, so a leftover spinner or asterisk cannot hide a blocked agent.
    if (status.kind == Case::blocked || status.kind == Case::working)
        return status;
    if (!title || title->empty())
        return status;
    char32_t first = firstScalar(*title);
    // Done is left alone here: a "✳" title changes nothing but unknown.
    if (status.kind == Case::unknown && first == 0x2733)
        return panex::AgentStatus::fromText("idle");
    // A spinner overrides done, idle and unknown alike: reported "idle" with the title "⠐ Build"
    // gives working.
    if (isSpinnerGlyph(first))
        return panex::AgentStatus::fromText("working");
    return status;
}

} // namespace tolvan
