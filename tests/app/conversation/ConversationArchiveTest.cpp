// The conversation archive: file names by hash, a save and load round trip (fingerprints beyond
// a double's exact range included), files that are damaged, of another version or of the wrong
// shape deleted on load, the controller keeping the 30 most recently shown panes, restoring them
// at launch and saving only after a change, and the fleet's pane logs fed by the daemons' pushes.

#include "app/conversation/ConversationArchive.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/conversation/ConversationController.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

using namespace tolvan;
using apptest::TempDir;

namespace {

namespace fs = std::filesystem;

// Counts from midnight UTC on 1 March 2025, so archiveDate(60) is 00:01:00 that day. The fixed
// base lets a transcript built twice from the same arguments compare equal.
Date archiveDate(int seconds) {
    return Date(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)) +
           std::chrono::seconds(seconds);
}

// Tests call this again with the same arguments to get the expected value, so it must depend on
// nothing else. The text also sets the generation, so two texts give two generations. With two
// entries and the default start of 40, the transcript covers positions 40 and 41 and ends at 42.
Transcript archivedTranscript(const std::string& text, std::int64_t start = 40) {
    Transcript transcript;
    transcript.entries =
        EntryList({TranscriptEntry(EntryRole::user, "ask " + text, std::nullopt, archiveDate(0)),
                   TranscriptEntry(EntryRole::assistant, text, std::nullopt, archiveDate(60))});
    transcript.generation = "gen-" + text;
    transcript.entryStart = start;
    transcript.userEntriesBefore = 7;
    transcript.title = "title " + text;
    transcript.lastActivity = archiveDate(60);
    return transcript;
}

// A record whose numbers are hard to carry through JSON. Both large fingerprints need more than
// the 53 significant bits of a double; the 64-bit maximum would even round up to 2^64, which no
// longer fits the type.
ConversationArchive::Saved savedPane(const std::string& machine, const std::string& pane) {
    ConversationArchive::Saved saved;
    saved.machine = machine;
    saved.pane = pane;
    saved.epoch = 3;
    saved.transcript = archivedTranscript(pane);
    saved.heights = {
        {{420.5, "bubbles", false},
         {{0xfedcba9876543210ull, 88.25}, {std::numeric_limits<std::uint64_t>::max(), 12}}},
        {{300, "plain", true}, {{5, 40}}},
        // Whole numbers whose shortest form has more digits than 64 bits hold.
        {{0x1p64, "bubbles", false}, {{6, -0x1p63 - 2048}, {7, 0x1p66}}}};
    return saved;
}

// Lists folders, links and pipes as well as regular files, so a test comparing the whole set also
// notices leftovers of those kinds. It doesn't look inside subfolders.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Replaces the file's whole content. The temporary stream closes at the end of the statement, so
// the text is on file before the caller's next step.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// A fleet on a manual main queue whose configuration file sits in its own folder.
struct ArchiveFleet {
    // Must stay the first member: `folder` is initialised from its path, and members are destroyed
    // in reverse order, so the fleet goes before the directory it works in.
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    // The folder the archive picks by itself beside config.toml, so calling keepConversations with
    // or without this path means the same place.
    std::string folder = dir.path() + "/conversations";

    // The configuration must be on file before the TolvanConfig naming it is made. The fleet's own
    // machine is called "here", which the pane references in these tests rely on.
    explicit ArchiveFleet(const std::string& config = "") {
        writeText(dir.path() + "/config.toml", config);
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    }
    std::string fileOf(const AgentRef& ref) const {
        return folder + "/" + ConversationArchive::fileName(ref.machine, ref.pane);
    }
    // Stores through setLog, which counts as a change of the conversations; the saver tests depend
    // on that count. The capacity of 400 and the grouped mode differ from what the restore test
    // expects from its configuration.
    void storeLog(const AgentRef& ref, const std::string& text) {
        fleet->conversations.setLog(
            ConversationLog(archivedTranscript(text), 0, ConversationLog::ToolMode::grouped, 400),
            ref);
    }
};

} // namespace

