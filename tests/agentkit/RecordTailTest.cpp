#include "agentkit/RecordTail.hpp"
#include "agentkit/PerfCounters.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

// Each line {"text": ...} becomes an entry (role from "role", user by default). A line with
// "reset": true fed after the accumulator's own full read asks for a full reset.
struct LineAccumulator {
    Transcript built;
    std::size_t freshLines = 0;
    std::size_t fed = 0;
    int seams = 0;
    bool reset = false;

    static LineAccumulator fresh(std::span<const JSON> lines) {
        LineAccumulator a;
        a.freshLines = lines.size();
        return a;
    }
    void feed(const JSON& line) {
        ++fed;
        if (line.boolMember("reset").value_or(false) && fed > freshLines)
            reset = true;
        const auto* text = line.stringMember("text");
        const auto* role = line.stringMember("role");
        if (text)
            built.entries.push_back(
                TranscriptEntry(role ? entryRoleFromText(*role) : EntryRole::user, *text));
    }
    Transcript transcript() const { return built; }
    bool needsFullReset() const { return reset; }
    void clearOpenCallsAtSeam() { ++seams; }
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
        return trimEntries(built.entries, maxEntries, maxBytes);
    }
};
static_assert(RecordAccumulator<LineAccumulator>);

using Tail = RecordTail<LineAccumulator>;

std::string line(const std::string& text, const std::string& extra = "") {
    return "{\"text\":\"" + text + "\"" + extra + "}\n";
}

std::vector<std::string> texts(const Tail::Reading& reading) {
    std::vector<std::string> out;
    for (const TranscriptEntry& e : reading.transcript.entries)
        out.push_back(e.text);
    return out;
}

class RecordTailTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rtXXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/record.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& contents) { std::ofstream(path_, std::ios::binary) << contents; }
    void append(const std::string& contents) {
        std::ofstream(path_, std::ios::binary | std::ios::app) << contents;
    }
    // Writes new bytes in place (same inode) and moves the modification time on, so the change
    // is seen even within the file system's time granularity.
    void overwrite(std::size_t at, const std::string& bytes) {
        int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(bytes.size()));
        bumpTime(fd);
        ::close(fd);
    }
    void bumpTime(int fd) {
        struct stat st;
        ::fstat(fd, &st);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 5;
        ::futimens(fd, times);
    }
    static std::int64_t counter(const std::string& name) {
        auto table = PerfCounters::shared().read(false);
        auto found = table.find(name);
        return found == table.end() ? 0 : found->second;
    }

    std::string folder_;
    std::string path_;
};

TEST_F(RecordTailTest, MissingFileGivesEmptyReadingAndKeepsLastTranscript) {
    Tail tail("P");
    Tail::Reading empty = tail.read(path_);
    EXPECT_EQ(empty.generation, "");
    EXPECT_TRUE(empty.transcript.entries.empty());
    EXPECT_FALSE(tail.accumulatedValue([](const LineAccumulator& a) { return a.fed; }));
    write(line("a"));
    EXPECT_EQ(texts(tail.read(path_)), std::vector<std::string>{"a"});
    EXPECT_EQ(tail.accumulatedValue([](const LineAccumulator& a) { return a.fed; }), 1u);
    std::filesystem::remove(path_);
    Tail::Reading kept = tail.read(path_);
    EXPECT_EQ(texts(kept), std::vector<std::string>{"a"});
    EXPECT_EQ(kept.generation, "P#0");
}

TEST_F(RecordTailTest, EmptyFileThenAppendedLine) {
    write("");
    Tail tail("P");
    Tail::Reading first = tail.read(path_);
    EXPECT_EQ(first.generation, "P#0");
    EXPECT_TRUE(first.transcript.entries.empty());
    const std::int64_t appends = counter("record.append");
    append(line("one"));
    Tail::Reading second = tail.read(path_);
    EXPECT_EQ(second.generation, "P#0");
    EXPECT_EQ(texts(second), std::vector<std::string>{"one"});
    EXPECT_EQ(counter("record.append"), appends + 1);
}

