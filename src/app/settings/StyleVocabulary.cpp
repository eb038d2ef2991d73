/*
 * Maps agent and attention kinds to symbol names and glyphs, and takes a leading icon off a label.
 * agentIcon() combines the symbol and the glyph of a kind into one face; splitLeadingGlyph()
 * decodes the first code point and cuts the label after its bytes. The functions keep no state.
 */
#include "app/settings/StyleVocabulary.hpp"

#include "platform/Text.hpp"

#include <utility>

namespace tolvan::StyleVocabulary {

namespace {

/// The first code point of well-formed UTF-8 and its length; nothing for anything else.
std::optional<std::pair<char32_t, std::size_t>> firstCodePoint(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte's high bits give the sequence length. A continuation byte matches no pattern
    // and gives 0, which is rejected below. Just the first character is validated, so malformed
    // bytes later in the text do not matter.
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    if (length == 0 || text.size() < length || !text::isValidUTF8(text.substr(0, length)))
        return std::nullopt;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For EE B2 82 the value goes from 0xE to 0x3B2 to 0xEC82.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return std::pair{value, length};
}

bool isPrivateUse(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFF);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Without this return, a text of nothing but blanks would make substr throw for a start past
    // the end.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string agentSymbol(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude:
        return "sparkle";
    case AgentKind::codex:
        return "chevron.left.forwardslash.chevron.right";
    case AgentKind::grok:
        return "bolt.fill";
    case AgentKind::agy:
        return "atom";
    case AgentKind::gemini:
    case AgentKind::opencode:
    case AgentKind::pi:
    case AgentKind::other:
        break;
    }
    return "terminal";
}

std::optional<std::string> agentGlyph(AgentKind kind) {
    switch (kind) {
    case AgentKind::claude:
        return "\uEC82";
    case AgentKind::codex:
        return "\uEC81";
    default:
        return std::nullopt;
    }
}

std::string attentionSymbol(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return "questionmark.bubble.fill";
    case AttentionKind::plan:
        return "list.bullet.clipboard.fill";
    case AttentionKind::permission:
        return "lock.shield.fill";
    case AttentionKind::blocked:
        return "exclamationmark.triangle.fill";
    case AttentionKind::asking:
        return "bubble.left.and.exclamationmark.bubble.right.fill";
    case AttentionKind::finished:
        return "checkmark.circle.fill";
    case AttentionKind::error:
        return "xmark.octagon.fill";
    }
    // Reached only by a value outside the listed kinds.
    return "";
}

AgentIconFace agentIcon(AgentKind kind, double textSize, double delta, bool iconFontInstalled) {
    AgentIconFace face;
    // Set even when a glyph is used, so the face always carries a symbol. With text size 13 and
    // delta 1 the glyph is drawn at 15 and the symbol at 14.
    face.symbol = agentSymbol(kind);
    if (auto glyph = agentGlyph(kind); glyph && iconFontInstalled) {
        face.glyph = *glyph;
        face.font = agentIconFont;
        face.size = textSize + delta + 1;
    } else {
        face.size = textSize + delta;
    }
    return face;
}

LabelSplit splitLeadingGlyph(std::string_view label) {
    auto first = firstCodePoint(label);
    if (!first || !isPrivateUse(first->first))
        return {std::nullopt, std::string(label)};
    // The cut is at the glyph's byte length, three or four in the private-use ranges, so no
    // character is split. A label that is only a glyph gets an empty name.
    return {std::string(label.substr(0, first->second)),
            std::string(trimSpacesAndTabs(label.substr(first->second)))};
}

} // namespace tolvan::StyleVocabulary
