// The composer's rules without a window: offered slash commands and the highlight, line limits,
// recall, attachment limits; attachments made from bytes and files; drafts kept and stored.

#include "app/composer/ComposerRules.hpp"
#include "agentkit/JSON.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/drafts/ComposerInsertionController.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tolvan;

namespace composer_rules_test {

std::vector<AgentCommand> commands(std::initializer_list<const char*> names) {
    std::vector<AgentCommand> out;
    for (const char* name : names)
        out.push_back({name, "does " + std::string(name), "built-in"});
    return out;
}

std::vector<std::string> names(const std::vector<AgentCommand>& list) {
    std::vector<std::string> out;
    for (const AgentCommand& command : list)
        out.push_back(command.name);
    return out;
}

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

Attachment sized(std::int64_t size) {
    StagedAttachmentReference reference;
    reference.name = "f.bin";
    reference.type = "bin";
    reference.size = size;
    return Attachment::fromStaged(reference);
}

} // namespace composer_rules_test

using namespace composer_rules_test;

TEST(TypedCommands, OfferedForOneSlashWord) {
    std::vector<AgentCommand> list = commands(
        {"/model", "/memory", "/compact", "/clear", "/config", "/cost", "/record", "/help"});
    struct Case {
        std::string text;
        std::optional<std::string> dismissed;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"/", std::nullopt, {"/model", "/memory", "/compact", "/clear", "/config", "/cost"}},
             {"/co", std::nullopt, {"/compact", "/config", "/cost", "/record"}},
             {"/CO", std::nullopt, {"/compact", "/config", "/cost", "/record"}},
             {"/model", std::nullopt, {}},
             {"/Model", std::nullopt, {"/model"}},
             {"/model x", std::nullopt, {}},
             {"model", std::nullopt, {}},
             {"", std::nullopt, {}},
             {"/co", "/co", {}},
             {"/con", "/co", {"/config"}},
         })
        EXPECT_EQ(names(Composer::offered(c.text, c.dismissed, list)), c.expected) << c.text;

    EXPECT_EQ(Composer::highlighted(2, 5), 1u);
    EXPECT_EQ(Composer::movedHighlight(6, 5, 1), 0u);
    EXPECT_EQ(Composer::movedHighlight(6, 0, -1), 5u);
    EXPECT_EQ(Composer::picked(list[0]), "/model ");
}

TEST(ComposerEditor, LineLimitsAndRecall) {
    EXPECT_EQ(Composer::lineLimits(false, 500.0, 18, 16), (Composer::LineLimits{1, 8}));
    EXPECT_EQ(Composer::lineLimits(true, std::nullopt, 18, 16), (Composer::LineLimits{8, 18}));
    EXPECT_EQ(Composer::lineLimits(true, 0.0, 18, 16), (Composer::LineLimits{1, 1}));
    EXPECT_EQ(Composer::lineLimits(true, 90.0, 18, 16), (Composer::LineLimits{6, 6}));
    EXPECT_EQ(Composer::recall({}, std::nullopt), std::nullopt);
    EXPECT_EQ(Composer::recall({"first", "second"}, "said"), "second");
    EXPECT_EQ(Composer::recall({}, "said"), "said");
}

// Beside a plan the editor's room counts the plan at the least it keeps, so the editor gets at
// once the lines it ends with once the plan gave way (lines 16 high, an editor of 8 lines).
TEST(ComposerEditor, TheExpandedEditorsRoomCountsAPlanAtItsLeast) {
    struct Case {
        const char* name;
        std::optional<double> room;
        double giveWay;
        std::optional<double> editorRoom;
        Composer::LineLimits limits;
    };
    const Case cases[] = {
        {"no room reported", std::nullopt, 80, std::nullopt, {8, 18}},
        {"no plan", 40.0, 0, 40.0, {8, 9}},
        {"a plan 80 above its least", 40.0, 80, 120.0, {8, 14}},
        {"the room already spent, the plan at its least", -60.0, 0, 0.0, {7, 7}},
        {"the room overspent, the plan giving way", -60.0, 100, 40.0, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Composer::editorRoom(c.room, c.giveWay), c.editorRoom);
        EXPECT_EQ(Composer::lineLimits(true, Composer::editorRoom(c.room, c.giveWay), 128, 16),
                  c.limits);
    }
}