// The expected names are literals, so a change in the hash, the order of the two names or the
// separator fails here instead of going unnoticed. Files already saved carry these names.
TEST(ConversationArchive, FileNamesAreTheHashOfMachineAndPane) {
    // Worked out by hand: 64-bit FNV-1a over machine, 0xFF, pane, 0xFF.
    EXPECT_EQ(ConversationArchive::fileName("m", "p"), "d88171a4ea900b50.json");
    EXPECT_EQ(ConversationArchive::fileName("here", "%1"), "70d246a12f8ddf73.json");
    EXPECT_EQ(ConversationArchive::fileName("there", "%1"), "5e8ef95bff94ea05.json");
    EXPECT_EQ(ConversationArchive::fileName("", ""), "a99c907b6f64763.json"); // no leading zero
    // The separator keeps ("ab", "c") and ("a", "bc") apart; no name reaches the path.
    EXPECT_NE(ConversationArchive::fileName("ab", "c"), ConversationArchive::fileName("a", "bc"));
    // Machine and pane names may hold slashes or dots. Since only the hash's hex digits reach the
    // file name, a pair such as this one can't lead out of the archive's folder.
    EXPECT_EQ(ConversationArchive::fileName("../../etc", "passwd").find('/'), std::string::npos);
    EXPECT_EQ(ConversationArchive::beside("/home/u/.config/tolvan/config.toml").folder(),
              "/home/u/.config/tolvan/conversations");
}

TEST(ConversationArchive, SavedConversationsReadBackWhole) {
    TempDir dir;
    // Neither of the two nested folders exists yet, so the save has to create the whole path.
    ConversationArchive archive(dir.path() + "/nested/conversations");
    // The same pane id on two machines: the machine has to be part of the file name, or the second
    // record would overwrite the first.
    std::vector<ConversationArchive::Saved> saved = {savedPane("here", "%1"),
                                                     savedPane("there", "%1")};
    archive.save(saved);
    std::vector<ConversationArchive::Saved> loaded = archive.load();
    // The order of loaded records isn't part of the contract, so they are sorted before comparing.
    // The machine is enough as a key because the two records differ in it.
    std::sort(loaded.begin(), loaded.end(),
              [](const auto& a, const auto& b) { return a.machine < b.machine; });
    EXPECT_EQ(loaded, saved);
    struct stat info {};
    ASSERT_EQ(::stat(archive.folder().c_str(), &info), 0);
    // The mask drops the file type bits. The folder and its files are open to their owner only,
    // since they hold the text of conversations.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((archive.folder() + "/70d246a12f8ddf73.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ConversationArchive, LoadDeletesWhatIsNotAWholeVersionOneRecord) {
    TempDir dir;
    ConversationArchive archive(dir.path());
    // Fingerprints a double holds exactly, so each edit below spoils only what it names.
    ConversationArchive::Saved small = savedPane("here", "%1");
    small.heights = {{{1, "x", false}, {{5, 40}}}};
    archive.save({small});
    std::string good = readFile(dir.path() + "/70d246a12f8ddf73.json");
    JSON json = JSON::parse(good);
    // Works on a copy of the parsed good record, so the edits never add up. A value replaces or
    // adds the key; nullopt removes it.
    auto edited = [&json](const std::string& key, std::optional<JSON> value) {
        JSON copy = json;
        if (value)
            copy.asObject()->insert_or_assign(key, *value);
        else
            copy.asObject()->erase(key);
        return copy.serialized();
    };
    // Keeps the rest of the transcript whole, so only the start position can be the reason for
    // refusing it.
    auto startingAt = [&json](std::int64_t start) {
        JSON transcript = *json.member("transcript");
        transcript.asObject()->insert_or_assign("entryStart", start);
        return transcript;
    };
    // Heights are stored as one flat array, fingerprint then height, so {5, 40} means row 5 is 40
    // high. An array of odd length leaves a fingerprint without its height.
    auto heights = [](JSON flat) {
        return JSON::array(
            {JSON::object({{"style", JSON::object({{"width", 1}, {"layout", "x"}, {"raw", false}})},
                           {"heights", std::move(flat)}})});
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text spoils one thing about the record. For the epoch, 1e17 lies above 2^53, about
    // 9.007e15, beyond which a double can't hold every whole number, so such a value is refused
    // rather than taken as rounded.
    std::vector<Case> cases = {
        {"not JSON", "{\"version\":1,"},
        {"empty", ""},
        {"an array", "[1]"},
        {"version 2", edited("version", 2)},
        {"version as text", edited("version", "1")},
        {"no machine", edited("machine", std::nullopt)},
        {"pane a number", edited("pane", 5)},
        {"fractional epoch", edited("epoch", 1.5)},
        {"negative epoch", edited("epoch", -1)},
        {"epoch beyond exact integers", edited("epoch", 1e17)},
        {"transcript starting below zero", edited("transcript", startingAt(-3))},
        {"transcript a text", edited("transcript", "x")},
        {"transcript without entries",
         edited("transcript", JSON::object({{"turnFinished", true}}))},
        {"no heights", edited("heights", std::nullopt)},
        {"heights an object", edited("heights", JSON::object({}))},
        {"odd flat heights", edited("heights", heights(JSON::array({1})))},
        {"negative fingerprint", edited("heights", heights(JSON::array({-1, 2})))},
        {"height a text", edited("heights", heights(JSON::array({1, "tall"})))},
        {"style without raw",
         edited("heights",
                JSON::array({JSON::object({{"style", JSON::object({{"width", 1}, {"layout", "x"}})},
                                           {"heights", JSON::array({})}})}))},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        writeText(dir.path() + "/bad" + std::to_string(i), cases[i].text);
    fs::create_directory(dir.path() + "/folder");
    // The record inside is good, yet load neither reads it nor keeps the folder: only files
    // directly in the archive's folder count.
    writeText(dir.path() + "/folder/inside.json", good);
    // A plain blocking open of a pipe for reading waits until someone writes to it. Load has to
    // get past this entry without that, or the test would hang here.
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo.json").c_str(), 0600), 0);
    // The link leads to the good record. Load must remove the link and not its target, and must
    // not return the record a second time.
    fs::create_symlink(dir.path() + "/70d246a12f8ddf73.json", dir.path() + "/link.json");

    std::vector<ConversationArchive::Saved> loaded = archive.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], small);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"70d246a12f8ddf73.json"});
    // An edit to another valid value still decodes, which shows that the refusals below come from
    // what was changed and not from parsing and writing the record anew.
    EXPECT_TRUE(ConversationArchive::Saved::decode(edited("epoch", 4)).has_value());
    // Decodes each text directly, as load shows only what remained. The version 2 text is passed
    // over here; the load above already covers it.
    for (const Case& c : cases)
        if (c.text != edited("version", 2))
            EXPECT_FALSE(ConversationArchive::Saved::decode(c.text).has_value()) << c.name;
}

