/*
 * Builds a transcript from the JSON records of a Codex session. CodexParse::feed sorts records by
 * type and its handlers append entries to held_, while itemFormat_ decides whether messages are
 * taken from legacy events or from completed items. Records must be fed in file order, because
 * repeats are recognised by comparing with the newest entries and by remembered ids, and the end
 * of a turn drops the calls and questions that came before it. transcript() can be asked for at
 * any point: it copies held_ and works out on the copy what is pending and which step runs.
 * CodexReader::parse joins these steps for a whole list of records.
 */
#include "core/plugins/codex/CodexReader.hpp"

#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "core/plugins/AgentQuestions.hpp"
#include "core/plugins/JSONMembers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tolvan {

namespace {

using JSONMembers::memberOrNull;
using JSONMembers::stringOf;

/// The `text` strings of a message's `content` elements joined with line feeds.
std::string contentText(const JSON& message) {
    std::string out;
    // A flag is used instead of testing out for emptiness because an empty text still counts as a
    // line: the texts "" and "b" give a line feed followed by "b". Elements without a text add
    // nothing, not even a separator.
    bool first = true;
    if (const JSON::Array* content = message.arrayMember("content")) {
        for (const JSON& element : *content) {
            if (const auto* text = element.stringMember("text")) {
                if (!first)
                    out += '\n';
                out += *text;
                first = false;
            }
        }
    }
    return out;
}

// The serialized JSON itself serves as the id, so an id made from an array can be parsed back into
// its parts, which addQuestionReply relies on. A value that cannot be written gives no id.
std::optional<std::string> idText(JSON value) {
    if (!value.writable())
        return std::nullopt;
    return value.serialized();
}

// Accepts a number only if it is finite and has no fraction: 3 and 3.0 pass, 3.5 does not. A null
// pointer gives nothing, so a lookup result can be passed in directly.
std::optional<std::int64_t> wholeNumber(const JSON* value) {
    if (!value)
        return std::nullopt;
    std::optional<double> number = value->asDouble();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    return value->asInt();
}

/// The text between the first opening and the first closing tag when they are in order.
std::optional<std::string_view> proposedPlan(std::string_view text) {
    static constexpr std::string_view open = "<proposed_plan>";
    static constexpr std::string_view close = "</proposed_plan>";
    std::size_t start = text.find(open);
    std::size_t end = text.find(close);
    // Only the first closing tag is looked at, so one that comes before the opening tag means no
    // plan, even if another closing tag follows later.
    if (start == std::string_view::npos || end == std::string_view::npos ||
        end < start + open.size())
        return std::nullopt;
    // The opening tag has 15 characters, so with "ab" between the tags start is 0, end is 17 and
    // the result is the 2 characters from position 15. The view points into the caller's text,
    // which must outlive it.
    return text.substr(start + open.size(), end - start - open.size());
}

// The entry has the user's role and text and carries an event as well, which is how an answer to a
// question is told apart from a typed prompt.
TranscriptEntry userEntry(std::string text, std::optional<Date> time, RecordEvent event) {
    return TranscriptEntry(EntryRole::user, std::move(text), std::nullopt, time, false,
                           std::nullopt, std::nullopt, std::nullopt, std::move(event));
}

} // namespace

bool CodexParse::isExecName(std::string_view name) {
    return name == "exec_command" || name == "shell" || name == "write_stdin" ||
           name == "local_shell";
}

CodexParse CodexParse::fresh(std::span<const JSON> records) {
    // The whole list is searched before anything is fed. With the format known from the start,
    // legacy messages that precede the first completed item are already ignored, and feedEvent
    // sees no change of format.
    bool itemFormat = std::any_of(records.begin(), records.end(), [](const JSON& record) {
        const auto* type = record.stringMember("type");
        const JSON* payload = record.member("payload");
        const auto* payloadType = payload ? payload->stringMember("type") : nullptr;
        return type && *type == "event_msg" && payloadType && *payloadType == "item_completed";
    });
    return CodexParse(itemFormat);
}

