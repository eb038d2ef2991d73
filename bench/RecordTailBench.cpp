// RecordTail on a 50 MiB agent-like JSON-lines record, next to the floors it is judged against:
//  - first read (head and tail) vs. fstat + pread of the same 4.5 MiB + simdjson parsing each line;
//  - a 1 KiB append vs. fstat + pread of the same bytes (check window and new line), and simdjson
//    parsing the new line;
//  - an unchanged file vs. one stat.
// Each case reads its own copy of the record. Targets: first read <= 2.5x the parse floor with
// the LineType parser (the tail's own cost; the AgentLike parser adds an agent parser's work on
// top); append <= 3x (read floor + parse of the new bytes); unchanged ~ one stat.

#include "agentkit/RecordTail.hpp"
#include "agentkit/tools/ToolSummary.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan;

namespace {

// A parser shaped like the agents' own: prompts, replies and tool calls become entries, a tool
// result is joined to its call through the open calls, and the running step is derived.
struct AgentLikeAccumulator {
    // Becomes part of the case name given to recordFor(), so each parser reads its own copy of the
    // record. Two accumulators with the same name would share one file within a case.
    static constexpr const char* name = "AgentLike";
    Transcript built;
    // Absolute means counted from the first entry ever built, dropped ones included, so a stored
    // index stays right after trimming. With trimmed at 100 and a stored 105 the entry is at
    // position 5; after three more are dropped it is at 105 - 103 = 2.
    OpenCalls<std::int64_t> open; // tool id -> absolute entry index
    // Sum of all the entries trimFront() has dropped; subtract it from an absolute index to get a
    // position in built.entries.
    std::int64_t trimmed = 0;

    static AgentLikeAccumulator fresh(std::span<const JSON>) { return {}; }

    // Turns one record line into entries. A line without a type or message changes nothing, not
    // even the last activity; one that has both still updates the activity and branch when its
    // content is missing. String content becomes a prompt whatever the line's type says; array
    // content is walked block by block, and kinds not handled here are skipped.
    void feed(const JSON& line) {
        const auto* type = line.stringMember("type");
        const JSON* message = line.member("message");
        if (!type || !message)
            return;
        std::optional<Date> timestamp;
        if (const auto* t = line.stringMember("timestamp"))
            timestamp = parseISODate(*t);
        if (timestamp)
            built.lastActivity = timestamp;
        if (const auto* branch = line.stringMember("gitBranch"))
            built.branch = *branch;
        const JSON* content = message->member("content");
        if (!content)
            return;
        if (const auto* text = content->asString()) {
            built.entries.push_back(
                TranscriptEntry(EntryRole::user, cleanUserText(*text), {}, timestamp));
            // Taken from the entry just added, so the prompt kept is the cleaned text and not the
            // raw content.
            built.lastUserPrompt = built.entries.back().text;
            if (!built.firstUserPrompt)
                built.firstUserPrompt = built.lastUserPrompt;
            return;
        }
        const JSON::Array* blocks = content->asArray();
        if (!blocks)
            return;
        for (const JSON& block : *blocks) {
            const auto* kind = block.stringMember("type");
            if (!kind)
                continue;
            if (*kind == "text") {
                if (const auto* text = block.stringMember("text")) {
                    built.entries.push_back(
                        TranscriptEntry(EntryRole::assistant, *text, {}, timestamp));
                    built.lastAssistantMessage = *text;
                }
            } else if (*kind == "tool_use") {
                const auto* name = block.stringMember("name");
                const auto* id = block.stringMember("id");
                const JSON* input = block.member("input");
                // A call lacking any of the three is never registered as open, so a later result
                // naming it finds nothing to join and is skipped as well.
                if (!name || !id || !input)
                    continue;
                TranscriptEntry entry(EntryRole::tool, ToolSummary::describe(*name, *input), *name,
                                      timestamp, false, ToolSummary::fullDetail(*input));
                entry.toolID = *id;
                if (auto diffs = FileDiff::changes(*name, *input))
                    entry.diffs = std::move(diffs);
                // Must come before the push_back below: the size is then exactly the position the
                // new entry is about to take. With 10 entries trimmed and 4 held, the call is
                // stored as 14 and lands at position 4.
                open.open(*id, trimmed + static_cast<std::int64_t>(built.entries.size()));
                built.entries.push_back(std::move(entry));
            } else if (*kind == "tool_result") {
                const auto* id = block.stringMember("tool_use_id");
                if (!id)
                    continue;
                std::optional<std::int64_t> at = open.close(*id);
                // Drops a result whose call is not open, or whose entry has since been trimmed. A
                // call stored at 7 with 10 trimmed would otherwise give position -3, which the
                // cast below turns into a huge index.
                if (!at || *at < trimmed)
                    continue;
                const JSON* result = block.member("content");
                TranscriptEntry& call =
                    built.entries.mutableAt(static_cast<std::size_t>(*at - trimmed));
                // A result without content gets a default JSON value, and one without is_error
                // counts as not failed.
                call.toolResult = ToolResult({}, {}, {}, {}, {}, result ? *result : JSON(),
                                             block.boolMember("is_error").value_or(false));
            }
        }
    }