// The compact box: what it takes off is the full box's height less its own, so a host that
// measured the box in either form knows both. Lines 16 high; the full form pads the box by 10
// and the editor by 4 above and below, the compact one by 2 and 2.
TEST(ComposerEditor, TheCompactBoxKeepsOneLineAndGrowsWithTheText) {
    const Composer::LineLimits collapsed{1, 8}, expanded{8, 18};
    EXPECT_EQ(Composer::boxForm(false), (Composer::BoxForm{10, 4}));
    EXPECT_EQ(Composer::boxForm(true), (Composer::BoxForm{2, 2}));
    struct Case {
        const char* name;
        double lineCount;
        double beside;
        Composer::LineLimits limits;
        double fullLines, compactLines, saving;
    };
    const Case cases[] = {
        // 20 + 16 + 8 against 4 + 16 + 4.
        {"one line, nothing beside", 1, 0, collapsed, 1, 1, 20},
        {"three lines typed: both forms show them", 3, 0, collapsed, 3, 3, 20},
        {"past the limit both scroll at it", 12, 0, collapsed, 8, 8, 20},
        // The row is as high as its buttons (30) in both forms: only the box's padding goes.
        {"buttons beside taller than the editor", 1, 30, collapsed, 1, 1, 16},
        // 20 + 24 against 4 + 22: compact, the buttons are the row's height.
        {"buttons between the two editors' heights", 1, 22, collapsed, 1, 1, 18},
        // Expanded, the full editor keeps eight lines for one; compact it shows the one.
        {"expanded: the empty lines go too", 1, 0, expanded, 8, 1, 20 + 7 * 16},
        {"expanded and full of text: only the padding", 10, 0, expanded, 10, 10, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Composer::shownLines(false, c.lineCount, c.limits), c.fullLines) << c.name;
        EXPECT_EQ(Composer::shownLines(true, c.lineCount, c.limits), c.compactLines) << c.name;
        EXPECT_EQ(Composer::compactSaving(c.lineCount, 16, c.beside, c.limits), c.saving) << c.name;
    }
}

