/*
 * Backs the spoken and scripted intents over the fleet: finding agents, answering the one that
 * waits at the top, and summing up the fleet in a sentence or two. The reply and answer intents
 * take the top item from the relay's glance, ask through an IntentAsker when the caller left
 * something out, and send through answerCard, which finds the matching queue entry for the fleet.
 * Results come back through the done callback, possibly later than the call. Separately,
 * startWatching schedules watchTurn on the main queue, which compares the agents with those of the
 * last turn and refreshes the shortcuts and the search index when they differ.
 */
#include "app/relay/AgentIntents.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/relay/RelayController.hpp"
#include "app/settings/StyleVocabulary.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/notifications/NotificationCardSync.hpp"
#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

namespace SpaceLabel {

Split split(std::string_view label) {
    StyleVocabulary::LabelSplit parts = StyleVocabulary::splitLeadingGlyph(label);
    return {std::move(parts.glyph), std::move(parts.name)};
}

} // namespace SpaceLabel

// Answers before returning, so callers must not count on the reply coming later. Once the script
// is used up the answer is nullopt, which the intents treat as a cancelled question.
void ScriptedIntentAsker::askText(const std::string&,
                                  std::function<void(std::optional<std::string>)> answer) {
    answer(next());
}

// Matches the next scripted answer to a label without regard to case: "YES" against {"No", "Yes"}
// picks 1. Of equal labels the first wins. An answer that matches nothing is still used up and
// gives nullopt.
void ScriptedIntentAsker::pick(const std::string&, const std::vector<std::string>& labels,
                               std::function<void(std::optional<std::size_t>)> answer) {
    std::optional<std::string> named = next();
    std::optional<std::size_t> picked;
    for (std::size_t i = 0; named && i < labels.size() && !picked; ++i)
        if (text::caseFold(labels[i]) == text::caseFold(*named))
            picked = i;
    answer(picked);
}

// askText and pick draw on one sequence through used_, so the script must list its answers in the
// order the questions are asked, whatever their kind.
std::optional<std::string> ScriptedIntentAsker::next() {
    if (used_ >= answers_.size())
        return std::nullopt;
    return answers_[used_++];
}

JSON AgentEntity::encode() const {
    return JSON::Object{{"id", id},       {"machine", machine}, {"pane", pane},
                        {"title", title}, {"space", space},     {"subtitle", subtitle()}};
}

// Having no glance differs from having a quiet one: the first gives only the prompt to open the
// app, the second a real summary, with no rows if nothing waits.
GlanceSnippet GlanceSnippet::make(const std::optional<FleetGlance>& glance) {
    GlanceSnippet snippet;
    if (!glance) {
        snippet.headline = "Open Tolvan to connect";
        return snippet;
    }
    snippet.headline = FleetActivityPush::summary(glance->state);
    // Takes the first three in queue order; a queue of five gives rows 0 to 2, while the headline
    // still comes from the whole state.
    for (std::size_t i = 0; i < glance->queue.size() && i < 3; ++i) {
        const auto& waiting = glance->queue[i];
        snippet.rows.push_back({waiting.agent, waiting.kind, waiting.since, waiting.text});
    }
    return snippet;
}

// The wait is worked out against the caller's now and held at zero or above, so a since that lies
// five seconds ahead of now encodes as 0, not -5.
JSON GlanceSnippet::encode(Date now) const {
    JSON::Array lines;
    for (const Row& row : rows)
        lines.push_back(
            JSON::Object{{"agent", row.agent},
                         {"kind", row.kind},
                         {"waiting_seconds", std::max(0.0, secondsBetween(row.since, now))},
                         {"text", row.text}});
    return JSON::Object{{"headline", headline}, {"rows", lines}};
}

