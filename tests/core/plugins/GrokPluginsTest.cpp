/*
 * Checks the grok record plugin against session folders in a temporary home, and the screen plugin
 * against hand-made screens. The record plugin turns a reported identifier into a folder and opens
 * a session on it. That session reads the chat history and lays a separate summary file over it,
 * so the tests change the summary between reads of one session.
 */
#include "core/plugins/grok/GrokRecordPlugin.hpp"
#include "core/plugins/grok/GrokScreenPlugin.hpp"

#include "core/records/TempFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tolvan;

TEST(GrokRecordPlugin, LocationsWatchTheChatHistory) {
    test::TempFolder home;
    // The folder name is the working directory "/w" with its slash percent-encoded.
    home.write(".grok/sessions/%2Fw/g1/chat_history.jsonl", R"({"type":"assistant","content":"hi"})"
                                                            "\n");
    GrokRecordPlugin plugin(home.path());
    // Without a reported identifier there is no guess by folder, although one session is there.
    EXPECT_FALSE(plugin.locate({"grok", std::nullopt, "/w", std::nullopt}));
    std::optional<AgentRecordLocation> location =
        plugin.locate({"grok", std::string("g1"), "/w", std::nullopt});
    ASSERT_TRUE(location);
    EXPECT_EQ(location->path, home.path() + "/.grok/sessions/%2Fw/g1");
    EXPECT_EQ(location->watchedPath, location->path + "/chat_history.jsonl");
}

TEST(GrokRecordPlugin, SessionsLayTheSummaryOver) {
    test::TempFolder home;
    const std::string dir = ".grok/sessions/%2Fw/g1";
    home.write(dir + "/chat_history.jsonl", R"({"type":"assistant","content":"hi"})"
                                            "\n");
    GrokRecordPlugin plugin(home.path());
    std::shared_ptr<AgentRecordSession> session =
        plugin.makeSession(*plugin.locate({"grok", std::string("g1"), "/w", std::nullopt}));
    AgentRecordReading plain = session->read();
    EXPECT_EQ(plain.transcript.lastAssistantMessage, "hi");
    EXPECT_FALSE(plain.transcript.title);
    // No summary file exists yet, so there is no model to report.
    EXPECT_FALSE(session->statusLine());

    std::string summary =
        home.write(dir + "/summary.json", R"({"session_summary":"Fixing","head_branch":"main",)"
                                          R"("current_model_id":"grok-4"})");
    EXPECT_EQ(session->read().transcript.title, "Fixing");
    EXPECT_EQ(session->read().transcript.branch, "main");
    EXPECT_EQ(session->statusLine()->model, "grok-4");

    // Changed summary: read again.
    home.write(dir + "/summary.json", R"({"session_summary":"Testing now"})");
    // The session remembers the summary between reads, so it must notice the rewrite.
    EXPECT_EQ(session->read().transcript.title, "Testing now");

    // Deleted: the remembered title is not shown; restored: applied again.
    std::filesystem::remove(summary);
    EXPECT_FALSE(session->read().transcript.title);
    home.write(dir + "/summary.json", R"({"session_summary":"Back"})");
    // Forgetting on deletion must not stop a later file from being picked up.
    EXPECT_EQ(session->read().transcript.title, "Back");
}

TEST(GrokScreenPlugin, OnlyTheLiveStatus) {
    GrokScreenPlugin plugin;
    std::string screen = "\u23FA reply\n\u280B Planning next steps (5s)\n\u256D\u2500\u2500";
    EXPECT_FALSE(plugin.status(screen));
    EXPECT_FALSE(plugin.liveReply(screen));
    EXPECT_EQ(plugin.liveStatus(screen), "Planning next steps\u2026");
    // Carriage returns and a final line feed do not hide the status.
    EXPECT_EQ(plugin.liveStatus("\u280B Planning (5s)\r\n\u256D\u2500\r\n"), "Planning\u2026");
}
