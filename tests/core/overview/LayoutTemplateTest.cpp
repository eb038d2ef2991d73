/*
 * Turns an exported pane layout into a reusable named template and back into text or request
 * parameters. An export is stripped of what belongs to one session, the entry text carries name
 * and tree on one line, and the commands put into a template can be read from process information.
 * Input that does not fit yields an empty optional instead of an exception.
 */
#include "core/overview/LayoutTemplate.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

using Commands = std::map<std::string, std::vector<std::string>>;

TEST(LayoutTemplate, FromExportDropsPaneIdsAndEnvironment) {
    const JSON exported = JSON::parse(R"({"layout":{"tab_id":"w1:t1","root":{
        "type":"split","direction":"right","ratio":0.5,
        "first":{"type":"pane","pane_id":"w1:p1","cwd":"/src","env":{"TOKEN":"s3cret"}},
        "second":{"type":"pane","pane_id":"w1:p2","command":["top"],"env":{"A":"b"}}}}})");
    // Commands are looked up by pane ID, so this must happen before the IDs are dropped. The first
    // pane gains "make test"; the empty list for the second leaves its exported "top" in place.
    const auto made = LayoutTemplate::fromExport(
        "Build", exported, Commands{{"w1:p1", {"make", "test"}}, {"w1:p2", {}}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->root, JSON::parse(R"({"type":"split","direction":"right","ratio":0.5,
        "first":{"type":"pane","cwd":"/src","command":["make","test"]},
        "second":{"type":"pane","command":["top"]}})"));
    // Environments can hold secrets, and an entry is plain text, so no value may reach it.
    EXPECT_EQ(made->entry().find("s3cret"), std::string::npos);
    EXPECT_EQ(made->paneCount(), 2);

    // The root may also stand beside "layout" instead of inside it.
    const auto own = LayoutTemplate::fromExport(
        "Own", JSON::parse(R"({"layout":{},"root":{"type":"pane","pane_id":"x"}})"), {});
    ASSERT_TRUE(own);
    EXPECT_EQ(own->root, JSON::parse(R"({"type":"pane"})"));
    EXPECT_FALSE(LayoutTemplate::fromExport("None", JSON::parse(R"({"layout":{}})"), {}));
    EXPECT_FALSE(LayoutTemplate::fromExport("Untyped", JSON::parse(R"({"root":{"cwd":"/"}})"), {}));
}

TEST(LayoutTemplate, PaneCountAndApplyParams) {
    const LayoutTemplate single{"One", JSON::parse(R"({"type":"pane"})")};
    EXPECT_EQ(single.paneCount(), 1);
    // A split lacking a child still counts two panes, the missing side as one.
    const LayoutTemplate halfSplit{"Half",
                                   JSON::parse(R"({"type":"split","first":{"type":"pane"}})")};
    EXPECT_EQ(halfSplit.paneCount(), 2);
    EXPECT_EQ(JSON(single.applyParams("w3")).serialized(),
              R"({"focus":false,"root":{"type":"pane"},"tab_label":"One","workspace_id":"w3"})");
}

TEST(LayoutTemplate, EntryText) {
    const LayoutTemplate build{"Build",
                               JSON::parse(R"({"type":"pane","cwd":"/x","command":["make"]})")};
    EXPECT_EQ(build.entry(), R"(Build: {"command":["make"],"cwd":"/x","type":"pane"})");
    EXPECT_EQ(LayoutTemplate::fromEntry(build.entry()), build);
    EXPECT_EQ(LayoutTemplate::fromEntry(" \tBuild :{\"type\":\"pane\"}")->name, "Build");
    // Refused in turn: an empty name, no colon after the name, a colon within the name, a root
    // without a type and JSON cut short. Since the name ends at the first colon, "a:b" would leave
    // text that is not JSON.
    for (const char* bad : {":{\"type\":\"pane\"}", "Build {\"type\":\"pane\"}",
                            "a:b: {\"type\":\"pane\"}", "Build: {\"cwd\":\"/\"}", "Build: {"})
        EXPECT_FALSE(LayoutTemplate::fromEntry(bad)) << bad;
}

TEST(LayoutTemplate, CommandFromProcessInfo) {
    struct Case {
        const char* info;
        std::optional<std::vector<std::string>> command;
        std::optional<std::vector<std::string>> agentCommand;
    };
    using Words = std::vector<std::string>;
    // Shells are passed over, also as "-zsh" or "/bin/zsh", so a pane with only a shell has no
    // command. Arguments win over the name, a command line is split at runs of spaces, and the
    // number 3 is dropped as it is not a string. The agent form keeps the bare program name, so
    // "/usr/local/bin/make test" becomes "make".
    const Case cases[] = {
        {R"({"process_info":{"foreground_processes":[{"name":"zsh"},
            {"name":"node","cmdline":"node  server.js"}]}})",
         Words{"node", "server.js"}, Words{"node"}},
        {R"({"foreground_processes":[{"name":"zsh"},{"name":"zsh","argv":["-zsh"]}]})",
         std::nullopt, std::nullopt},
        {R"({"foreground_processes":[{"argv":["/bin/zsh"]}]})", std::nullopt, std::nullopt},
        {R"({"foreground_processes":[{"name":"make","argv":["/usr/local/bin/make","test",3]}]})",
         Words{"/usr/local/bin/make", "test"}, Words{"make"}},
        {R"({"foreground_processes":[{"name":"vim"}]})", Words{"vim"}, Words{"vim"}},
        {R"({"foreground_processes":"vim"})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const JSON info = JSON::parse(c.info);
        // The flag defaults to false, so the first two calls must agree.
        EXPECT_EQ(LayoutTemplate::command(info), c.command) << c.info;
        EXPECT_EQ(LayoutTemplate::command(info, false), c.command) << c.info;
        EXPECT_EQ(LayoutTemplate::command(info, true), c.agentCommand) << c.info;
    }
}

} // namespace
} // namespace tolvan