    // Works on a copy, so the running step and the finished flag are derived afresh on each call
    // and never enter the state that feed() goes on building.
    Transcript transcript() const {
        Transcript t = built;
        if (auto last = open.last()) {
            std::int64_t at = last->second - trimmed;
            // The last open call may have been trimmed away, which makes its position negative;
            // then no running step is reported.
            if (at >= 0 && at < static_cast<std::int64_t>(t.entries.size()))
                t.runningStep = ToolSummary::ongoing(t.entries[static_cast<std::size_t>(at)].text);
        }
        // A turn is finished when no call is open and the newest entry is the assistant's. A
        // generated round ends on a tool entry, so it leaves this false; the appended line holds
        // only assistant text and can make it true.
        t.turnFinished = open.order.empty() && !t.entries.empty() &&
                         t.entries.back().role == EntryRole::assistant;
        return t;
    }
    bool needsFullReset() const { return false; }
    // The entries of the forgotten calls stay, but a result arriving for one of them later no
    // longer finds it and is skipped in feed().
    void clearOpenCallsAtSeam() { open.removeAll(); }
    // Raises trimmed by exactly the number of entries dropped, which keeps the absolute indexes in
    // the open calls valid. Calls whose entries went are not removed here; feed() and transcript()
    // check for them instead.
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
        TrimResult r = trimEntries(built.entries, maxEntries, maxBytes);
        trimmed += r.dropped;
        return r;
    }
};

// The least a parser can do: one entry per line naming the line's type. What a first read costs
// with it is the tail's own cost (file input, line splitting, JSON values, trimming).
struct LineTypeAccumulator {
    static constexpr const char* name = "LineType";
    Transcript built;
    static LineTypeAccumulator fresh(std::span<const JSON>) { return {}; }
    void feed(const JSON& line) {
        const auto* type = line.stringMember("type");
        // A line without a type still adds an entry, with empty text, so entries and lines fed
        // match one to one until trimming.
        built.entries.push_back(
            TranscriptEntry(EntryRole::system, type ? type->str() : std::string()));
    }
    Transcript transcript() const { return built; }
    bool needsFullReset() const { return false; }
    // Nothing to forget, since this parser joins no results to calls.
    void clearOpenCallsAtSeam() {}
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
        return trimEntries(built.entries, maxEntries, maxBytes);
    }
};

// Returns text that is already escaped for use inside a JSON string: the vocabulary's newline is a
// backslash and an n, so a generated line never holds a raw line break. Whole words are added
// until the size is reached, so the result can run over by up to 12 bytes: asking for 300 gives
// 300 to 312.
std::string words(std::mt19937& random, std::size_t bytes) {
    static const char* vocabulary[] = {"the",   "record",       "file",  "agent",         "tail",
                                       "parse", "line",         "value", "build",         "test",
                                       "error", "pane",         "diff",  "json",          "fix",
                                       "make",  "src/main.cpp", "\\n",   "\\\"quoted\\\""};
    std::string out;
    while (out.size() < bytes) {
        out += vocabulary[random() % (sizeof vocabulary / sizeof *vocabulary)];
        out += ' ';
    }
    return out;
}

