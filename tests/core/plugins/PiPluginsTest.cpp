// The pi plugins: locating session files, the selector and prompt box on hand-made screens,
// answering the selector, commands and the assembled extension.

#include "AnswerFixtures.hpp"
#include "FakeTransport.hpp"
#include "TempFolder.hpp"

#include "core/plugins/pi/PiAgentExtension.hpp"
#include "core/plugins/pi/PiAnswerPlugin.hpp"
#include "core/plugins/pi/PiCommandPlugin.hpp"
#include "core/plugins/pi/PiInputPlugin.hpp"
#include "core/plugins/pi/PiRecordPlugin.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tolvan;
using tolvan::testing::choose;
using tolvan::testing::FakeTransport;
using tolvan::testing::TempFolder;

namespace {

// The horizontal rule that frames pi's selector and its prompt box. The character takes several
// bytes in UTF-8, so it is added as a string; a repeated single char could not hold it.
std::string ruleLine() {
    std::string out;
    for (int i = 0; i < 40; ++i)
        out += "─";
    return out;
}

/// A selector screen: title, options (the highlighted one with the arrow) and the hint.
std::string selectorScreen(const std::vector<std::string>& options, std::size_t highlighted,
                           const std::string& hint = " ↑↓ navigate • enter select • esc cancel",
                           const std::string& title = " Pick a colour") {
    // The first line stands for earlier output and the last for pi's footer, so the selector has
    // to be found between the two rules and not at the edges of the screen. The title and the hint
    // bring their own leading space.
    std::string screen = "history\n" + ruleLine() + "\n" + title + "\n\n";
    // Indexes count from 0. The arrow row and the plain rows are padded to the same width, so only
    // the arrow tells them apart.
    for (std::size_t i = 0; i < options.size(); ++i)
        screen += (i == highlighted ? " → " : "   ") + options[i] + "\n";
    screen += "\n" + hint + "\n" + ruleLine() + "\n footer\n";
    return screen;
}

// The line feed is part of a valid header: HeaderChecks below shows that the same JSON without it
// is refused.
std::string header(const std::string& id) {
    return R"({"type":"session","id":")" + id + "\"}\n";
}

// The identifier may also be a path to a session file; the plugin tells the two apart.
AgentRecordContext piContext(std::optional<std::string> id, std::string cwd = "/Users/ana/web") {
    return AgentRecordContext{"pi", std::move(id), std::move(cwd), std::nullopt};
}

} // namespace

TEST(PiRecordPlugin, LocatesBySessionIdentifier) {
    TempFolder home;
    std::string sessions = ".pi/agent/sessions/";
    // The leading slash is dropped, the other separators become hyphens and the result is wrapped
    // in double hyphens. In "C:\src\x" the colon and the backslash each give a hyphen, hence
    // "C--src".
    EXPECT_EQ(PiRecordPlugin::folderName("/Users/ana/web"), "--Users-ana-web--");
    EXPECT_EQ(PiRecordPlugin::folderName("C:\\src\\x"), "--C--src-x--");
    std::string own = home.write(sessions + "--Users-ana-web--/2025_abc.jsonl", header("abc"));
    // The file name promises the identifier "wrong" while the header says "other". The name only
    // proposes a file and the header decides.
    home.write(sessions + "--Users-ana-web--/2025_wrong.jsonl", header("other"));
    PiRecordPlugin plugin(home.path());

    EXPECT_EQ(plugin.locate(piContext("abc")), AgentRecordLocation(own));
    // Found in another working directory's folder too.
    EXPECT_EQ(plugin.locate(piContext("abc", "/elsewhere")), AgentRecordLocation(own));
    // A header naming another session is no match.
    EXPECT_FALSE(plugin.locate(piContext("wrong")));
    // These would name a folder, lead out of the sessions folder or match nothing in particular if
    // they were joined into a path, so they are refused as identifiers.
    for (const char* bad : {"..", ".", "a/b", "a\\b", ""})
        EXPECT_FALSE(plugin.locate(piContext(std::string(bad)))) << bad;
    EXPECT_FALSE(plugin.locate(piContext(std::nullopt)));
    // Only the agent name differs from a context that was located above, so the refusal is due to
    // the name alone.
    AgentRecordContext claude = piContext("abc");
    claude.agentName = "claude";
    EXPECT_FALSE(plugin.locate(claude));

    // The same identifier in two folders is ambiguous.
    home.write(sessions + "--tmp--/x_abc.jsonl", header("abc"));
    // The pane's own folder still holds a matching file, but it gets no preference: picking one of
    // two could show another session's record.
    EXPECT_FALSE(plugin.locate(piContext("abc")));
}

