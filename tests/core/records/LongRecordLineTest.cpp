// A record that grows by one very long line (a pasted image as a data URL, a tool's whole output)
// is read by the daemon as it reads every record, and what it keeps afterwards and holds
// meanwhile is a small multiple of that line, not the many times a parser's buffers and copies
// would hold.

#include "agentkit/JSONParsing.hpp"
#include "agentkit/PerfCounters.hpp"
#include "agentkit/RecordFile.hpp"
#include "agentkit/RecordTail.hpp"
#include "core/records/ClaudeReader.hpp"
#include "core/records/StatusTail.hpp"

#include "TempFolder.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVAN_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOLVAN_UNDER_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVAN_UNDER_ASAN 1
#endif

// The sanitizers' allocators keep freed memory in a quarantine; their interface releases it.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

using namespace tolvan;

namespace {

/// This process's resident set in bytes, after freed memory went back to the system.
long long field(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(name)) * 1024;
    return -1;
}

long long residentBytes() {
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
    ::malloc_trim(0);
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

std::string userLine(const std::string& content) {
    return R"({"type":"user","timestamp":"2025-01-02T03:04:05Z","uuid":"u2","message":{"content":)" +
           content + "}}\n";
}

} // namespace

// The buffer a long line was read into gives its room back once the line is taken out of it: an
// append read holds the next piece's few bytes, not the line's megabytes, while the line's value
// is read into a transcript. A buffer of ordinary pieces keeps its room for the next one.
TEST(LongRecordLine, TakingItOutOfTheReadBufferGivesItsRoomBack) {
    struct Case {
        const char* name;
        std::size_t line;
        bool shrinks;
    };
    const Case cases[] = {
        {"a line of 20 MiB", std::size_t{20} << 20, true},
        {"a piece of 4 MiB of ordinary lines", std::size_t{4} << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string rest = R"({"type":"user","message":{"content":"unfinished)";
        const std::string path =
            folder.write("record.jsonl", std::string(c.line, 'A') + "\n" + rest);
        detail::FileHandle handle;
        FileStat stat;
        ASSERT_EQ(detail::openRegularFile(path, handle, stat), detail::OpenResult::opened);
        detail::ReadBuffer buffer;
        ASSERT_TRUE(buffer.readFrom(handle.get(), 0, static_cast<std::size_t>(stat.size)));
        const std::size_t before = buffer.capacity();
        buffer.dropFront(c.line + 1);
        EXPECT_EQ(buffer.view(), rest);
        EXPECT_GE(buffer.readableFrom(0), rest.size() + detail::jsonReadPadding);
        if (c.shrinks)
            EXPECT_LT(buffer.capacity(), std::size_t{1} << 20);
        else
            EXPECT_EQ(buffer.capacity(), before);
    }
}