// A prompt with plain string content, the form feed() takes as user text. The text aims at 200 to
// 999 bytes, and the closing newline is what ends the record line.
std::string userLine(std::mt19937& r, int n) {
    return "{\"type\":\"user\",\"uuid\":\"u" + std::to_string(n) +
           "\",\"timestamp\":\"2025-06-01T10:00:00.123Z\",\"cwd\":\"/home/dev/project\","
           "\"gitBranch\":\"main\",\"sessionId\":\"5d0c8a2e-1f7b-4c55-9f4e-0a9d3b2c1e11\","
           "\"message\":{\"role\":\"user\",\"content\":\"" +
           words(r, 200 + r() % 800) + "\"}}\n";
}

// A reply with two blocks, text and a tool call, so feed() makes two entries of it. Every third
// round (n = 0, 3, 6 and so on) the call is an Edit with old and new text; the others are short
// Bash calls.
std::string assistantLine(std::mt19937& r, int n) {
    std::string tool =
        n % 3 == 0
            ? "{\"type\":\"tool_use\",\"id\":\"toolu_" + std::to_string(n) +
                  "\",\"name\":\"Edit\",\"input\":{\"file_path\":\"/home/dev/project/src/a.cpp\","
                  "\"old_string\":\"" +
                  words(r, 300) + "\",\"new_string\":\"" + words(r, 320) + "\"}}"
            : "{\"type\":\"tool_use\",\"id\":\"toolu_" + std::to_string(n) +
                  "\",\"name\":\"Bash\",\"input\":{\"command\":\"make -j4 test\","
                  "\"description\":\"Run the tests\",\"timeout\":120000}}";
    return "{\"type\":\"assistant\",\"uuid\":\"a" + std::to_string(n) +
           "\",\"timestamp\":\"2025-06-01T10:00:01.456Z\",\"message\":{\"id\":\"msg_" +
           std::to_string(n) +
           "\",\"role\":\"assistant\",\"model\":\"claude-opus-4-1-20250805\",\"content\":[{"
           "\"type\":\"text\","
           "\"text\":\"" +
           words(r, 300 + r() % 1200) + "\"}," + tool +
           "],\"usage\":{\"input_tokens\":1234,\"output_tokens\":567,\"cache_read_input_tokens\":"
           "89012}}}\n";
}

// The tool_use_id must be built from the same n as the call in assistantLine(), or feed() could
// not join the two.
std::string resultLine(std::mt19937& r, int n) {
    return "{\"type\":\"user\",\"uuid\":\"r" + std::to_string(n) +
           "\",\"timestamp\":\"2025-06-01T10:00:02.789Z\",\"message\":{\"role\":\"user\","
           "\"content\":[{"
           "\"type\":\"tool_result\",\"tool_use_id\":\"toolu_" +
           std::to_string(n) + "\",\"is_error\":false,\"content\":\"" + words(r, 500 + r() % 3000) +
           "\"}]},\"toolUseResult\":{\"stdout\":\"ok\",\"stderr\":\"\",\"interrupted\":false}}\n";
}

struct Fixture {
    std::string folder;
    std::string path;       // the generated record; never read by a case, only copied
    std::string appendLine; // 1 KiB
    // Both sizes come from RecordRetention, so the floor's reads and the reported byte rates
    // follow the retention limits when those change.
    std::uint64_t headBytes = RecordRetention::headBytes;
    std::uint64_t tailBytes = RecordRetention::tailBytes;
    std::map<std::string, std::string> copies; // case name -> its own record