// pi keeps a session it was started with by path where it was told to: the path is read
// whatever its folder, once it names a regular file that opens with a session's header.
TEST(PiRecordPlugin, APathIsTakenWhateverItsFolderWhenItIsASessionFile) {
    TempFolder home;
    // The header's identifier is "any", unlike the file name. A path already says which file is
    // meant, so the two are not compared.
    std::string inside = home.write(".pi/agent/sessions/--w--/a_s1.jsonl", header("any"));
    std::string outside = home.write("elsewhere/a_s1.jsonl", header("any"));
    std::string link = home.path() + "/.pi/agent/sessions/--w--/b_s2.jsonl";
    std::filesystem::create_symlink(outside, link);
    // Four steps up from --w-- pass sessions, agent and .pi and end in the home folder, so this is
    // another spelling of the outside file.
    std::string dotted = home.path() + "/.pi/agent/sessions/--w--/../../../../elsewhere/a_s1.jsonl";
    PiRecordPlugin plugin(home.path());
    // The location keeps the path as it was given; neither the link nor the dots are resolved in
    // it.
    for (const std::string& path : {inside, outside, link, dotted})
        EXPECT_EQ(plugin.locate(piContext(path)), AgentRecordLocation(path)) << path;

    // Not sessions: a file without the header, a folder, a FIFO and a device named like one (the
    // FIFO has no writer: opened and read it would hang the reader or read nothing).
    std::string plain = home.write("elsewhere/notes.jsonl", "{\"type\":\"message\"}\n");
    // The name ends like a session file's, so the extension alone must not be enough.
    std::filesystem::create_directories(home.path() + "/elsewhere/folder.jsonl");
    std::string fifo = home.path() + "/elsewhere/pipe.jsonl";
    // Asserted because without the FIFO the check below would pass for a missing file and prove
    // nothing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string device = home.path() + "/elsewhere/zero.jsonl";
    // A link to a regular file is accepted above, so the kind of the link's target has to be
    // checked. /dev/zero never ends and never yields a line feed, which would keep a reader that
    // looks for the end of the line busy forever.
    std::filesystem::create_symlink("/dev/zero", device);
    for (const std::string& path : {plain, home.path() + "/elsewhere/folder.jsonl", fifo, device,
                                    home.path() + "/elsewhere/missing.jsonl"})
        EXPECT_FALSE(plugin.locate(piContext(path))) << path;
}

TEST(PiRecordPlugin, HeaderChecks) {
    TempFolder home;
    EXPECT_TRUE(PiRecordPlugin::validHeader(home.write("a.jsonl", header("x")), "x"));
    EXPECT_FALSE(PiRecordPlugin::validHeader(home.write("b.jsonl", header("x")), "y"));
    // The contents are a good header; the extension alone makes it fail.
    EXPECT_FALSE(PiRecordPlugin::validHeader(home.write("c.json", header("x")), std::nullopt));
    // A first line without its end may still be in the middle of being written, so it is not
    // accepted yet.
    EXPECT_FALSE(
        PiRecordPlugin::validHeader(home.write("d.jsonl", R"({"type":"session","id":"x"})"),
                                    std::nullopt)); // no line feed
    EXPECT_FALSE(PiRecordPlugin::validHeader(home.write("e.jsonl", R"({"type":"message","id":"x"})"
                                                                   "\n"),
                                             std::nullopt));
    // The padding puts the end of the line more than 16,400 bytes into the file. The search for
    // the header is bounded, so a huge first line is refused and not read to its end.
    std::string padded =
        R"({"type":"session","id":"x","pad":")" + std::string(16400, 'p') + "\"}\n";
    EXPECT_FALSE(PiRecordPlugin::validHeader(home.write("f.jsonl", padded), std::nullopt));
    // A missing file is a plain no, not an exception.
    EXPECT_FALSE(PiRecordPlugin::validHeader(home.path() + "/missing.jsonl", std::nullopt));
}