TEST(LongRecordLine, ReadingItKeepsASmallMultipleOfIt) {
    struct Case {
        const char* name;
        std::string line;
    };
    // A line of 1, 10 and 48 MiB: what is kept grows with the line, not faster.
    for (const std::size_t length :
         {std::size_t{1} << 20, std::size_t{10} << 20, std::size_t{48} << 20}) {
        SCOPED_TRACE(std::to_string(length >> 20) + " MiB");
        const std::string payload(length, 'A');
        const Case cases[] = {
            {"pasted image",
             userLine(
                 R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
                 payload + R"("}},{"type":"text","text":"what is this?"}])")},
            {"tool output", userLine(R"([{"type":"tool_result","tool_use_id":"t1","content":")" +
                                     payload + R"("}])")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            test::TempFolder folder;
            const std::string path = folder.write(
                "record.jsonl",
                userLine(R"("hello")") +
                    R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"a1","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"
                    "\n");
            RecordTail<ClaudeParse> tail;
            ASSERT_FALSE(tail.read(path).transcript.entries.empty());
            const long long idle = residentBytes();
            std::ofstream("/proc/self/clear_refs") << "5";
            folder.write("record.jsonl", c.line, true);
            const std::size_t entries = tail.read(path).transcript.entries.size();
            const long long peak = field("VmHWM:");
            const long long after = residentBytes();
            std::printf("%s, a line of %zu MiB: %lld MiB kept, %lld MiB at most meanwhile\n",
                        c.name, c.line.size() >> 20, (after - idle) >> 20, (peak - idle) >> 20);
            EXPECT_GT(entries, 1u) << "the long line was not read";
            EXPECT_LE(after - idle, static_cast<long long>(3 * c.line.size()))
                << "kept " << (after - idle) / (1 << 20) << " MiB after reading a "
                << c.line.size() / (1 << 20) << " MiB line (" << (peak - idle) / (1 << 20)
                << " MiB at most meanwhile)";
            // Meanwhile it holds the line read and its text decoded, not the copies a buffer
            // grown piece by piece leaves behind (about five times a line of 48 MiB). A MiB
            // beside it is the allocator's and the sanitizer's own (their pools and shadow pages
            // come in whole chunks): at 1 MiB that alone tipped the peak over the multiple. The
            // race checker's allocator keeps freed blocks aside and maps shadow memory for each one
            // touched, six times a 10 MiB line whatever the reader does: it is judged elsewhere.
#ifndef TOLVAN_UNDER_TSAN
            EXPECT_LE(peak - idle, static_cast<long long>(3 * c.line.size() + (1 << 20)))
                << "held " << (peak - idle) / (1 << 20) << " MiB at most reading a "
                << c.line.size() / (1 << 20) << " MiB line";
#endif
        }
    }
}

/// The status line a tail reads once `line` is appended to a record of one short reply, and the
/// most the process held meanwhile beyond what it held before.
std::pair<std::optional<StatusLine>, long long> statusOver(const std::string& first,
                                                           const std::string& line) {
    test::TempFolder folder;
    const std::string path = folder.write("record.jsonl", first);
    StatusTail tail;
    const RecordLocator::Record record{RecordLocator::Record::Kind::claude, path};
    if (!tail.read(record))
        return {std::nullopt, 0};
    const long long idle = residentBytes();
    std::ofstream("/proc/self/clear_refs") << "5";
    folder.write("record.jsonl", line, true);
    std::optional<StatusLine> status = tail.read(record);
    return {std::move(status), field("VmHWM:") - idle};
}

// The status line is read from the record's tail beside every refresh: a long line appended to
// it is decoded where it was read, so reading it holds the line once and its decoded text, not a
// buffer grown piece by piece and a padded copy of the line (five times a line of 48 MiB).
TEST(LongRecordLine, TheStatusLineReadsItInPlace) {
    auto reply = [](const std::string& model, const std::string& text) {
        return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"a1","message":{"model":")" +
               model + R"(","usage":{"input_tokens":7},"content":[{"type":"text","text":")" + text +
               "\"}]}}\n";
    };
    // The long line names the model the status line shows after it: it was read whole.
    const std::string line = reply("claude-opus-4-1", std::string(48u << 20, 'A'));
    const auto [status, held] = statusOver(reply("claude-sonnet-4", "Hello."), line);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "claude-opus-4-1");
    std::printf("the status line over a line of %zu MiB: %lld MiB at most meanwhile\n",
                line.size() >> 20, held >> 20);
#ifndef TOLVAN_UNDER_TSAN
    EXPECT_LE(held, static_cast<long long>(3 * line.size() + (1 << 20)))
        << "held " << held / (1 << 20) << " MiB at most reading a " << line.size() / (1 << 20)
        << " MiB line";
#endif
}

// The status line needs a record's model and usage, not its texts: a reply of tens of megabytes
// written with escapes (a table's line breaks) or without costs the status tail about the line's
// bytes read, not their decoded copy and the parser's unescaped one beside them (two to three
// times the line), and a short reply's model and usage are read as before.
TEST(LongRecordLine, TheStatusLineLeavesItsLongTextsOut) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string table;
    while (table.size() < (std::size_t{48} << 20))
        table += "| 12345 | 67890 |\\n";
    const Case cases[] = {
        {"a table written with escapes", table},
        {"a text without escapes", std::string(std::size_t{48} << 20, 'A')},
        {"a short reply", "Done.\\n"},
    };
    auto reply = [](const std::string& model, int tokens, const std::string& text) {
        return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"a1","message":{"model":")" +
               model + R"(","usage":{"input_tokens":)" + std::to_string(tokens) +
               R"(},"content":[{"type":"text","text":")" + text + "\"}]}}\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = reply("claude-opus-4-1", 70000, c.text);
        const auto [status, held] = statusOver(reply("claude-sonnet-4", 3, "Hello."), line);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->model, "claude-opus-4-1");
        EXPECT_EQ(status->contextUsed, 70000);
        std::printf("%s: %lld MiB at most meanwhile\n", c.name, held >> 20);
#ifndef TOLVAN_UNDER_TSAN
        // The line read once, and the sanitizer's shadow of the parser's buffers (an eighth of
        // room it takes for a few bytes per byte of the line, and never touches in a release).
        EXPECT_LE(held, static_cast<long long>(2 * line.size() + (2 << 20)))
            << "held " << held / (1 << 20) << " MiB at most reading a " << line.size() / (1 << 20)
            << " MiB line";
#endif
    }
}

