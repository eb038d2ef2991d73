// How an agent's icon is drawn: the icon font's glyph for the kinds that have one, only where the
// font is installed and one point above the text, else the kind's symbol at the text size.
#include "app/settings/StyleVocabulary.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using namespace tolvan::StyleVocabulary;

namespace stylevocabulary {

TEST(StyleVocabulary, AnAgentIconIsItsGlyphOnlyWhereTheIconFontIs) {
    struct Case {
        AgentKind kind;
        bool fontInstalled;
        AgentIconFace face;
    };
    const Case cases[] = {
        {AgentKind::claude, true, {"\uEC82", "SymbolsNFM", "sparkle", 16}},
        {AgentKind::codex,
         true,
         {"\uEC81", "SymbolsNFM", "chevron.left.forwardslash.chevron.right", 16}},
        // Without the font the glyph would be an empty box: the symbol stands in.
        {AgentKind::claude, false, {"", "", "sparkle", 15}},
        {AgentKind::codex, false, {"", "", "chevron.left.forwardslash.chevron.right", 15}},
        // Kinds without a glyph draw their symbol whatever fonts there are.
        {AgentKind::grok, true, {"", "", "bolt.fill", 15}},
        {AgentKind::agy, true, {"", "", "atom", 15}},
        {AgentKind::gemini, true, {"", "", "terminal", 15}},
        {AgentKind::opencode, false, {"", "", "terminal", 15}},
        {AgentKind::pi, true, {"", "", "terminal", 15}},
        {AgentKind::other, true, {"", "", "terminal", 15}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agentIcon(c.kind, 13, 2, c.fontInstalled), c.face)
            << rawValue(c.kind) << (c.fontInstalled ? " with the font" : " without it");
}

} // namespace stylevocabulary
