// The texts of decoded records: strings that share blocks must stay valid however records and
// strings are copied, moved, kept apart and released, on any thread; and they must read like the
// std::string members they replaced.

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace panex {
namespace {

std::string snapshotText(int panes) {
    std::string text =
        R"({"agents":[],"layouts":[],"protocol":1,"tabs":[],"version":"v","workspaces":[],"panes":[)";
    for (int i = 0; i < panes; ++i) {
        if (i)
            text += ",";
        text +=
            fmt::format(R"({{"pane_id":"pane-{0}","tab_id":"tab-{0}","workspace_id":"w",)"
                        R"("terminal_id":"terminal {0} with a name long enough to need memory",)"
                        R"("cwd":"/home/someone/projects/number-{0}","focused":false,)"
                        R"("agent_status":"idle","revision":{0},)"
                        R"("tokens":{{"b":"second {0}","a":"first {0}"}}}})",
                        i);
    }
    return text + "]}";
}

TEST(SchemaString, DecodedTextsOutliveTheRecordTheyCameFrom) {
    std::vector<PaneInfo> kept;
    PanexString cwd;
    PanexStringMap<PanexString> tokens;
    {
        SessionSnapshot snapshot = decodeValueFromText<SessionSnapshot>(snapshotText(300));
        ASSERT_EQ(snapshot.panes.size(), 300u);
        kept.push_back(snapshot.panes[7]);              // copied
        kept.push_back(std::move(snapshot.panes[250])); // moved
        cwd = *snapshot.panes[299].cwd;
        tokens = *snapshot.panes[3].tokens;
        // Erasing moves the later records down over the earlier ones.
        snapshot.panes.erase(snapshot.panes.begin(), snapshot.panes.begin() + 100);
        EXPECT_EQ(snapshot.panes[0].paneId, "pane-100");
    }
    EXPECT_EQ(kept[0].paneId, "pane-7");
    EXPECT_EQ(kept[0].terminalId, "terminal 7 with a name long enough to need memory");
    EXPECT_EQ(kept[1].cwd, "/home/someone/projects/number-250");
    EXPECT_EQ(cwd, "/home/someone/projects/number-299");
    // Keys arrive out of order and are kept sorted.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens.begin()->first, "a");
    EXPECT_EQ(tokens.at("b"), "second 3");
    // Every text ends with its own terminator, even packed next to others.
    EXPECT_EQ(std::strlen(kept[0].paneId.c_str()), kept[0].paneId.size());
    EXPECT_EQ(std::strlen(tokens.at("a").c_str()), std::strlen("first 3"));
}

TEST(SchemaString, ADecodeThatFailsHalfwayLeavesOtherTextsIntact) {
    std::string text = snapshotText(50);
    text.replace(text.rfind("\"revision\":49"), 13, "\"revision\":\"x\"");
    PanexString survivor =
        decodeValueFromText<PaneTarget>(R"({"pane_id":"a survivor of its decode"})").paneId;
    EXPECT_THROW(decodeValueFromText<SessionSnapshot>(text), PanexDecodingError);
    EXPECT_EQ(survivor, "a survivor of its decode");
    // A text longer than a shared block holds gets one of its own.
    const std::string longText(10000, 'x');
    EXPECT_EQ(decodeValueFromText<PaneTarget>(R"({"pane_id":")" + longText + "\"}").paneId,
              longText);
}

TEST(SchemaString, CopiesReleasedOnManyThreadsFreeTheirBlockOnce) {
    SessionSnapshot snapshot = decodeValueFromText<SessionSnapshot>(snapshotText(64));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy = snapshot, t] {
            std::vector<PanexString> texts;
            for (int round = 0; round < 50; ++round)
                for (const PaneInfo& pane : copy.panes)
                    texts.push_back(pane.paneId);
            EXPECT_EQ(texts[static_cast<std::size_t>(t)], "pane-" + std::to_string(t));
        });
    snapshot = {};
    for (std::thread& thread : threads)
        thread.join();
}