TEST_F(RecordTailTest, UnfinishedLineIsFedOnceWhenItsNewlineArrives) {
    write(line("a") + "{\"text\":\"b\"");
    Tail tail("P");
    EXPECT_EQ(texts(tail.read(path_)), std::vector<std::string>{"a"});
    append("}\n");
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b"}));
    const std::int64_t parses = counter("record.parse"), appends = counter("record.append");
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(counter("record.parse"), parses); // an unchanged file is not read
    EXPECT_EQ(counter("record.append"), appends);
}

TEST_F(RecordTailTest, BlankAndInvalidLinesAreSkipped) {
    write(line("a") + "\n\nnot json\n{\"text\":\n" + line("b"));
    Tail tail("P");
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b"}));
    append("garbage\n" + line("c"));
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RecordTailTest, ReplacedTruncatedOrRewrittenFilesAreReadAgain) {
    write(line("a") + line("b"));
    Tail tail("P");
    EXPECT_EQ(tail.read(path_).generation, "P#0");

    // Replaced by a longer file under the same name: new inode, next generation.
    std::string other = folder_ + "/other";
    std::ofstream(other) << line("x") + line("y") + line("z");
    std::filesystem::rename(other, path_);
    Tail::Reading replaced = tail.read(path_);
    EXPECT_EQ(replaced.generation, "P#1");
    EXPECT_EQ(texts(replaced), (std::vector<std::string>{"x", "y", "z"}));

    // Truncated in place.
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(line("x").size())), 0);
    Tail::Reading truncated = tail.read(path_);
    EXPECT_EQ(truncated.generation, "P#2");
    EXPECT_EQ(texts(truncated), std::vector<std::string>{"x"});

    // Rewritten in place at the same size with a new modification time.
    overwrite(9, "q");
    Tail::Reading rewritten = tail.read(path_);
    EXPECT_EQ(rewritten.generation, "P#3");
    EXPECT_EQ(texts(rewritten), std::vector<std::string>{"q"});
}

TEST_F(RecordTailTest, ChangeBeforeTheOffsetTurnsAnAppendIntoAFullRead) {
    write(line("a") + line("b"));
    Tail tail("P");
    tail.read(path_);
    overwrite(9, "c");
    append(line("d"));
    Tail::Reading reading = tail.read(path_);
    EXPECT_EQ(reading.generation, "P#1");
    EXPECT_EQ(texts(reading), (std::vector<std::string>{"c", "b", "d"}));
}

TEST_F(RecordTailTest, LargeFileIsReadAsHeadAndTailWithOneSeam) {
    // 37-byte lines; head 100 bytes, tail 200 bytes.
    std::string contents;
    for (int i = 10; i < 60; ++i)
        contents += line("line" + std::to_string(i) + std::string(19, '.'));
    ASSERT_EQ(line("line10" + std::string(19, '.')).size(), 37u);
    write(contents);
    Tail tail("P", 100, 200, 2000, 1 << 24);
    Tail::Reading reading = tail.read(path_);
    std::vector<std::string> got = texts(reading);
    ASSERT_EQ(got.size(), 2u + 6u);
    EXPECT_EQ(got[0].substr(0, 6), "line10");
    EXPECT_EQ(got[1].substr(0, 6), "line11");
    EXPECT_EQ(got[2].substr(0, 6), "line54"); // the tail began inside it: read from its start
    EXPECT_EQ(got.back().substr(0, 6), "line59");
    EXPECT_EQ(tail.accumulatedValue([](const LineAccumulator& a) { return a.seams; }), 1);
}

