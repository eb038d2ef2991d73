// Multiplexer command forms without a display: parameters that do not convert, confirmation,
// how a call's outcome reads, and opening a form on the current machine and selection.

#include "app/palette/PanexCommandSession.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PaletteController.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace {

// Sessions are driven through set and submit, and the result is read back from their flags, answer
// and serialized state; the last test opens them through the palette on a fleet instead. A submit
// first checks the required fields, then arms the confirmation if the spec asks for one, and runs
// on the next submit unless an edit came between. The run here targets a machine the fleet does
// not have, so it ends inside the submit call and needs no daemon.
PanexCommandSpec specOf(bool needsConfirmation) {
    PanexCommandSpec spec;
    spec.method = "pane.close";
    spec.title = "Close pane";
    spec.needsConfirmation = needsConfirmation;
    PanexField pane;
    pane.name = "pane_id";
    pane.required = true;
    pane.fill = PanexField::Fill::pane;
    spec.fields.push_back(pane);
    return spec;
}

// Members are built in order and destroyed in reverse, so the fleet goes before the queue and the
// directory it was given.
struct FleetRig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    FleetRig() {
        std::ofstream(dir.path() + "/config.toml") << "";
        // The fleet is created in the constructor body because the config file has to be written
        // first.
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    }
};

} // namespace

TEST(PanexCommandSession, OutcomesReadAsDoneOrAsTheResultsText) {
    using Kind = PanexCommandSession::Answer::Kind;
    struct Case {
        std::optional<JSON> result;
        std::string failure;
        PanexCommandSession::Answer answer;
    };
    // No result means the call failed, and the failure text becomes a refusal. A null, an empty
    // object or one whose type is "ok" reads "Done.", whatever else it holds, such as the pane.
    // Other results are shown serialized, which is why the string keeps its quotes.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "box is not connected", {Kind::refused, "box is not connected"}},
             {JSON(), "", {Kind::done, "Done."}},
             {JSON(JSON::Object{}), "", {Kind::done, "Done."}},
             {JSON(JSON::Object{{"type", "ok"}, {"pane", "p1"}}), "", {Kind::done, "Done."}},
             {JSON("text"), "", {Kind::done, "\"text\""}},
         })
        EXPECT_EQ(PanexCommandSession::outcome(c.result, c.failure), c.answer)
            << (c.result ? c.result->serialized() : "failure");
    // A type other than "ok" does not turn the answer into a refusal: the kind stays done and the
    // object itself is shown.
    PanexCommandSession::Answer other =
        PanexCommandSession::outcome(JSON(JSON::Object{{"type", "err"}}), "");
    EXPECT_EQ(other.kind, Kind::done);
    EXPECT_NE(other.text.find("\"type\""), std::string::npos);
}

TEST(PanexCommandSession, RefusesConfirmsAndRunsOncePerConfirmation) {
    FleetRig rig;
    auto session = std::make_shared<PanexCommandSession>(
        PanexCommandRequest{specOf(true), "gone", PanexSelection{}});
    // With an empty selection the pane field starts without a value, and the "refused" key is
    // absent until there is a refusal.
    EXPECT_EQ(
        session->state().serialized(),
        R"({"confirming":false,"machine":"gone","method":"pane.close","running":false,"values":{}})");
    session->submit(*rig.fleet); // the required pane is empty
    ASSERT_TRUE(session->answer());
    EXPECT_EQ(session->answer()->kind, PanexCommandSession::Answer::Kind::refused);
    // The check for required fields comes before confirmation, so a refused press leaves nothing
    // armed.
    EXPECT_FALSE(session->confirming());

    session->set("pane_id", "p1");
    session->submit(*rig.fleet);
    EXPECT_TRUE(session->confirming());
    EXPECT_FALSE(session->running());
    // The spec has no field called "note", yet the value is stored and still counts as an edit.
    session->set("note", "kept in the form only"); // an edit withdraws the confirmation
    EXPECT_FALSE(session->confirming());
    session->submit(*rig.fleet);
    EXPECT_TRUE(session->confirming());
    session->submit(*rig.fleet);
    // The machine is not in the fleet: the call fails at once with its sentence.
    EXPECT_FALSE(session->running());
    // Running uses up the confirmation, so another run would need two presses again.
    EXPECT_FALSE(session->confirming());
    // The failure shows up under "refused", and the typed values survive it, so the form can be
    // sent again without retyping.
    EXPECT_EQ(session->state().serialized(),
              R"({"confirming":false,"machine":"gone","method":"pane.close",)"
              R"("refused":"gone is not connected","running":false,)"
              R"("values":{"note":"kept in the form only","pane_id":"p1"}})");
}

TEST(PanexCommandSession, OpensOnTheCurrentMachineWithTheSelectedPane) {
    FleetRig rig;
    EXPECT_FALSE(PaletteController(*rig.fleet).openPanexCommand("ping")) << "no machine";
    rig.fleet->setSelectedAgent(AgentRef{"box", "p7"});
    // A selected pane the machine does not show names no pane (yet).
    EXPECT_EQ(rig.fleet->panexSelection(), PanexSelection{});
    MachineSnapshot box;
    box.machine = "box";
    PanexAgent agent;
    agent.paneID = "p7";
    agent.tabID = "t1";
    agent.workspaceID = "w1";
    agent.cwd = "/src";
    agent.foregroundCwd = "/src/app";
    box.agents = {agent};
    // Set before the machine is added, so a link to it is given a socket path where this test runs
    // no listener.
    rig.fleet->openerFactory = [&](const Endpoint&) {
        return std::make_shared<SocketOpener>(rig.dir.path() + "/nobody.sock");
    };
    rig.fleet->presence.linksOutput = [](const std::string&) {};
    rig.fleet->add("box", Endpoint::local("unused"));
    rig.fleet->applySnapshot(box, "box");
    // The selected pane "p7" is matched to the snapshot's agent, which supplies the tab and
    // workspace. The foreground directory "/src/app" is taken over the pane's own "/src".
    EXPECT_EQ(rig.fleet->panexSelection(),
              (PanexSelection{"p7", "t1", "w1", std::string("/src/app")}));
    // An unknown method gives null and must leave the palette closed.
    EXPECT_FALSE(PaletteController(*rig.fleet).openPanexCommand("no.such.method"));
    EXPECT_FALSE(rig.fleet->paletteOpen());
    std::shared_ptr<PanexCommandSession> first =
        PaletteController(*rig.fleet).openPanexCommand("pane.close");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id(), "box/pane.close");
    EXPECT_EQ(first->request().selection.pane, "p7");
    EXPECT_TRUE(rig.fleet->paletteOpen());
    std::shared_ptr<PanexCommandSession> second =
        PaletteController(*rig.fleet).openPanexCommand("pane.close");
    // Opening the same command again on the same machine makes a new session, and the palette then
    // holds that one.
    EXPECT_NE(first, second);
    EXPECT_EQ(PaletteController::paletteCommand(*rig.fleet), second);
}
