// What a multiplexer command form shows, without a display: the control each field kind takes and
// the placeholder that leaves an optional field to panex, a toggle read only from "true", the
// header and the confirmation note, and when a new answer is one to scroll to.

#include "app/palette/PanexCommandForm.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/palette/PanexCommandSession.hpp"
#include "core/overview/PanexCatalog.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace {

// Hand-built fields and sessions go in, and the plain strings, flags and entries a form would draw
// are compared, so no window is needed. A field plus its current text becomes one row, and a whole
// session becomes a face with title, button label, note and rows. A face is a snapshot: it has to
// be taken again after a submit or an edit to show the change. The scroll check remembers the
// previous answer, so its steps depend on their order, while the label, note and failure text
// checks are independent of each other.
PanexField fieldOf(std::string name, PanexField::Kind kind, bool required) {
    PanexField field;
    field.name = std::move(name);
    field.kind = std::move(kind);
    field.required = required;
    return field;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(PanexCommandForm, EachKindTakesItsControlAndAnOptionalFieldIsLeftToPanex) {
    const PanexField::Choice sides{{"left", "right"}};
    struct Case {
        PanexField field;
        std::string control;
        std::string placeholder;
        Entries entries;
    };
    // Placeholders depend on both kind and need: an optional text or number field says "panex's
    // choice", a required number says "a number", and a required text field says nothing. The
    // json, toggle and choice rows carry no placeholder at all.
    for (const Case& c : std::vector<Case>{
             {fieldOf("label", PanexField::Text{}, false), "text", "panex's choice", {}},
             {fieldOf("pane_id", PanexField::Text{}, true), "text", "", {}},
             {fieldOf("ratio", PanexField::Number{}, false), "number", "panex's choice", {}},
             {fieldOf("timeout_ms", PanexField::Integer{}, true), "number", "a number", {}},
             {fieldOf("keys", PanexField::List{}, true),
              "list",
              "one per line, or separated by commas",
              {}},
             {fieldOf("env", PanexField::Json{"{}"}, false), "json", "", {}},
             {fieldOf("focus", PanexField::Toggle{}, false), "toggle", "", {}},
             {fieldOf("side", sides, false),
              "choice",
              "",
              {{"panex's choice", ""}, {"left", "left"}, {"right", "right"}}},
             {fieldOf("side", sides, true), "choice", "", {{"left", "left"}, {"right", "right"}}},
         }) {
        SCOPED_TRACE(c.field.name + (c.field.required ? " (required)" : ""));
        // The row is built with empty text, so the placeholder and entries are those of a field
        // nobody has filled in yet.
        const PanexFieldRow row = PanexFieldRow::of(c.field, "");
        EXPECT_EQ(row.control, c.control);
        EXPECT_EQ(row.placeholder, c.placeholder);
        // For an optional choice the extra first entry pairs the label "panex's choice" with the
        // value "", which is how picking it leaves the field empty. A required choice has no such
        // entry.
        EXPECT_EQ(row.entries, c.entries);
        EXPECT_EQ(row.needed, c.field.required);
    }
    // The label reads the name's "_" as spaces; an optional choice left empty starts on
    // "panex's choice", a required one on nothing.
    EXPECT_EQ(PanexFieldRow::of(fieldOf("timeout_ms", PanexField::Integer{}, true), "").label,
              "timeout ms");
    // The entry is an index into the row's entries. Empty text matches the value of the extra
    // first entry, giving 0; without that entry nothing matches, giving -1.
    EXPECT_EQ(PanexFieldRow::of(fieldOf("side", sides, false), "").entry, 0);
    EXPECT_EQ(PanexFieldRow::of(fieldOf("side", sides, true), "").entry, -1);
    // In the required list "right" sits at index 1; the extra entry of an optional list would push
    // it to 2.
    EXPECT_EQ(PanexFieldRow::of(fieldOf("side", sides, true), "right").entry, 1);
}

TEST(PanexCommandForm, AToggleIsOnOnlyForExactlyTrue) {
    // The match is exact and case-sensitive, and empty text counts as off, so an untouched toggle
    // starts off.
    for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
             {"true", true}, {"True", false}, {"TRUE", false}, {"1", false}, {"", false}})
        EXPECT_EQ(PanexFieldRow::of(fieldOf("focus", PanexField::Toggle{}, false), text).on, on)
            << text;
}

