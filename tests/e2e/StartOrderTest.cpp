// The stand-in multiplexer answers only once its layout is open: a client that gets an answer
// must see every pane, never an empty session (a mirror or a daemon starting against a fresh
// server would read it as "no agents").

#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

/// A split tree of `count` panes that each run a quiet program.
std::string panes(int count, int& next) {
    if (count == 1)
        return R"({"type":"pane","label":"p)" + std::to_string(++next) +
               R"(","command":["/bin/sh","-c","sleep 120"]})";
    int first = count / 2;
    std::string left = panes(first, next);
    std::string right = panes(count - first, next);
    return R"({"type":"split","direction":")" + std::string(first % 2 ? "right" : "down") +
           R"(","ratio":0.5,"first":)" + left + R"(,"second":)" + right + "}";
}

/// The number of elements of the first "panes" array anywhere in the value.
std::optional<std::size_t> paneCount(const panex::PanexJSON& value) {
    if (const auto* object = value.asObject()) {
        for (const auto& [key, member] : *object) {
            if (key == "panes" && member.asArray())
                return member.asArray()->size();
            if (auto found = paneCount(member))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(PanexSimStart, TheFirstAnswerAlreadySeesTheWholeLayout) {
    char tmpl[] = "/tmp/tvso.XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    const int count = 24;
    int next = 0;
    std::ofstream(dir + "/layout.json")
        << R"({"workspaces":[{"label":"many","cwd":")" << dir
        << R"(","focus":true,"tabs":[{"label":"t","root":)" << panes(count, next) << "}]}]}";
    for (int start = 0; start < 3; ++start) {
        // SimProcess returns as soon as the server first answers a ping.
        simtest::SimProcess sim(
            {"--layout", dir + "/layout.json", "--cols", "240", "--rows", "120"}, {});
        panex::PanexJSON listed = sim.call("pane.list", panex::PanexJSON::Object{});
        EXPECT_EQ(paneCount(listed), static_cast<std::size_t>(count)) << start;
    }
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!std::system(cmd.c_str());
}