// Lists the fleet's agents first, then the panes that only the glance still knows. The id is the
// machine, "/" and the pane, and both halves must build it alike, since the live set uses it to
// keep an agent from being listed a second time.
std::vector<AgentEntity> AgentIntents::allEntities() const {
    std::vector<AgentEntity> all;
    if (!fleet)
        return all;
    std::set<std::string> live;
    for (const auto& [machine, agent] : fleet->allAgents()) {
        AgentEntity entity{machine + "/" + agent.paneID, machine, agent.paneID, agent.title(), ""};
        entity.space =
            SpaceLabel::split(fleet->spaceName({machine, agent.paneID}).value_or("")).name;
        // Compared after split has taken off a leading glyph. The renamed space can then be found
        // by searching for "home".
        if (entity.space == "~")
            entity.space = "home";
        live.insert(entity.id);
        all.push_back(std::move(entity));
    }
    // Panes the glance still lists as waiting after their agent left the snapshot.
    for (const auto& waiting : RelayController(*fleet).glance().queue) {
        std::string id = waiting.machine + "/" + waiting.pane;
        if (!live.contains(id))
            all.push_back({id, waiting.machine, waiting.pane, waiting.agent, waiting.space});
    }
    return all;
}

// The result follows the fleet's order, not the order of ids. Ids that match no agent are dropped
// silently, and an id given twice adds no second copy.
std::vector<AgentEntity> AgentIntents::entities(const std::vector<std::string>& ids) const {
    std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<AgentEntity> found;
    for (AgentEntity& entity : allEntities())
        if (wanted.contains(entity.id))
            found.push_back(std::move(entity));
    return found;
}

// Finds the text anywhere in the title or the space, ignoring case: "REV" finds "Code review".
// Empty text is contained in every string, so it returns all entities.
std::vector<AgentEntity> AgentIntents::entities(std::string_view matching) const {
    const std::string needle = text::caseFold(matching);
    std::vector<AgentEntity> found;
    for (AgentEntity& entity : allEntities())
        if (text::caseFold(entity.title).find(needle) != std::string::npos ||
            text::caseFold(entity.space).find(needle) != std::string::npos)
            found.push_back(std::move(entity));
    return found;
}

// An exception from the index reaches the caller here and in reindex, whereas refreshIndex
// swallows it.
void AgentIntents::reindexAll() {
    if (searchIndex)
        searchIndex->index(allEntities(), 0);
}

void AgentIntents::reindex(const std::vector<std::string>& ids) {
    if (searchIndex)
        searchIndex->index(entities(ids), 0);
}

void AgentIntents::refreshIndex() {
    std::vector<AgentEntity> all = allEntities();
    std::set<std::string> ids;
    for (const AgentEntity& entity : all)
        ids.insert(entity.id);
    // Compared as sets of ids, so agents that merely change order leave the index alone.
    if (indexedIDs_ == ids)
        return;
    // Remembered before indexing: a failing index is not retried until the agents change.
    indexedIDs_ = ids;
    if (!searchIndex)
        return;
    // The old entries are deleted first so that departed agents do not linger. The two calls have
    // separate handlers, so a failed delete does not stop the new entries from being written.
    try {
        searchIndex->deleteAll();
    } catch (const std::exception&) {
    }
    try {
        searchIndex->index(all, 0);
    } catch (const std::exception&) {
    }
}

void AgentIntents::openAgent(const AgentEntity& target) {
    if (fleet)
        fleet->open({target.machine, target.pane});
}

// The card name is worked out again for each queue entry and compared, so a card whose entry has
// left the queue ends as NotFound. done is moved only on the matching path, which returns at once;
// the last line can therefore still call it.
void AgentIntents::answerCard(const std::string& card, const std::optional<std::string>& choice,
                              const std::optional<std::string>& text,
                              std::function<void(const AnswerOutcome&)> done) {
    if (fleet)
        for (const AttentionEntry& entry : fleet->queue())
            if (NotificationCardSync::recordName(entry.machine,
                                                 entry.item.fingerprint.description()) == card) {
                fleet->answer(entry, choice, text, {}, std::nullopt, std::move(done));
                return;
            }
    done(AnswerOutcome{AnswerOutcome::NotFound{}});
}

std::optional<FleetGlance> AgentIntents::glance() const {
    return fleet ? std::optional<FleetGlance>(RelayController(*fleet).glance()) : std::nullopt;
}