    Fixture() {
        char pattern[] = "/tmp/rtbXXXXXX";
        // mkdtemp writes the chosen name into its argument, which is why the pattern is a local
        // array and not a string literal.
        folder = ::mkdtemp(pattern);
        path = folder + "/record.jsonl";
        // The fixed seed gives repeated runs of one build the same record, so their times can be
        // compared.
        std::mt19937 random(42);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::size_t size = 0;
        // The size is checked only between rounds, so the record always ends with a complete
        // result line and passes 50 MiB (52,428,800 bytes) by less than one round.
        for (int n = 0; size < (50u << 20); ++n) {
            std::string lines =
                userLine(random, n) + assistantLine(random, n) + resultLine(random, n);
            std::fwrite(lines.data(), 1, lines.size(), file);
            size += lines.size();
        }
        std::fclose(file);
        appendLine =
            "{\"type\":\"assistant\",\"timestamp\":\"2025-06-01T11:00:00Z\",\"message\":{\"role\":"
            "\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"";
        std::string tail = "\"}]}}\n";
        // Pads the text so that the whole line, newline included, is exactly 1024 bytes: 119
        // before the padding, 899 of x and 6 after. The subtraction is unsigned, so the fixed
        // parts together must stay below 1024 bytes.
        appendLine += std::string(1024 - appendLine.size() - tail.size(), 'x') + tail;
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    /// The record of one case: a copy of the generated one made for it alone, so that the bytes
    /// an append case adds never change the file another case reads.
    const std::string& recordFor(const std::string& caseName) {
        // The copy is made once per name and then reused, so if a case function is run again it
        // finds its file as the last run left it, appended lines included. The returned reference
        // stays valid while other cases add theirs, because a std::map does not move its elements.
        auto found = copies.find(caseName);
        if (found != copies.end())
            return found->second;
        std::string copy = folder + "/" + caseName + ".jsonl";
        std::filesystem::copy_file(path, copy);
        return copies.emplace(caseName, std::move(copy)).first->second;
    }
};

// Built on the first call, which each case makes before its timed loop, so generating the record
// is not measured. The folder goes when the static is destroyed at normal exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void appendBytes(const std::string& path, const std::string& bytes) {
    // There is no O_CREAT, so the file must already exist. If the open fails, the write on -1
    // fails too and the check below aborts, as it does for a short write that would leave half a
    // line.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(fd);
}

// Parses every complete line of a buffer with simdjson's DOM parser.
std::size_t simdjsonParseLines(simdjson::dom::parser& parser, const char* data, std::size_t size) {
    // Returns how many lines parsed. The bytes after the last newline are ignored, as in a head
    // window that ends mid-line; a line cut at its front, as at the start of a tail window, is
    // tried, fails and is not counted.
    std::size_t parsed = 0, start = 0;
    while (start < size) {
        const char* hit = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        if (!hit)
            break;
        std::size_t end = static_cast<std::size_t>(hit - data);
        simdjson::dom::element element;
        // get() returns an error code that is zero on success, hence the negation. Empty lines are
        // skipped, and the true argument lets simdjson make its own padded copy of the line.
        if (end > start && !parser.parse(data + start, end - start, true).get(element))
            ++parsed;
        start = end + 1;
    }
    return parsed;
}

template <typename Accumulator> void BM_FirstRead_HeadAndTail(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path =
        f.recordFor(std::string("BM_FirstRead_HeadAndTail_") + Accumulator::name);
    for (auto _ : state) {
        // A new tail for every iteration: one kept across iterations would already know the file,
        // and only its first pass would be a first read.
        RecordTail<Accumulator> tail("B");
        auto reading = tail.read(path);
        benchmark::DoNotOptimize(reading.transcript.entries.size());
    }
    state.SetBytesProcessed(state.iterations() * (f.headBytes + f.tailBytes));
}

void BM_FirstRead_Floor_PreadAndSimdjson(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path = f.recordFor("BM_FirstRead_Floor_PreadAndSimdjson");
    simdjson::dom::parser parser;
    // Head and tail lie back to back, with simdjson's padding after them.
    std::string buffer(f.headBytes + f.tailBytes + simdjson::SIMDJSON_PADDING, ' ');
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        ::fstat(fd, &st);
        std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        ssize_t head = ::pread(fd, buffer.data(), f.headBytes, 0);
        // The offset relies on the file being larger than the tail window, which the 50 MiB record
        // ensures.
        ssize_t tail = ::pread(fd, buffer.data() + f.headBytes, f.tailBytes,
                               static_cast<off_t>(size - f.tailBytes));
        ::close(fd);
        // Two separate calls, so the line cut off at the head's end is not glued to the fragment
        // that starts the tail.
        std::size_t lines =
            simdjsonParseLines(parser, buffer.data(), static_cast<std::size_t>(head)) +
            simdjsonParseLines(parser, buffer.data() + f.headBytes, static_cast<std::size_t>(tail));
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * (f.headBytes + f.tailBytes));
}

