/*
 * Checks how an agent's status is settled from the reported word together with the terminal title,
 * and how status glyphs are removed from a title for display. The title can only refine the
 * report: it never overrides a blocked agent, and the outcome is a known case even for an
 * unrecognised word. Both functions treat an incomplete UTF-8 sequence as ordinary text.
 */
#include "core/panex/AgentStatusRules.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using Case = panex::AgentStatus::Case;

TEST(AgentStatusRules, RawValuesAndPriorityOrder) {
    EXPECT_EQ(rawValue(panex::AgentStatus(Case::working)), "working");
    // A catch-all status keeps its own text, but parsing that same text below gives an empty
    // result, since only exact, lower-case known words are accepted.
    EXPECT_EQ(rawValue(panex::AgentStatus::catchAll("napping")), "napping");
    EXPECT_EQ(agentStatusFromRawValue("done"), panex::AgentStatus(Case::done));
    EXPECT_FALSE(agentStatusFromRawValue("Done"));
    EXPECT_FALSE(agentStatusFromRawValue("napping"));
    std::vector<Case> order;
    // Comparing the collected kinds as a vector checks their order as well as their presence.
    for (const panex::AgentStatus& status : agentStatusPriorityOrder())
        order.push_back(status.kind);
    EXPECT_EQ(order, (std::vector<Case>{Case::blocked, Case::working, Case::done, Case::idle,
                                        Case::unknown}));
}

TEST(AgentStatusRules, ReconciliationWithTheTerminalTitle) {
    struct Row {
        std::optional<std::string> raw;
        std::optional<std::string> title;
        Case expected;
    } rows[] = {
        {"idle", "\u280B claude", Case::working},     // braille spinner
        {"done", "\u25D3 build", Case::working},      // circle-half spinner
        {"idle", "\u2800 blank braille", Case::idle}, // U+2800 is no spinner
        {"idle", "\u28FF", Case::working},
        {"unknown", "\u2733 Claude", Case::idle},
        {std::nullopt, "\u2733 Claude", Case::idle},
        {"done", "\u2733 Claude", Case::done},
        {"blocked", "\u280B spinning", Case::blocked},
        {"working", "\u2733", Case::working},
        {std::nullopt, "", Case::unknown},
        {std::nullopt, std::nullopt, Case::unknown},
        {"napping", std::nullopt, Case::unknown},
        {"napping", "\u280B", Case::working},
        {"idle", "plain title", Case::idle},
        {"idle", "\xE2\xA0", Case::idle}, // a cut-off sequence is no glyph
    };
    // A spinner turns idle, done or an unrecognised word into working, but leaves blocked alone.
    // The asterisk is weaker: it lifts only an unknown or missing status to idle, so done and
    // working stay. With neither a known word nor a glyph the result is unknown.
    for (const Row& row : rows) {
        panex::AgentStatus status = reconciledAgentStatus(row.raw, row.title);
        EXPECT_EQ(status.kind, row.expected)
            << row.raw.value_or("(none)") << " / " << row.title.value_or("(none)");
        // "napping" must not survive as a catch-all, so callers can rely on getting one of the
        // known cases.
        EXPECT_FALSE(status.isCatchAll());
    }
}

TEST(AgentStatusRules, TitleWithoutTheAgentsStatusGlyph) {
    struct Row {
        std::string title;
        std::string expected;
    } rows[] = {
        {"\u270B Set up the release", "Set up the release"}, // waiting hand
        {"\u2733 Set up the release", "Set up the release"}, // idle asterisk
        {"\u2810 Set up the release", "Set up the release"}, // braille spinner frame
        {"\u25D3 build", "build"},                           // circle-half spinner
        {"\u23FA \u00B7 tests", "tests"},                    // several glyphs, then the title
        {"\u270B\uFE0F  Review", "Review"},                  // emoji form with its selector
        {"\U0001F916 bot", "bot"},                           // an emoji
        {"Deploy \u2714", "Deploy"},                         // drawn after the title
        {"Fix \u2192 ship", "Fix \u2192 ship"},              // glyphs inside the title stay
        {"* starred", "starred"},
        {"plain title", "plain title"},
        {"caf\u00E9 \u00FCber", "caf\u00E9 \u00FCber"},
        {"\u2733", ""},
        {"\u2733 \u280B ", ""},
        {"", ""},
        {"\xE2\x9C", "\xE2\x9C"}, // a cut sequence is no glyph: left as it is
    };
    for (const Row& row : rows)
        EXPECT_EQ(titleWithoutStatusGlyph(row.title), row.expected) << row.title;
}