TEST(PiRecordPlugin, SessionsReadAndReportStatus) {
    TempFolder home;
    // The record starts with an effort and no model. The rest is appended later, while the session
    // is already open.
    std::string path = home.write(
        ".pi/agent/sessions/--w--/a_s.jsonl",
        header("s") + R"({"type":"thinking_level_change","id":"t","thinkingLevel":"high"})"
                      "\n");
    PiRecordPlugin plugin(home.path());
    auto session = plugin.makeSession(AgentRecordLocation(path));
    // An effort alone is no status.
    EXPECT_FALSE(session->statusLine());
    // The stream is a temporary, so it is closed and its lines are written out when this statement
    // ends, before the next read. The parent identifiers chain the entries: the message follows
    // "t" and the model change follows "m".
    std::ofstream(path, std::ios::app)
        << R"({"type":"message","id":"m","parentId":"t","message":{"role":"user","content":"hi"}})"
        << "\n"
        << R"({"type":"model_change","id":"c","parentId":"m","modelId":"gpt-5"})"
        << "\n";
    AgentRecordReading reading = session->read();
    EXPECT_EQ(reading.transcript.lastUserPrompt, "hi");
    ASSERT_TRUE(reading.generation);
    // The file only grew, so the generation still ends in #0.
    EXPECT_TRUE(reading.generation->ends_with("#0"));
    auto status = session->statusLine();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "gpt-5");
    // The effort was recorded before the model change and stays in force after it. The two come
    // from different entries.
    EXPECT_EQ(status->effort, "high");

    // True means that the pane reports a session other than the one passed. The same identifier,
    // or none, gives false.
    EXPECT_TRUE(plugin.isCurrent(piContext("new"), "old"));
    EXPECT_FALSE(plugin.isCurrent(piContext("old"), "old"));
    EXPECT_FALSE(plugin.isCurrent(piContext(std::nullopt), "old"));
}

TEST(PiScreenPlugin, SelectorShapes) {
    auto selector = PiScreenPlugin::menu(selectorScreen({"Red", "Green", "Blue"}, 1));
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->question.text, "Pick a colour");
    // The index counts from 0 within the option rows, so "Green" is 1. The answer plugin needs it
    // to work out how many arrow keys to send.
    EXPECT_EQ(selector->selected, 1u);
    EXPECT_EQ(selector->question.options.size(), 3u);
    EXPECT_FALSE(selector->question.multiSelect);

    // A "Model Name:" line below the selector marks the model list, and the fixed text replaces
    // the title on screen.
    EXPECT_EQ(
        PiScreenPlugin::menu(selectorScreen({"Red", "Blue"}, 0) + "Model Name: x\n")->question.text,
        "Select a model");
    // A title of just ">" says nothing, so a general text stands in and the question is never
    // shown without one.
    EXPECT_EQ(PiScreenPlugin::menu(selectorScreen({"Red", "Blue"}, 0,
                                                  " ↑↓ navigate • enter "
                                                  "select • esc cancel",
                                                  " >"))
                  ->question.text,
              "Choose an option");
    // Duplicate labels, a hint without "cancel", adjacent rules: no selector.
    EXPECT_FALSE(PiScreenPlugin::menu(selectorScreen({"Red", "Red"}, 0)));
    // Options are picked by their label, so two equal labels would leave the choice open. The hint
    // has to offer "cancel" as well; the word "select" alone could be ordinary text between two
    // rules.
    EXPECT_FALSE(PiScreenPlugin::menu(selectorScreen({"Red", "Blue"}, 0, " enter select")));
    EXPECT_FALSE(PiScreenPlugin::menu("x\n" + ruleLine() + "\n" + ruleLine() + "\n"));
    // An option separated by a blank line is not part of the block.
    std::string split = "h\n" + ruleLine() + "\n T\n\n → Red\n   Blue\n\n   Far\n\n" +
                        " enter select • esc cancel\n" + ruleLine() + "\n";
    // "Red" and "Blue" form one block around the arrow. The blank line ends it, so "Far" is left
    // out although it stands above the hint and is indented like an option.
    EXPECT_EQ(PiScreenPlugin::menu(split)->question.options.size(), 2u);
    // Carriage returns and colours do not matter.
    std::string coloured = "h\r\n" + ruleLine() + "\r\n T\r\n \x1b[36m→ Red\x1b[0m\r\n   Blue\r\n" +
                           " enter select • esc cancel\r\n" + ruleLine() + "\r\n";
    // The colour codes wrap both the arrow and the label and must not end up in the label, or a
    // choice of "Red" would not match. This screen also has no blank line between the title and
    // the options.
    EXPECT_EQ(PiScreenPlugin::menu(coloured)->question.options[0].label, "Red");
}