TEST(PanexCommandForm, AConfirmedCommandArmsItsNoteUntilTheNextEdit) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the empty file exists before
    // its path is handed to TolvanConfig.
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), std::make_shared<ManualMainQueue>(),
                "here");
    PanexCommandSpec spec;
    spec.method = "pane.close";
    spec.title = "Close a pane";
    spec.needsConfirmation = true;
    spec.fields = {fieldOf("pane_id", PanexField::Text{}, true)};
    auto session = std::make_shared<PanexCommandSession>(PanexCommandRequest{spec, "studio", {}});
    // The required pane must have a value before the first press, because a submit with it empty
    // is refused and would not arm the confirmation.
    session->set("pane_id", "p1");

    PanexCommandFormFace face = PanexCommandFormFace::of(*session);
    EXPECT_EQ(face.title, "Close a pane");
    EXPECT_EQ(face.subtitle, "panex on studio · pane.close");
    EXPECT_EQ(face.runLabel, "Run");
    // The button is marked destructive before any press; just its label and the note wait for the
    // confirmation to be armed.
    EXPECT_TRUE(face.runDestructive);
    EXPECT_FALSE(face.confirmNote);
    EXPECT_FALSE(face.nothingToFill);
    ASSERT_EQ(face.rows.size(), 1u);
    EXPECT_EQ(face.rows[0].value, "p1");

    // The first press arms the confirmation and sends nothing.
    session->submit(fleet);
    face = PanexCommandFormFace::of(*session);
    EXPECT_EQ(face.runLabel, "Confirm");
    // The note is built from the spec's title, with its first letter lowered, and the request's
    // machine name.
    EXPECT_EQ(face.confirmNote,
              "Press Confirm to close a pane on studio. This can't be undone from Tolvan.");
    EXPECT_FALSE(face.running);
    // Any edit, even one keystroke, withdraws it.
    session->set("pane_id", "p12");
    face = PanexCommandFormFace::of(*session);
    EXPECT_EQ(face.runLabel, "Run");
    EXPECT_FALSE(face.confirmNote);
}

TEST(PanexCommandForm, TheNoteLowerCasesTheTitlesFirstCharacterOnly) {
    // Lowering works on a whole character, not a byte: "É" takes two bytes in UTF-8 and still
    // becomes "é". Later capitals such as "PANEX" stay as they are. An empty title is accepted and
    // leaves two spaces in a row.
    for (const auto& [title, note] : std::vector<std::pair<std::string, std::string>>{
             {"Close a pane",
              "Press Confirm to close a pane on studio. This can't be undone from Tolvan."},
             {"Stop panex", "Press Confirm to stop panex on studio. This can't be undone from "
                            "Tolvan."},
             {"Éteindre PANEX", "Press Confirm to éteindre PANEX on studio. This can't be undone "
                                "from Tolvan."},
             {"", "Press Confirm to  on studio. This can't be undone from Tolvan."},
         })
        EXPECT_EQ(panexConfirmNote(title, "studio"), note);
}