TEST(SchemaString, TextsReleasedInterleavedOnEndingThreadsFreeEveryBlock) {
    // Strings of several decodes (several chunks each) are given back in turns, on threads that
    // end right after: a reference held back on a thread must still reach its block (a missed one
    // shows as a leak under the sanitizers).
    std::vector<SessionSnapshot> snapshots;
    for (int i = 0; i < 3; ++i)
        snapshots.push_back(decodeValueFromText<SessionSnapshot>(snapshotText(200)));
    std::vector<PanexString> survivors;
    for (int t = 0; t < 3; ++t) {
        std::thread([&, t] {
            std::vector<std::vector<PaneInfo>> taken;
            for (SessionSnapshot& snapshot : snapshots)
                taken.push_back(std::move(snapshot.panes));
            survivors.push_back(taken[static_cast<std::size_t>(t)][199].terminalId);
            for (std::size_t i = 0; i < 200; ++i)
                for (auto& panes : taken)
                    panes[i] = {};
        }).join();
        for (int i = 0; i < 3; ++i)
            snapshots[static_cast<std::size_t>(i)] =
                decodeValueFromText<SessionSnapshot>(snapshotText(200));
    }
    snapshots.clear();
    for (const PanexString& survivor : survivors)
        EXPECT_EQ(survivor, "terminal 199 with a name long enough to need memory");
}

TEST(SchemaString, ReadsLikeAStandardString) {
    const PanexString text = std::string("pane-1");
    const std::string standard = text;
    const std::string_view view = text;
    EXPECT_EQ(standard, "pane-1");
    EXPECT_EQ(view, "pane-1");
    EXPECT_TRUE(text == std::string("pane-1") && std::string("pane-1") == text);
    EXPECT_TRUE(text == "pane-1" && "pane-1" == text && text != "pane-2");
    EXPECT_TRUE(text < std::string("pane-2") && std::string_view("pane") < text);
    EXPECT_EQ("id " + text + "!", "id pane-1!");
    std::string appended = "x";
    appended += text;
    EXPECT_EQ(appended, "xpane-1");
    EXPECT_EQ(fmt::format("[{:>8}]", text), "[  pane-1]");
    EXPECT_EQ(std::unordered_set<PanexString>({text, PanexString("pane-1")}).size(), 1u);
    EXPECT_EQ(std::hash<PanexString>()(text), std::hash<std::string_view>()("pane-1"));
    EXPECT_TRUE(text.starts_with("pane") && text.find('-') == 4 && text.substr(5) == "1");
    EXPECT_TRUE(PanexString().empty());
    EXPECT_STREQ(PanexString().c_str(), "");
    std::optional<std::string> standardOptional = std::optional<PanexString>(text);
    EXPECT_EQ(standardOptional, "pane-1");
}

TEST(SchemaString, MapsConvertToAndFromStandardMaps) {
    const std::map<std::string, std::string> standard{{"b", "2"}, {"a", "1"}};
    PanexStringMap<PanexString> map = standard;
    EXPECT_TRUE(map == standard);
    using StandardMap = std::map<std::string, std::string>;
    EXPECT_EQ(static_cast<StandardMap>(map), standard);
    EXPECT_TRUE(map.find("c") == map.end());
    EXPECT_THROW(map.at("c"), std::out_of_range);
    map["c"] = "3";
    map.insert_or_assign("a", "one");
    EXPECT_FALSE(map.emplace("b", "two").second);
    EXPECT_EQ(map, (PanexStringMap<PanexString>{{"a", "one"}, {"b", "2"}, {"c", "3"}}));
    // As std::map: a repeated key in a list keeps its first value.
    EXPECT_EQ((PanexStringMap<PanexString>{{"k", "first"}, {"k", "second"}}).at("k"), "first");

    PanexStringMap<std::optional<PanexString>> optional{{"a", "1"}, {"b", std::nullopt}};
    const std::map<std::string, std::optional<std::string>> plain = optional;
    EXPECT_EQ(plain, (std::map<std::string, std::optional<std::string>>{{"a", "1"}, {"b", {}}}));
}

} // namespace
} // namespace panex
