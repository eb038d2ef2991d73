// Decoding a large session snapshot into the generated multiplexer types, next to simdjson
// parsing the same bytes, and comparing two such snapshots.

#include "panexkit/generated/PanexCodersLayoutSession.hpp"
#include "panexkit/generated/PanexCodersResults.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

namespace {

using panex::PanexJSON;

// Records refer to each other through names made here: the same prefix and number give the same id
// wherever they are used, such as "tab-7" in a pane, a tab and a layout.
std::string text(const char* prefix, int i) {
    return std::string(prefix) + std::to_string(i);
}

// Builds either a pane record or an agent record for pane i. The two share most fields, and the
// flag picks the rest at the end. Ids follow from i by division, five panes to a tab and five tabs
// to a workspace: pane 37 lies in tab 7 and workspace 1. The counts in snapshotText() must keep to
// these divisors, or panes would name tabs that do not exist.
PanexJSON paneLike(int i, bool agent) {
    const int tab = i / 5;
    PanexJSON::Object o;
    // The condition groups as (agent || i % 2), so agent records all say "claude", while pane
    // records alternate: pane 4 gives "codex" and pane 5 "claude".
    o.emplace("agent", agent || i % 2 ? "claude" : "codex");
    o.emplace("agent_session",
              PanexJSON::object({{"agent", "claude"},
                                 {"kind", "id"},
                                 {"source", "claude-hooks"},
                                 {"value", text("8c1e0c52-4b7e-4f8e-9d6e-session-", i)}}));
    // The test for 7 comes first, so it wins over the one for 3: 21 is "blocked", 9 is "idle" and
    // 10 is "working".
    o.emplace("agent_status", i % 7 == 0 ? "blocked" : (i % 3 ? "working" : "idle"));
    o.emplace("cwd", text("/Users/someone/Projects/tolvan/worktrees/feature/"
                          "attention-queue-survives-restarts/number-",
                          i));
    o.emplace("display_agent", "Claude Code");
    o.emplace("focused", i == 0);
    // The same text as cwd, so each record carries the long path twice.
    o.emplace("foreground_cwd", text("/Users/someone/Projects/tolvan/worktrees/feature/"
                                     "attention-queue-survives-restarts/number-",
                                     i));
    o.emplace("pane_id", text("pane-", i));
    o.emplace("revision", 1000 + i);
    o.emplace("tab_id", text("tab-", tab));
    o.emplace("terminal_id", text("terminal-", i));
    // This title holds multi-byte UTF-8, while the stripped one below is plain ASCII, so decoding
    // meets both kinds of string.
    o.emplace("terminal_title",
              text("\xE2\x9C\xB3 Refactoring the layout kernel so that the compound graph phases "
                   "keep their ports stable across incremental runs \xE2\x80\x94 step ",
                   i));
    o.emplace("terminal_title_stripped",
              text("Refactoring the layout kernel so that the compound graph phases keep "
                   "their ports stable across incremental runs - step ",
                   i));
    o.emplace(
        "title",
        text("Working on issue #1234: make the attention queue survive a daemon restart without "
             "losing answers that were in flight, and keep the journal of commands consistent with "
             "what the multiplexer reports after the restart, part ",
             i));
    PanexJSON::Object labels;
    for (const char* state : {"blocked", "done", "idle", "working"})
        labels.emplace(state, std::string("Label for the ") + state +
                                  " state of this agent, as its hooks report it");
    o.emplace("state_labels", PanexJSON(std::move(labels)));
    PanexJSON::Object tokens;
    // Six values per record, numbered so that no two panes share one: pane 3 gets 30 to 35 and
    // pane 4 gets 40 to 45.
    for (int t = 0; t < 6; ++t)
        tokens.emplace(text("token_", t), text("a reported value of some length ", i * 10 + t));
    o.emplace("tokens", PanexJSON(std::move(tokens)));
    o.emplace("workspace_id", text("workspace-", tab / 5));
    // Fields that only one of the two kinds has. The label and the nested scroll object belong to
    // panes, the sequence numbers and launch flags to agents.
    if (agent) {
        o.emplace("completion_seq", 40 + i);
        o.emplace("interactive_ready", true);
        o.emplace("launch_pending", false);
        o.emplace("name", text("agent-", i));
        o.emplace("screen_detection_skipped", false);
        o.emplace("state_change_seq", 77 + i);
    } else {
        o.emplace("label", text("pane label ", i));
        o.emplace("scroll", PanexJSON::object({{"max_offset_from_bottom", 2000},
                                               {"offset_from_bottom", 0},
                                               {"viewport_rows", 48}}));
    }
    return PanexJSON(std::move(o));
}

// Arguments come as position, then size, though the members are written in alphabetical order.
PanexJSON rect(int x, int y, int w, int h) {
    return PanexJSON::object({{"height", h}, {"width", w}, {"x", x}, {"y", y}});
}

/// A session of 500 panes (each with an agent), 100 tabs of five panes and their layouts, 20
/// workspaces: about 2 MB of JSON.
std::string snapshotText() {
    PanexJSON::Array panes, agents, tabs, layouts, workspaces;
    // Both records of a pass get the same i, so every agent has a pane with the same pane_id, tab
    // and workspace.
    for (int i = 0; i < 500; ++i) {
        panes.push_back(paneLike(i, false));
        agents.push_back(paneLike(i, true));
    }
    for (int t = 0; t < 100; ++t) {
        tabs.push_back(PanexJSON::object({{"agent_status", "working"},
                                          {"focused", t == 0},
                                          {"label", text("tab number ", t)},
                                          {"number", t + 1},
                                          {"pane_count", 5},
                                          {"tab_id", text("tab-", t)},
                                          {"workspace_id", text("workspace-", t / 5)}}));
        // Fresh arrays for each tab, as they are moved into its layout at the end of the pass.
        PanexJSON::Array layoutPanes, splits;
        // Five panes of width 40 stand side by side at x = 0, 40, 80, 120 and 160, which fills the
        // 200 by 50 area of the layout. The pane numbers t * 5 + p match the tab that paneLike()
        // works out: tab 7 holds panes 35 to 39.
        for (int p = 0; p < 5; ++p)
            layoutPanes.push_back(PanexJSON::object({{"focused", p == 0},
                                                     {"pane_id", text("pane-", t * 5 + p)},
                                                     {"rect", rect(p * 40, 0, 40, 50)}}));
        // Five panes need four splits. Split s covers what is left from pane s to the right edge:
        // s = 1 starts at x = 40 and is 160 wide. Numbering by t * 4 + s keeps the ids unique
        // across tabs, so tab 2 has splits 8 to 11.
        for (int s = 0; s < 4; ++s)
            splits.push_back(PanexJSON::object({{"direction", s % 2 ? "down" : "right"},
                                                {"id", text("split-", t * 4 + s)},
                                                {"ratio", 0.5},
                                                {"rect", rect(s * 40, 0, 200 - s * 40, 50)}}));
        // The focused pane is the first of the tab, in agreement with the p == 0 flag in its list
        // of panes.
        layouts.push_back(PanexJSON::object({{"area", rect(0, 0, 200, 50)},
                                             {"focused_pane_id", text("pane-", t * 5)},
                                             {"panes", PanexJSON(std::move(layoutPanes))},
                                             {"splits", PanexJSON(std::move(splits))},
                                             {"tab_id", text("tab-", t)},
                                             {"workspace_id", text("workspace-", t / 5)},
                                             {"zoomed", false}}));
    }
    // The totals repeat what the loops above produce: workspace 3 holds tabs 15 to 19 with five
    // panes each, hence 5 tabs and 25 panes, and its active tab is the first of them, tab 15.
    for (int w = 0; w < 20; ++w)
        workspaces.push_back(PanexJSON::object(
            {{"active_tab_id", text("tab-", w * 5)},
             {"agent_status", "working"},
             {"focused", w == 0},
             {"label", text("workspace ", w)},
             {"number", w + 1},
             {"pane_count", 25},
             {"tab_count", 5},
             {"workspace_id", text("workspace-", w)},
             {"worktree", PanexJSON::object({{"checkout_path", text("/Users/someone/wt/", w)},
                                             {"is_linked_worktree", true},
                                             {"repo_key", "github.com/someone/tolvan"},
                                             {"repo_name", "tolvan"},
                                             {"repo_root", "/Users/someone/Projects/tolvan"}})}}));
    // The arrays are moved in rather than copied, so they must not be read after this statement.
    PanexJSON snapshot = PanexJSON::object({{"agents", PanexJSON(std::move(agents))},
                                            {"focused_pane_id", "pane-0"},
                                            {"layouts", PanexJSON(std::move(layouts))},
                                            {"panes", PanexJSON(std::move(panes))},
                                            {"protocol", 22},
                                            {"tabs", PanexJSON(std::move(tabs))},
                                            {"version", "0.9.5"},
                                            {"workspaces", PanexJSON(std::move(workspaces))}});
    return snapshot.serialized();
}

// Every benchmark here works on this one string. It is built on the first call and stays the same
// until exit, so references to it remain valid.
const std::string& snapshot() {
    // With the room after the bytes that the connection's reply lines have for the parser.
    static const std::string bytes = [] {
        std::string text = snapshotText();
        // reserve() raises the capacity but not the size, so size() still counts only the JSON.
        // Returning the local string hands over its buffer with the spare room, which a copy need
        // not keep.
        text.reserve(text.size() + 64);
        return text;
    }();
    return bytes;
}

// Call it after the timing loop, when iterations() has its final count. The total gives the
// throughput, and the "bytes" counter shows the size of one document.
void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * snapshot().size()));
    state.counters["bytes"] = static_cast<double>(snapshot().size());
}

