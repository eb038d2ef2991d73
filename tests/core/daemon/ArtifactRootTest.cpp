// An agent working in the file system's root links a file of the machine and a file of the
// system's own artifact folder in its reply: a tolvand child process over panex-sim attaches the
// artifact to the conversation it pushes to a watching client, and nothing of the machine's
// other files.

#include "DaemonProcess.hpp"
#include "core/daemon/LineSocket.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

TEST(ArtifactRoot, AnAgentWorkingInTheRootGetsNoFileOfTheMachineAttached) {
    char tmpl[] = "/tmp/tvar.XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    const std::string work = ::mkdtemp(tmpl);
    std::filesystem::create_directories(work + "/data/attachments/artifacts");
    std::filesystem::permissions(work + "/data", std::filesystem::perms::owner_all);
    std::ofstream(work + "/data/attachments/artifacts/chart.png") << "png";
    std::filesystem::create_directories(work + "/elsewhere");
    // The file really exists and is readable, so its absence from the attachments cannot be put
    // down to a broken link.
    const std::string secrets = work + "/elsewhere/secrets.txt";
    std::ofstream(secrets) << "key";
    std::ofstream(work + "/root.json")
        << R"({"agent":"claude","title":"root","steps":[{"do":"user","text":"Show the chart"},)"
        << R"js({"do":"say","text":"See [secrets]()js" << secrets
        << R"js() and [chart](chart.png)."},)js"
        << R"({"do":"finish"}]})";
    // With "/" as the working folder every absolute path lies inside it, the linked secrets file
    // included. Lying below the working folder therefore must not be enough to attach a file.
    std::ofstream(work + "/layout.json")
        << R"({"workspaces":[{"label":"w","cwd":"/","focus":true,"tabs":[{"label":"t",)"
        << R"("root":{"type":"pane","label":"root","command":["{self}","agent","--scenario",")"
        << work << R"(/root.json"]}}]}]})";
    {
        simtest::SimProcess sim(
            {"--layout", work + "/layout.json", "--cols", "100", "--rows", "30"},
            {{"TOLVAN_RECORDS_HOME", work + "/records"}, {"SHELL", "/bin/sh"}});
        // Declared after sim, the daemon is destroyed first, and both are gone before the folder
        // is removed below.
        DaemonProcess daemon(work, sim.socket(), work + "/records");
        const std::string pane = simPaneLabelled(sim, "root");
        ASSERT_FALSE(pane.empty())
            << sim.call("pane.list", panex::PanexJSON::object({})).serialized();
        auto socket = watchConversation(daemon.socket(), pane);
        // The labels attached to the reply once it is recorded.
        std::optional<std::vector<std::string>> labels;
        std::string last;
        // Pushes may come before the reply is recorded, so the loop reads on until the reply
        // appears, a push fails to arrive or 60 seconds pass.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!labels && std::chrono::steady_clock::now() < deadline) {
            const std::optional<JSON> transcript = nextConversationPush(*socket);
            if (!transcript)
                break;
            last = transcript->serialized();
            const JSON* entries = transcript->member("entries");
            for (const JSON& entry :
                 entries && entries->asArray() ? *entries->asArray() : JSON::Array{}) {
                // The bracketed word singles out the reply: the user's "Show the chart" has no
                // brackets.
                const auto* text = entry.stringMember("text");
                if (!text || text->str().find("[chart]") == std::string::npos)
                    continue;
                // An empty list is set first, so a reply without attachments ends the loop and
                // fails the comparison below instead of looking like a reply that never came.
                labels.emplace();
                if (const JSON* attached = entry.member("attachments");
                    attached && attached->asArray())
                    for (const JSON& attachment : *attached->asArray())
                        if (const auto* label = attachment.stringMember("label"))
                            labels->push_back(label->str());
            }
        }
        ASSERT_TRUE(labels) << "the reply was never pushed; last push: " << last;
        // Exact equality checks both halves: chart is attached and secrets is not.
        EXPECT_EQ(*labels, std::vector<std::string>{"chart"}) << last;
    }
    // With an error code, a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}