TEST(ConversationArchive, SaveRemovesEveryOtherEntryButKeepsAnUnwritableOnesFile) {
    TempDir dir;
    ConversationArchive archive(dir.path());
    archive.save({savedPane("here", "%1"), savedPane("here", "%2"), savedPane("here", "%3")});
    // A file and a folder the archive never wrote. Save treats the folder as its own and removes
    // them along with the pane that is no longer listed, %3.
    writeText(dir.path() + "/foreign.txt", "x");
    fs::create_directory(dir.path() + "/sub");
    std::string second = readFile(dir.path() + "/" + ConversationArchive::fileName("here", "%2"));

    ConversationArchive::Saved unwritable = savedPane("here", "%2");
    // Adds a row with fingerprint 1 whose height is NaN. JSON has no form for NaN, so this record
    // can't be written.
    unwritable.heights[0].heights[1] = std::nan("");
    // Differs from the epoch of 3 in the stored file, so even a partly successful write would show
    // in the comparison below.
    unwritable.epoch = 9;
    archive.save({savedPane("here", "%1"), unwritable});

    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{ConversationArchive::fileName("here", "%1"),
                                     ConversationArchive::fileName("here", "%2")}));
    // A record that can't be written keeps its previous file byte for byte: the pane still belongs
    // to the set being saved, so the older state is better than none.
    EXPECT_EQ(readFile(dir.path() + "/" + ConversationArchive::fileName("here", "%2")), second);
}