TEST_F(RecordTailTest, AccumulatorResetTurnsAnAppendIntoAFullRead) {
    write(line("a"));
    Tail tail("P");
    tail.read(path_);
    append(line("b", ",\"reset\":true") + line("c"));
    Tail::Reading reading = tail.read(path_);
    EXPECT_EQ(reading.generation, "P#1");
    EXPECT_EQ(texts(reading), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RecordTailTest, TrimmedEntriesAreCountedUntilTheNextFullRead) {
    write(line("u1") + line("a1", ",\"role\":\"assistant\""));
    Tail tail("P", 1 << 19, 1 << 22, 3, 1 << 24);
    EXPECT_EQ(tail.read(path_).entryBase, 0);
    append(line("u2") + line("a2", ",\"role\":\"assistant\""));
    Tail::Reading first = tail.read(path_);
    EXPECT_EQ(first.entryBase, 1);
    EXPECT_EQ(first.usersBeforeBase, 1);
    append(line("u3") + line("u4"));
    Tail::Reading second = tail.read(path_);
    EXPECT_EQ(second.entryBase, 3);
    EXPECT_EQ(second.usersBeforeBase, 2);
    EXPECT_EQ(texts(second), (std::vector<std::string>{"a2", "u3", "u4"}));
    ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
    append(line("v1") + line("v2") + line("v3") + line("v4"));
    Tail::Reading full = tail.read(path_);
    EXPECT_EQ(full.generation, "P#1");
    EXPECT_EQ(full.entryBase, 0); // a full read starts counting afresh, even after its own trim
    EXPECT_EQ(texts(full), (std::vector<std::string>{"v2", "v3", "v4"}));
}

TEST_F(RecordTailTest, ATailWindowBegunInsideALineReadsItFromItsStart) {
    // The last prompt carries a pasted image as a line longer than the tail window, so the
    // window of a fresh read begins inside it: the prompt is still read, by the tail and by the
    // whole-file reader alike, and stays the last entry. A line that began further back than
    // one line may cost (64 MiB) is dropped, as before.
    struct Case {
        const char* name;
        std::size_t imageBytes;
        bool kept;
    };
    const Case cases[] = {
        {"a 6 MiB prompt behind the 4 MiB tail", 6u << 20, true},
        {"a line begun 62 MiB before the window", 66u << 20, true},
        {"a line begun 65 MiB before the window", 69u << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string contents;
        for (int i = 0; i < 2000; ++i)
            contents += line("early" + std::to_string(i) + std::string(300, '.'));
        contents +=
            line("the last prompt", ",\"image\":\"" + std::string(c.imageBytes, 'A') + "\"");
        contents += line("reply");
        write(contents);
        std::vector<std::string> expected{"the last prompt", "reply"};
        if (!c.kept)
            expected = {"reply"};
        Tail tail("P");
        std::vector<std::string> got = texts(tail.read(path_));
        ASSERT_GE(got.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                           got.end()),
                  expected);
        if (!c.kept)
            EXPECT_NE(got[got.size() - 2], "the last prompt");
        std::vector<JSON> whole = readJSONLines(path_);
        ASSERT_GE(whole.size(), expected.size());
        std::vector<std::string> wholeTexts;
        for (auto it = whole.end() - static_cast<std::ptrdiff_t>(expected.size());
             it != whole.end(); ++it)
            wholeTexts.emplace_back(*it->stringMember("text"));
        EXPECT_EQ(wholeTexts, expected);
    }
}

TEST_F(RecordTailTest, WindowEdges) {
    // A small file without a newline leaves offset 0 and an empty window; the append succeeds.
    write("{\"text\":\"a\"");
    Tail tail("P");
    EXPECT_TRUE(tail.read(path_).transcript.entries.empty());
    append("}\n");
    Tail::Reading reading = tail.read(path_);
    EXPECT_EQ(reading.generation, "P#0");
    EXPECT_EQ(texts(reading), std::vector<std::string>{"a"});
}

TEST_F(RecordTailTest, FIFOIsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    Tail tail("P");
    Tail::Reading reading =
        tail.read(path_); // would hang for ever if the path were opened blocking
    EXPECT_EQ(reading.generation, "");
    EXPECT_TRUE(readJSONLines(path_).empty());
    Tail device("D");
    EXPECT_EQ(device.read("/dev/null").generation, "");
}

TEST_F(RecordTailTest, AppendLargerThanTheTailBudgetIsReadAsAnAppendInPieces) {
    write(line("first"));
    Tail tail("P", 40, 100, 2000, 1 << 24);
    tail.read(path_, Tail::Reach::whole);
    const std::int64_t appendedBytes = counter("record.append_bytes");
    // 30 lines of 15 bytes and one of 250 that spans three 100-byte pieces.
    std::string big;
    for (int i = 10; i < 40; ++i)
        big += line("n" + std::to_string(i));
    big += line("long" + std::string(236, '.'));
    append(big);
    Tail::Reading reading = tail.read(path_, Tail::Reach::whole);
    EXPECT_EQ(reading.generation, "P#0");
    EXPECT_EQ(counter("record.append_bytes"),
              appendedBytes + static_cast<std::int64_t>(big.size()));
    std::vector<std::string> got = texts(reading);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[0], "first");
    EXPECT_EQ(got[1], "n10");
    EXPECT_EQ(got[30], "n39");
    EXPECT_EQ(got[31].size(), 240u);
    append(line("after"));
    EXPECT_EQ(texts(tail.read(path_, Tail::Reach::whole)).back(),
              "after"); // the window was kept across the pieces
    EXPECT_EQ(tail.read(path_, Tail::Reach::whole).generation, "P#0");
}