TEST(PiScreenPlugin, WorkingOnlyNearTheBottom) {
    PiScreenPlugin plugin;
    std::string screen = "Working...\n";
    for (int i = 0; i < 11; ++i)
        screen += "line\n";
    // 13 lines after splitting (the last one empty): "Working..." is the 13th from the bottom.
    EXPECT_FALSE(plugin.liveStatus(screen + ""));
    // Without the final line feed the split gives 12 lines instead of 13, so "Working..." is the
    // 12th from the bottom and just within reach.
    EXPECT_EQ(plugin.liveStatus(screen.substr(0, screen.size() - 1)), "Working…");
    // The rule around the word is ignored and the dots may be missing. Both spellings give the
    // same text with a single ellipsis character.
    EXPECT_EQ(plugin.liveStatus("── Working ──"), "Working…");
    // Two dots match neither accepted form, so the text is not taken for the status.
    EXPECT_FALSE(plugin.liveStatus("Working.."));
    EXPECT_FALSE(plugin.status("x"));
    EXPECT_FALSE(plugin.liveReply("x"));
}

TEST(PiInputPlugin, PromptBox) {
    PiInputPlugin input;
    std::string box = "history\n" + ruleLine() + "\n first line\n  second\n" + ruleLine() + "\n";
    // One leading space per line belongs to the box and is removed. "  second" keeps the other
    // one, since the user typed it.
    EXPECT_EQ(input.readPrompt(box), "first line\n second");
    std::string faint = "h\n" + ruleLine() + "\n \x1b[2mType here\x1b[0m\n" + ruleLine() + "\n";
    // Faint text is the box's own placeholder. The box is there but empty, so the result is an
    // empty string and not null, which would mean that no box was found.
    EXPECT_EQ(input.readPrompt(faint), "");
    std::string more = "h\n" + ruleLine() + "\n text\n─── ↑ 2 more " + ruleLine() + "\n";
    // The count in the lower rule says that part of the text is scrolled out of view. What is
    // visible would be only a piece of the prompt, so nothing is returned.
    EXPECT_FALSE(input.readPrompt(more));
    std::string settings =
        "h\n" + ruleLine() + "\n Enter/Space to change · Esc to cancel\n" + ruleLine() + "\n";
    // A settings dialog is framed by the same rules. Its key hint shows that the text inside was
    // not typed by the user.
    EXPECT_FALSE(input.readPrompt(settings));
    // One rule alone does not enclose a box.
    EXPECT_FALSE(input.readPrompt(ruleLine() + "\nx"));
    // A selector stands between the same rules too, and its options must not be read as typed
    // text.
    EXPECT_FALSE(input.readPrompt(selectorScreen({"a", "b"}, 0)));

    EXPECT_TRUE(input.shows("fix\n", "fix\n"));
    // The comparison is exact, so a text that still lacks its last line feed does not count as
    // fully shown.
    EXPECT_FALSE(input.shows("fix", "fix\n"));
}

TEST(PiInputPlugin, NewConversationsAndRecordedInput) {
    PiInputPlugin input;
    EXPECT_TRUE(input.startsNewConversation("  /new  "));
    // Unlike Codex's "/new", words after the command are allowed here. Only the first word is
    // compared, and it must be the whole command: "/news" fails.
    EXPECT_TRUE(input.startsNewConversation("/fork 3"));
    EXPECT_FALSE(input.startsNewConversation("/news"));
    EXPECT_FALSE(input.startsNewConversation("please /new"));
    // A blank input has no first word to compare.
    EXPECT_FALSE(input.startsNewConversation("   "));
    // Leading spaces do not hide the command. With false as the second argument a command is not
    // waited for.
    EXPECT_FALSE(input.waitsForRecordedInput("  /compact", false));
    EXPECT_TRUE(input.waitsForRecordedInput("hello", true));
}