TEST(ConversationArchive, FleetRestoresLogsHeightsAndShownPanesAtLaunch) {
    ArchiveFleet rig("[conversation]\ntool_calls = \"one-line\"\nmax_entries = 300\n");
    ConversationArchive(rig.folder).save({savedPane("here", "%1"), savedPane("here", "%2")});
    AgentRef first{"here", "%1"}, second{"here", "%2"};
    // This pane has a log before the archive is read, as when a push arrives first. Restoring must
    // not replace it with the older saved one.
    rig.storeLog(second, "live");

    // A controller is made anew for each call here and in the tests below. What it keeps lives in
    // the fleet, so the next one finds the archive already set.
    ConversationController(*rig.fleet).keepConversations();
    ASSERT_TRUE(ConversationController(*rig.fleet).conversationArchive().has_value());
    EXPECT_EQ(ConversationController(*rig.fleet).conversationArchive()->folder(), rig.folder);

    const std::optional<ConversationLog>& restored = rig.fleet->conversations.box(first).log;
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->epoch, 3);
    EXPECT_EQ(restored->mode, ConversationLog::ToolMode::oneLine);
    // The restored log takes its mode and capacity from the configuration, not from the file; the
    // capacity is twice max_entries, so 300 gives 600.
    EXPECT_EQ(restored->capacity, 600);
    EXPECT_EQ(rig.fleet->conversations.transcript(first), archivedTranscript("%1"));
    // A pane that already has a log keeps it; only its heights and its place come back.
    EXPECT_EQ(rig.fleet->conversations.transcript(second), archivedTranscript("live"));
    // One change is the live log stored above, the other is the restored log of the first pane.
    // The second pane adds none because its log was left alone.
    EXPECT_EQ(rig.fleet->conversations.changes(), 2);
    // Restored panes get the earliest possible time, so any pane shown during this run ranks
    // before them when the places are given out.
    EXPECT_EQ(rig.fleet->keptConversations.shownAt.at(first), Date::min());
    EXPECT_EQ(rig.fleet->keptConversations.shownAt.at(second), Date::min());
    // The last style restored is the most recently used, so it comes first.
    EXPECT_EQ(rig.fleet->keptConversations.rowHeights.selection({0xfedcba9876543210ull, 5}),
              (std::vector<RowHeightStore::Saved>{
                  {{300, "plain", true}, {{5, 40}}},
                  {{420.5, "bubbles", false}, {{0xfedcba9876543210ull, 88.25}}}}));
}

TEST(ConversationArchive, FleetKeepsTheThirtyNewestShownPanesThatHaveALog) {
    ArchiveFleet rig;
    ConversationController(*rig.fleet).keepConversations(rig.folder);
    Date now = std::chrono::system_clock::now();
    // Pane %0 is the newest and %30 the oldest, a minute apart each. With the pane without a log
    // added below, 32 panes compete for 30 places: that one and %0 to %28 get them, which leaves
    // 29 files.
    for (int i = 0; i < 31; ++i) {
        AgentRef ref{"here", "%" + std::to_string(i)};
        rig.storeLog(ref, std::to_string(i));
        rig.fleet->keptConversations.shownAt[ref] = now - std::chrono::minutes(i);
    }
    AgentRef empty{"here", "%empty"};
    rig.fleet->keptConversations.shownAt[empty] = now;
    // These files are put there beforehand, so their absence after the save shows that they were
    // removed and not merely never written.
    writeText(rig.fileOf(empty), "{}");
    writeText(rig.fileOf({"here", "%30"}), "{}");

    ConversationController(*rig.fleet).saveConversations();
    std::set<std::string> names = namesIn(rig.folder);
    EXPECT_EQ(names.size(), 29u); // the empty pane took a place, the oldest fell out
    EXPECT_FALSE(fs::exists(rig.fileOf(empty)));
    EXPECT_FALSE(fs::exists(rig.fileOf({"here", "%30"})));
    EXPECT_FALSE(fs::exists(rig.fileOf({"here", "%29"})));
    EXPECT_TRUE(fs::exists(rig.fileOf({"here", "%0"})));

    // The heights of a pane's own rows go with it, and only those.
    const ConversationLog& log = *rig.fleet->conversations.box({"here", "%0"}).log;
    RowHeightStore::Style style{500, "bubbles", false};
    // The table is shared by all panes. One height belongs to a row of %0, while 1234 is no row of
    // that pane, so it must not appear in the pane's record.
    rig.fleet->keptConversations.rowHeights.table(style).heights = {{log.fingerprints[0], 31},
                                                                    {1234, 99}};
    ConversationController(*rig.fleet).saveConversations();
    std::vector<ConversationArchive::Saved> loaded =
        ConversationController(*rig.fleet).conversationArchive()->load();
    auto pane0 =
        std::find_if(loaded.begin(), loaded.end(), [](const auto& s) { return s.pane == "%0"; });
    ASSERT_NE(pane0, loaded.end());
    EXPECT_EQ(pane0->heights,
              (std::vector<RowHeightStore::Saved>{{style, {{log.fingerprints[0], 31}}}}));
}