void CodexParse::feed(const JSON& record) {
    std::optional<Date> time;
    if (const auto* stamp = record.stringMember("timestamp"))
        time = parseDate(std::string_view(*stamp));
    const JSON& payload = memberOrNull(record, "payload");
    // Any record with a readable timestamp counts as activity, even one whose type is not handled
    // below. A record without one keeps the earlier value.
    if (time)
        held_.lastActivity = time;
    const auto* type = record.stringMember("type");
    if (!type)
        return;
    if (*type == "session_meta") {
        if (const auto* branch = memberOrNull(payload, "git").stringMember("branch"))
            held_.branch = *branch;
    } else if (*type == "turn_context") {
        const auto* mode = memberOrNull(payload, "collaboration_mode").stringMember("mode");
        // Set afresh by each turn context: a missing mode, or any mode other than "plan", switches
        // plan mode off again.
        planMode_ = mode && *mode == "plan";
    } else if (*type == "compacted") {
        // In the item format a compaction also arrives as a ContextCompaction item, for which
        // feedItem adds the same row, so this one would show it twice.
        if (!itemFormat_)
            addEvent(RecordEvent(RecordEvent::Kind::compacted, "Conversation compacted"), time);
    } else if (*type == "event_msg") {
        feedEvent(payload, time);
    } else if (*type == "response_item") {
        // Types not named here are dropped. An "agent_message" in a response item goes to
        // peerMessage and becomes a peer entry with an author, unlike the event of the same name,
        // which is the assistant's own text.
        const auto* itemType = payload.stringMember("type");
        if (!itemType)
            return;
        if (*itemType == "function_call" || *itemType == "custom_tool_call")
            toolCall(payload, time);
        else if (*itemType == "function_call_output" || *itemType == "custom_tool_call_output")
            toolOutput(payload, time);
        else if (*itemType == "agent_message")
            peerMessage(payload, time);
    }
}

void CodexParse::feedEvent(const JSON& payload, std::optional<Date> time) {
    const auto* type = payload.stringMember("type");
    if (!type)
        return;
    if (*type == "item_completed") {
        // The first completed item proves the item format. If a legacy message was handled before
        // it, the entries already held may repeat what the items tell, so the flag behind
        // needsFullReset() is raised; from here on legacy messages are ignored.
        if (!itemFormat_) {
            if (sawLegacyHandledLine_)
                sawFormatFlip_ = true;
            itemFormat_ = true;
        }
        feedItem(memberOrNull(payload, "item"), time);
    } else if (*type == "user_message") {
        if (itemFormat_)
            return;
        sawLegacyHandledLine_ = true;
        addUser(stringOf(payload, "message").value_or(""), {}, time);
    } else if (*type == "agent_message") {
        // In the item format agentMessageItem handles the questions instead. A message taken as
        // questions leaves sawLegacyHandledLine_ alone, since seenAsyncMessages_ already
        // recognises the same message id when it comes again.
        if (itemFormat_ || addAsyncQuestions(payload, time))
            return;
        sawLegacyHandledLine_ = true;
        addAssistant(stringOf(payload, "message").value_or(""), time);
    } else if (*type == "task_started") {
        // A turn that died (the program closed mid-command) never ends its calls; a new turn
        // means none of them runs any more.
        openCalls_.removeAll();
    } else if (*type == "task_complete") {
        // Pending questions win over a plan in transcript(), so questions left over from the
        // finished turn would hide a plan it ended with.
        asyncQuestions_.clear();
        openCalls_.removeAll();
        // The end of a turn repeats its last reply. addAssistant drops the text when the previous
        // entry already says it, so a row appears here only if the reply was not the last thing
        // shown.
        if (const auto* last = payload.stringMember("last_agent_message"); last && !last->empty())
            addAssistant(*last, time);
        if (const JSON* error = payload.member("error"))
            if (const auto* message = error->stringMember("message"))
                addError(*message, time);
        held_.turnFinished = true;
    } else if (*type == "turn_aborted") {
        asyncQuestions_.clear();
        openCalls_.removeAll();
        held_.entries.push_back(
            TranscriptEntry(EntryRole::system, "Interrupted", std::nullopt, time));
        held_.turnFinished = true;
    } else if (*type == "error") {
        if (const auto* message = payload.stringMember("message"))
            addError(*message, time);
    } else if (*type == "thread_goal_updated") {
        feedGoal(payload, time);
    }
}