TEST(PiAnswerPlugin, MovesTheHighlightAndConfirms) {
    PiAnswerPlugin plugin;
    FakeTransport pane;
    // The first screen has the highlight on row 2, the second shows it on row 0 after the keys.
    pane.screens = {selectorScreen({"Red", "Green", "Blue"}, 2),
                    selectorScreen({"Red", "Green", "Blue"}, 0)};
    EXPECT_EQ(plugin.answer(choose("Red"), pane),
              AgentAnswerSubmission::submitted("Pi menu choice", true));
    // From row 2 to row 0 takes two "up" keys, sent in one call. The pause lets pi redraw, and the
    // second read confirms that "Red" is highlighted before Enter is sent. Enter without that read
    // could confirm a different row.
    EXPECT_EQ(pane.log,
              (std::vector<std::string>{"read", "keys up up", "pause 0.1", "read", "keys enter"}));

    FakeTransport same;
    same.screens = {selectorScreen({"Red", "Green"}, 1)};
    EXPECT_EQ(plugin.answer(choose("Green"), same),
              AgentAnswerSubmission::submitted("Pi menu choice", true));
    // The highlight is already right, so there are no arrow keys and no pause. The second read
    // still comes before Enter, because the menu may have changed since the first.
    EXPECT_EQ(same.log, (std::vector<std::string>{"read", "read", "keys enter"}));

    // A choice's label typed as the answer's text (and its spaces around it) picks that choice.
    FakeTransport typed;
    typed.screens = {selectorScreen({"Red", "Green", "Blue"}, 0),
                     selectorScreen({"Red", "Green", "Blue"}, 2)};
    AgentAnswerContext label;
    label.text = " Blue\n";
    EXPECT_EQ(plugin.answer(label, typed),
              AgentAnswerSubmission::submitted("Pi menu choice", true));
    // The text is never sent as such: it only selects row 2, two steps down from row 0.
    EXPECT_EQ(typed.sent(), (std::vector<std::string>{"keys down down", "keys enter"}));
}

TEST(PiAnswerPlugin, Refusals) {
    PiAnswerPlugin plugin;
    const std::string changed = "The Pi choices changed. Open the pane to review them.";
    std::string screen = selectorScreen({"Red", "Green"}, 0);

    // A choice together with different text is refused, since the menu has no place for the text
    // and sending only the choice would lose it.
    AgentAnswerContext text = choose("Red");
    text.text = "also blue";
    // "Blue" is not among the options on this screen, so the text cannot stand for a choice.
    AgentAnswerContext typedOther;
    typedOther.text = "Blue";
    // Pi's menu offers no scopes, so an answer that asks for one cannot be carried out as meant.
    AgentAnswerContext scoped = choose("Red");
    scoped.selectionScope = MenuSelectionScope::defaultScope;
    // Neither a choice nor text: there is nothing to look for on the screen.
    AgentAnswerContext noChoice;
    AgentAnswerContext detailChanged = choose("Red");
    Question seen;
    seen.text = "Pick a colour";
    // The labels and the title fit the screen, but "warm" is not there. The question the user saw
    // is compared with its details, so an answer given to an older version of the menu is refused.
    seen.options = {{"Red", std::string("warm")}, {"Green", std::nullopt}};
    detailChanged.question = seen;

    // The three messages tell apart an answer that does not suit a menu, a menu that is gone and a
    // menu that no longer fits the answer. The last case, "red", shows that labels are compared
    // with their case.
    struct Case {
        AgentAnswerContext context;
        std::string screen;
        std::string message;
    } cases[] = {
        {text, screen, "Choose an option in this Pi menu."},
        {typedOther, screen, "Choose an option in this Pi menu."},
        {scoped, screen, "Choose an option in this Pi menu."},
        {choose("Red"), "no selector", "The Pi menu closed. Open the pane to review it."},
        {noChoice, screen, changed},
        {detailChanged, screen, changed},
        {choose("red"), screen, changed},
    };
    for (const auto& c : cases) {
        FakeTransport pane;
        pane.screens = {c.screen};
        EXPECT_EQ(plugin.answer(c.context, pane), AgentAnswerSubmission::rejected(c.message))
            << c.message;
        // A refusal must come before the first key, so the pane stays exactly as it was.
        EXPECT_TRUE(pane.sent().empty());
    }

    // The selector vanished after the arrow keys: no Enter.
    FakeTransport vanished;
    vanished.screens = {screen, "plain screen"};
    EXPECT_EQ(
        plugin.answer(choose("Green"), vanished),
        AgentAnswerSubmission::rejected("The Pi selection changed. Review it before answering."));
    // The arrow key had already gone out when the second read found no selector. Enter is held
    // back, because it would go to whatever took the selector's place.
    EXPECT_EQ(vanished.sent(), (std::vector<std::string>{"keys down"}));
}