void BM_SimdjsonParse(benchmark::State& state) {
    simdjson::dom::parser parser;
    // The padded copy is made once, before timing starts, so the loop measures parsing alone. The
    // parser is also kept across passes and can reuse its buffers; each root is valid only until
    // the next parse.
    simdjson::padded_string padded(snapshot());
    for (auto _ : state) {
        simdjson::dom::element root = parser.parse(padded);
        benchmark::DoNotOptimize(root);
    }
    setBytes(state);
}
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

void BM_PanexJSONParse(benchmark::State& state) {
    // The parsed value is a temporary that dies within the pass, so the time includes freeing it.
    for (auto _ : state)
        benchmark::DoNotOptimize(PanexJSON::parse(snapshot()));
    setBytes(state);
}
BENCHMARK(BM_PanexJSONParse)->Unit(benchmark::kMillisecond);

// The typed records from an already parsed value: the generated decoders alone.
void BM_DecodeParsedSnapshot(benchmark::State& state) {
    // Parsed once outside the loop. The throughput is still reckoned from the size of the text,
    // which lets it be set beside the benchmarks that do read the text.
    const PanexJSON parsed = PanexJSON::parse(snapshot());
    for (auto _ : state)
        benchmark::DoNotOptimize(panex::decodeValue<panex::SessionSnapshot>(parsed));
    setBytes(state);
}
BENCHMARK(BM_DecodeParsedSnapshot)->Unit(benchmark::kMillisecond);

