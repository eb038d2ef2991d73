/*
 * Checks how an agent's model and context use are taken from its records, both by one-shot reads
 * and by a tail that remembers what it has seen. The one-shot reader looks at the end of a Claude
 * file or at a Grok summary. The tail reads a file fully once, then applies appended lines, and
 * reads fully again when the file was rewritten. Process-wide counters tell full reads, appended
 * reads and no read apart, since the returned status can look the same in each case.
 */
#include "core/records/StatusTail.hpp"

#include "TempFolder.hpp"
#include "agentkit/PerfCounters.hpp"
#include "core/records/StatusLineReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;

namespace {

// Builds one assistant line, newline included. The extra text is spliced in right after the type,
// so it must begin with a comma. The cached 1000 tokens are fixed: an input of 3 stands for a
// context of 1003.
std::string usage(const std::string& model, int input, const std::string& extra = "") {
    return R"({"type":"assistant")" + extra + R"(,"message":{"model":")" + model +
           R"(","usage":{"input_tokens":)" + std::to_string(input) +
           R"(,"cache_read_input_tokens":1000}}})"
           "\n";
}

std::int64_t counter(const char* name) {
    auto table = PerfCounters::shared().read(false);
    auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

std::vector<JSON> records(const std::vector<std::string>& lines) {
    std::vector<JSON> out;
    for (const std::string& line : lines)
        out.push_back(JSON::parse(line));
    return out;
}

using Kind = RecordLocator::Record::Kind;

} // namespace

TEST(StatusLineReader, ClaudeRule) {
    // The last qualifying record wins. The three lines after the first are passed over: one is a
    // side chain, one has the model <synthetic> and one has no usage.
    StatusLine s = StatusLineReader::claude(records({
        usage("claude-opus-5-1", 3),
        usage("claude-sonnet", 7, R"(,"isSidechain":true)"),
        usage("<synthetic>", 9),
        R"({"type":"assistant","message":{"model":"claude-x"}})",
    }));
    EXPECT_EQ(s.model, "claude-opus-5-1");
    // 3 input tokens plus the 1000 read from the cache.
    EXPECT_EQ(s.contextUsed, 1003);
    EXPECT_EQ(s.contextWindow, 1000000);
    EXPECT_FALSE(s.effort);

    StatusLine other = StatusLineReader::claude(records({usage("claude-sonnet-4", 1)}));
    // No window is reported for this model, in contrast to the one above.
    EXPECT_FALSE(other.contextWindow);
    // Two counts of 9e18 add up to 1.8e19, past the signed 64-bit limit of about 9.2e18, and 1e300
    // does not fit at all. The total is dropped rather than wrapped, while the model is kept.
    StatusLine huge = StatusLineReader::claude(
        records({R"({"type":"assistant","message":{"model":"m","usage":{"input_tokens":9e18,)"
                 R"("cache_read_input_tokens":9e18,"cache_creation_input_tokens":1e300}}})"}));
    EXPECT_EQ(huge.model, "m");
    EXPECT_FALSE(huge.contextUsed);
    EXPECT_TRUE(StatusLineReader::claude(records({R"({"type":"user"})"})).isEmpty());
}

TEST(StatusLineReader, GrokSummaryAndOneShotReads) {
    test::TempFolder folder;
    std::string dir = folder.path() + "/g";
    folder.write("g/summary.json", R"({"reasoning_effort":"high"})");
    EXPECT_EQ(StatusLineReader::grok(dir).effort, "high");
    EXPECT_FALSE(StatusLineReader::read({Kind::grok, dir})); // effort alone is empty
    folder.write("g/summary.json", R"({"current_model_id":"grok-4"})");
    EXPECT_EQ(StatusLineReader::read({Kind::grok, dir})->model, "grok-4");

    // The 600,000 spaces after the record push it out of the 524,288 bytes that are read.
    std::string path = folder.write("c.jsonl", usage("m1", 1) + std::string(600000, ' ') + "\n");
    EXPECT_FALSE(StatusLineReader::read({Kind::claude, path})); // beyond the last 512 KiB
    // Appended at the end, the new record falls within those bytes.
    folder.write("c.jsonl", usage("m2", 1), true);
    EXPECT_EQ(StatusLineReader::read({Kind::claude, path})->model, "m2");
    EXPECT_FALSE(StatusLineReader::read({Kind::pi, path}));
}