TEST(ConversationArchive, SaverWritesOnlyAfterTheConversationsChanged) {
    ArchiveFleet rig;
    AgentRef ref{"here", "%1"};
    rig.storeLog(ref, "one");
    rig.fleet->keptConversations.shownAt[ref] = std::chrono::system_clock::now();
    ConversationController(*rig.fleet).keepConversations(rig.folder);

    ConversationController(*rig.fleet).saveChangedConversations(); // the first tick always saves
    EXPECT_TRUE(fs::exists(rig.fileOf(ref)));
    // Deleting the file makes a write visible: it comes back only if a tick really saved. With no
    // change in between, the second tick leaves it missing.
    fs::remove(rig.fileOf(ref));
    ConversationController(*rig.fleet).saveChangedConversations();
    EXPECT_FALSE(fs::exists(rig.fileOf(ref)));
    rig.storeLog(ref, "two");
    ConversationController(*rig.fleet).saveChangedConversations();
    EXPECT_TRUE(fs::exists(rig.fileOf(ref)));

    // The saver's own timer does the same ticks.
    fs::remove(rig.fileOf(ref));
    // Set before keepConversations is called again, so that the timer started there uses the short
    // interval. The conversations haven't changed since the last tick, so the file returns because
    // the first tick after starting saves regardless.
    rig.fleet->keptConversations.saveInterval = 0.01;
    ConversationController(*rig.fleet).keepConversations(rig.folder);
    EXPECT_TRUE(rig.main->runUntil([&] { return fs::exists(rig.fileOf(ref)); }, 30));
}