// What a typed call does with the reply's bytes: parse, then decode.
void BM_DecodeSnapshotFromText(benchmark::State& state) {
    // The parsed value lives until the end of the full expression, so it outlasts the decoding,
    // and its release is timed along with that of the records.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            panex::decodeValue<panex::SessionSnapshot>(PanexJSON::parse(snapshot())));
    setBytes(state);
}
BENCHMARK(BM_DecodeSnapshotFromText)->Unit(benchmark::kMillisecond);

// The same straight from the bytes (simdjson's parse plus the typed records), as a caller holding
// the reply text can do.
void BM_DecodeSnapshotFromTextDirect(benchmark::State& state) {
    // One PanexParsedText serves all passes, and the result of parse() is decoded in the same
    // expression, before the next pass parses again.
    panex::PanexParsedText parsed;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            panex::decodeValue<panex::SessionSnapshot>(parsed.parse(snapshot())));
    setBytes(state);
}
BENCHMARK(BM_DecodeSnapshotFromTextDirect)->Unit(benchmark::kMillisecond);

// The same, with the release of the decoded records kept out of the timing (the records' vectors
// and maps, and one reference per string given back to its shared block).
void BM_DecodeSnapshotFromTextDirectWithoutRelease(benchmark::State& state) {
    panex::PanexParsedText parsed;
    for (auto _ : state) {
        // The local variable hides the function of the same name, even in its own initialiser, so
        // the call needs the leading ::.
        auto snapshot = panex::decodeValue<panex::SessionSnapshot>(parsed.parse(::snapshot()));
        benchmark::DoNotOptimize(snapshot);
        state.PauseTiming();
        // Assigning an empty value frees the records while the clock is stopped. Without it the
        // destructor would do that work at the end of the pass, after timing has resumed.
        snapshot = {};
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(BM_DecodeSnapshotFromTextDirectWithoutRelease)->Unit(benchmark::kMillisecond);

// Compares two snapshots decoded from separate parses of the same bytes. Equal values are the long
// case, as no early difference can cut the comparison short.
void BM_SnapshotEquality(benchmark::State& state) {
    const auto a = panex::decodeValue<panex::SessionSnapshot>(PanexJSON::parse(snapshot()));
    const auto b = panex::decodeValue<panex::SessionSnapshot>(PanexJSON::parse(snapshot()));
    for (auto _ : state) {
        bool equal = a == b;
        benchmark::DoNotOptimize(equal);
        // Checks the premise of the measurement: if the two decodes differed, the run reports an
        // error instead of a time.
        if (!equal)
            state.SkipWithError("snapshots differ");
    }
}
BENCHMARK(BM_SnapshotEquality)->Unit(benchmark::kMillisecond);

} // namespace