TEST_F(RecordTailTest, RecordGrowingByImageSizedLinesKeepsEveryEntryInOneGeneration) {
    // A pasted image is written as a data URL inside the message line: several MiB per line.
    const std::string image(7 << 20, 'A');
    std::string head;
    for (int i = 0; i < 200; ++i)
        head += line("early" + std::to_string(i));
    write(head);
    Tail tail("P");
    ASSERT_EQ(tail.read(path_, Tail::Reach::whole).generation, "P#0");
    std::size_t expected = 200;
    for (int round = 0; round < 2; ++round) {
        append(line("image" + std::to_string(round), ",\"data\":\"" + image + "\""));
        append(line("reply" + std::to_string(round)));
        expected += 2;
        Tail::Reading reading = tail.read(path_, Tail::Reach::whole);
        EXPECT_EQ(reading.generation, "P#0");
        EXPECT_EQ(reading.transcript.entries.size(), expected);
    }
    std::vector<std::string> got = texts(tail.read(path_, Tail::Reach::whole));
    ASSERT_EQ(got.size(), 204u);
    EXPECT_EQ(got[0], "early0");
    EXPECT_EQ(got[200], "image0");
    EXPECT_EQ(got[203], "reply1");
}

// Long replies are unescaped where their lines were read (see CompleteLines): each form of one
// written again and again reads back exactly, whether it came by an append, a full read or a
// whole reading's replay, and the record is still read by appends after each one (its check
// window was left as read).
TEST_F(RecordTailTest, LongTextsReadWhereTheyLieReadBackExactly) {
    auto table = [](int rows, int form) {
        std::pair<std::string, std::string> out; // as written, as read
        for (int row = 0; row < rows; ++row) {
            const std::string cells = std::to_string(form) + " | " + std::to_string(row);
            out.first += "| " + cells + " | \\\"x\\\" |\\n";
            out.second += "| " + cells + " | \"x\" |\n";
        }
        return out;
    };
    write(line("first"));
    Tail tail("P");
    ASSERT_EQ(tail.read(path_).generation, "P#0");
    std::vector<std::string> expected{"first"};
    for (int form = 1; form <= 5; ++form) {
        SCOPED_TRACE("form " + std::to_string(form));
        // Every other form is a text whose one escape is near its end, written where its
        // record's check window is taken.
        const auto [written, read] =
            form % 2 == 1
                ? table(8000 * form, form)
                : std::pair(std::string(100000 * form, 'a') + "\\n" + std::string(100, 'b'),
                            std::string(100000 * form, 'a') + "\n" + std::string(100, 'b'));
        append(line(written));
        expected.push_back(read);
        Tail::Reading reading = tail.read(path_);
        EXPECT_EQ(reading.generation, "P#0");
        EXPECT_EQ(texts(reading), expected);
        append(line("after" + std::to_string(form)));
        expected.push_back("after" + std::to_string(form));
        reading = tail.read(path_);
        EXPECT_EQ(reading.generation, "P#0") << "the check window was written over";
        EXPECT_EQ(texts(reading), expected);
    }
    EXPECT_EQ(texts(tail.read(path_, Tail::Reach::wholeOnce)), expected);
    // A record read whole that ends in one.
    const auto [written, read] = table(40000, 6);
    write(line("first") + line(written));
    Tail fresh("F");
    EXPECT_EQ(texts(fresh.read(path_)), (std::vector<std::string>{"first", read}));
    append(line("last"));
    const Tail::Reading last = fresh.read(path_);
    EXPECT_EQ(last.generation, "F#0");
    EXPECT_EQ(texts(last), (std::vector<std::string>{"first", read, "last"}));
}