namespace {

constexpr std::string_view nothingWaiting = "Nothing is waiting on you.";

// A missing message and one of blanks both become the empty string, so callers have a single case
// to test.
std::string trimmedMessage(const std::optional<std::string>& message) {
    return text::trimmed(message.value_or(""));
}

/// The top waiting item of the glance: the agent an intent acts on. Without one, the intent
/// ends saying so.
std::optional<FleetActivityState::Waiting>
waitingNext(const AgentIntents& intents, const std::function<void(const IntentResult&)>& done) {
    // An empty result means done has already been called, so the caller must return without
    // calling it again.
    std::optional<FleetGlance> now = intents.glance();
    if (!now || !now->state.top) {
        done(IntentResult::said(std::string(nothingWaiting)));
        return std::nullopt;
    }
    return now->state.top;
}

} // namespace

// Sends the given message straight away, and asks for one only if it is missing or blank. Each
// path ends in a single result: the outcome of sending, a cancelled question, or a note that
// nothing was sent.
void AgentIntents::replyToAgent(const std::optional<std::string>& message,
                                std::shared_ptr<IntentAsker> asker,
                                std::function<void(const IntentResult&)> done) {
    std::optional<FleetActivityState::Waiting> waiting = waitingNext(*this, done);
    if (!waiting)
        return;
    const FleetActivityState::Waiting top = std::move(*waiting);
    // The card is copied now, so a reply typed later goes to the agent the question named, even if
    // another has reached the top of the glance by then.
    auto send = [this, card = top.card, done](const std::string& text) {
        answerCard(card, std::nullopt, text, [done](const AnswerOutcome& outcome) {
            done(IntentResult::said(outcome.message()));
        });
    };
    if (std::string text = trimmedMessage(message); !text.empty()) {
        send(text);
        return;
    }
    const std::string question = "What should I tell " + top.agent + "?";
    asker->askText(question, [send, done, question](std::optional<std::string> reply) {
        // No reply and a blank reply are told apart: the first reports the question as cancelled,
        // the second says that nothing was sent.
        if (!reply) {
            done(IntentResult::cancelledAsking(question));
            return;
        }
        if (std::string text = trimmedMessage(reply); !text.empty())
            send(text);
        else
            done(IntentResult::said("Nothing sent."));
    });
}

// A choice that matches a label is sent at once; otherwise the labels are offered through the
// asker. An item with no choices ends early, because there would be nothing to offer.
void AgentIntents::answerNextAgent(const std::optional<std::string>& choice,
                                   std::shared_ptr<IntentAsker> asker,
                                   std::function<void(const IntentResult&)> done) {
    std::optional<FleetActivityState::Waiting> waiting = waitingNext(*this, done);
    if (!waiting)
        return;
    const FleetActivityState::Waiting top = std::move(*waiting);
    std::vector<std::string> labels;
    for (const auto& offered : top.choices)
        labels.push_back(offered.label);
    if (labels.empty()) {
        done(IntentResult::said(top.agent + " has no answers to pick from. Say \u201cReply in "
                                            "Tolvan\u201d to answer in your own words."));
        return;
    }
    // Both the spoken and the picked choice end here, so the test for guarded choices covers the
    // two routes. It works on the copy of top taken at the start, not on a fresh glance.
    auto finish = [this, top, done](const std::string& label) {
        auto offered = std::find_if(top.choices.begin(), top.choices.end(),
                                    [&](const auto& c) { return c.label == label; });
        if (offered != top.choices.end() && offered->guarded) {
            done(IntentResult::said("\u201c" + label +
                                    "\u201d needs your phone unlocked. Answer it in Tolvan."));
            return;
        }
        // Sends the label as it was offered, not as it was spoken: "yes" said for "Yes" goes out
        // as "Yes".
        answerCard(top.card, label, std::nullopt, [done](const AnswerOutcome& outcome) {
            done(IntentResult::said(outcome.message()));
        });
    };
    // A spoken choice that matches none of the labels is not an error; it falls through to the
    // picker below.
    if (choice) {
        const std::string spoken = text::caseFold(*choice);
        for (const std::string& label : labels)
            if (text::caseFold(label) == spoken) {
                finish(label);
                return;
            }
    }
    const std::string question = top.agent + " asks: " + top.text;
    asker->pick(question, labels,
                [finish, done, labels, question](std::optional<std::size_t> picked) {
                    // The index comes from the asker, so it is checked before use. With two
                    // labels, an index of 2 counts as cancelled, just like no pick.
                    if (!picked || *picked >= labels.size()) {
                        done(IntentResult::cancelledAsking(question, labels));
                        return;
                    }
                    finish(labels[*picked]);
                });
}

