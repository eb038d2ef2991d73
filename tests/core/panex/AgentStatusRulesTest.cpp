#include "core/panex/AgentStatusRules.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using Case = panex::AgentStatus::Case;

TEST(AgentStatusRules, RawValuesAndPriorityOrder) {
    EXPECT_EQ(rawValue(panex::AgentStatus(Case::working)), "working");
    EXPECT_EQ(rawValue(panex::AgentStatus::catchAll("napping")), "napping");
    EXPECT_EQ(agentStatusFromRawValue("done"), panex::AgentStatus(Case::done));
    EXPECT_FALSE(agentStatusFromRawValue("Done"));
    EXPECT_FALSE(agentStatusFromRawValue("napping"));
    std::vector<Case> order;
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
    for (const Row& row : rows) {
        panex::AgentStatus status = reconciledAgentStatus(row.raw, row.title);
        EXPECT_EQ(status.kind, row.expected)
            << row.raw.value_or("(none)") << " / " << row.title.value_or("(none)");
        EXPECT_FALSE(status.isCatchAll());
    }
}