void CodexParse::feedItem(const JSON& item, std::optional<Date> time) {
    const auto* type = item.stringMember("type");
    if (!type)
        return;
    if (*type == "UserMessage") {
        // The shared empty array lets both branches below name an existing array, so the content
        // is passed by reference and not copied. An item without content ends up as empty text,
        // which adds no entry.
        static const JSON::Array none;
        const JSON::Array* content = item.arrayMember("content");
        addUser(content ? *content : none, time);
    } else if (*type == "AgentMessage") {
        agentMessageItem(item, time);
    } else if (*type == "Plan") {
        std::optional<std::string> text = stringOf(item, "text");
        std::string_view plan = text ? strings::trimWhitespace(*text) : std::string_view();
        if (plan.empty())
            return;
        // A plan with an id is shown at most once, however far apart its records are. One without
        // an id is only compared with the previous entry, in addPlan. The id is recorded after the
        // check for empty text, so an empty record does not block a later one that has the plan.
        if (const auto* id = item.stringMember("id")) {
            if (completedItems_.contains(*id))
                return;
            completedItems_.insert(*id);
        }
        addPlan(plan, time);
    } else if (*type == "CommandExecution") {
        commandItem(item, time);
    } else if (*type == "FileChange" || *type == "PatchApply") {
        fileChangeItem(item, time);
    } else if (*type == "Extension") {
        extensionItem(item, time);
    } else if (*type == "McpToolCall") {
        mcpItem(item, time);
    } else if (*type == "ImageView") {
        imageViewItem(item, time);
    } else if (*type == "SubAgentActivity") {
        const auto* kind = item.stringMember("kind");
        if (!kind || *kind != "started")
            return;
        // The last non-empty piece of the path becomes the name: "/root/tests/" gives "tests". The
        // default stays when the path is missing or holds only slashes.
        std::string name = "sub-agent";
        if (const auto* path = item.stringMember("agent_path")) {
            for (std::string_view piece : strings::split(*path, '/'))
                if (!piece.empty())
                    name = std::string(piece);
        }
        addEvent(RecordEvent(RecordEvent::Kind::subagentStarted, std::move(name)), time);
    } else if (*type == "ContextCompaction") {
        addEvent(RecordEvent(RecordEvent::Kind::compacted, "Conversation compacted"), time);
    }
}

void CodexParse::feedGoal(const JSON& payload, std::optional<Date> time) {
    const JSON& goal = memberOrNull(payload, "goal");
    std::string objective = stringOf(goal, "objective").value_or("");
    std::string status = stringOf(goal, "status").value_or("active");
    if (objective.empty())
        return;
    // The spend is left out of the key, so a goal reported again with more tokens or time adds no
    // row, and the row keeps the spend it was first shown with. Only the latest key is kept: a
    // goal going from active to paused and back gives three rows.
    std::string key = status + objective;
    if (shownGoal_ == key)
        return;
    shownGoal_ = std::move(key);
    addEvent(RecordEvent(RecordEvent::Kind::goal, std::move(objective),
                         CodexReader::goalSpend(goal), std::nullopt, std::move(status)),
             time);
}

void CodexParse::addEvent(RecordEvent event, std::optional<Date> time) {
    held_.entries.push_back(TranscriptEntry::fromEvent(std::move(event), time));
}

void CodexParse::addError(const std::string& message, std::optional<Date> time) {
    // Set before the check for a repeated row, so the transcript has its error even when no row is
    // added. While it is set transcript() offers no plan; the next prompt or answer clears it.
    held_.errorMessage = message;
    // The turn's end repeats the error its stream already told: one row says it.
    if (!held_.entries.empty()) {
        const TranscriptEntry& last = held_.entries.back();
        if (last.isError && last.event && last.event->kind == RecordEvent::Kind::warning &&
            last.event->title == message)
            return;
    }
    held_.entries.push_back(
        TranscriptEntry::fromEvent(RecordEvent(RecordEvent::Kind::warning, message), time, true));
}

