#pragma once
// The fleet the screen walk and the reference pictures show: one offline machine, "studio", with
// two spaces. In "notes-service" one agent asks which database to use (a question with two
// choices, after a prompt and a reply) and another presents a plan; in "website" an agent has
// finished a turn whose conversation (a prompt, a reply with code and a link) is kept, and a
// shell pane sits beside it. The library holds two prompts. The conversations are dated on a
// fixed day; the waiting times are taken from the moment the scene is made, so what the window
// writes of them ("waiting 4 min") is the same every run.
//
// Each screen of the main window is named here with the steps that bring it up, so a test can
// show it again after a click took the window elsewhere.
//
// Threads: the test's (Qt's main thread) only.

#ifdef TOLVAN_WITH_APP

#include "app/fleet/FleetTypes.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan {
class PhoneArrival;
class MemoryDefaults;
} // namespace tolvan

namespace windowtest {
class WindowRig;
} // namespace windowtest

namespace walkscene {

/// The agent asking the question, the one presenting the plan, the one whose turn finished, and
/// the shell.
extern const tolvan::AgentRef asking;
extern const tolvan::AgentRef planning;
extern const tolvan::AgentRef finished;
extern const tolvan::AgentRef shell;

/// What keeps a screen up that the window's models do not own (the pairing card's arrival
/// watch).
struct Props {
    Props();
    ~Props();
    std::unique_ptr<tolvan::MemoryDefaults> defaults;
    std::unique_ptr<tolvan::PhoneArrival> arrival;
};

/// Gives the rig's fleet the scene; before the window opens.
void stage(windowtest::WindowRig& rig);

/// Gives the window's models what the scene keeps in them (the library's prompts); after the
/// window opened.
void furnish(windowtest::WindowRig& rig);

/// One screen of the main window.
struct Screen {
    /// A short name for a test's name and a picture's ("home_question").
    std::string name;
    /// Brings the screen up over whatever the window shows; whether it is up within `patience`
    /// seconds.
    std::function<bool(windowtest::WindowRig&, Props&, double patience)> show;
    /// The controls (by name, as the walk names them) that choose what this screen shows chosen
    /// already: the selected pane's row and title, the page's own entry, the review's scope and
    /// file. A click on one rightly changes nothing here.
    std::vector<std::string> chosen = {};
    /// How many cases judge its controls, each a share of them: the palette's many rows in one
    /// case ran near its time limit on two loaded cores.
    int parts = 1;
};

/// Every screen: home with the question, the shell pane, the conversation, the overview, each
/// settings page, review, the palette, the library, devices, pairing.
const std::vector<Screen>& screens();
/// The screen of that name; throws when there is none.
const Screen& screen(const std::string& name);

/// Turns off what moves on its own in a picture: the caret's blinking.
void holdStill();

/// Holds the window still, gives the rig the scene, opens the window and furnishes its models;
/// whether the window opened.
bool open(windowtest::WindowRig& rig);

} // namespace walkscene

#endif