template <typename Accumulator> void BM_Append_1KiB(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path = f.recordFor(std::string("BM_Append_1KiB_") + Accumulator::name);
    RecordTail<Accumulator> tail("B");
    // The full first read happens here, outside the timing, so each timed read has only the newly
    // appended line to take in.
    tail.read(path);
    for (auto _ : state) {
        appendBytes(path, f.appendLine); // not timed
        auto start = std::chrono::steady_clock::now();
        auto reading = tail.read(path);
        benchmark::DoNotOptimize(reading.transcript.entries.size());
        // Reports only the read's time, leaving out the append. This works together with
        // UseManualTime() at the registration; without it the library would use its own timer,
        // which includes the append.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The generation must still be the one from the first read. If it has changed, the tail
    // started over at some point and the times are not those of appends.
    if (tail.read(path).generation != "B#0")
        state.SkipWithError("an append fell back to a full read");
}

void BM_Append_Floor_FstatAndPread(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path = f.recordFor("BM_Append_Floor_FstatAndPread");
    std::string buffer(4096 + f.appendLine.size() + simdjson::SIMDJSON_PADDING, ' ');
    // 4096 bytes of check window plus the 1024 of the new line, 5120 in all.
    const std::size_t span = 4096 + f.appendLine.size();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st;
        ::fstat(fd, &st);
        // Nothing appends to this copy, so every pass reads the same last 5120 bytes. Both
        // operands are cast to the signed off_t before subtracting.
        ssize_t got = ::pread(fd, buffer.data(), span,
                              static_cast<off_t>(st.st_size) - static_cast<off_t>(span));
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
}

void BM_Append_Floor_SimdjsonNewLine(benchmark::State& state) {
    Fixture& f = fixture();
    simdjson::dom::parser parser;
    // The newline is cut off, leaving the 1023 bytes of JSON. padded_string brings the padding
    // simdjson needs, so the timed parse does not have to copy the line first.
    simdjson::padded_string line(f.appendLine.substr(0, f.appendLine.size() - 1));
    for (auto _ : state) {
        simdjson::dom::element element;
        benchmark::DoNotOptimize(parser.parse(line).get(element));
    }
}

void BM_Unchanged(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path = f.recordFor("BM_Unchanged");
    RecordTail<AgentLikeAccumulator> tail("B");
    // Takes the full read out of the timing; nothing writes to this copy, so every timed read
    // meets an unchanged file.
    tail.read(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(tail.read(path).transcript.entries.size());
}

void BM_Unchanged_Floor_Stat(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string& path = f.recordFor("BM_Unchanged_Floor_Stat");
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
}

} // namespace

// The gap between the LineType and AgentLike times is the cost of the heavier parser, since both
// read identical copies.
BENCHMARK_TEMPLATE(BM_FirstRead_HeadAndTail, LineTypeAccumulator)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FirstRead_HeadAndTail, AgentLikeAccumulator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRead_Floor_PreadAndSimdjson)->Unit(benchmark::kMillisecond);
// The fixed count bounds the file's growth: 20,000 appends of 1 KiB add 20,480,000 bytes, about
// 19.5 MiB. Left to choose, the library would go by the short manual times and could run, and
// append, far more often.
BENCHMARK_TEMPLATE(BM_Append_1KiB, LineTypeAccumulator)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Append_1KiB, AgentLikeAccumulator)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
// This floor and the next are timed apart; add them to get the base for judging the append cases.
BENCHMARK(BM_Append_Floor_FstatAndPread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_Floor_SimdjsonNewLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unchanged_Floor_Stat)->Unit(benchmark::kMicrosecond);