TEST(ComposerEditor, TheInputRowKeepsRoomForAFewWordsAsItNarrows) {
    // The row: attach (26) and 10 apart, the editor, the exact button while shown (26 + 10),
    // expand (26 + 10), then 10 and the send button (60 here).
    const double text = 13;
    const double field = Composer::fieldMinimum(text);
    EXPECT_GE(field, 10 * text); // a few words, not a few letters
    const double all = 36 + field + 36 + 10 + 60;
    struct Case {
        const char* name;
        double width;
        bool exact;
        Composer::RowFit expected;
    };
    const std::vector<Case> cases{
        {"wide", 900, false, {true, true, false, false}},
        {"just wide enough for everything", all, false, {true, true, false, false}},
        {"a point short: expand goes", all - 1, false, {false, true, false, false}},
        {"the exact button takes its room", all, true, {false, true, false, false}},
        {"with exact, everything", all + 36, true, {true, true, false, false}},
        {"send no longer fits beside", 36 + field + 10 + 59, false, {true, true, true, false}},
        {"attach and the editor alone fit", 36 + field, false, {true, true, true, false}},
        {"narrower still: attach goes below", 36 + field - 1, false, {true, true, true, true}},
        // The row below holds attach, expand and send (36 + 36 + 60) ...
        {"the row below holds all three", 132, false, {true, true, true, true}},
        {"then drops expand", 131, false, {false, true, true, true}},
        {"the exact button crowds it sooner", 150, true, {false, true, true, true}},
        // ... and attach with send (36 + 60), else send alone.
        {"then drops attach", 95, false, {false, false, true, true}},
        {"no width at all", 0, true, {false, false, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Composer::rowFit(c.width, text, 60, c.exact), c.expected) << c.name;
    // A larger text size needs a wider row for the same fit.
    EXPECT_EQ(Composer::rowFit(all, 20, 60, false), (Composer::RowFit{true, true, true, false}));
}

TEST(AttachmentStaging, CountsBytesAndRefusedNames) {
    std::vector<Attachment> eight(8, sized(10));
    EXPECT_EQ(Composer::countProblem(8, 3), "Tolvan sends at most 10 files at once.");
    EXPECT_EQ(Composer::countProblem(8, 2), std::nullopt);

    Composer::Staging staging = Composer::stage({}, std::vector<Attachment>(11, sized(1)), {});
    EXPECT_EQ(staging.problem, Composer::countMessage());
    EXPECT_FALSE(staging.attachments);

    staging = Composer::stage(eight, {sized(1)}, {"big.iso", "other.iso"});
    EXPECT_EQ(staging.problem, "Couldn't attach big.iso, other.iso. Files can be up to 100 MB.");
    EXPECT_EQ(staging.attachments->size(), 9u);
    staging = Composer::stage(eight, {}, {"big.iso"});
    EXPECT_FALSE(staging.attachments);

    std::int64_t gib = 1'073'741'824;
    staging = Composer::stage({sized(gib - 10)}, {sized(10)}, {});
    EXPECT_EQ(staging.problem, std::nullopt);
    staging = Composer::stage({sized(gib - 10)}, {sized(11)}, {});
    EXPECT_EQ(staging.problem,
              "Those files are too large to stage together. Tolvan stages up to 1 GB at once.");
    EXPECT_FALSE(staging.attachments);
}

TEST(Attachment, MadeFromBytesFilesAndStagedReferences) {
    // The drafts folder is one level inside the test's own, so that the file picked from disk
    // sits beside it and still in a folder no other run shares.
    const apptest::TempDir scratch;
    const std::string folder = scratch.path() + "/drafts";
    EXPECT_EQ(Attachment::imageType(png), "png");
    EXPECT_EQ(Attachment::imageType("\xFF\xD8\xFF\xE0"), "jpeg");
    EXPECT_EQ(Attachment::imageType("GIF89a"), "gif");
    EXPECT_EQ(Attachment::imageType("RIFF1234WEBPxx"), "webp");
    EXPECT_EQ(Attachment::imageType("RIFF1234WAVExx"), std::nullopt);
    EXPECT_EQ(Attachment::imageType("RIFF"), std::nullopt);
    EXPECT_EQ(Attachment::safeFileName("../../x.txt"), "..-..-x.txt");
    EXPECT_EQ(Attachment::safeFileName("   "), "file");
    EXPECT_EQ(Attachment::safeFileName("a*b"), "a-b");
    EXPECT_EQ(Attachment::safeFileName("Grüße.txt"), "Grüße.txt");
    // Letters and digits of every script stay; a symbol, a control character, a bidirectional
    // override (which would show "exe.txt" for "txt.exe") and a byte that is not UTF-8 do not.
    struct NameCase {
        std::string name, safe;
    } names[] = {
        {"отчёт_2027.pdf", "отчёт_2027.pdf"},
        {"報告 ٣.txt", "報告 ٣.txt"},
        {"नमस्ते.md", "नमस्ते.md"},
        {"invoice\u202Etxt.exe", "invoice-txt.exe"},
        {"a\u200Fb\u2066c\u2069.png", "a-b-c-.png"},
        {"tab\there\x7F.txt", "tab-here-.txt"},
        {"€ and ✓ and 🙂.txt", "- and - and -.txt"},
        {"bad\xC3(.txt", "bad--.txt"},
        {"\u2068\u2069", "--"},
        {"\u00A0", "-"},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(Attachment::safeFileName(c.name), c.safe) << c.name;

    // PNG bytes under a JPG name keep the name and take the detected type.
    std::optional<Attachment> photo = Attachment::fromFile(png, "Photo.JPG", folder);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->type, "png");
    EXPECT_EQ(photo->name, "Photo.JPG");
    EXPECT_TRUE(photo->isImage);
    EXPECT_EQ(photo->data(), png);
    EXPECT_EQ(parentOf(*photo->localPath), folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A name that climbs out of the folder stays inside it.
    std::optional<Attachment> notes = Attachment::fromFile("hello", "../../x.txt", folder);
    ASSERT_TRUE(notes);
    EXPECT_EQ(parentOf(*notes->localPath), folder);
    EXPECT_TRUE(notes->localPath->ends_with("-..-..-x.txt"));
    EXPECT_EQ(Attachment::fromFile("hello", "README", folder)->type, "bin");

    // From a file on disk: exactly 100 MiB is accepted, a byte more and folders are not.
    const std::string big = scratch.path() + "/composer-big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(Attachment::maxBytes) - 1);
        out.put('x');
    }
    EXPECT_TRUE(Attachment::fromContentsOf(big, folder));
    std::filesystem::resize_file(big, Attachment::maxBytes + 1);
    EXPECT_FALSE(Attachment::fromContentsOf(big, folder));
    std::filesystem::remove(big);
    EXPECT_FALSE(Attachment::fromContentsOf(folder, folder));

    // Sizes: a staged file counts its recorded size, a deleted local file counts nothing.
    EXPECT_EQ(sized(42).byteCount(), 42u);
    EXPECT_FALSE(sized(42).isImage);
    std::filesystem::remove(*notes->localPath);
    EXPECT_EQ(notes->byteCount(), 0u);

    // The stored form goes back and forth, inline data as Base64.
    Attachment inlined = *photo;
    inlined.inlineData = std::string("\x00\x01", 2);
    inlined.staged = sized(3).staged;
    EXPECT_EQ(Attachment::decode(inlined.encode()), inlined);
    EXPECT_THROW(Attachment::decode(JSON::parse(R"({"id":"x","type":"png","name":"a"})")),
                 JSONError);
}

TEST(DraftStore, KeepsSavesOnceAndSurvivesARestart) {
    const apptest::TempDir scratch;
    const std::string& folder = scratch.path();
    auto defaults = std::make_shared<UserDefaults>(folder + "/defaults.json");
    auto main = std::make_shared<ManualMainQueue>();
    AgentRef pane{"studio", "p1"};
    std::optional<Attachment> picture = Attachment::fromFile(png, "shot.png", folder + "/files");
    ASSERT_TRUE(picture);
    {
        DraftStore store({}, defaults, main);
        std::vector<AgentRef> changed;
        store.onChange = [&](const AgentRef& ref) { changed.push_back(ref); };
        EXPECT_EQ(store.text(pane), "");
        EXPECT_FALSE(store.get(pane));
        store.setText(pane, "hel");
        store.setText(pane, "hello");
        store.set(pane, Draft{"hello", {*picture}});
        store.set(pane, Draft{"hello", {*picture}}); // unchanged: nothing happens
        EXPECT_EQ(changed.size(), 3u);
        store.setText({"studio", "p2"}, "   ");
        EXPECT_TRUE(store.savePending());
        main->runFor(0.7);
        EXPECT_FALSE(store.savePending());
    }
    // A blank draft is not stored; the other comes back with its picture.
    JSON stored = defaults->value(DraftStore::key);
    EXPECT_EQ(stored.asObject()->size(), 1u);
    auto loaded = DraftStore::load(UserDefaults(folder + "/defaults.json"));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[pane], (Draft{"hello", {*picture}}));

    // A picture whose file is gone is dropped; the text stays. Staged attachments stay.
    std::filesystem::remove(*picture->localPath);
    DraftStore::save(*defaults, {{pane, Draft{"hi", {*picture, sized(5)}}}});
    loaded = DraftStore::load(*defaults);
    ASSERT_EQ(loaded[pane].attachments.size(), 1u);
    EXPECT_TRUE(loaded[pane].attachments[0].staged);
    EXPECT_EQ(loaded[pane].text, "hi");
}

TEST(DraftStore, ReadsOlderAndOddStoredForms) {
    const apptest::TempDir scratch;
    const std::string& folder = scratch.path();
    UserDefaults defaults(folder + "/defaults.json");
    struct Case {
        std::string stored;
        std::map<AgentRef, Draft> expected;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"\u001fm\u001fp\u001fq":"old text","m":"no pane"})",
              {{{"m", "p\x1fq"}, Draft{"old text", {}}}}},
             {R"({"m\u001fp":{"text":"t","attachments":[]},"m\u001fq":"mixed"})", {}},
             {R"({"m\u001fp":{"text":"t"},"m\u001fq":{"text":"u","attachments":[]}})",
              {{{"m", "q"}, Draft{"u", {}}}}},
             {R"("not a dictionary")", {}},
         }) {
        defaults.set(DraftStore::key, JSON::parse(c.stored));
        EXPECT_EQ(DraftStore::load(defaults), c.expected) << c.stored;
    }
    DraftStore::save(defaults, {});
    EXPECT_EQ(defaults.value(DraftStore::key), JSON(JSON::Object{}));
    EXPECT_TRUE((Draft{" \n", {}}).isEmpty());
    // No-break, ideographic and line-separator spaces are blank too; a letter after them is not.
    EXPECT_TRUE((Draft{"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\t", {}}).isEmpty());
    EXPECT_FALSE((Draft{"\xC2\xA0\xC3\xA9", {}}).isEmpty());
    EXPECT_FALSE((Draft{" \n", {sized(1)}}).isEmpty());
    // Texts compare by bytes: precomposed and decomposed letters differ.
    EXPECT_NE((Draft{"\xC3\xA9", {}}), (Draft{"e\xCC\x81", {}}));
}