TEST(ConversationArchive, ASaveWritesOnlyThePanesThatChangedAndARestartReadsThemAllBack) {
    ArchiveFleet rig;
    ConversationController(*rig.fleet).keepConversations(rig.folder);
    const AgentRef a{"here", "%1"}, b{"there", "%1"}, c{"there", "%2"};
    Date now = std::chrono::system_clock::now();
    for (const AgentRef& ref : {a, b, c}) {
        rig.storeLog(ref, ref.machine + ref.pane);
        rig.fleet->keptConversations.shownAt[ref] = now;
    }
    // Each write replaces the file by a new one: its inode tells whether it was written.
    auto inode = [&](const AgentRef& ref) {
        // Gives 0 for a file that doesn't exist, which the loop below rules out separately so that
        // a deleted file can't pass for a rewritten one.
        struct stat info {};
        return ::stat(rig.fileOf(ref).c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    auto inodes = [&] { return std::vector<ino_t>{inode(a), inode(b), inode(c)}; };
    const RowHeightStore::Style style{500, "bubbles", false};
    // A row of b's alone (a row such as a day's heading may be every pane's).
    std::uint64_t heightOfB = 0;
    for (std::uint64_t fingerprint : rig.fleet->conversations.box(b).log->fingerprints) {
        // Zero is treated as shared because heightOfB uses it for "none found yet". The first
        // fingerprint that neither other pane has is taken; the assertion after the loop makes
        // sure there was one.
        bool shared = fingerprint == 0;
        for (const AgentRef& other : {a, c}) {
            const auto& theirs = rig.fleet->conversations.box(other).log->fingerprints;
            shared = shared || std::find(theirs.begin(), theirs.end(), fingerprint) != theirs.end();
        }
        if (!shared && heightOfB == 0)
            heightOfB = fingerprint;
    }
    ASSERT_NE(heightOfB, 0u);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<bool> written; // a, b, c
    };
    // The steps run in order on the same fleet, each starting from the files the one before left,
    // so they can't be reordered freely. A height counts as a change only for a kept pane that has
    // the row: heightOfB rewrites b alone, 1234 rewrites nothing.
    const std::vector<Step> steps = {
        {"first save", [] {}, {true, true, true}},
        {"nothing changed", [] {}, {false, false, false}},
        {"another machine's pane", [&] { rig.storeLog(c, "c again"); }, {false, false, true}},
        {"this machine's pane", [&] { rig.storeLog(a, "a again"); }, {true, false, false}},
        {"a row's height",
         [&] { rig.fleet->keptConversations.rowHeights.table(style).heights[heightOfB] = 44; },
         {false, true, false}},
        {"a height of no kept pane's row",
         [&] { rig.fleet->keptConversations.rowHeights.table(style).heights[1234] = 5; },
         {false, false, false}},
        {"a cleared log comes back",
         [&] {
             // The log is dropped and filled again between two saves, so a save sees only the new
             // log. It must still recognise it as different from the one it wrote last.
             rig.fleet->conversations.setTranscript(std::nullopt, c);
             rig.fleet->conversations.setTranscript(archivedTranscript("c back"), c);
         },
         {false, false, true}},
    };
    // Taken before any save, when all three are 0, so in the first step every pane counts as
    // written.
    std::vector<ino_t> before = inodes();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Calls the save itself, not the saver's tick, which would skip it when nothing changed.
        // The untouched files therefore show that the save compares pane by pane.
        ConversationController(*rig.fleet).saveConversations();
        const std::vector<ino_t> after = inodes();
        for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_NE(after[i], ino_t(0)) << i;
            EXPECT_EQ(after[i] != before[i], step.written[i]) << i;
        }
        before = after;
    }
    // The saver's tick after a change writes that pane alone too.
    ConversationController(*rig.fleet).saveChangedConversations();
    before = inodes();
    rig.storeLog(c, "c last");
    ConversationController(*rig.fleet).saveChangedConversations();
    // The third element is compared with itself, so this line checks only that a and b stayed; the
    // next line checks that c was replaced.
    EXPECT_EQ(inodes(), (std::vector<ino_t>{before[0], before[1], inode(c)}));
    EXPECT_NE(inode(c), before[2]);

    // A later launch reads every pane back as it was last stored, the heights with it, and its
    // first save writes none of them again.
    ArchiveFleet later;
    // Replaces the fleet with one on the first rig's configuration file, standing for the app
    // started again on the same data.
    later.fleet =
        std::make_unique<Fleet>(TolvanConfig(rig.dir.path() + "/config.toml"), later.main, "here");
    ConversationController(*later.fleet).keepConversations(rig.folder);
    EXPECT_EQ(later.fleet->conversations.transcript(a), archivedTranscript("a again"));
    EXPECT_EQ(later.fleet->conversations.transcript(b), archivedTranscript("there%1"));
    EXPECT_EQ(later.fleet->conversations.transcript(c), archivedTranscript("c last"));
    // The height set to 44 returns through b's record, the only one holding that row.
    EXPECT_EQ(later.fleet->keptConversations.rowHeights.selection({heightOfB}),
              (std::vector<RowHeightStore::Saved>{{style, {{heightOfB, 44}}}}));
    // Restoring has to note each pane as already written. Otherwise the first save after every
    // launch would replace all the files and change their inodes.
    before = inodes();
    ConversationController(*later.fleet).saveConversations();
    EXPECT_EQ(inodes(), before);
    EXPECT_EQ(namesIn(rig.folder).size(), 3u);
}

