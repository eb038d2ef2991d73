// What the app keeps of one message written again and again: the forms of a reply that an agent
// rewrites under one message id (a table of 20 columns, 3,000 to 120,000 rows, 40 forms, about
// 344 MB in all) arrive as the daemon's watch pushes them, each a full push of the pane's window
// with the newest form in place of the one before. Each push line is decoded on a thread of its
// own, as the link's reader decodes it, and merged into the pane's conversation log (the rows
// holder the view draws from) on the main thread, the published log kept as the fleet's cache
// keeps it. The process's resident memory is reported after each form, and at the end beside the
// newest form's size: only the newest form should be held, and the memory should fall back to a
// small multiple of it once it is shown.
//
// Not a Google Benchmark program:
//   conversation_rows_memory_bench [--mapped (blocks of 1 MiB or more mapped on their own, as
//                                   tolvand and the app map them)] [--forms=40]

#include "MemoryBenches.hpp"
#include "agentkit/JSON.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "platform/LargeBlocks.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

using tolvan::ConversationLog;
using tolvan::ConversationPush;
using tolvan::EntryList;
using tolvan::EntryRole;
using tolvan::JSON;
using tolvan::Transcript;
using tolvan::TranscriptEntry;

/// The watch's push line for the window with form `form` of the message as its last entry.
std::string pushLine(const std::string& form) {
    Transcript transcript;
    transcript.entries = EntryList({TranscriptEntry(EntryRole::user, "Show me the numbers"),
                                    TranscriptEntry(EntryRole::assistant, "Here they come."),
                                    TranscriptEntry(EntryRole::user, "All of them, please"),
                                    TranscriptEntry(EntryRole::assistant, form)});
    transcript.lastAssistantMessage = tolvan::SharedString(form);
    transcript.turnFinished = true;
    transcript.generation = "peak#0";
    transcript.entryStart = 0;
    transcript.userEntriesBefore = 0;
    ConversationPush push;
    push.pane = "w1:p1";
    push.kind = ConversationPush::Kind::full;
    push.transcript = std::move(transcript);
    return push.event().serialized();
}

double mib(long long bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

} // namespace

int main(int argc, char** argv) {
    bool mapped = false;
    int forms = 40;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mapped") {
            mapped = true;
        } else if (arg.rfind("--forms=", 0) == 0) {
            forms = std::max(2, std::atoi(arg.c_str() + 8));
        } else {
            std::fprintf(stderr, "usage: %s [--mapped] [--forms=40]\n", argv[0]);
            return 2;
        }
    }
    if (mapped)
        tolvan::mapLargeBlocksApart();

    const long long idle = bench::statusBytes("self", "VmRSS");
    std::optional<ConversationLog> log;
    std::optional<ConversationLog> published;
    std::size_t newest = 0;
    long long shownPeak = 0;
    std::printf("%-5s %9s %9s %9s\n", "form", "form MiB", "RSS MiB", "x form");
    for (int form = 0; form < forms; ++form) {
        const std::size_t rows = 3000 + static_cast<std::size_t>(117000) * form / (forms - 1);
        std::string text = bench::wideTable(rows, "\n");
        text.pop_back(); // the daemon trims the reply's closing line break
        std::string line = pushLine(text);
        std::string().swap(text);
        // The link's reader decodes the line on its own thread and hands the push to the main
        // thread, which merges it.
        std::optional<ConversationPush> push;
        std::thread reader([&] {
            push = ConversationPush::decode(JSON::parse(line));
            std::string().swap(line);
        });
        reader.join();
        if (!push) {
            std::fprintf(stderr, "form %d did not decode\n", form);
            return 1;
        }
        if (!log)
            log.emplace(push->transcript, 0, ConversationLog::ToolMode::grouped,
                        ConversationLog::capacityFor(200));
        else
            log->merge(push->transcript);
        newest = push->transcript.entries.back().text.size();
        push.reset();
        published = *log; // the fleet's cache keeps the published log; copies share rows
        const long long rss = bench::statusBytes("self", "VmRSS") - idle;
        shownPeak = std::max(shownPeak, rss);
        if (form % 8 == 0 || form == forms - 1)
            std::printf("%-5d %9.1f %9.1f %9.2f\n", form + 1, mib(static_cast<long long>(newest)),
                        mib(rss), static_cast<double>(rss) / static_cast<double>(newest));
        std::fflush(stdout);
    }
    const long long kept = bench::statusBytes("self", "VmRSS") - idle;
    const long long peak = bench::statusBytes("self", "VmHWM") - idle;
    const ConversationLog& shown = *published;
    std::size_t assistantRows = 0;
    for (std::size_t i = 0; i < shown.rows.size(); ++i)
        if (std::holds_alternative<tolvan::ConversationRows::Assistant>(shown.rows[i]))
            ++assistantRows;
    std::printf("%s: newest form %.1f MiB, kept %.1f MiB (%.2f x the form), peak %.1f MiB; "
                "%zu entries, %zu assistant rows held\n",
                mapped ? "blocks of 1 MiB mapped on their own" : "the allocator's defaults",
                mib(static_cast<long long>(newest)), mib(kept),
                static_cast<double>(kept) / static_cast<double>(newest), mib(peak),
                shown.entries.size(), assistantRows);
    return 0;
}