TEST(ExactPromptButton, FollowsTheOpenEditorThenReadinessThenStart) {
    using Kind = ExactPromptButton::Kind;
    struct Case {
        bool open, ready, starting;
        Kind kind;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{
             {false, false, false, Kind::none, false},
             {false, true, false, Kind::edit, true},
             {false, true, true, Kind::edit, false},
             {false, false, true, Kind::edit, false}, // starting but no longer ready
             {true, true, false, Kind::save, true},   // open wins over ready
             {true, false, true, Kind::save, true},
         }) {
        ExactPromptButton face = ExactPromptButton::of(c.open, c.ready, c.starting);
        EXPECT_EQ(face.kind, c.kind) << c.open << c.ready << c.starting;
        EXPECT_EQ(face.enabled, c.enabled) << c.open << c.ready << c.starting;
    }
    EXPECT_EQ(ExactPromptButton::of(false, true, false),
              (ExactPromptButton{Kind::edit, true, "Edit draft", "square.and.pencil",
                                 "tolvan.editDraft"}));
    EXPECT_EQ(ExactPromptButton::of(true, false, false),
              (ExactPromptButton{Kind::save, true, "Save draft", "checkmark", "tolvan.saveDraft"}));
}

TEST(ComposerInsertions, AComposerLeavesOnlyItsOwnEntryAndFollowsItsPane) {
    ComposerInsertions registry;
    auto first = std::make_shared<ComposerInsertionController>();
    auto second = std::make_shared<ComposerInsertionController>();
    std::vector<std::pair<std::string, bool>> inserted;
    second->insertText = [&](const std::string& text) {
        inserted.emplace_back(text, second->isInserting());
    };
    const AgentRef one{"A", "p1"}, two{"A", "p2"};

    // Two composers of one pane: the first leaving keeps the second registered.
    ComposerRegistry::enter(registry, one, first);
    ComposerRegistry::enter(registry, one, second);
    ComposerRegistry::leave(registry, one, first);
    ASSERT_TRUE(ComposerRegistry::insert(registry, one, "hi"));
    EXPECT_EQ(inserted, (std::vector<std::pair<std::string, bool>>{{"hi", true}}));
    EXPECT_FALSE(second->isInserting());

    // Moving to another pane takes the entry along; a pane without a composer refuses.
    ComposerRegistry::move(registry, one, two, second);
    EXPECT_FALSE(ComposerRegistry::insert(registry, one, "lost"));
    EXPECT_TRUE(registry.at(two) == second);
    ComposerRegistry::move(registry, two, std::nullopt, second);
    EXPECT_TRUE(registry.empty());

    // A registered composer whose editor has not set its hook takes the text and does nothing.
    ComposerRegistry::enter(registry, one, first);
    EXPECT_TRUE(ComposerRegistry::insert(registry, one, "ignored"));
    EXPECT_EQ(inserted.size(), 1u);
}