TEST(ConversationArchive, PushedConversationsFillThePaneLogs) {
    ArchiveFleet rig;
    AgentRef ref{"here", "%1"};
    auto push = [&](ConversationPush::Kind kind, Transcript transcript) {
        rig.fleet->pushes.receiveConversation({"%1", kind, std::move(transcript)}, "here");
    };
    // Starts at 0 with two entries, so the log ends at position 2 and the next append must start
    // there.
    Transcript full = archivedTranscript("a", 0);
    push(ConversationPush::Kind::full, full);
    EXPECT_EQ(rig.fleet->conversations.transcript(ref), full);
    EXPECT_EQ(rig.fleet->conversations.changes(), 1);

    push(ConversationPush::Kind::full, full); // already held: nothing stored
    EXPECT_EQ(rig.fleet->conversations.changes(), 1);

    Transcript tail = full;
    tail.entries = EntryList({TranscriptEntry(EntryRole::user, "more")});
    // Continues exactly at the log's end and keeps the generation copied from `full`, so the one
    // new entry is added, making three. The log then ends at 3, which is why the start of 9 below
    // leaves a gap.
    tail.entryStart = 2;
    push(ConversationPush::Kind::append, tail);
    EXPECT_EQ(rig.fleet->conversations.box(ref).log->entries.size(), 3u);
    EXPECT_EQ(rig.fleet->conversations.changes(), 2);

    tail.entryStart = 9; // does not continue: refused, the log stays
    push(ConversationPush::Kind::append, tail);
    EXPECT_EQ(rig.fleet->conversations.box(ref).log->entries.size(), 3u);
    EXPECT_EQ(rig.fleet->conversations.changes(), 2);
}

TEST(ConversationArchive, SelectedPaneIsWatchedOnItsLinkAndItsPushesKept) {
    TempDir dir;
    apptest::ScriptedDaemon daemon(dir.path() + "/d.sock");
    // The daemon has to grant conversations as well as commands for this test's link to carry the
    // watch and its pushes.
    daemon.grant = JSON::object({{"commands", true}, {"conversations", true}});
    Transcript pushed = archivedTranscript("pushed", 0);
    daemon.onSubscribe = [](apptest::ScriptedDaemon&, LineSocket& client) {
        MachineSnapshot snapshot;
        snapshot.machine = "A";
        snapshot.takenAt = std::chrono::system_clock::now();
        client.writeJSON(apptest::snapshotEvent(snapshot.encode()));
    };
    // Answers each watch with the full transcript, whatever the request says the app holds. The
    // transcript is captured by value, so the handler has its own copy.
    daemon.onLine = [pushed](apptest::ScriptedDaemon&, LineSocket& client, const JSON& line) {
        const SharedString* method = line.stringMember("method");
        if (method && std::string_view(*method) == "conversation.watch")
            client.writeJSON(ConversationPush{"%1", ConversationPush::Kind::full, pushed}.event());
    };
    daemon.start();
    writeText(dir.path() + "/config.toml", "");
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fleet.add("A", Endpoint::local(daemon.socket()));
    // The pane is selected only once the link is up, so the watch can go out on it at once.
    ASSERT_TRUE(main->runUntil([&] { return fleet.machine("A")->connected(); }, 30));

    AgentRef ref{"A", "%1"};
    fleet.setSelectedAgent(ref);
    EXPECT_GT(fleet.keptConversations.shownAt.at(ref), Date::min());
    ASSERT_TRUE(main->runUntil([&] { return fleet.conversations.box(ref).log.has_value(); }, 30));
    EXPECT_EQ(fleet.conversations.transcript(ref), pushed);

    // Shown again, the watch says what the app already holds.
    fleet.setSelectedAgent(std::nullopt);
    fleet.setSelectedAgent(ref);
    std::vector<JSON> watches;
    ASSERT_TRUE(main->runUntil(
        [&] {
            // The condition is evaluated repeatedly, so the list is rebuilt from all lines
            // received each time; without clearing it, the same requests would be counted again.
            watches.clear();
            for (const JSON& line : daemon.received())
                if (const SharedString* method = line.stringMember("method");
                    method && std::string_view(*method) == "conversation.watch")
                    watches.push_back(*line.member("params"));
            return watches.size() == 2;
        },
        30));
    // On the first watch the app holds no log for the pane, so the request leaves out "have" and
    // the daemon is asked for everything.
    EXPECT_EQ(watches[0].member("have"), nullptr);
    ASSERT_NE(watches[1].member("have"), nullptr);
    // The end is a position, not a size: start 0 plus two entries gives 2. With the generation it
    // tells the daemon which part of the conversation the app already has.
    EXPECT_EQ(*watches[1].member("have"), JSON::object({{"generation", "gen-pushed"}, {"end", 2}}));
}