// ---- messages ----

void CodexParse::addUser(const JSON::Array& content, std::optional<Date> time) {
    // The images are gathered in a pass of their own because a text may stand before the images it
    // names. Labels count the accepted images, not the positions in the content, so other items
    // between two images leave no gap.
    std::vector<MessageAttachment> images;
    for (const JSON& item : content) {
        const auto* type = item.stringMember("type");
        const auto* path = item.stringMember("path");
        if (!type || *type != "local_image" || !path)
            continue;
        MessageAttachment image;
        image.kind = MessageAttachment::Kind::image;
        image.label = fmt::format("Image {}", images.size() + 1);
        image.path = *path;
        images.push_back(std::move(image));
    }
    // Only placeholders for images that exist are recognised. With two images "[Image #1]" and
    // "[Image #2]" can be removed, while a typed "[Image #3]" stays in the text.
    std::unordered_set<std::string> placeholders;
    for (std::size_t k = 1; k <= images.size(); ++k)
        placeholders.insert(fmt::format("[Image #{}]", k));

    std::string joined;
    bool first = true;
    for (const JSON& item : content) {
        const auto* text = item.stringMember("text");
        if (!text)
            continue;
        std::string bytes = *text;
        std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> ranges;
        if (const JSON::Array* elements = item.arrayMember("text_elements")) {
            for (const JSON& element : *elements) {
                const auto* placeholder = element.stringMember("placeholder");
                if (!placeholder || !placeholders.contains(*placeholder))
                    continue;
                const JSON& range = memberOrNull(element, "byte_range");
                std::optional<std::int64_t> start = wholeNumber(range.member("start"));
                std::optional<std::int64_t> end = wholeNumber(range.member("end"));
                // Offsets count bytes and the end is exclusive, so a usable range satisfies 0 <=
                // start < end <= size. Others are skipped and their text stays as written.
                if (!start || !end || *start < 0 || *start >= *end ||
                    *end > static_cast<std::int64_t>(bytes.size()))
                    continue;
                ranges.emplace_back(*start, *end, *placeholder);
            }
        }
        // Ranges are removed from the back so that the offsets of those still to come stay right.
        // In "[Image #1] vs [Image #2]" the ranges are 0 to 10 and 14 to 24; removing the first
        // one first would move the second to 4 to 14.
        std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) > std::get<0>(b);
        });
        for (const auto& [start, end, placeholder] : ranges) {
            // Checked again because removals shorten the text: the same range listed twice may lie
            // past the end the second time, and substr throws when its start does.
            if (end > static_cast<std::int64_t>(bytes.size()))
                continue;
            // The placeholder is ASCII, so an exact match never cuts a character in two.
            if (std::string_view(bytes).substr(start, end - start) == placeholder)
                bytes.erase(start, end - start);
        }
        if (!first)
            joined += '\n';
        joined += bytes;
        first = false;
    }
    addUser(joined, std::move(images), time);
}