// An agent that writes one message again and again appends long lines faster than a refresh
// reads them: the status tail reads what came meanwhile a line at a time, so it holds the longest
// of them, not all of them together (four lines of 12 MiB were read as one piece of 48 MiB). The
// model and usage are the newest line's, and the next append is read as an append again.
TEST(LongRecordLine, TheStatusLineReadsAppendsThatCameTogetherALineAtATime) {
    auto reply = [](const std::string& model, int tokens, std::size_t bytes) {
        std::string text;
        while (text.size() < bytes)
            text += "| 12345 | 67890 |\\n";
        return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"a1","message":{"model":")" +
               model + R"(","usage":{"input_tokens":)" + std::to_string(tokens) +
               R"(},"content":[{"type":"text","text":")" + text + "\"}]}}\n";
    };
    std::string together;
    std::size_t longest = 0;
    for (int form = 1; form <= 4; ++form) {
        const std::string line =
            reply("claude-form-" + std::to_string(form), 1000 * form, std::size_t{12} << 20);
        longest = std::max(longest, line.size());
        together += line;
    }
    test::TempFolder folder;
    const std::string path = folder.write("record.jsonl", reply("claude-sonnet-4", 3, 10));
    StatusTail tail;
    const RecordLocator::Record record{RecordLocator::Record::Kind::claude, path};
    ASSERT_TRUE(tail.read(record));
    const long long idle = residentBytes();
    std::ofstream("/proc/self/clear_refs") << "5";
    folder.write("record.jsonl", together, true);
    std::optional<StatusLine> status = tail.read(record);
    const long long held = field("VmHWM:") - idle;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "claude-form-4");
    EXPECT_EQ(status->contextUsed, 4000);
    std::printf("four lines of %zu MiB appended together: %lld MiB at most meanwhile\n",
                longest >> 20, held >> 20);
    // The sanitizers keep freed blocks aside for a while (each line's buffer stays resident
    // after the next one is read), so only an allocator that gives them back shows the bound.
#if !defined(TOLVAN_UNDER_TSAN) && !defined(TOLVAN_UNDER_ASAN)
    EXPECT_LE(held, static_cast<long long>(2 * longest + (2 << 20)))
        << "held " << held / (1 << 20) << " MiB at most reading four lines of "
        << longest / (1 << 20) << " MiB";
#endif
    PerfCounters::shared().read(true);
    folder.write("record.jsonl", reply("claude-opus-4-1", 7, 10), true);
    status = tail.read(record);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "claude-opus-4-1");
    const PerfCounters::Table counts = PerfCounters::shared().read(false);
    EXPECT_EQ(counts.contains("status.append") ? counts.at("status.append") : 0, 1);
    EXPECT_FALSE(counts.contains("status.read")) << "the append after them was read afresh";
}

