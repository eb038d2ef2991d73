#pragma once
// Claude Code's session record (one JSON object per line, appended as the session goes) turned
// into a transcript: messages, tool calls and subagent reports, what the agent waits for, the
// step it runs, whether its turn is over (and on which error a failed request ended it), and the
// timeline (links, compactions, goals, plan mode, scheduled runs). ClaudeParse is fed one record at
// a time, so a record tail reads a long session once and afterwards only its appended lines.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/Transcript.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// The identifiers of the records read so far, kept as hashes in blocks that copies share: the
/// record tail copies its parser for every appended read, and a long session has many records.
struct RecordIDs {
    static constexpr std::size_t blockSize = 4096;
    std::vector<std::shared_ptr<const std::vector<std::uint64_t>>> full;
    std::vector<std::uint64_t> open;

    void insert(std::string_view id);
    bool contains(std::string_view id) const;
    bool operator==(const RecordIDs& other) const;
};

class ClaudeParse {
public:
    /// A tool call waiting for its result.
    struct OpenCall {
        std::string name;
        JSON input;
        std::optional<Date> at;
        /// The call's step among all entries ever held (trimmed ones counted): its result is
        /// told to that step, whatever other steps of the tool wait beside it.
        std::optional<std::size_t> step;
        bool operator==(const OpenCall&) const = default;
    };
    /// A summary whose record has not been read (yet); `order` counts summaries in the file.
    struct PendingSummary {
        std::size_t order = 0;
        std::string text;
        bool operator==(const PendingSummary&) const = default;
    };
    /// At most this many summaries wait for their record.
    static constexpr std::size_t maximumPendingSummaries = 1024;
    /// A subagent call waiting for its report.
    struct SubagentCall {
        std::string name;
        std::string text;
        bool operator==(const SubagentCall&) const = default;
    };

    Transcript held;
    /// How many entries trimming dropped from the front of `held` so far.
    std::size_t droppedEntries = 0;
    OpenCalls<OpenCall> openCalls;
    /// Results whose call has not been read yet: a record may write a result's line before its
    /// call's, and the call is answered when it comes. At most `maximumEarlyResults`.
    std::set<std::string, std::less<>> earlyResults;
    static constexpr std::size_t maximumEarlyResults = 256;
    std::map<std::string, SubagentCall, std::less<>> subagentCalls;
    /// The plan file while plan mode is on.
    std::optional<std::string> planFile;
    /// A scheduled task fired and its prompt is awaited as a meta message.
    bool scheduledPrompt = false;
    /// Who triggered the latest compaction ("by you", "automatically"), until its summary.
    std::optional<std::string> compaction;
    /// Status followed by condition of the last goal entry added.
    std::optional<std::string> shownGoal;
    /// URLs of the link entries already added.
    std::set<std::string, std::less<>> shownLinks;
    /// The agent waits for input although its last words were not a reply: an interruption or
    /// a local slash command ended the turn. Cleared by the next prompt or reply.
    bool turnEnded = false;
    /// The message ("message.id") of the last assistant line read, how many entries were held
    /// then, and the kinds of that line's blocks in order ('t' a text it held, 'x' a block that
    /// holds nothing, such as thinking). A later line of that message that starts with the same
    /// kinds and whose first texts repeat those texts, each as it was or carried on, writes them
    /// again, and its texts replace theirs, so a message re-written many times is held once, in
    /// its newest form; any other text (the message's next text block on a line of its own, a
    /// text after a thinking block, a second text of one line) is a further block and is added.
    std::optional<std::string> textMessage;
    std::size_t textMessageEntries = 0;
    std::string textMessageShape;
    /// The identifiers ("uuid") of the records read, the summaries waiting for a record of
    /// theirs (by its identifier, "leafUuid"), how many summaries were read, and the place of
    /// the one that gave the title.
    RecordIDs recordIDs;
    std::map<std::string, PendingSummary, std::less<>> pendingSummaries;
    std::size_t summaries = 0;
    std::optional<std::size_t> titleOrder;

    bool operator==(const ClaudeParse&) const = default;

    /// An empty parser; the lines about to be fed are not looked at.
    static ClaudeParse fresh(std::span<const JSON> lines);
    /// Folds one record in; never fails (records of other shapes add nothing).
    void feed(const JSON& record);
    /// The transcript with what is pending, the running step and the end of the turn derived.
    Transcript transcript() const;
    /// Always false: nothing in a Claude Code record asks for a re-read.
    bool needsFullReset() const { return false; }
    /// Forgets the open calls and subagent calls (their results may lie in the unread middle).
    void clearOpenCallsAtSeam();
    /// Trims the held entries with trimEntries.
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes);

    /// The user text with every closed <pasted_content> block cut out, and the blocks' contents.
    static std::pair<std::string, std::vector<std::string>> pastedText(std::string_view text);

private:
    void addAssistant(const JSON* content, const SharedString* messageID, std::optional<Date> time);
    void addToolUse(const JSON& block, std::optional<Date> time);
    void addUserMessage(const JSON& record, const JSON* content, std::optional<Date> time);
    /// Adds the entries of one user text; true when the images passed were attached to an
    /// entry (a text that is only injected context takes none).
    bool addUser(std::string_view text, std::optional<Date> time, std::size_t images,
                 bool taskOrigin = false, bool endsTurn = true);
    bool addPrompt(std::string_view text, std::optional<Date> time, std::size_t images,
                   bool endsTurn);
    void addReport(const JSON* content, const std::string& id, std::optional<Date> time);
    /// Gives the call's own step the refusal as its failed result, when the result says the
    /// user turned the call down at its permission menu.
    void noteRefusal(const OpenCall& call, const JSON* content);
    /// The user's answers to an AskUserQuestion call: one answer entry per question answered,
    /// in the questions' order, from the record's `toolUseResult` answers (question text to
    /// answer) or, without them, from the result's text.
    void addQuestionAnswers(const JSON& input, const JSON* result, const JSON* content,
                            std::optional<Date> time);
    void addSystem(const JSON& record);
    void addLink(const JSON& record, std::string_view type);
    void addAttachment(const JSON& record);
    void addCompactSummary(const JSON* content, std::optional<Date> time);
    void addMeta(const JSON* content, std::optional<Date> time);
    void addScheduledRun(std::string_view prompt, std::optional<Date> time);
    void notePrompt(const std::string& text);
    void addSummary(std::string_view summary, const SharedString* leaf);
    void noteRecordID(std::string_view id);
    void useSummary(std::size_t order, std::string text);
};
static_assert(RecordAccumulator<ClaudeParse>);

namespace ClaudeReader {

/// The transcript of the record at `path`: its first 512 KiB and last 4 MiB read as one
/// sequence. A missing or unreadable file gives the empty transcript.
Transcript read(const std::string& path);
/// A fresh parser fed every record in order, then its transcript.
Transcript parse(std::span<const JSON> records);
/// The questions of an AskUserQuestion tool input, in their order.
std::vector<Question> questions(const JSON& input);
/// The answer the result text of an AskUserQuestion call gives the question `question`
/// (`"question"="answer"`, the pairs joined by ", "); nothing when it names no such question.
std::optional<std::string> answerInResult(std::string_view result, std::string_view question);

} // namespace ClaudeReader

} // namespace tolvan