// Returns true when the text was a reply and has been dealt with, even if every answer in it was
// empty. On false nothing has changed and the caller treats the text as an ordinary message.
bool CodexParse::addQuestionReply(std::string_view text, std::optional<Date> time) {
    std::optional<std::string> inner = tagged("send_user_message_question_reply", text);
    if (!inner)
        return false;
    std::optional<JSON> reply = JSON::parse(*inner, std::nothrow);
    const JSON::Array* elements = reply ? reply->asArray() : nullptr;
    if (!elements || elements->empty())
        return false;

    IDs answered;
    for (const JSON& element : *elements)
        if (const auto* id = element.stringMember("questionItemId"))
            answered.insert(*id);
    // Remembered for the whole session, so that a question whose message is read after its reply
    // is not put up as pending by addAsyncQuestions. An id counts as answered even when its answer
    // is empty.
    answeredQuestionIDs_.insert(answered.begin(), answered.end());
    std::erase_if(asyncQuestions_, [&](const Question& question) {
        if (!question.id)
            return false;
        if (answered.contains(*question.id))
            return true;
        // A reply may name the message that carried the question instead of the question.
        std::optional<JSON> parts = JSON::parse(*question.id, std::nothrow);
        // addAsyncQuestions builds the id from a name, the message id and the question's index, so
        // element 1 is the message id. A reply that names "m1" therefore clears all the pending
        // questions that message "m1" asked.
        const JSON::Array* array = parts ? parts->asArray() : nullptr;
        const auto* message = array && array->size() >= 2 ? (*array)[1].asString() : nullptr;
        return message && answered.contains(*message);
    });

    std::vector<std::string> answers;
    for (const JSON& element : *elements) {
        const auto* answer = element.stringMember("answer");
        if (!answer || answer->empty())
            continue;
        held_.entries.push_back(userEntry(
            *answer, time,
            RecordEvent(RecordEvent::Kind::answer, stringOf(element, "question").value_or(""),
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        stringOf(element, "questionItemId"))));
        answers.push_back(*answer);
    }
    // Only a reply with a real answer counts as a new prompt that sets the turn going again.
    // Several answers form one prompt, joined with line feeds, though each has its own entry.
    if (!answers.empty()) {
        held_.lastUserPrompt = fmt::format("{}", fmt::join(answers, "\n"));
        held_.turnFinished = false;
        held_.errorMessage.reset();
    }
    return true;
}

void CodexParse::addUser(std::string_view text, std::vector<MessageAttachment> attachments,
                         std::optional<Date> time) {
    if (addQuestionReply(text, time))
        return;
    std::string cleaned = cleanUserText(text);
    // A prompt of images alone is kept. Texts with these beginnings carry instructions and
    // surroundings for the agent, and would otherwise be taken for the first thing the user asked.
    if ((cleaned.empty() && attachments.empty()) || cleaned.starts_with("# AGENTS.md") ||
        cleaned.starts_with("<environment"))
        return;
    // Only the entry directly before is compared, so the same prompt sent again after a reply gets
    // its own row. Missing attachments compare equal to an empty list. A repeat returns before the
    // turn and error state below is touched.
    if (!held_.entries.empty()) {
        const TranscriptEntry& last = held_.entries.back();
        static const std::vector<MessageAttachment> none;
        if (last.role == EntryRole::user && last.text == cleaned &&
            last.attachments.value_or(none) == attachments)
            return;
    }
    held_.entries.push_back(TranscriptEntry(EntryRole::user, cleaned, std::nullopt, time, false,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::move(attachments)));
    // Set once and then kept. A prompt of images alone stores an empty string, which still counts
    // as set.
    if (!held_.firstUserPrompt)
        held_.firstUserPrompt = cleaned;
    held_.lastUserPrompt = std::move(cleaned);
    held_.turnFinished = false;
    held_.errorMessage.reset();
}

// addAssistant puts a memory row behind the reply it belongs to, so a repeated reply can only be
// recognised by looking past that row. The pointer goes into held_.entries and is no longer valid
// once an entry is added.
const TranscriptEntry* CodexParse::previousEntry() const {
    std::size_t count = held_.entries.size();
    if (count == 0)
        return nullptr;
    const TranscriptEntry* last = &held_.entries[count - 1];
    if (last->role == EntryRole::event && last->event &&
        last->event->kind == RecordEvent::Kind::memory)
        return count >= 2 ? &held_.entries[count - 2] : nullptr;
    return last;
}