TEST_F(RecordTailTest, LineLongerThanTheLimitIsSkippedAsALine) {
    // With a 100-byte tail the limit is 64 KiB; the overlong line arrives unfinished first.
    write(line("a"));
    Tail tail("P", 40, 100, 2000, 1 << 24);
    tail.read(path_);
    const std::string overlong = "{\"text\":\"huge\",\"data\":\"" + std::string(70000, 'x');
    append(overlong);
    EXPECT_EQ(texts(tail.read(path_)), std::vector<std::string>{"a"});
    append("\"}\n" + line("b"));
    Tail::Reading reading = tail.read(path_);
    EXPECT_EQ(reading.generation, "P#0");
    EXPECT_EQ(texts(reading), (std::vector<std::string>{"a", "b"}));
    append(line("c"));
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tail.read(path_).generation, "P#0");
}

TEST_F(RecordTailTest, ALineLongerThanAPieceIsReadWholeWhetherItArrivesAtOnceOrInParts) {
    // With a 100-byte tail a read takes 100 bytes a piece and lines up to 64 KiB.
    const std::string data(20000, 'x');
    const std::string long1 = line("long1", ",\"data\":\"" + data + "\"");
    const std::string long2 = line("long2", ",\"data\":\"" + data + "\"");
    write(line("a"));
    Tail tail("P", 40, 100, 2000, 1 << 24);
    tail.read(path_);
    // Whole, between short lines.
    append(line("b") + long1 + line("c"));
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b", "long1", "c"}));
    // Its first part, then the rest with a line after it: nothing of it before it ends.
    append(long2.substr(0, 12000));
    EXPECT_EQ(texts(tail.read(path_)), (std::vector<std::string>{"a", "b", "long1", "c"}));
    append(long2.substr(12000) + line("d"));
    Tail::Reading reading = tail.read(path_);
    EXPECT_EQ(texts(reading), (std::vector<std::string>{"a", "b", "long1", "c", "long2", "d"}));
    EXPECT_EQ(reading.generation, "P#0");
}

TEST_F(RecordTailTest, ConcurrentReadersSeeWholeReadingsWhileTheFileGrows) {
    write("");
    Tail tail("P");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    auto reader = [&] {
        while (!done.load()) {
            // Readings are kept while the tail goes on changing its own transcript.
            Tail::Reading reading = tail.read(path_, Tail::Reach::whole);
            std::vector<std::string> got = texts(reading);
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != std::to_string(i))
                    ++bad;
        }
    };
    std::thread first(reader), second(reader);
    for (int i = 0; i < 300; ++i)
        append(line(std::to_string(i)));
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(bad.load(), 0);
    std::vector<std::string> final = texts(tail.read(path_, Tail::Reach::whole));
    ASSERT_EQ(final.size(), 300u);
    EXPECT_EQ(final.back(), "299");
}

