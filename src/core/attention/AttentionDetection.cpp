// Deciding whether one agent pane needs the user, and building the items that say so.

#include "core/attention/AttentionEngine.hpp"
#include "core/attention/CardBuilder.hpp"
#include "core/attention/ScreenReading.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace tolvan {

// The agent's transcript with its card summary, read at most once per detection, and what else
// the detection depended on. Within a refresh (`kept`), a transcript whose record did not change
// since the previous refresh is taken from that refresh, summary and all; it is shared, never
// copied. `stamp`, when given, is the record's stamp the refresh took before the detection.
struct AttentionEngine::LazyTranscript {
    AttentionEngine& engine;
    const PanexAgent& agent;
    bool kept = false;
    const std::optional<RecordStamp>* stamp = nullptr;
    bool read = false;
    std::shared_ptr<const RecordLook> value = {};
    /// False once the detection read a file the refresh does not stamp (a plan).
    bool reusable = true;
    /// Set when the detection compared the clock.
    std::optional<ClockEdge> clock = {};

    /// The transcript, or null.
    const Transcript* get() {
        if (!read) {
            read = true;
            value = !kept   ? RecordLook::of(engine.transcript(agent))
                    : stamp ? engine.keptTranscript(agent, *stamp)
                            : engine.keptTranscript(agent);
        }
        return value ? &value->transcript : nullptr;
    }
    /// The card summary of the transcript (read only with one).
    const CardBuilder::Summary* summary() {
        get();
        return value ? &value->summary : nullptr;
    }
};