void CodexParse::addAssistant(std::string_view text, std::optional<Date> time) {
    static constexpr std::string_view citationTag = "<oai-mem-citation>";
    std::vector<std::string> citations;
    std::string_view message = text;
    // Everything from the citation tag on is cut from the message, even when no entries can be
    // read from it. Each non-blank line of the entries is one citation.
    if (std::size_t at = text.find(citationTag); at != std::string_view::npos) {
        std::string entries =
            tagged("citation_entries", tagged("oai-mem-citation", text.substr(at)).value_or(""))
                .value_or("");
        for (std::string_view piece : strings::split(entries, '\n')) {
            std::string_view trimmed = strings::trimSpacesAndTabs(piece);
            if (!trimmed.empty())
                citations.emplace_back(trimmed);
        }
        message = text.substr(0, at);
    }
    std::string_view trimmed = strings::trimWhitespace(message);
    // A message that consists of citations alone adds nothing, so its citations are dropped with
    // it.
    if (trimmed.empty())
        return;

    bool addEntry = true;
    // Only a message that is a plan from end to end becomes a plan card. With other words around
    // the plan it stays a normal reply, and transcript() finds the plan inside it.
    if (trimmed.starts_with("<proposed_plan>") && trimmed.ends_with("</proposed_plan>")) {
        if (std::optional<std::string_view> plan = proposedPlan(trimmed)) {
            // False means the plan is empty or was just shown. Returning here also keeps its
            // memory row from appearing a second time.
            if (!addPlan(strings::trimWhitespace(*plan), time))
                return;
            addEntry = false;
        }
    }
    if (addEntry) {
        const TranscriptEntry* previous = previousEntry();
        if (previous && previous->role == EntryRole::assistant && previous->text == trimmed)
            return;
        held_.entries.push_back(
            TranscriptEntry(EntryRole::assistant, std::string(trimmed), std::nullopt, time));
        held_.lastAssistantMessage = std::string(trimmed);
    }
    if (citations.empty())
        return;
    std::vector<std::string> notes;
    for (const std::string& citation : citations) {
        std::size_t at = citation.find("note=[");
        std::string note = citation;
        if (at != std::string::npos) {
            // The marker has 6 characters, and the last character of the line is taken to be its
            // closing bracket: "a.md|note=[used it]" gives "used it". Without the marker the whole
            // line is the note.
            note = citation.substr(at + 6);
            // Removing a character from an empty string is undefined, and a line ending right
            // after the marker leaves one.
            if (!note.empty())
                note.pop_back();
        }
        notes.push_back("- " + note);
    }
    std::string title = citations.size() == 1
                            ? std::string("Drew on 1 memory")
                            : fmt::format("Drew on {} memories", citations.size());
    // Must come directly after the reply or plan, since previousEntry() looks past one memory row
    // at the end and no further.
    addEvent(RecordEvent(RecordEvent::Kind::memory, std::move(title),
                         fmt::format("{}", fmt::join(notes, "\n"))),
             time);
}

bool CodexParse::addPlan(std::string_view plan, std::optional<Date> time) {
    std::string_view trimmed = strings::trimWhitespace(plan);
    if (trimmed.empty())
        return false;
    // The same plan can arrive both as a Plan item and as a tagged message; whichever comes second
    // is dropped here.
    const TranscriptEntry* previous = previousEntry();
    if (previous && previous->event && previous->event->kind == RecordEvent::Kind::proposedPlan &&
        previous->event->detail == trimmed)
        return false;
    addEvent(RecordEvent(RecordEvent::Kind::proposedPlan, "Proposed plan", std::string(trimmed)),
             time);
    // Plan items reach this point without tags, so the tags are put around the text again.
    // transcript() then recognises the plan even when plan mode is off.
    held_.lastAssistantMessage =
        strings::concat({"<proposed_plan>\n", trimmed, "\n</proposed_plan>"});
    return true;
}

