#pragma once
// Codex session records. Codex appends each session to a JSON-lines file in one of two
// generations of format: the older one writes messages as events and shell commands as calls
// with separate outputs; the newer one also writes every finished piece of work as a completed
// item. A file can switch part-way, so CodexParse notices the first completed item after legacy
// records were shown and asks to be read again from the start, which shows nothing twice.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/Transcript.hpp"
#include "agentkit/tools/ToolResult.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tolvan {

/// The record accumulator of Codex sessions: a plain value, copied with its whole state.
class CodexParse {
public:
    /// A tool call waiting for its output.
    struct OpenCall {
        std::string name;
        JSON arguments;
        std::optional<Date> at;
        std::optional<std::vector<Question>> questions;
        bool operator==(const OpenCall&) const = default;
    };

    /// The tool names whose calls are shell commands.
    static bool isExecName(std::string_view name);

    explicit CodexParse(bool itemFormat = false) : itemFormat_(itemFormat) {}

    /// A new parser in the item format exactly when some record about to be fed is a completed
    /// item event.
    static CodexParse fresh(std::span<const JSON> records);
    /// Takes one record in; never fails.
    void feed(const JSON& record);
    /// The transcript so far, with what the agent waits for and the step it runs.
    Transcript transcript() const;
    /// The record switched to the item format after legacy records were shown.
    bool needsFullReset() const { return sawFormatFlip_; }
    /// Forgets open calls where the middle of a file was skipped; everything else stays.
    void clearOpenCallsAtSeam() { openCalls_.removeAll(); }
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes);
    bool itemFormat() const { return itemFormat_; }

    bool operator==(const CodexParse&) const = default;

private:
    using IDs = std::unordered_set<std::string>;

    void feedEvent(const JSON& payload, std::optional<Date> time);
    void feedItem(const JSON& item, std::optional<Date> time);
    void feedGoal(const JSON& payload, std::optional<Date> time);

    void addUser(const JSON::Array& content, std::optional<Date> time);
    void addUser(std::string_view text, std::vector<MessageAttachment> attachments,
                 std::optional<Date> time);
    bool addQuestionReply(std::string_view text, std::optional<Date> time);
    void addAssistant(std::string_view text, std::optional<Date> time);
    bool addPlan(std::string_view plan, std::optional<Date> time);
    bool addAsyncQuestions(const JSON& message, std::optional<Date> time);
    void addQuestionAnswers(const JSON& arguments, const JSON& output, std::optional<Date> time);
    void addToolResult(ToolResult result, const std::string& name,
                       const std::optional<std::string>& id, std::optional<Date> time);
    void addEvent(RecordEvent event, std::optional<Date> time);
    /// The turn failed with `message`: the transcript's error, and an error row saying it.
    void addError(const std::string& message, std::optional<Date> time);
    void addCallEntry(const std::string& name, const JSON& input,
                      const std::optional<std::string>& id, std::optional<Date> time);

    void toolCall(const JSON& payload, std::optional<Date> time);
    void toolOutput(const JSON& payload, std::optional<Date> time);
    void commandItem(const JSON& item, std::optional<Date> time);
    void fileChangeItem(const JSON& item, std::optional<Date> time);
    void extensionItem(const JSON& item, std::optional<Date> time);
    void mcpItem(const JSON& item, std::optional<Date> time);
    void imageViewItem(const JSON& item, std::optional<Date> time);
    void agentMessageItem(const JSON& item, std::optional<Date> time);
    void peerMessage(const JSON& payload, std::optional<Date> time);

    /// The last entry, skipping one memory event behind it; null when there is none.
    const TranscriptEntry* previousEntry() const;

    Transcript held_;
    OpenCalls<OpenCall> openCalls_;
    IDs listedCalls_;
    IDs listedResults_;
    IDs completedItems_;
    bool planMode_ = false;
    std::vector<Question> asyncQuestions_;
    IDs seenAsyncMessages_;
    IDs answeredQuestionIDs_;
    bool itemFormat_ = false;
    bool sawLegacyHandledLine_ = false;
    bool sawFormatFlip_ = false;
    std::optional<std::string> shownGoal_;
};

/// One-off readings of Codex session files.
namespace CodexReader {
/// The transcript of the file's records, read within the default head and tail window; an
/// unreadable file gives an empty transcript.
Transcript read(const std::string& path);
/// The transcript of a fresh parser fed every record in order.
Transcript parse(std::span<const JSON> records);
/// The questions of a "request_user_input" call; with a call id each carries its instance id.
std::vector<Question> questions(const JSON& arguments, const std::optional<std::string>& callID);
/// A goal's spend ("12K tokens · 3m"), or nothing when it has spent nothing.
std::optional<std::string> goalSpend(const JSON& goal);
} // namespace CodexReader

} // namespace tolvan