// A line longer than the status tail's piece is read on a piece at a time with its long texts
// left out, never held whole: read whole it was a second copy of the line beside the
// transcript's reading of it, and a message written again is read by both at once. Whatever the
// long texts hold (escaped quotes and backslashes, several of them, one ending in an escaped
// backslash), the model and usage after them are read, a line still being written is read once
// it ends, and the append after it is read as an append.
TEST(LongRecordLine, TheStatusLineReadsALongLineAPieceAtATime) {
    auto repeated = [](const std::string& unit, std::size_t bytes) {
        std::string text;
        while (text.size() < bytes)
            text += unit;
        return text;
    };
    const std::size_t mib = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::string content; // the message's content blocks, before its model and usage
    };
    const Case cases[] = {
        {"a table written with escapes",
         R"([{"type":"text","text":")" + repeated("| 12345 | 67890 |\\n", 24 * mib) + R"("}])"},
        {"escaped quotes and backslashes",
         R"([{"type":"text","text":")" + repeated(R"(say \"}]\" \\ )", 24 * mib) + R"("}])"},
        {"a text ending in an escaped backslash",
         R"([{"type":"text","text":")" + repeated("x", 24 * mib) + R"(\\"}])"},
        {"two long texts and a short one",
         R"([{"type":"thinking","thinking":")" + repeated("hmm ", 12 * mib) +
             R"("},{"type":"text","text":"short"},{"type":"text","text":")" +
             repeated("\\u00e9", 12 * mib) + R"("}])"},
    };
    auto line = [](const std::string& content, const std::string& model, int tokens) {
        return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","uuid":"a1","message":{"role":"assistant","content":)" +
               content + R"(,"model":")" + model + R"(","usage":{"input_tokens":)" +
               std::to_string(tokens) + "}}}\n";
    };
    auto count = [](const char* name) {
        const PerfCounters::Table counts = PerfCounters::shared().read(false);
        return counts.contains(name) ? counts.at(name) : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string path = folder.write("record.jsonl", line("[]", "claude-sonnet-4", 3));
        StatusTail tail;
        const RecordLocator::Record record{RecordLocator::Record::Kind::claude, path};
        ASSERT_TRUE(tail.read(record));
        const std::string long_ = line(c.content, "claude-opus-4-1", 70000);
        // Written in two parts: the first read meets a line still being written.
        folder.write("record.jsonl", long_.substr(0, long_.size() - 100), true);
        std::optional<StatusLine> status = tail.read(record);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->model, "claude-sonnet-4") << "a line not yet ended was read";
        const long long idle = residentBytes();
        std::ofstream("/proc/self/clear_refs") << "5";
        folder.write("record.jsonl", long_.substr(long_.size() - 100), true);
        status = tail.read(record);
        const long long held = field("VmHWM:") - idle;
        ASSERT_TRUE(status);
        EXPECT_EQ(status->model, "claude-opus-4-1");
        EXPECT_EQ(status->contextUsed, 70000);
        std::printf("%s: a line of %zu MiB, %lld MiB at most meanwhile\n", c.name,
                    long_.size() >> 20, held >> 20);
#ifndef TOLVAN_UNDER_TSAN
        EXPECT_LE(held, static_cast<long long>(long_.size() / 4))
            << "held " << held / (1 << 20) << " MiB at most reading a " << long_.size() / (1 << 20)
            << " MiB line";
#endif
        const std::int64_t reads = count("status.read"), appends = count("status.append");
        folder.write("record.jsonl", line("[]", "claude-haiku-4", 9), true);
        status = tail.read(record);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->model, "claude-haiku-4");
        EXPECT_EQ(status->contextUsed, 9);
        EXPECT_EQ(count("status.append"), appends + 1);
        EXPECT_EQ(count("status.read"), reads) << "the append after it was read afresh";
    }
}