// True means the message was taken as questions, and the caller must not show it as a reply as
// well; this includes a message already seen. False leaves it to the caller as an ordinary
// message.
bool CodexParse::addAsyncQuestions(const JSON& message, std::optional<Date> time) {
    const auto* delivery = message.stringMember("delivery");
    if (!delivery || *delivery != "async")
        return false;
    const JSON::Array* elements = message.arrayMember("questions");
    const auto* messageID = message.stringMember("id");
    if (!elements || !messageID)
        return false;
    if (seenAsyncMessages_.contains(*messageID))
        return true;
    seenAsyncMessages_.insert(*messageID);

    std::vector<Question> questions;
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const JSON& element = (*elements)[i];
        const auto* title = element.stringMember("title");
        if (!title || strings::trimWhitespace(*title).empty())
            continue;
        // The index is the position in the message's list, counting skipped elements: if element 0
        // has a blank title, the next question still gets index 1. Ids thus do not depend on which
        // elements were usable.
        std::optional<std::string> id =
            idText(JSON::array({"request_user_input_async", *messageID, JSON(i)}));
        if (!id)
            continue;
        Question question;
        question.id = id;
        question.text = *title;
        if (const JSON::Array* options = element.arrayMember("options")) {
            std::size_t strings = 0;
            for (const JSON& option : *options) {
                const auto* label = option.asString();
                if (!label)
                    continue;
                // At most 32 labels are looked at, and one over 512 bytes uses up a place without
                // being offered: 40 labels with one such among the first 32 give 31 options.
                if (++strings > 32)
                    break;
                if (label->size() <= 512)
                    question.options.push_back(QuestionOption{*label, std::nullopt});
            }
        }
        question.answerIndependently = true;
        // Copied here because the question may be moved into asyncQuestions_ next. The row in the
        // transcript lists all the questions, while only those without an answer so far become
        // pending.
        questions.push_back(question);
        if (!answeredQuestionIDs_.contains(*id) && !answeredQuestionIDs_.contains(*messageID))
            asyncQuestions_.push_back(std::move(question));
    }
    if (!questions.empty()) {
        std::string text;
        if (const auto* body = message.stringMember("message"))
            text = *body;
        else
            text = contentText(message);
        // Copied out before the list is moved into the event; taking it inside that call would
        // depend on the order in which arguments are evaluated.
        std::string title = questions.front().text;
        RecordEvent event(RecordEvent::Kind::questionAsked, std::move(title), std::nullopt,
                          std::nullopt, std::nullopt, std::move(questions));
        held_.entries.push_back(TranscriptEntry(EntryRole::event, std::move(text), std::nullopt,
                                                time, false, std::nullopt, std::nullopt,
                                                std::nullopt, std::move(event)));
    }
    if (time)
        held_.pendingSince = time;
    return true;
}

void CodexParse::agentMessageItem(const JSON& item, std::optional<Date> time) {
    if (addAsyncQuestions(item, time))
        return;
    addAssistant(contentText(item), time);
}

void CodexParse::peerMessage(const JSON& payload, std::optional<Date> time) {
    if (addAsyncQuestions(payload, time))
        return;
    held_.entries.push_back(TranscriptEntry::fromPeer(
        PeerMessage::codex(stringOf(payload, "author"), contentText(payload)), time));
}

void CodexParse::addQuestionAnswers(const JSON& arguments, const JSON& output,
                                    std::optional<Date> time) {
    // Questions come from the call's arguments and answers from its output, matched by question
    // id. If the output holds "Yes" and "user_note: later" under "q1", the entry for that question
    // reads "Yes" and "later" on two lines.
    const JSON& answers = memberOrNull(output, "answers");
    for (const Question& question : AgentQuestions::parse(arguments)) {
        if (!question.id)
            continue;
        const JSON::Array* given = memberOrNull(answers, *question.id).arrayMember("answers");
        if (!given)
            continue;
        std::vector<std::string> texts;
        for (const JSON& answer : *given) {
            const auto* text = answer.asString();
            if (!text)
                continue;
            std::string_view kept = *text;
            // The prefix is 11 characters long, with its space. It marks a note typed by the user
            // and is not part of what was said.
            if (kept.starts_with("user_note: "))
                kept.remove_prefix(11);
            texts.emplace_back(kept);
        }
        if (texts.empty())
            continue;
        std::string joined = fmt::format("{}", fmt::join(texts, "\n"));
        held_.entries.push_back(
            userEntry(joined, time, RecordEvent(RecordEvent::Kind::answer, question.text)));
        // Each answered question overwrites the prompt, so the last one in the order of the
        // questions remains, unlike addQuestionReply, which joins all the answers.
        held_.lastUserPrompt = std::move(joined);
        held_.errorMessage.reset();
        held_.turnFinished = false;
    }
}

// ---- the derived transcript ----

TrimResult CodexParse::trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
    // Only entries are trimmed. The remembered ids stay, so a plan or question message whose row
    // is gone is still recognised when it comes again.
    return trimEntries(held_.entries, maxEntries, maxBytes);
}