TEST(StatusTail, ClaudeFileIsOpenedOnceThenFollowed) {
    test::TempFolder folder;
    std::string path = folder.path() + "/s.jsonl";
    StatusTail tail;
    // With no file and nothing held from before, there is no status to give.
    EXPECT_FALSE(tail.read({Kind::claude, path}));

    folder.write("s.jsonl", usage("m1", 1));
    // Starting values are taken after the read of the missing file, so the differences below cover
    // just the reads that follow.
    std::int64_t reads = counter("status.read"), appends = counter("status.append");
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m1");
    EXPECT_EQ(counter("status.read"), reads + 1);
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m1"); // unchanged: nothing read
    EXPECT_EQ(counter("status.read"), reads + 1);

    // A line written in two pieces is applied once its newline arrives.
    std::string line = usage("m2", 5);
    folder.write("s.jsonl", line.substr(0, 20), true);
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m1");
    folder.write("s.jsonl", line.substr(20), true);
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m2");
    // Both pieces count as appends, although the first completed no record.
    EXPECT_EQ(counter("status.append"), appends + 2);
    EXPECT_EQ(counter("status.read"), reads + 1);

    // An append without a qualifying record keeps the status.
    folder.write("s.jsonl", "{\"type\":\"user\"}\n", true);
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m2");

    // Rewritten in place with the same size: read fully again, and a window without any
    // qualifying record leaves nothing.
    std::uintmax_t size = std::filesystem::file_size(path);
    {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        // size - 1 spaces and a newline give exactly the old length, so the size does not reveal
        // the change.
        out << std::string(size - 1, ' ') << "\n";
    }
    // The rewrite may fall within the same clock tick as the last write, so the time is moved on
    // by 5 s to make it visible.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(5));
    EXPECT_FALSE(tail.read({Kind::claude, path}));
    EXPECT_EQ(counter("status.read"), reads + 2);

    // A missing file keeps what was held.
    folder.write("s.jsonl", usage("m3", 1));
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m3");
    std::filesystem::remove(path);
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "m3");
}

TEST(StatusTail, LargeClaudeFileIsReadFromItsLastHalfMegabyte) {
    test::TempFolder folder;
    // 600 KiB: the read starts at byte 90,112; a record that ends before it is not seen, and
    // the partial line the read starts in is dropped.
    std::string early = usage("early", 1);
    std::string late = usage("late", 1);
    // The filler runs 50 bytes past offset 90,112 (614,400 - 524,288), so the read begins among
    // the x's and its first newline comes after them.
    std::string body = early + std::string(90112 - early.size() + 50, 'x') + "\n";
    // Spaces fill the gap so that the late record ends on the last byte of the file.
    body += std::string(614400 - body.size() - late.size(), ' ') + late;
    ASSERT_EQ(body.size(), 614400u);
    std::string path = folder.write("s.jsonl", body);
    StatusTail tail;
    EXPECT_EQ(tail.read({Kind::claude, path})->model, "late");
    // The late record is replaced by as many spaces. The size and the starting offset stay the
    // same, which leaves the early record out of reach.
    std::string only = folder.write("o.jsonl", body.substr(0, body.size() - late.size()) +
                                                   std::string(late.size(), ' '));
    StatusTail none;
    EXPECT_FALSE(none.read({Kind::claude, only}));

    // Exactly 512 KiB is read whole from 0.
    std::string exact =
        folder.write("e.jsonl", early + std::string(524288 - early.size() - 1, ' ') + "\n");
    ASSERT_EQ(std::filesystem::file_size(exact), 524288u);
    // Starting at 0 there is no partial line to drop, so the record on the first line counts.
    StatusTail whole;
    EXPECT_EQ(whole.read({Kind::claude, exact})->model, "early");
}

TEST(StatusTail, GrokSummaryIsReadOnlyWhenItChanges) {
    test::TempFolder folder;
    std::string dir = folder.path() + "/g";
    folder.write("g/summary.json", R"({"current_model_id":"grok-4","reasoning_effort":"low"})");
    StatusTail tail;
    std::int64_t reads = counter("status.read");
    EXPECT_EQ(tail.read({Kind::grok, dir})->effort, "low");
    EXPECT_EQ(tail.read({Kind::grok, dir})->model, "grok-4");
    // The second call was answered from what the first had read.
    EXPECT_EQ(counter("status.read"), reads + 1);
    std::filesystem::remove(dir + "/summary.json");
    EXPECT_EQ(tail.read({Kind::grok, dir})->model, "grok-4");
}

TEST(StatusTail, OtherKindsGoToTheForeignReader) {
    StatusTail bare;
    EXPECT_FALSE(bare.read({Kind::pi, "/nowhere"}));
    StatusLine line;
    line.model = "gpt";
    // Stands in for a reader of the kinds the tail does not handle itself; it knows codex and
    // declines the rest.
    StatusTail tail([&](const RecordLocator::Record& record) -> std::optional<StatusLine> {
        if (record.kind == Kind::codex)
            return line;
        return std::nullopt;
    });
    EXPECT_EQ(tail.read({Kind::codex, "/x"}), line);
    EXPECT_FALSE(tail.read({Kind::pi, "/x"}));
}
