#pragma once
// The Grok agent's session: a directory holding chat_history.jsonl (one JSON object per line,
// appended as the session goes) and summary.json. GrokParse turns the history, one line at a
// time, into a transcript (prompts with images, replies, tool calls, what the agent waits for,
// background-task and goal reminders); GrokReader reads a whole directory and lays the summary's
// title, branch and last activity over it. The history holds no times.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/Transcript.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class GrokParse {
public:
    /// A tool call waiting for its result.
    struct OpenCall {
        std::string name;
        JSON arguments;
        bool operator==(const OpenCall&) const = default;
    };

    Transcript held;
    OpenCalls<OpenCall> openCalls;
    /// Status followed by objective of the last goal entry added.
    std::optional<std::string> shownGoal;

    bool operator==(const GrokParse&) const = default;

    /// An empty parser; the lines about to be fed are not looked at.
    static GrokParse fresh(std::span<const JSON> lines);
    /// Folds one history line in; never fails.
    void feed(const JSON& record);
    /// The transcript with what is pending, the running step and the end of the turn derived.
    Transcript transcript() const;
    /// Always false.
    bool needsFullReset() const { return false; }
    /// Forgets the open calls; the entries and the shown goal stay.
    void clearOpenCallsAtSeam();
    /// Trims the held entries with trimEntries.
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes);

private:
    void addUser(std::string_view text);
    void addReminder(std::string_view text);
    void addToolCall(const JSON& call);
    void addBackendCall(const JSON& record);
};
static_assert(RecordAccumulator<GrokParse>);

namespace GrokReader {

/// The transcript of the session directory: its chat history (first 512 KiB and last 4 MiB as
/// one sequence) with the summary laid over it.
Transcript read(const std::string& directory);
/// A fresh parser fed every record in order, then its transcript.
Transcript parse(std::span<const JSON> records);
/// Sets title, branch and last activity from the directory's summary.json; leaves the
/// transcript unchanged when the file cannot be read or decoded.
void overlaySummary(Transcript& transcript, const std::string& directory);

} // namespace GrokReader

/// The questions of a question tool's input ({"questions": [{"id", "header", "question",
/// "options": [{"label", "description"}], "multiSelect"}]}), one per element, in order; values of
/// a wrong type count as missing. Nothing for an input of any other shape.
std::vector<Question> questionsOfToolInput(const JSON& input);

} // namespace tolvan