namespace {

constexpr std::size_t cardTailLines = 14;
constexpr std::size_t contentTailLines = 8;

bool isStatus(const PanexAgent& agent, panex::AgentStatus::Case status) {
    return agent.status.kind == status;
}

bool hasCompletion(const PanexAgent& agent) {
    return agent.completionSeq && *agent.completionSeq > 0;
}

/// True for an item that waits for the user (a turn's end or error does not).
bool isWait(const AttentionItem& item) {
    return item.kind != AttentionKind::finished && item.kind != AttentionKind::error;
}

std::vector<std::string> menuLabels(const std::optional<std::string>& screen) {
    std::vector<std::string> labels;
    for (const AgentMenuOption& option : AgentMenuReading::menu(screen.value_or("")))
        labels.push_back(option.label);
    return labels;
}

/// The labels of a menu the agent draws under a turn that has ended. A screen that asks nothing
/// still shows the agent's reply, and a numbered list in it (notes, a plan's steps) reads as a
/// menu; the agent's own menu stands with its cursor on one option, a list it wrote has none.
/// Taken for a menu, a dozen notes became a dozen choices filling the agent's cell.
std::vector<std::string> drawnMenuLabels(const std::optional<std::string>& screen) {
    const std::vector<AgentMenuOption> menu = AgentMenuReading::menu(screen.value_or(""));
    std::vector<std::string> labels;
    if (std::none_of(menu.begin(), menu.end(),
                     [](const AgentMenuOption& option) { return option.selected; }))
        return labels;
    for (const AgentMenuOption& option : menu)
        labels.push_back(option.label);
    return labels;
}

/// The text without its white space: a question wrapped on the screen, its lines joined, reads
/// as the record holds it.
std::string withoutSpace(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

/// How the record's end stands to the screen of a blocked agent.
enum class AnswerOnScreen {
    /// The record does not end in an answer, or the screen shows another menu.
    none,
    /// The record ends with the user's answer to the question whose menu the screen still shows.
    stillShown,
    /// The record ends with an answer, and the screen shows no menu the reader knows.
    noMenu,
};

/// The record ends with the user's answer to the agent's question (nothing after it): the agent
/// has its answer and tells the multiplexer it works on a moment later, and until then its
/// status is still the one it asked under. A blocked agent whose record waits for nothing would
/// otherwise be taken for one blocked on a prompt the record does not show, and the question
/// just answered told (and answered) again as a bare "blocked". A menu of another question is
/// such a prompt. `key` names the answer.
AnswerOnScreen answerOnScreen(const Transcript& transcript,
                              const std::optional<std::string>& screen, std::string& key) {
    std::vector<std::string> answered;
    for (auto it = transcript.entries.rbegin(); it != transcript.entries.rend(); ++it) {
        const RecordEvent* event = it->event ? &*it->event : nullptr;
        if (event && event->kind == RecordEvent::Kind::answer) {
            answered.push_back(withoutSpace(event->title));
            if (key.empty())
                key = std::to_string(transcript.entries.rend() - it) + "\n" + it->text + "\n" +
                      answered.back();
            continue;
        }
        if (event && event->kind == RecordEvent::Kind::questionAsked && event->questions)
            for (const Question& question : *event->questions)
                answered.push_back(withoutSpace(question.text));
        break;
    }
    if (answered.empty())
        return AnswerOnScreen::none;
    const std::optional<std::string> shown = AgentMenuReading::menuQuestion(screen.value_or(""));
    if (!shown)
        return AgentMenuReading::menu(screen.value_or("")).empty() ? AnswerOnScreen::noMenu
                                                                   : AnswerOnScreen::none;
    return std::find(answered.begin(), answered.end(), withoutSpace(*shown)) != answered.end()
               ? AnswerOnScreen::stillShown
               : AnswerOnScreen::none;
}

/// How long a blocked agent whose record ends in an answer, its screen showing no menu the reader
/// knows, is taken for one that has dropped the answered menu and is about to tell it works.
/// After that it is blocked on a prompt the reader does not know, and told so: the answer may
/// be an earlier question's, the agent having worked and blocked again since.
constexpr double answerTakeSeconds = 5;

/// How long a status may wait for the pane's screen to show it. An agent tells the multiplexer
/// its state on one road and draws its screen on another, so for a moment the new status stands
/// beside the screen of the old one (an answered menu still drawn under "idle"); an agent that
/// drew first and reported after has nothing more to draw, and its screen is taken as it is
/// once this has passed.
constexpr double screenCatchUpSeconds = 1.5;

/// Seconds a request for one agent's row may take.
constexpr double rowTimeout = 10;

std::optional<Date> waitingSinceOf(const Transcript* transcript) {
    if (!transcript)
        return std::nullopt;
    if (transcript->pendingSince)
        return transcript->pendingSince;
    return transcript->lastActivity;
}

const PendingQuestion* questionsOf(const std::optional<Pending>& pending) {
    return pending ? std::get_if<PendingQuestion>(&pending->value) : nullptr;
}

std::string optionsText(const Question& question) {
    std::string out = question.text + "|";
    for (std::size_t i = 0; i < question.options.size(); ++i) {
        if (i > 0)
            out += "||";
        out += question.options[i].label + "|" + question.options[i].detail.value_or("");
    }
    out += "|";
    if (question.selectionScopes) {
        for (std::size_t i = 0; i < question.selectionScopes->size(); ++i) {
            if (i > 0)
                out += ",";
            out += (*question.selectionScopes)[i] == MenuSelectionScope::session ? "session"
                                                                                 : "default";
        }
    }
    return out;
}

} // namespace

// ---- one agent's look in a refresh ----

bool AttentionEngine::stillHolds(const AgentLook& before, const PanexAgent& agent,
                                 const std::string& space, Date at, bool sameRow) {
    if (!before.reusable || before.resets != resets_.load())
        return false;
    if (!sameRow && (before.agent != agent || before.space != space))
        return false;
    if (before.clock && !before.clock->holdsAt(at))
        return false;
    // No answer was taken or dropped anywhere since the look last held: its conversation's
    // are as they were, without a copy of them for each agent at each refresh.
    if (const std::uint64_t answers = answerState_.acceptedChanges();
        answers != before.answersSeen.load()) {
        if (answerState_.acceptedSoFar(AnswerSession{agent.paneID, agent.agent, agent.sessionID}) !=
            before.accepted)
            return false;
        before.answersSeen.store(answers);
    }
    if (!before.record)
        return !recordStamp(agent); // a record may have appeared since
    // Where the record is follows from the row (the agent, its session and folder) and from
    // which record files exist; a new record file comes with the agent at work, which moves its
    // row (status, screen revision). So while the row holds, the record is looked at where it
    // was: one stat, and none while its folder's watch saw nothing happen to it. A record
    // touched but the same is followed again from now.
    const AgentRecordLocation& location = before.record->key.location;
    const RecordFileWatch::Look watched =
        recordFiles_.look(location.watchedPath, before.recordMark.load());
    if (!watched.unchanged) {
        if (fileStamp(location.watchedPath) != before.record->file)
            return false;
        before.recordMark.store(watched.mark.value_or(0));
    }
    // A record kept as a folder of files may hold its status beside the watched one.
    if (before.session && before.statusBeside &&
        before.session->statusLine() != before.recordStatus)
        return false;
    return true;
}

std::shared_ptr<const AttentionEngine::AgentLook>
AttentionEngine::perAgent(const PanexAgent& agent,
                          const std::map<std::string, std::string>& spaceNames,
                          const std::shared_ptr<const AgentLook>& before, Date at, bool sameRow) {
    if (sameRow && before && stillHolds(*before, agent, before->space, at, true))
        return before;
    auto name = spaceNames.find(agent.workspaceID);
    const std::string space = name != spaceNames.end() ? name->second : agent.workspaceID;
    if (before && !sameRow && stillHolds(*before, agent, space, at))
        return before;
    // Everything a look depends on is taken before it begins: what changes while it runs
    // differs at the next refresh.
    const std::uint64_t resets = resets_.load();
    std::uint64_t mark = 0;
    std::optional<RecordStamp> stamp = recordStamp(agent, &mark);
    const std::uint64_t answers = answerState_.acceptedChanges();
    std::set<std::string> accepted =
        answerState_.acceptedSoFar(AnswerSession{agent.paneID, agent.agent, agent.sessionID});

    VisibleScreen visible(*panex_, agent.paneID, *this, agent.revision);
    // A finished Claude Code turn offers the suggestion its prompt line shows, which only the
    // ANSI lines tell; its visible text is then read once for both.
    const bool finished = agent.status.kind == panex::AgentStatus::Case::done ||
                          (agent.status.kind == panex::AgentStatus::Case::idle &&
                           agent.completionSeq && *agent.completionSeq > 0);
    if (finished && agent.kind() == AgentKind::claude)
        visible.expectAnsi();
    auto look = std::make_shared<AgentLook>();
    // The status line is read before the transcript: reading it follows what was appended since,
    // which for a long message written again takes a while, and the look's transcript would be
    // held all the while beside the newer forms other readers read meanwhile.
    look->session = recordSession(agent);
    if (look->session) {
        look->recordStatus = look->session->statusLine();
        if (look->recordStatus)
            look->status = *look->recordStatus;
    }
    LazyTranscript record{*this, agent, true, &stamp};
    look->items = items(agent, space, visible, record);
    if (agent.launchPending != true)
        if (auto plugin = extensions_.screenPlugins.plugin(agent.agent))
            look->status = liveStatus(agent, look->status, visible.text(), *plugin);
    // A wait is judged only from a screen drawn for the status beside it. An agent that told it
    // no longer waits, beside the screen it drew while it waited, is what its status and record
    // say, however long its screen takes to follow: the answered menu is never asked again from
    // that screen. Otherwise, until the screen shows the agent's new state, the pane keeps what
    // it was found to wait for (a status that comes before the menu it asks with is not a wait
    // of its own).
    look->screenRevision = std::max(agent.revision, visible.newestReading().value_or(0));
    look->left = leftWaits(agent, before.get());
    const bool sameStatus = before && before->agent.stateChangeSeq == agent.stateChangeSeq &&
                            before->agent.status == agent.status;
    if (visible.failed() && sameStatus) {
        // A screen that could not be read tells nothing of what the agent waits for: under the
        // same status the pane stays what the last look found (on a loaded machine a read may
        // time out while a menu's cursor moves; the wait is not told anew as a bare "blocked").
        // The look is not reused: the next one reads again.
        look->items = before->items;
        look->behind = before->behind;
        look->drawing = before->drawing;
    } else if (look->left && allLeft(*look->left, look->items)) {
        look->items = items(agent, space, visible, record, false);
    } else {
        look->behind = screenBehind(agent, before.get(), look->items, visible, at);
        if (look->behind)
            look->items = before ? before->items : SharedList<AttentionItem>();
        else if ((look->drawing = menuStillDrawn(agent, before.get(), sameStatus, look->items, at)))
            look->items = before ? before->items : SharedList<AttentionItem>();
    }
    if (isStatus(agent, panex::AgentStatus::Case::blocked))
        look->waited = waitedSoFar(sameStatus ? before.get() : nullptr, look->items);
    look->agent = agent;
    look->space = space;
    look->resets = resets;
    look->record = std::move(stamp);
    look->statusBeside =
        look->record && look->record->key.location.path != look->record->key.location.watchedPath;
    look->recordMark.store(mark);
    look->accepted = std::move(accepted);
    look->answersSeen.store(answers);
    look->clock = record.clock;
    look->sessionToldAt.store(at.time_since_epoch().count()); // making it used the session
    // A record that could not be looked at would be read again however it stands.
    look->reusable = record.reusable && visible.complete() &&
                     (!look->record || look->record->file) && !look->behind && !look->drawing;
    return look;
}

namespace {

/// The same wait, also when the cursor moved on its menu since (the answer's own keys, drawn
/// before the agent told its next state, may reach the multiplexer after it) and when the status
/// it stands beside now makes it another kind of wait (blocked, then asking).
bool sameWait(const AttentionItem& a, const AttentionItem& b) {
    return (a.kind == b.kind && a.fingerprint.contentHash == b.fingerprint.contentHash) ||
           (!a.choices.empty() && a.choices == b.choices && a.screenQuestion == b.screenQuestion);
}

} // namespace

std::vector<AttentionItem> AttentionEngine::waitedSoFar(const AgentLook* before,
                                                        const SharedList<AttentionItem>& found) {
    std::vector<AttentionItem> waited = before ? before->waited : std::vector<AttentionItem>();
    for (const AttentionItem& item : found)
        if (isWait(item) && std::none_of(waited.begin(), waited.end(),
                                         [&](const auto& known) { return sameWait(item, known); }))
            waited.push_back(item);
    return waited;
}

std::optional<AttentionEngine::AgentLook::LeftWaits>
AttentionEngine::leftWaits(const PanexAgent& agent, const AgentLook* before) {
    using Case = panex::AgentStatus::Case;
    if (!before || !(isStatus(agent, Case::idle) || isStatus(agent, Case::done)))
        return std::nullopt;
    if (before->left)
        // Still idle or done (a turn's end seen by the user, done becoming idle, a look whose
        // screen could not be read, changes nothing of that).
        return before->left;
    // Every wait found while the agent told it waited, not only the last look's: that look may
    // have found none on a screen it could not read.
    if (!isStatus(before->agent, Case::blocked) || before->waited.empty())
        return std::nullopt;
    return AgentLook::LeftWaits{before->waited};
}

bool AttentionEngine::allLeft(const AgentLook::LeftWaits& left,
                              const SharedList<AttentionItem>& found) {
    return std::any_of(found.begin(), found.end(), isWait) &&
           std::all_of(found.begin(), found.end(), [&](const AttentionItem& item) {
               return !isWait(item) ||
                      std::any_of(left.waits.begin(), left.waits.end(),
                                  [&](const AttentionItem& wait) { return sameWait(item, wait); });
           });
}

std::optional<Date> AttentionEngine::menuStillDrawn(const PanexAgent& agent,
                                                    const AgentLook* before, bool sameStatus,
                                                    const SharedList<AttentionItem>& found,
                                                    Date at) {
    // An agent tells the multiplexer it is blocked and then draws the menu it asks with (a
    // loaded machine draws it late): a look between the two sees neither a menu nor, for an
    // agent whose record does not tell, what it waits for, and a bare "blocked" told then is a
    // second notice for the one wait once the menu shows. A wait the record or a menu tells is
    // told as it is found.
    if (!isStatus(agent, panex::AgentStatus::Case::blocked) ||
        std::none_of(found.begin(), found.end(), isWait) ||
        std::any_of(found.begin(), found.end(), [](const AttentionItem& item) {
            return isWait(item) && (item.kind != AttentionKind::blocked || !item.choices.empty());
        }))
        return std::nullopt;
    // Under the same status, only while the looks since its first one held back (one that
    // waited for the screen of the new status counts): a wait once told is not taken back.
    const Date since = !sameStatus || !before ? at
                       : before->drawing      ? *before->drawing
                       : before->behind       ? before->behind->since
                                              : Date{};
    if (since == Date{} ||
        std::chrono::duration<double>(at - since).count() >= screenCatchUpSeconds)
        return std::nullopt;
    return since;
}

std::optional<AttentionEngine::AgentLook::ScreenBehind>
AttentionEngine::screenBehind(const PanexAgent& agent, const AgentLook* before,
                              const SharedList<AttentionItem>& found, const VisibleScreen& visible,
                              Date at) {
    // Only a wait is at stake (a turn's end is told by the status and the record); a working
    // agent is judged from its status alone.
    if (isStatus(agent, panex::AgentStatus::Case::working) ||
        std::none_of(found.begin(), found.end(), isWait))
        return std::nullopt;
    const std::int64_t seen = std::max(agent.revision, visible.newestReading().value_or(0));
    if (before) {
        const bool sameStatus = before->agent.stateChangeSeq == agent.stateChangeSeq &&
                                before->agent.status == agent.status;
        if (sameStatus && before->behind) {
            // Still waiting for the screen of this status, while it stays as it was and the
            // agent has not had the time to draw.
            const double waited = std::chrono::duration<double>(at - before->behind->since).count();
            if (agent.revision <= before->behind->revision && waited < screenCatchUpSeconds)
                return before->behind;
        } else if (!sameStatus) {
            // The status changed since the last look, and the screen is still the one that look
            // saw under the status before, or it still shows the very waits that look found
            // there (a menu's cursor may have moved meanwhile): the screen was drawn before the
            // status, not for it.
            const SharedList<AttentionItem>& was = before->items;
            const bool sameWaits = std::all_of(found.begin(), found.end(), [&](const auto& item) {
                return !isWait(item) ||
                       std::any_of(was.begin(), was.end(), [&](const AttentionItem& old) {
                           return old.kind == item.kind &&
                                  old.fingerprint.contentHash == item.fingerprint.contentHash;
                       });
            });
            if (agent.revision <= before->screenRevision || sameWaits)
                return AgentLook::ScreenBehind{seen, at};
        }
    }
    // The screen moved on after the row was listed: what was read may show a state the listed
    // status does not know yet. The row is asked for again; a status changed since is judged
    // by the next look, which the change itself brings.
    const std::optional<std::int64_t> read = visible.newestReading();
    if (!read || *read <= agent.revision)
        return std::nullopt;
    try {
        panex::AgentGetRequest request;
        request.params.target = agent.paneID;
        const PanexAgent now = PanexAgent::fromAgentInfo(panex_->send(request, rowTimeout).agent);
        if (now.stateChangeSeq != agent.stateChangeSeq || !(now.status == agent.status))
            return AgentLook::ScreenBehind{*read, at};
    } catch (const std::exception&) {
        // The look stands as made; the next one reads the row again.
    }
    return std::nullopt;
}

// ---- detection ----

bool AttentionEngine::gated(const PanexAgent& agent) const {
    if (options.mutedPanes.count(agent.paneID))
        return true;
    if (agent.name && options.mutedAgentNames.count(*agent.name))
        return true;
    return agent.launchPending == true;
}

std::vector<AttentionItem> AttentionEngine::items(const PanexAgent& agent,
                                                  const std::string& space) {
    VisibleScreen visible(*panex_, agent.paneID);
    return items(agent, space, visible);
}

std::optional<AttentionItem> AttentionEngine::item(const PanexAgent& agent,
                                                   const std::string& space) {
    std::vector<AttentionItem> found = items(agent, space);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<AttentionItem> AttentionEngine::items(const PanexAgent& agent, const std::string& space,
                                                  VisibleScreen& visible) {
    LazyTranscript record{*this, agent, visible.reusesReadings()};
    return items(agent, space, visible, record);
}

std::vector<AttentionItem> AttentionEngine::items(const PanexAgent& agent, const std::string& space,
                                                  VisibleScreen& visible, LazyTranscript& record,
                                                  bool screenWaits) {
    std::vector<AttentionItem> found = detect(agent, space, visible, record, screenWaits);
    // The pane's run as its listing was noted before the look: an answer given for an item is
    // then told from one for the same question asked again by an agent that started over.
    if (!found.empty()) {
        const std::optional<std::string> run = answerState_.runOf(agent.paneID);
        for (AttentionItem& item : found)
            item.run = run;
    }
    return found;
}

std::vector<AttentionItem> AttentionEngine::detect(const PanexAgent& agent,
                                                   const std::string& space, VisibleScreen& visible,
                                                   LazyTranscript& record, bool screenWaits) {
    if (gated(agent))
        return {};
    const Transcript* transcript = record.get();
    const AnswerSession session{agent.paneID, agent.agent, agent.sessionID};
    if (transcript) {
        const PendingQuestion* questions = questionsOf(transcript->pending);
        const bool independent =
            questions &&
            std::all_of(questions->questions.begin(), questions->questions.end(),
                        [](const Question& q) { return q.answerIndependently == true; });
        if (independent) {
            std::set<std::string> ids;
            for (const Question& question : questions->questions)
                if (question.id)
                    ids.insert(*question.id);
            const std::set<std::string> accepted = answerState_.accepted(session, ids);
            const std::optional<std::string>& screen = visible.text();
            if (!projectQuestion(transcript->pending, screen, agent.agent))
                return {};
            std::vector<AttentionItem> out;
            for (const Question& question : questions->questions) {
                if (accepted.count(question.id.value_or("")))
                    continue;
                Pending one{PendingQuestion{{question}}};
                std::optional<std::string> screenTail;
                if (screen)
                    screenTail = tail(*screen, cardTailLines);
                Card card = CardBuilder::build(machine_, agent, space, transcript, record.summary(),
                                               std::move(screenTail), one);
                const std::string content =
                    agent.agent + "|" + agent.sessionID.value_or("") + "|" + one.identityText();
                std::vector<std::string> labels;
                for (const QuestionOption& option : question.options)
                    labels.push_back(option.label);
                out.emplace_back(AttentionKind::asking,
                                 Fingerprint{machine_, agent.paneID, agent.stateChangeSeq,
                                             AttentionKind::asking, Fingerprint::hash(content)},
                                 std::move(card), waitingSinceOf(transcript), agent.stateChangeSeq,
                                 agent.revision, true, std::move(labels), std::nullopt);
            }
            return out;
        }
        if (!transcript->pending)
            answerState_.accepted(session, {});
    }
    std::optional<AttentionItem> single = generalItem(agent, space, visible, record, screenWaits);
    if (!single)
        return {};
    std::vector<AttentionItem> out;
    out.push_back(std::move(*single));
    return out;
}

std::optional<AttentionItem>
AttentionEngine::item(const PanexAgent& agent, const std::string& space, VisibleScreen& visible) {
    LazyTranscript record{*this, agent};
    std::optional<AttentionItem> found = generalItem(agent, space, visible, record);
    if (found)
        found->run = answerState_.runOf(agent.paneID);
    return found;
}

std::optional<AttentionItem>
AttentionEngine::generalItem(const PanexAgent& agent, const std::string& space,
                             VisibleScreen& visible, LazyTranscript& record, bool screenWaits) {
    using Case = panex::AgentStatus::Case;
    if (gated(agent))
        return std::nullopt;
    if (isStatus(agent, Case::working))
        return std::nullopt;
    if (screenWaits)
        if (auto operation = operationItem(agent, space, visible, record))
            return operation;
    if (isStatus(agent, Case::idle) || isStatus(agent, Case::unknown)) {
        if (screenWaits)
            if (auto asking = idleAsking(agent, space, visible, record))
                return asking;
        if (isStatus(agent, Case::unknown) || !hasCompletion(agent))
            return std::nullopt;
    }
    if (!isStatus(agent, Case::blocked) && !isStatus(agent, Case::done) &&
        !isStatus(agent, Case::idle))
        return std::nullopt;

    const Transcript* transcript = record.get();
    // What the agent waits for, as this detection settles it (the transcript stays as read).
    std::optional<Pending> pending = transcript ? transcript->pending : std::nullopt;
    if (screenWaits)
        if (auto waiting = plan(record, visible))
            pending = std::move(waiting);
    // A plan is a wait only while the agent still shows it: an agent may take the answer on its
    // screen without a word in its record, and the plan it proposed must not ask again (nor
    // does it when the agent moved on from the screen that shows it).
    if (transcript && pending && std::holds_alternative<PendingPlan>(pending->value))
        pending =
            screenWaits ? projectQuestion(pending, visible.text(), agent.agent) : std::nullopt;

    AttentionKind kind = AttentionKind::finished;
    std::optional<std::string> screen;
    bool screenAsking = false;
    if (isStatus(agent, Case::blocked)) {
        kind = AttentionKind::blocked;
        if (transcript && pending) {
            const auto& value = pending->value;
            kind = std::holds_alternative<PendingQuestion>(value) ? AttentionKind::question
                   : std::holds_alternative<PendingPlan>(value)   ? AttentionKind::plan
                                                                  : AttentionKind::permission;
        }
        screen = visible.text();
        if (kind == AttentionKind::blocked && transcript) {
            std::string key;
            const AnswerOnScreen answer = answerOnScreen(*transcript, screen, key);
            if (answer == AnswerOnScreen::stillShown)
                return std::nullopt;
            if (answer == AnswerOnScreen::noMenu) {
                Date since = now();
                {
                    std::lock_guard guard(tailsLock_);
                    auto [seen, added] = answersSeen_.try_emplace(agent.paneID, key, since);
                    if (!added && seen->second.first != key)
                        seen->second = {key, since};
                    since = seen->second.second;
                }
                // The same comparison the next refresh makes to know whether this still holds.
                ClockEdge edge{since, answerTakeSeconds};
                edge.before = std::chrono::duration<double>(now() - since).count() < edge.seconds;
                record.clock = edge;
                if (edge.before)
                    return std::nullopt;
            }
        }
    } else {
        if (screenWaits)
            screen = visible.detection().value_or("");
        const bool waitsForQuestionOrPlan =
            transcript && pending && !std::holds_alternative<PendingPermission>(pending->value);
        if (screen && AgentMenuReading::isQuestionScreen(*screen, options.questionMarkers)) {
            kind = AttentionKind::asking;
            screenAsking = true;
        } else if (options.askingFromRecords && waitsForQuestionOrPlan) {
            kind = AttentionKind::asking;
        } else if (transcript && transcript->errorMessage) {
            kind = AttentionKind::error;
        } else if (!options.includeFinished) {
            return std::nullopt;
        } else if (hasCompletion(agent) || !transcript || !transcript->lastActivity) {
            kind = AttentionKind::finished;
        } else {
            // The same comparison the next refresh makes to know whether this still holds.
            ClockEdge edge{*transcript->lastActivity, options.finishedAfterSeconds};
            edge.before = std::chrono::duration<double>(now() - edge.since).count() < edge.seconds;
            record.clock = edge;
            if (edge.before)
                return std::nullopt;
            kind = AttentionKind::finished;
        }
    }
    if (transcript && screenWaits)
        pending = projectQuestion(pending, screen, agent.agent);

    const bool finishedWithCompletion = kind == AttentionKind::finished && hasCompletion(agent);
    // What identifies the content; the last message is hashed where the transcript keeps it,
    // not copied first: a reply of tens of megabytes was copied on every refresh to be hashed.
    std::string content;
    std::string_view hashed;
    if (finishedWithCompletion) {
        content = agent.agent + std::string(1, '\0') + agent.sessionID.value_or("");
    } else if (transcript && pending) {
        content = pending->identityText();
    } else if (kind == AttentionKind::finished) {
        if (transcript && transcript->lastAssistantMessage)
            hashed = *transcript->lastAssistantMessage;
    } else {
        content = tail(screen.value_or(""), contentTailLines);
    }
    if (hashed.empty())
        hashed = content;

    std::vector<std::string> choices =
        kind == AttentionKind::finished || kind == AttentionKind::error ? drawnMenuLabels(screen)
                                                                        : menuLabels(screen);
    if (screenWaits && kind == AttentionKind::finished && agent.kind() == AgentKind::claude) {
        if (const std::optional<std::string>& ansi = visible.ansi())
            if (auto suggested = ScreenReading::suggestion(*ansi))
                choices = {*suggested};
    }
    std::optional<std::string> screenQuestion;
    if (screenAsking || kind == AttentionKind::blocked)
        screenQuestion = AgentMenuReading::menuQuestion(screen.value_or(""));

    std::optional<std::string> screenTail;
    if (screen)
        screenTail = tail(*screen, cardTailLines);
    Card card = CardBuilder::build(machine_, agent, space, transcript, record.summary(),
                                   std::move(screenTail), std::move(pending));
    const std::int64_t seq = finishedWithCompletion ? *agent.completionSeq : agent.stateChangeSeq;
    return AttentionItem(
        kind, Fingerprint{machine_, agent.paneID, seq, kind, Fingerprint::hash(hashed)},
        std::move(card), waitingSinceOf(transcript), agent.stateChangeSeq, agent.revision,
        screenAsking, std::move(choices), std::move(screenQuestion));
}

std::optional<AttentionItem> AttentionEngine::operationItem(const PanexAgent& agent,
                                                            const std::string& space,
                                                            VisibleScreen& visible,
                                                            LazyTranscript& record) {
    auto plugin = extensions_.screenPlugins.plugin(agent.agent);
    if (!plugin)
        return std::nullopt;
    const std::optional<std::string>& screen = visible.text();
    if (!screen)
        return std::nullopt;
    std::optional<Question> question = plugin->operationMenu(*screen);
    if (!question)
        return std::nullopt;
    const Transcript* transcript = record.get();
    Card card = CardBuilder::build(machine_, agent, space, transcript, record.summary(),
                                   std::nullopt, Pending{PendingQuestion{{*question}}});
    std::vector<std::string> labels;
    for (const QuestionOption& option : question->options)
        labels.push_back(option.label);
    return AttentionItem(AttentionKind::asking,
                         Fingerprint{machine_, agent.paneID, agent.stateChangeSeq,
                                     AttentionKind::asking,
                                     Fingerprint::hash(optionsText(*question))},
                         std::move(card), std::nullopt, agent.stateChangeSeq, agent.revision, true,
                         std::move(labels), std::nullopt);
}

std::optional<AttentionItem> AttentionEngine::idleAskingItem(const PanexAgent& agent,
                                                             const std::string& space,
                                                             VisibleScreen& visible) {
    LazyTranscript record{*this, agent};
    return idleAsking(agent, space, visible, record);
}

std::optional<AttentionItem> AttentionEngine::idleAsking(const PanexAgent& agent,
                                                         const std::string& space,
                                                         VisibleScreen& visible,
                                                         LazyTranscript& record) {
    if (!options.checkIdleScreens)
        return std::nullopt;
    const std::optional<std::string>& screen = visible.text();
    if (!screen || !AgentMenuReading::isQuestionScreen(*screen, options.questionMarkers))
        return std::nullopt;
    const Transcript* transcript = record.get();
    std::optional<Pending> pending = transcript ? transcript->pending : std::nullopt;
    if (auto waiting = plan(record, visible))
        pending = std::move(waiting);
    if (transcript)
        pending = projectQuestion(pending, screen, agent.agent);
    Card card = CardBuilder::build(machine_, agent, space, transcript, record.summary(),
                                   tail(*screen, cardTailLines), std::move(pending));
    std::optional<Date> since;
    if (transcript)
        since = transcript->lastActivity;
    return AttentionItem(AttentionKind::asking,
                         Fingerprint{machine_, agent.paneID, agent.stateChangeSeq,
                                     AttentionKind::asking,
                                     Fingerprint::hash(tail(*screen, contentTailLines))},
                         std::move(card), since, agent.stateChangeSeq, agent.revision, true,
                         menuLabels(screen), AgentMenuReading::menuQuestion(*screen));
}

std::optional<Pending> AttentionEngine::waitingPlan(const std::optional<Transcript>& transcript,
                                                    VisibleScreen& visible) {
    return plan(transcript ? &*transcript : nullptr, visible);
}

std::optional<Pending> AttentionEngine::plan(LazyTranscript& record, VisibleScreen& visible) {
    const Transcript* transcript = record.get();
    // The plan file is not part of the record's stamp.
    if (transcript && !transcript->pending && transcript->planFile)
        record.reusable = false;
    return plan(transcript, visible);
}

std::optional<Pending> AttentionEngine::plan(const Transcript* transcript, VisibleScreen& visible) {
    if (!transcript || transcript->pending || !transcript->planFile)
        return std::nullopt;
    const std::optional<std::string>& screen = visible.text();
    if (!screen)
        return std::nullopt;
    std::optional<std::string> question = AgentMenuReading::menuQuestion(*screen);
    if (!question || text::lowercased(*question).find("plan") == std::string::npos)
        return std::nullopt;
    std::optional<std::string> planned = planText(*transcript->planFile);
    if (!planned)
        return std::nullopt;
    return Pending{PendingPlan{std::move(*planned)}};
}

std::optional<std::string> AttentionEngine::planText(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    const Date modified = Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                   std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    {
        std::lock_guard guard(tailsLock_);
        auto found = planTexts_.find(path);
        if (found != planTexts_.end() && found->second.first == modified)
            return found->second.second;
    }
    std::string bytes;
    try {
        bytes = readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text::isValidUTF8(bytes))
        return std::nullopt;
    std::string trimmed = text::trimmed(bytes);
    if (trimmed.empty())
        return std::nullopt;
    std::lock_guard guard(tailsLock_);
    planTexts_.insert_or_assign(path, std::make_pair(modified, trimmed));
    return trimmed;
}

} // namespace tolvan