TEST(PanexCommandForm, AFormScrollsOnlyToAnAnswerThatChangedToAValue) {
    using Kind = FormAnswer::Kind;
    // One follower serves the whole loop, since each expected result depends on the answer passed
    // in the step before.
    PanexAnswerFollow follow;
    const std::optional<FormAnswer> none;
    const std::optional<FormAnswer> refused = FormAnswer{Kind::refused, "studio is not connected"};
    const std::optional<FormAnswer> done = FormAnswer{Kind::done, "Done."};
    struct Step {
        std::optional<FormAnswer> answer;
        bool scrolls;
        const char* what;
    };
    // An answer scrolls when it has a value and differs from the last one seen. An empty answer
    // never scrolls but is still remembered, so the refusal in the fifth step counts as new
    // although its text matches the third step's.
    for (const Step& step : std::vector<Step>{
             {none, false, "no answer yet"},
             {refused, true, "a first refusal"},
             {refused, false, "the same refusal again"},
             {none, false, "cleared as a run starts"},
             {refused, true, "the same refusal after the run"},
             {done, true, "done"},
         })
        EXPECT_EQ(follow.changedToValue(step.answer), step.scrolls) << step.what;
    // The last step left "Done." remembered, so without this reset the same answer on another form
    // would not scroll.
    follow.reset();
    EXPECT_TRUE(follow.changedToValue(done)) << "another form";
}

TEST(PanexCommandForm, TheCataloguesFormsTakeTheirKindsControls) {
    const PanexCommandSpec* split = PanexCatalog::command("pane.split");
    // The lookup yields a pointer, so the test has to stop here on null before the spec is
    // dereferenced.
    ASSERT_TRUE(split);
    PanexCommandSession splitting({*split, "studio", PanexSelection{}});
    // Collecting by name keeps the checks free of field order. A field missing from the catalogue
    // reads as "" through operator[] and fails its comparison.
    std::map<std::string, std::string> controls;
    for (const PanexFieldRow& row : PanexCommandFormFace::of(splitting).rows)
        controls[row.name] = row.control;
    EXPECT_EQ(controls["direction"], "choice");
    EXPECT_EQ(controls["env"], "json");
    EXPECT_EQ(controls["focus"], "toggle");
    EXPECT_EQ(controls["ratio"], "number");
    EXPECT_EQ(controls["cwd"], "text");

    const PanexCommandSpec* stop = PanexCatalog::command("server.stop");
    ASSERT_TRUE(stop);
    const PanexCommandFormFace stopping =
        PanexCommandFormFace::of(PanexCommandSession({*stop, "studio", PanexSelection{}}));
    // A command without fields reports both an empty row list and the flag; the pane.close form
    // above, with one row, has the flag off.
    EXPECT_TRUE(stopping.nothingToFill);
    EXPECT_TRUE(stopping.rows.empty());
}

TEST(PanexCommandForm, AFailedRunShowsPanexsOwnTextWithoutItsCode) {
    struct Case {
        std::string description;
        // The separate code is set in the last row alone, where the description is empty and the
        // code is shown in its place.
        std::optional<std::string> code;
        std::string shown;
    };
    // The prefix is dropped when "panex", a space, a code and a colon open the text, so "panex
    // Fehler_ä: kaputt" becomes "kaputt". Underscores and non-ASCII letters may appear in a code.
    // Text stays whole when the code is "42", is empty or contains a dash, or when there is no
    // colon, so an ordinary sentence starting with "panex" is not cut.
    for (const Case& c : std::vector<Case>{
             {"panex invalid_params: pane_id must name a pane", std::nullopt,
              "pane_id must name a pane"},
             {"panex Fehler_ä: kaputt", std::nullopt, "kaputt"},
             {"panex 42: not a code", std::nullopt, "panex 42: not a code"},
             {"panex caf\u00E9\u2014x: dash", std::nullopt, "panex caf\u00E9\u2014x: dash"},
             {"panex : no code", std::nullopt, "panex : no code"},
             {"panex on studio is old", std::nullopt, "panex on studio is old"},
             {"studio is not connected", std::nullopt, "studio is not connected"},
             {"", std::string("agent_pane_busy"), "agent_pane_busy"},
         })
        EXPECT_EQ(panexFailureText(c.description, c.code), c.shown) << c.description;
}