TEST(ComposerAtAWait, TheBoxSaysWhatAMessageAnswersBeforeReturn) {
    auto waiting = [](AttentionKind kind, std::optional<Pending> pending) {
        AttentionItem item;
        item.kind = kind;
        item.card.agentDisplayName = kind == AttentionKind::permission ? "Claude Code" : "Codex";
        item.card.pending = std::move(pending);
        return AttentionEntry{"m", item};
    };
    auto menu = [](std::optional<std::string> id, std::vector<std::string> labels) {
        Question question;
        question.id = std::move(id);
        question.text = "Would you like to run the following command?";
        for (std::string& label : labels)
            question.options.push_back(QuestionOption{std::move(label), std::nullopt});
        return Pending{PendingQuestion{{question}}};
    };
    const std::vector<std::string> approval{"Yes, proceed",
                                            "Yes, and don't ask again for this command",
                                            "No, and tell Codex what to do differently"};
    const struct {
        const char* what;
        std::optional<AttentionEntry> current;
        std::string placeholder;
        std::string hint;
    } cases[] = {
        {"a Claude Code permission",
         waiting(AttentionKind::permission, Pending{PendingPermission{"Bash", "rm -rf build"}}),
         "Tell Claude Code what to do instead…",
         "Return answers No to the request to run Bash and sends this message instead"},
        {"a Codex approval", waiting(AttentionKind::asking, menu("codex.operation.menu", approval)),
         "Tell Codex what to do instead…",
         "Return answers \u201cNo, and tell Codex what to do differently\u201d and sends this "
         "message instead"},
        // A Codex menu with no way to say what to do instead takes no message as its answer.
        {"a Codex plan menu",
         waiting(AttentionKind::asking, menu("codex.operation.menu", {"Yes, implement this plan",
                                                                      "No, stay in Plan mode"})),
         "Message Codex…",
         "Codex\u2019s menu takes one of its choices: Return sends nothing until it is answered"},
        // A question's own typed answer is the message; it turns nothing down.
        {"a question", waiting(AttentionKind::asking, menu(std::nullopt, approval)),
         "Message Codex…", ""},
        {"nothing waits", std::nullopt, "Message agent…", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Composer::placeholder(std::nullopt, c.current), c.placeholder);
        EXPECT_EQ(Composer::sendHint(c.current, false), c.hint);
        EXPECT_EQ(Composer::sendHint(c.current, true), "");
    }
}