// A record of `count` lines from `first` on: every seventh entry a user's, every fifth a tool
// step, the rest assistant text (some with a link).
std::string lines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i) {
        const char* role = i % 7 == 0 ? "user" : i % 5 == 0 ? "tool" : "assistant";
        std::string text = "e" + std::to_string(i) + (i % 11 == 0 ? " https://x.example/" : "");
        out += line(text, std::string(",\"role\":\"") + role + "\"");
    }
    return out;
}

std::int64_t usersIn(const EntryList& entries, std::size_t count) {
    std::int64_t users = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (entries[i].role == EntryRole::user)
            ++users;
    return users;
}

// What a tail gives while nobody reads it whole is the newest part of what a tail that keeps its
// whole window gives, at the same positions; asked whole (once, or kept) it gives exactly that.
TEST_F(RecordTailTest, BriefAndWholeReadingsAgreeWithATailThatKeepsItsWholeWindow) {
    struct Case {
        const char* name;
        int initial;
        std::vector<int> appends; // lines per append
        std::int64_t head, tail, maxEntries, maxBytes;
    };
    const std::vector<Case> cases{
        {"short record, never brief", 5, {3, 4}, 1 << 19, 1 << 22, 2000, 1 << 24},
        {"long record growing", 120, {1, 10, 50, 1, 200}, 1 << 19, 1 << 22, 2000, 1 << 24},
        {"window trimmed by count", 60, {30, 1, 45, 2}, 1 << 19, 1 << 22, 40, 1 << 24},
        {"window trimmed by bytes", 60, {30, 1, 45}, 1 << 19, 1 << 22, 2000, 120},
        {"read as head and tail", 400, {5, 60, 1}, 600, 1500, 2000, 1 << 24},
        {"head and tail, window trimmed", 400, {5, 60, 1, 90}, 600, 1500, 30, 1 << 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(lines(0, c.initial));
        Tail brief("P", c.head, c.tail, c.maxEntries, c.maxBytes);
        Tail whole("P", c.head, c.tail, c.maxEntries, c.maxBytes);
        int next = c.initial;
        for (std::size_t round = 0; round <= c.appends.size(); ++round) {
            if (round > 0) {
                append(lines(next, c.appends[round - 1]));
                next += c.appends[round - 1];
            }
            const Tail::Reading all = whole.read(path_, Tail::Reach::whole);
            const Tail::Reading part = brief.read(path_);
            const std::size_t n = all.transcript.entries.size();
            const std::size_t k = part.transcript.entries.size();
            ASSERT_LE(k, n);
            EXPECT_EQ(part.whole, k == n);
            EXPECT_GE(k, std::min<std::size_t>(n, RecordRetention::briefEntries));
            EXPECT_EQ(part.generation, all.generation);
            EXPECT_EQ(part.entryBase, all.entryBase + static_cast<std::int64_t>(n - k));
            EXPECT_EQ(part.usersBeforeBase,
                      all.usersBeforeBase + usersIn(all.transcript.entries, n - k));
            for (std::size_t i = 0; i < k; ++i)
                EXPECT_EQ(part.transcript.entries[i], all.transcript.entries[n - k + i]);
            // Once: equal, and what was left out stays out of memory.
            EXPECT_EQ(brief.read(path_, Tail::Reach::wholeOnce), all);
            EXPECT_EQ(brief.read(path_).whole, part.whole);
        }
        // Kept: equal, and later readings are whole while it is kept, also after an append.
        EXPECT_EQ(brief.read(path_, Tail::Reach::whole), whole.read(path_, Tail::Reach::whole));
        append(lines(next, 3));
        EXPECT_EQ(brief.read(path_), whole.read(path_, Tail::Reach::whole));
    }
}

// Once the whole window is no longer kept, the next reading is brief again, and a later whole
// reading (read again from the record) equals what a tail that kept it gives.
TEST_F(RecordTailTest, AWholeWindowNoLongerKeptIsReadAgainTheSame) {
    write(lines(0, 100));
    Tail brief("P");
    Tail whole("P");
    brief.keepWholeFor(0);
    ASSERT_FALSE(brief.read(path_).whole);
    EXPECT_EQ(brief.read(path_, Tail::Reach::whole), whole.read(path_, Tail::Reach::whole));
    append(lines(100, 30));
    const Tail::Reading part = brief.read(path_);
    EXPECT_FALSE(part.whole);
    EXPECT_LT(part.transcript.entries.size(), 130u);
    EXPECT_EQ(brief.read(path_, Tail::Reach::whole), whole.read(path_, Tail::Reach::whole));
}

// A record changed where it was read without a new size or time cannot be read again as it was:
// the whole reading reads it afresh, in a new generation.
TEST_F(RecordTailTest, AWholeReadingOfARecordChangedUnnoticedReadsItAfresh) {
    write(lines(0, 60));
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    Tail tail("P");
    ASSERT_FALSE(tail.read(path_).whole);
    // The newest entry "e59" becomes "E59", and the file keeps its size and time.
    {
        int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string first = lines(0, 59);
        ASSERT_EQ(::pwrite(fd, "E", 1, static_cast<off_t>(first.size() + 9)), 1);
        timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(fd, times);
        ::close(fd);
    }
    Tail::Reading afresh = tail.read(path_, Tail::Reach::whole);
    EXPECT_EQ(afresh.generation, "P#1");
    ASSERT_EQ(afresh.transcript.entries.size(), 60u);
    EXPECT_EQ(afresh.transcript.entries[59].text, "E59");
}

TEST(BriefStart, KeepsWhatTheNewestEntriesDependOn) {
    using R = EntryRole;
    auto list = [](const std::vector<std::pair<R, std::string>>& entries) {
        EntryList out;
        for (const auto& [role, text] : entries)
            out.push_back(TranscriptEntry(role, text));
        return out;
    };
    auto many = [](std::size_t count, R role) {
        return std::vector<std::pair<R, std::string>>(count, {role, "x"});
    };
    auto join = [](std::vector<std::pair<R, std::string>> a,
                   const std::vector<std::pair<R, std::string>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<R, std::string>> entries;
        std::size_t start;
    };
    const std::vector<Case> cases{
        {"fewer than the brief ones", many(10, R::assistant), 0},
        {"only the newest", many(100, R::assistant), 84},
        {"back to the turn's last entry", join(many(50, R::assistant), many(30, R::event)), 49},
        {"every step since the last user entry",
         join(join(many(20, R::user), many(1, R::tool)), many(40, R::assistant)), 20},
        {"steps with no user entry at all",
         join(join(many(5, R::assistant), many(1, R::tool)), many(40, R::assistant)), 5},
        {"steps before the last user entry do not count",
         join(join(many(5, R::tool), many(1, R::user)), many(40, R::assistant)), 30},
        {"a link among the newest 80",
         join(join(many(40, R::assistant), {{R::assistant, "see http://a"}}),
              many(59, R::assistant)),
         40},
        {"a link older than that",
         join(join(many(40, R::assistant), {{R::assistant, "see http://a"}}),
              many(80, R::assistant)),
         105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(briefStart(list(c.entries)), c.start);
    }
}

TEST(RecordTailPrefix, DefaultPrefixIsAFreshUUID) {
    EXPECT_EQ(newGenerationPrefix().size(), 36u);
    EXPECT_NE(newGenerationPrefix(), newGenerationPrefix());
}

} // namespace
