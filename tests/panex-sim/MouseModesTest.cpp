// A pane's mouse modes follow its program's output, and the mouse reports a client types reach
// the program only in the form and for the events it asked for.

#include "MouseModes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using panexsim::MouseModes;

namespace mousemodes {

const std::string press = "\x1b[<0;24;6M";
const std::string release = "\x1b[<0;24;6m";
const std::string drag = "\x1b[<32;25;6M";   // a move with the left button held
const std::string hover = "\x1b[<35;25;6M";  // a move with no button held
const std::string wheel = "\x1b[<64;3;2M";   // towards older output
const std::string shifted = "\x1b[<4;24;6M"; // a press with Shift held
const std::string far = "\x1b[<0;300;6M";    // beyond what xterm's original bytes hold

std::string x10(int button, int col, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(32 + col) +
           static_cast<char>(32 + row);
}

TEST(MouseModes, ReportsReachOnlyAProgramThatAskedInTheFormItAskedFor) {
    struct Case {
        const char* name;
        std::string output; // what the program printed
        std::string typed;
        std::string reaches;
    };
    const std::vector<Case> cases = {
        {"a shell asked for nothing", "$ ", "ls" + press + release + wheel + "\r", "ls\r"},
        {"button tracking in SGR form", "\x1b[?1002h\x1b[?1006h", press + drag + release,
         press + drag + release},
        {"one sequence sets both", "\x1b[?1002;1006h", press + release, press + release},
        {"button tracking leaves out moves with no button", "\x1b[?1002h\x1b[?1006h", hover + press,
         press},
        {"any-motion tracking passes them", "\x1b[?1003h\x1b[?1006h", hover, hover},
        {"click tracking leaves out drags", "\x1b[?1000h\x1b[?1006h", press + drag + release,
         press + release},
        {"the wheel reaches a program that tracks clicks", "\x1b[?1000h\x1b[?1006h", wheel, wheel},
        {"xterm's original form without SGR", "\x1b[?1000h", press + release + wheel + shifted,
         x10(0, 24, 6) + x10(3, 24, 6) + x10(64, 3, 2) + x10(4, 24, 6)},
        {"a cell the original form cannot hold", "\x1b[?1000h", far, ""},
        {"presses only, without keys held", "\x1b[?9h\x1b[?1006h", shifted + release,
         "\x1b[<0;24;6M"},
        {"reporting turned off again", "\x1b[?1002h\x1b[?1006h\x1b[?1002l", press + "q", "q"},
        {"SGR form turned off again", "\x1b[?1000h\x1b[?1006h\x1b[?1006l", press, x10(0, 24, 6)},
        {"a full reset ends reporting",
         "\x1b[?1002h\x1b[?1006h\x1b"
         "c",
         press, ""},
        {"other private modes change nothing", "\x1b[?25l\x1b[?1049h", press, ""},
        {"text that only looks like a report passes", "\x1b[?1002h", "\x1b[<0;24M\x1b[<a;1;1M",
         "\x1b[<0;24M\x1b[<a;1;1M"},
    };
    for (const Case& c : cases) {
        MouseModes modes;
        modes.observe(c.output);
        EXPECT_EQ(modes.route(c.typed), c.reaches) << c.name;
    }
}

} // namespace mousemodes
