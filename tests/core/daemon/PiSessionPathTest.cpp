// A pi agent started with the path of its session keeps its record where it was told to, outside
// pi's own sessions folder, and names that path as its session: a tolvand child process over
// panex-sim reads the record there, and a watching client gets the conversation.

#include "DaemonProcess.hpp"
#include "core/daemon/LineSocket.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

TEST(PiSessionPath, ARecordKeptOutsidePisFolderIsTheAgentsConversation) {
    char tmpl[] = "/tmp/tvps.XXXXXX";
    const std::string work = ::mkdtemp(tmpl);
    const std::string kept = work + "/kept/notes-session.jsonl";
    std::ofstream(work + "/pi.json")
        << R"({"agent":"pi","title":"kept","session_file":")" << kept << R"(","steps":[)"
        << R"({"do":"user","text":"Where are the notes kept?"},{"do":"work","seconds":0.3},)"
        << R"({"do":"say","text":"In a folder of their own."},{"do":"finish"}]})";
    std::ofstream(work + "/layout.json")
        << R"({"workspaces":[{"label":"w","cwd":")" << work
        << R"(","focus":true,"tabs":[{"label":"t","root":{"type":"pane","label":"kept",)"
        << R"("command":["{self}","agent","--scenario",")" << work << R"(/pi.json"]}}]}]})";
    {
        simtest::SimProcess sim(
            {"--layout", work + "/layout.json", "--cols", "100", "--rows", "30"},
            {{"TOLVAN_RECORDS_HOME", work + "/records"}, {"SHELL", "/bin/sh"}});
        DaemonProcess daemon(work, sim.socket(), work + "/records");
        const std::string pane = simPaneLabelled(sim, "kept");
        ASSERT_FALSE(pane.empty());
        auto socket = watchConversation(daemon.socket(), pane);
        bool read = false;
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!read && std::chrono::steady_clock::now() < deadline) {
            const std::optional<JSON> transcript = nextConversationPush(*socket);
            if (!transcript)
                break;
            last = transcript->serialized();
            read = last.find("Where are the notes kept?") != std::string::npos &&
                   last.find("In a folder of their own.") != std::string::npos;
        }
        EXPECT_TRUE(std::filesystem::exists(kept)) << "the agent wrote no record there";
        EXPECT_TRUE(read) << "the conversation was never read from " << kept
                          << "; last push: " << last;
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}