Transcript CodexParse::transcript() const {
    // Everything below changes the copy alone, so feeding can go on afterwards and each call
    // derives the pending state anew.
    Transcript out = held_;
    if (!asyncQuestions_.empty())
        out.pending = Pending{PendingQuestion{asyncQuestions_}};
    out.runningStep.reset();
    // The latest open call alone decides the running step. If it is a "request_user_input" call,
    // its questions replace the asynchronous ones set above, and it counts as pending even with an
    // empty list.
    if (std::optional<std::pair<std::string, OpenCall>> last = openCalls_.last()) {
        const OpenCall& call = last->second;
        out.runningStep = ToolSummary::describe(call.name, call.arguments);
        if (call.name == "request_user_input") {
            out.pendingSince = call.at;
            out.pending =
                Pending{PendingQuestion{call.questions.value_or(std::vector<Question>{})}};
        }
    }
    if (out.pending)
        return out;
    // A plan is offered only once the turn has ended without an error; until then the last message
    // may not be the agent's final word.
    if (!out.turnFinished || out.errorMessage || !out.lastAssistantMessage)
        return out;
    // The last message keeps the plan's markup, which tells a proposed plan from a reply (a
    // card shows the plan alone).
    std::optional<std::string> plan;
    // Tags mark a plan in any mode and anywhere in the message. Without them the whole last
    // message is the plan, but only in plan mode.
    if (std::optional<std::string_view> tagged = proposedPlan(*out.lastAssistantMessage))
        plan = std::string(strings::trimWhitespace(*tagged));
    else if (planMode_)
        plan = *out.lastAssistantMessage;
    if (plan) {
        out.pending = Pending{PendingPlan{std::move(*plan)}};
        out.pendingSince = out.lastActivity;
    }
    return out;
}

// ---- one-off readings ----

namespace CodexReader {

Transcript read(const std::string& path) {
    return parse(readJSONLines(path));
}

Transcript parse(std::span<const JSON> records) {
    CodexParse parser = CodexParse::fresh(records);
    for (const JSON& record : records)
        parser.feed(record);
    return parser.transcript();
}

std::vector<Question> questions(const JSON& arguments, const std::optional<std::string>& callID) {
    std::vector<Question> parsed = AgentQuestions::parse(arguments);
    if (!callID)
        return parsed;
    // The call id keeps apart two calls that ask the same thing, and the index keeps apart the
    // questions within one call.
    for (std::size_t i = 0; i < parsed.size(); ++i)
        parsed[i].instanceID = idText(JSON::array({"request_user_input", *callID, JSON(i)}));
    return parsed;
}

std::optional<std::string> goalSpend(const JSON& goal) {
    std::vector<std::string> parts;
    // Thousands are rounded down and millions keep one decimal: 999 gives "999 tokens", 12400
    // gives "12K tokens" and 1500000 gives "1.5M tokens". Zero, negative or missing counts are
    // left out.
    if (std::optional<std::int64_t> n = goal.intMember("tokensUsed"); n && *n >= 1) {
        if (*n < 1000)
            parts.push_back(fmt::format("{} tokens", *n));
        else if (*n < 1000000)
            parts.push_back(fmt::format("{}K tokens", *n / 1000));
        else
            parts.push_back(fmt::format("{:.1f}M tokens", static_cast<double>(*n) / 1000000.0));
    }
    // Seconds are rounded down to minutes, but under an hour at least 1 is shown: 30 gives "1m",
    // 185 gives "3m" and 7500 gives "2h 5m".
    if (std::optional<std::int64_t> s = goal.intMember("timeUsedSeconds"); s && *s > 0) {
        if (*s < 3600)
            parts.push_back(fmt::format("{}m", std::max<std::int64_t>(*s / 60, 1)));
        else
            parts.push_back(fmt::format("{}h {}m", *s / 3600, (*s % 3600) / 60));
    }
    if (parts.empty())
        return std::nullopt;
    return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

} // namespace CodexReader

} // namespace tolvan