// Builds up to three sentences: the counts or "All quiet.", then what the top agent says, then the
// choices. They are joined by single spaces.
std::string AgentIntents::spokenSummary(const std::optional<FleetGlance>& glance) {
    if (!glance)
        return "Tolvan hasn\u2019t seen your agents yet. Open Tolvan to connect.";
    const FleetActivityState& state = glance->state;
    std::vector<std::string> sentences;
    if (state.isQuiet()) {
        sentences.push_back("All quiet.");
    } else {
        std::string counts = FleetActivityPush::summary(state);
        // The summary separates its counts with middle dots, which become commas for speech: "2
        // waiting · 3 working" turns into "2 waiting, 3 working". The loop ends because the
        // replacement contains no dot of its own.
        for (std::size_t at; (at = counts.find(" \u00b7 ")) != std::string::npos;)
            counts.replace(at, std::string_view(" \u00b7 ").size(), ", ");
        sentences.push_back(counts + ".");
    }
    if (state.top) {
        sentences.push_back(state.top->agent + " " +
                            (state.top->kind == "Idle" ? "finished: " : "asks: ") +
                            state.top->text);
        // A single choice is not read out, as the wording needs a last item after "or". Yes, No
        // and Later give "You can say Yes, No, or Later."; the loop stops one short and the last
        // label is added after it.
        if (state.top->choices.size() >= 2) {
            std::string offer = "You can say ";
            for (std::size_t i = 0; i + 1 < state.top->choices.size(); ++i)
                offer += (i > 0 ? ", " : "") + state.top->choices[i].label;
            offer += ", or " + state.top->choices.back().label + ".";
            sentences.push_back(offer);
        }
    }
    std::string spoken;
    for (const std::string& sentence : sentences)
        spoken += (spoken.empty() ? "" : " ") + sentence;
    return spoken;
}

// The app's name is built into the phrases here, while {agent} stays in the text as it stands, as
// a slot for an agent.
std::vector<AppShortcut> AgentIntents::appShortcuts(std::string_view appName) {
    const std::string app(appName);
    return {
        {"check",
         {"What needs me in " + app, "What's waiting in " + app, "Check " + app},
         "What needs me",
         "exclamationmark.bubble"},
        {"answer",
         {"Answer " + app, "Answer my agent in " + app},
         "Answer agent",
         "checkmark.bubble"},
        {"reply", {"Reply in " + app, "Tell my agent in " + app}, "Reply to agent", "text.bubble"},
        {"open", {"Open {agent} in " + app}, "Open agent", "rectangle.stack"},
    };
}

