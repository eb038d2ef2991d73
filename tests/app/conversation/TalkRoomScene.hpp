#pragma once
// The system the talk-room window tests drive: panex-sim with four scripted agents in one tab
// (two by two) and a fifth in a tab of its own, and tolvand. The agents' talks are written for
// the case: a plan with a table waiting to be approved, a question after a long talk, and long
// replies.

#ifdef TOLVAN_WITH_APP

#include "agentkit/JSON.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <QQuickItem>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talkroomscene {

/// A scenario step written as JSON text.
inline std::string quoted(const std::string& text) {
    return tolvan::JSON(text).serialized();
}

inline std::string scenarioOf(const std::string& title, const std::vector<std::string>& steps) {
    std::string out = "{\"agent\": \"claude\", \"title\": " + quoted(title) + ", \"steps\": [";
    for (std::size_t i = 0; i < steps.size(); ++i)
        out += (i ? ",\n" : "\n") + steps[i];
    return out + "\n]}";
}
inline std::string user(const std::string& text) {
    return "{\"do\": \"user\", \"text\": " + quoted(text) + "}";
}
inline std::string say(const std::string& text) {
    return "{\"do\": \"say\", \"text\": " + quoted(text) + ", \"seconds\": 0.2}";
}
inline std::string work() {
    return "{\"do\": \"work\", \"seconds\": 0.3, \"activity\": \"Working\"}";
}
inline std::string plan(const std::string& text) {
    return "{\"do\": \"plan\", \"plan\": " + quoted(text) + "}";
}
inline std::string ask(const std::string& header, const std::string& question,
                       const std::vector<std::string>& labels) {
    std::string options;
    for (const std::string& label : labels)
        options += (options.empty() ? "" : ", ") + std::string("{\"label\": ") + quoted(label) +
                   ", \"description\": " + quoted("Take " + label) + "}";
    return "{\"do\": \"ask\", \"questions\": [{\"header\": " + quoted(header) +
           ", \"question\": " + quoted(question) + ", \"options\": [" + options + "]}]}";
}
inline std::string finish() {
    return "{\"do\": \"finish\"}";
}

/// A reply of `items` notes under a heading, as a numbered list: at the turn's end the agent's
/// screen still shows it, and it must not be taken for a menu to choose from.
inline std::string notes(const std::string& who, int items) {
    std::string text = "## Notes of " + who + "\n\n";
    for (int i = 1; i <= items; ++i)
        text += std::to_string(i) + ". Note " + std::to_string(i) + " of " + who +
                " says what the lamp run found.\n";
    return text;
}

/// The plan: its steps and a table of the blocks it loads.
inline std::string duskPlan() {
    std::string text = "# Load the dusk block\n\n1. Read the night survey\n2. Sort the blocks by "
                       "their hour\n3. Load the dusk block first\n\n| Block | Hour | Lamps |\n|---|"
                       "---|---|\n";
    for (int i = 1; i <= 16; ++i)
        text += "| Table O" + std::to_string(i) + " | " + std::to_string(17 + i % 5) + ":00 | " +
                std::to_string(10 * i) + " |\n";
    return text;
}

/// The question a short cell must still let the user read whole.
inline const std::string longQuestion =
    "Which field corrector should we fit on the north telescope before the dusk block, given "
    "that the survey asks for a flat field across the whole plate and the lamp run is due at "
    "seven?";

/// The first reader's last two replies.
inline const std::string firstTable = "Table O1 stands first in the night survey.";
inline const std::string lastWords = "That is the survey read.";

struct TalkRoom {
    windowtest::WindowRig& rig;
    e2e::Scratch scratch;
    std::unique_ptr<e2e::System> system;
    std::string machine;
    /// Panes by label, once the app has them.
    std::string planner, asker, readerA, readerB, elsewhere;

    explicit TalkRoom(windowtest::WindowRig& rig) : rig(rig) {}

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = scratch.path() + "/" + name;
        e2e::writeFile(path, text);
        return path;
    }

    /// Starts the system, links the app and opens the window; false when the app never showed
    /// both tabs with every agent. `lone`: the planner alone in its tab, and no other agent.
    bool start(bool lone = false) {
        using namespace tolvan;
        const std::string planPath = write(
            "planner.json", scenarioOf("Plan the dusk block",
                                       {user("Plan how we load the dusk block"), work(),
                                        say(notes("the planner", 12)), plan(duskPlan()),
                                        say("Plan approved; loading the dusk block."), finish()}));
        const std::string askPath = write(
            "asker.json",
            scenarioOf("Fit the corrector",
                       {user("Get the north telescope ready"), work(), say(notes("the asker", 40)),
                        ask("Corrector", longQuestion, {"Wynne", "Ross", "None yet"}),
                        say("Fitting the {answer} corrector."), finish()}));
        const std::string readPath = write(
            "reader.json", scenarioOf("Read the survey", {user("Sum up the survey"), work(),
                                                          say(notes("the reader", 60)), finish()}));
        // The first reader's talk ends in two short replies under a long one.
        const std::string firstReadPath =
            write("first-reader.json",
                  scenarioOf("Read the survey",
                             {user("Sum up the survey"), work(), say(notes("the first reader", 30)),
                              say(firstTable), say(lastWords), finish()}));
        std::vector<e2e::PaneSpec> panes{e2e::agentPane("planner", planPath),
                                         e2e::agentPane("asker", askPath),
                                         e2e::agentPane("readerA", firstReadPath),
                                         e2e::agentPane("readerB", readPath),
                                         {"elsewhere", {"sh", "-c", "sleep 600"}}};
        if (lone)
            panes = {e2e::agentPane("planner", planPath), {"elsewhere", {"sh", "-c", "sleep 600"}}};
        system = std::make_unique<e2e::System>(panes, 4, lone ? 1 : 4);
        system->daemon().panexTool = PANEX_SIM_BIN;
        system->daemon().start();
        rig.fleet().holdLaunchJump();
        machine = system->daemon().machine();
        rig.fleet().add(machine, Endpoint::local(system->daemon().socket()));
        if (!rig.open())
            return false;
        return rig.settleUntil(
            [&] {
                MachineState* state = rig.fleet().machine(machine);
                if (!state || !state->snapshot() || !state->snapshot()->layouts)
                    return false;
                const auto& snapshot = *state->snapshot();
                for (const auto& [label, agent] : e2e::agentsByLabel(snapshot)) {
                    if (label == "planner")
                        planner = agent.paneID;
                    else if (label == "asker")
                        asker = agent.paneID;
                    else if (label == "readerA")
                        readerA = agent.paneID;
                    else if (label == "readerB")
                        readerB = agent.paneID;
                }
                for (const TabLayout& tab : *snapshot.layouts)
                    if (tab.panes.size() == 1 && tab.panes.front().paneID != planner)
                        elsewhere = tab.panes.front().paneID;
                return !planner.empty() && !elsewhere.empty() && snapshot.layouts->size() == 2 &&
                       (lone || (!asker.empty() && !readerA.empty() && !readerB.empty()));
            },
            60);
    }

    /// Whether the pane's agent waits on `kind` in the app's queue.
    bool waits(const std::string& pane, tolvan::AttentionKind kind) const {
        for (const tolvan::AttentionEntry& entry : rig.fleet().queue())
            if (entry.item.card.paneID == pane && entry.item.kind == kind)
                return true;
        return false;
    }
};

} // namespace talkroomscene

#endif
