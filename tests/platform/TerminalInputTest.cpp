// The terminal input filter's operating system commands (window titles): libvterm drops one it
// is given in pieces, so a command cut between feeds must come out whole, once it ends, with
// nothing before it held back. What the rest of the filter keeps from libvterm is pinned where
// it shows, on the screens that use it (tests/app/TerminalScreenTest.cpp,
// tests/panex-sim/PiecesTest.cpp).

#include "platform/TerminalInput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

TEST(TerminalInputFilter, OperatingSystemCommandsComeOutWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> feeds;
        std::vector<std::string> given; // what each feed returns
    };
    const std::vector<Case> cases{
        {"a command in one feed passes at once", {"\x1b]2;t\x07x"}, {"\x1b]2;t\x07x"}},
        {"a title cut between feeds waits for its BEL",
         {"a\x1b]2;bu", "ild\x07"
                        "b"},
         {"a", "\x1b]2;build\x07"
               "b"}},
        {"a title cut inside its ESC \\ end", {"\x1b]0;t\x1b", "\\x"}, {"", "\x1b]0;t\x1b\\x"}},
        {"a command begun after ESC ] ends the open one, which is left out",
         {"\x1b]0;a\x1b]0;b", "\x07"},
         {"", "\x1b]0;b\x07"}},
        {"ESC [ inside leaves the command out, so a BEL after it ends nothing",
         {"\x1b]0;C\x1b[0", "\x07"},
         {"", "\x07"}},
        {"ESC and a letter inside leaves it out too", {"x\x1b]0;C\x1bqZ"}, {"x\x1bqZ"}},
        {"intermediate bytes before its ] still begin a command",
         {"\x1b(]0;t", "\x07x"},
         {"", "\x1b(]0;t\x07x"}},
        {"controls inside keep their place", {"\x1b]0;a\r", "b\x07"}, {"", "\x1b]0;a\rb\x07"}},
        {"CAN gives the command up", {"\x1b]0;ab\x18", "x"}, {"\x1b]0;ab\x18", "x"}},
        {"a command too long to wait for is left out",
         {"x\x1b]0;" + std::string(5000, 'a'), "b\x07y"},
         {"x", "y"}},
    };
    for (const Case& c : cases) {
        TerminalInputFilter filter;
        std::vector<std::string> given;
        for (const std::string& bytes : c.feeds)
            given.push_back(filter.feed(bytes));
        EXPECT_EQ(given, c.given) << c.name;
    }
}