// Returns true only if the shortcuts and the index were brought up to date. It works in two
// stages: a cheap comparison machine by machine that reuses old signatures, then a comparison of
// the whole signature list if the first stage found a difference.
bool AgentIntents::watchTurn() {
    // Read from the snapshots themselves, machine by machine: a turn follows every change of
    // the machines, and the fleet's list of agents copies every agent whole, which at thousands
    // of agents held the main thread for milliseconds before the change was drawn.
    std::vector<std::pair<std::string, Seen>> seen;
    bool changed = false;
    if (fleet)
        for (const auto& state : fleet->machines()) {
            // Machines without a snapshot are left out, so positions in seen count only those that
            // have one. A machine that loses its snapshot moves the later ones up, and they then
            // count as changed.
            if (!state->snapshot())
                continue;
            const SharedList<PanexAgent>& agents = state->snapshot()->agents;
            const std::size_t at = seen.size();
            const bool held = at < seen_.size() && seen_[at].first == state->name();
            // Sizes are compared first because the test reads both lists at the same index. An
            // entry that is not an agent in either list counts as equal whatever else changed in
            // it; for agents only the pane and the title matter.
            if (held && seen_[at].second.agents.size() == agents.size() &&
                SharedList<PanexAgent>::forEachUnshared(
                    seen_[at].second.agents, agents, [&](std::size_t i) {
                        const PanexAgent& was = seen_[at].second.agents[i];
                        const PanexAgent& now = agents[i];
                        return was.isAgent() == now.isAgent() &&
                               (!now.isAgent() ||
                                (was.paneID == now.paneID && was.title() == now.title()));
                    })) {
                // The signatures can be moved out because position at is not read again and seen_
                // is replaced after the loop. The newer list is kept, so the next turn compares
                // against it.
                seen.emplace_back(state->name(),
                                  Seen{agents, std::move(seen_[at].second.signatures)});
                continue;
            }
            Seen fresh{agents, {}};
            for (const PanexAgent& agent : agents)
                if (agent.isAgent())
                    fresh.signatures.push_back(state->name() + "/" + agent.paneID + " " +
                                               agent.title());
            // Entries may have changed without touching an agent, for example when a plain pane
            // was added. The rebuilt signatures are then equal, and the turn is not marked as
            // changed by this machine.
            changed = changed || !held || fresh.signatures != seen_[at].second.signatures;
            seen.emplace_back(state->name(), std::move(fresh));
        }
    // Catches machines gone from the end, which the loop cannot see: if A and B were seen and only
    // A remains, A matches but the sizes are 1 and 2.
    changed = changed || seen.size() != seen_.size();
    seen_ = std::move(seen);
    if (!changed)
        return false;
    std::vector<std::string> current;
    for (const auto& [machine, one] : seen_)
        current.insert(current.end(), one.signatures.begin(), one.signatures.end());
    // A change among the machines need not change the agents: a machine that joins with no agents
    // adds no signature, so the whole list is equal and nothing is refreshed.
    if (current == signatures_)
        return false;
    if (updateShortcutParameters)
        updateShortcutParameters();
    refreshIndex();
    signatures_ = std::move(current);
    return true;
}

void AgentIntents::startWatching(std::shared_ptr<MainQueue> main) {
    // The posted turn and the observer can be called after this object is gone. Both test this
    // weak pointer before they touch a member, so the test must stay ahead of any such use.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MainQueue> queue = main;
    // A turn follows the fleet's machines changing, ten seconds after the last update at the
    // soonest: the agents' titles and order come with snapshots only, so a fleet at rest wakes no
    // turn. A turn that found nothing to update does not count: a link going up or down changes
    // the machines too, and must not hold back a title changed just after it by a whole pause.
    auto turn = [this, alive] {
        if (!alive.lock())
            return;
        // Cleared before the work, so a machine change reported from here on can schedule another
        // turn.
        turnPending_ = false;
        // Taken before watchTurn, so the pause is counted from the start of the turn and not from
        // its end.
        const auto now = std::chrono::steady_clock::now();
        if (watchTurn())
            lastTurn_ = now;
    };
    if (fleet)
        fleet->addObserver([this, alive, queue, turn](FleetProperty property) {
            // While a turn is pending, further changes are dropped; that turn reads the machines
            // afresh when it runs, so it covers them too.
            if (property != FleetProperty::machines || !alive.lock() || turnPending_)
                return;
            auto q = queue.lock();
            if (!q)
                return;
            turnPending_ = true;
            const std::chrono::duration<double> since =
                std::chrono::steady_clock::now() - lastTurn_;
            // Waits for what is left of the pause: with ten seconds, a last turn four seconds ago
            // gives six, and one fifteen seconds ago gives zero instead of a negative delay.
            q->postAfter(std::max(0.0, turnPause - since.count()), turn);
        });
    // The first turn runs without a pause, and also when there is no fleet to observe. Marking it
    // pending beforehand keeps a change that arrives before it runs from queueing a second one.
    // main is dereferenced here, so it must not be null.
    turnPending_ = true;
    main->post(turn);
}

} // namespace tolvan