TEST(PiAnswerPlugin, BackAndFinishedTurns) {
    PiAnswerPlugin plugin;
    FakeTransport back;
    back.screens = {selectorScreen({"Red", "Green"}, 0)};
    // No row is labelled "Back" here, so the choice means leaving the menu and is sent as Escape.
    // Neither an arrow key nor Enter is needed.
    EXPECT_EQ(plugin.answer(choose("Back"), back),
              AgentAnswerSubmission::submitted("Pi menu back", true));
    EXPECT_EQ(back.sent(), (std::vector<std::string>{"keys esc"}));

    FakeTransport option;
    // With a real option of that name the option wins: the highlight moves to row 1 and Enter
    // confirms it, as for other labels.
    option.screens = {selectorScreen({"Red", "Back"}, 0), selectorScreen({"Red", "Back"}, 1)};
    plugin.answer(choose("Back"), option);
    EXPECT_EQ(option.sent(), (std::vector<std::string>{"keys down", "keys enter"}));

    FakeTransport finished;
    AgentAnswerContext done;
    done.text = "next step";
    done.isFinished = true;
    // Once the turn is finished there is no menu to answer. The text goes out as an ordinary
    // prompt, and the missing selector does not lead to a refusal.
    EXPECT_EQ(plugin.answer(done, finished), AgentAnswerSubmission::submitted("prompt", false));
    EXPECT_EQ(finished.sent(), (std::vector<std::string>{"prompt next step"}));
}

TEST(PiCommandPlugin, BuiltInsThenProjectThenUserTemplates) {
    TempFolder home, project;
    project.write(".pi/prompts/review.md", "# Review the change\n");
    // A built-in has the same name, so this template must not appear in the list or replace the
    // built-in's description.
    project.write(".pi/prompts/model.md", "shadowed by the built-in\n");
    project.write(".pi/prompts/notes.txt", "not a template\n");
    // Here the description comes from the block at the top of the file. Without such a block the
    // first line serves, with its heading mark removed, as in "Review the change".
    project.write(".pi/prompts/audit.md", "---\ndescription: Audit deps\n---\n");
    // The project has a "review" too, so this one is hidden.
    home.write(".pi/agent/prompts/review.md", "user review\n");
    home.write(".pi/agent/prompts/ship.md", "Ship it\n");
    PiCommandPlugin plugin;
    auto commands = plugin.commands(AgentCommandContext{project.path(), home.path()});
    ASSERT_EQ(plugin.builtInCommands().size(), 24u);
    // 24 built-ins, then "audit" and "review" from the project and "ship" from the user. The two
    // templates whose names were taken and the .txt file add nothing. The assertion also guards
    // the fixed indexes below.
    ASSERT_EQ(commands.size(), 27u);
    EXPECT_EQ(commands[0], (AgentCommand{"/settings", "Open settings", "built-in"}));
    EXPECT_EQ(commands[1], (AgentCommand{"/model", "Select a model", "built-in"}));
    // "audit" comes before "review" although it was written later, so the order follows the name.
    EXPECT_EQ(commands[24], (AgentCommand{"/audit", "Audit deps", "project"}));
    EXPECT_EQ(commands[25], (AgentCommand{"/review", "Review the change", "project"}));
    EXPECT_EQ(commands[26], (AgentCommand{"/ship", "Ship it", "user"}));

    // With no template folders at all the built-ins remain, and the missing folders are not an
    // error.
    TempFolder empty;
    EXPECT_EQ(plugin.commands(AgentCommandContext{empty.path(), empty.path()}).size(), 24u);
}

TEST(PiAgentExtension, AssemblesEveryPluginUnderPi) {
    // The folder is not created by the test: assembling the plugins must work without touching the
    // disk.
    AgentExtension pi = PiAgentExtension::make("/home/ana");
    EXPECT_EQ(pi.agentName, "pi");
    // A plugin left out while assembling would be a null pointer here.
    EXPECT_TRUE(pi.record && pi.screen && pi.input && pi.answer && pi.commands);
    AgentExtensions extensions({pi});
    EXPECT_NE(extensions.answerPlugins.plugin("pi"), nullptr);
    // The registry hands out the general plugin type. The cast gives null if another kind of
    // plugin was registered under "pi", which the assertion below catches before home is read.
    auto record = std::dynamic_pointer_cast<PiRecordPlugin>(extensions.recordPlugins.plugin("pi"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->home(), "/home/ana");
}
