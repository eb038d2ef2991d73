/*
 * Remembers what was answered on one machine and, given a path, keeps it in a JSON file: outcomes
 * by idempotency key, accepted question identifiers by session, and the present run of each pane.
 * The constructor loads the file or sets an unusable one aside; afterwards the methods that touch
 * this state hold one lock while they read, change and save it. Sightings decide whether a pane's
 * run goes on or a fresh one begins, and a receipt notes its run so that the two can be compared
 * later. Receipts and accepted questions report a failed save to the caller, while runs and
 * pruning only log it. While a load error stands, nothing is written over the file.
 */
#include "core/attention/AnswerState.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/ModelCoding.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace tolvan {

JSON AnswerSession::encode() const {
    JSON::Object o{{"agent", agent}, {"pane", pane}};
    coding::put(o, "session", session);
    return o;
}

AnswerSession AnswerSession::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "answer session");
    // The fields are filled by position, pane first; pane and agent are both strings, so a swap
    // would compile unnoticed.
    return {coding::requiredString(o, "pane"), coding::requiredString(o, "agent"),
            coding::optionalString(o, "session")};
}

JSON AnswerState::State::encode() const {
    // A session has several fields and cannot be a JSON member name, so the map is written as a
    // flat array in which each session is followed by its list of identifiers. Two sessions give
    // four elements.
    JSON::Array pairs;
    pairs.reserve(accepted.size() * 2);
    for (const auto& [session, ids] : accepted) {
        pairs.push_back(session.encode());
        JSON::Array list;
        for (const std::string& id : ids)
            list.emplace_back(id);
        pairs.emplace_back(std::move(list));
    }
    JSON::Object receipts;
    for (const auto& [key, outcome] : completed)
        receipts.insert_or_assign(key, outcome.encode());
    JSON::Object o{
        {"accepted", std::move(pairs)}, {"completed", std::move(receipts)}, {"machine", machine}};
    // Left out while empty, so a file without runs is written as before.
    if (!runs.empty()) {
        JSON::Object panes;
        for (const auto& [pane, run] : runs) {
            JSON::Object each{{"agent", run.agent}, {"highest", run.highest}, {"run", run.run}};
            coding::put(each, "session", run.session);
            panes.insert_or_assign(pane, std::move(each));
        }
        o.insert_or_assign("runs", std::move(panes));
    }
    if (!receiptRuns.empty()) {
        JSON::Object keys;
        for (const auto& [key, run] : receiptRuns)
            keys.insert_or_assign(key, run);
        o.insert_or_assign("receiptRuns", std::move(keys));
    }
    return JSON(std::move(o));
}

AnswerState::State AnswerState::State::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "answer state");
    State out;
    out.machine = coding::requiredString(o, "machine");
    const JSON::Array& pairs = coding::requiredArray(o, "accepted");
    // An odd count would make the loop below read past the end when it fetches the last session's
    // list.
    if (pairs.size() % 2 != 0)
        throw JSONError("accepted: a session without its identifiers");
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        AnswerSession session =
            modelcoding::at("accepted", [&] { return AnswerSession::decode(pairs[i]); });
        std::set<std::string> ids;
        for (const JSON& id : coding::array(pairs[i + 1], "accepted"))
            ids.insert(coding::string(id, "accepted"));
        // Sessions without identifiers are dropped, which keeps the rule that a stored session has
        // at least one. A session that appears twice gets both lists: {a} and {b} become {a, b}.
        if (!ids.empty())
            out.accepted[std::move(session)].merge(ids);
    }
    const JSON& receipts = coding::required(o, "completed");
    for (const auto& member : coding::object(receipts, "completed")) {
        const JSON& outcome = member.second;
        out.completed.emplace(member.first, modelcoding::at("completed", [&] {
                                  return AnswerOutcome::decode(outcome);
                              }));
    }
    // Files written before panes' runs were kept have neither member.
    if (const JSON* runs = coding::optional(o, "runs"); runs && !runs->isNull())
        for (const auto& [pane, value] : coding::object(*runs, "runs")) {
            // Only the session may be absent. The PaneRun is filled by position: run, agent,
            // session, highest.
            const JSON::Object& run = coding::object(value, "runs");
            out.runs.emplace(pane, PaneRun{coding::requiredString(run, "run"),
                                           coding::requiredString(run, "agent"),
                                           coding::optionalString(run, "session"),
                                           coding::requiredInt(run, "highest")});
        }
    if (const JSON* keys = coding::optional(o, "receiptRuns"); keys && !keys->isNull())
        for (const auto& [key, run] : coding::object(*keys, "receiptRuns"))
            out.receiptRuns.emplace(key, coding::string(run, "receiptRuns"));
    return out;
}

// The name holds just a hash of the machine, so the file also stores the machine itself, and the
// constructor compares it before using anything.
std::string AnswerState::fileName(const std::string& machine) {
    return "answers-" + fingerprintHash(machine) + ".json";
}

AnswerState::AnswerState(std::string machine, std::optional<std::string> path)
    : path_(std::move(path)) {
    // Set before any return, so the state is usable and knows its machine even without a file.
    state_.machine = std::move(machine);
    if (!path_)
        return;
    std::string bytes;
    try {
        bytes = readFile(*path_);
    } catch (const std::system_error& error) {
        // A missing file is normal. Any other read error is kept as the load error, because the
        // file may be intact and a later save must not replace it.
        if (error.code() == std::errc::no_such_file_or_directory)
            return; // a first start
        loadError_ = error.what();
        return;
    }
    std::string damage;
    try {
        // Decodes into a separate value, so a failure halfway leaves the empty state untouched.
        State loaded = State::decode(JSON::parse(bytes));
        if (loaded.machine == state_.machine) {
            state_ = std::move(loaded);
            // Loading replaces the empty accepted sets, which counts as a change of them.
            ++acceptedChanges_;
            return;
        }
        damage =
            "it belongs to the machine \"" + loaded.machine + "\", not \"" + state_.machine + "\"";
    } catch (const JSONError& error) {
        damage = error.what();
    }
    // A file that cannot be read as this machine's answer state would refuse every answer of
    // every later start, and nothing in it can be used anyway: it is kept under another name
    // for whoever wants to look into it, and the state starts empty. Answers already delivered
    // may then be typed again if asked for again; nothing else is lost.
    if (std::optional<std::string> aside = setAsideDamaged(*path_)) {
        damagedKept_ = aside;
        std::fprintf(stderr,
                     "tolvand: the answer state file %s was damaged (%s): it was kept as %s and "
                     "answers are remembered in a new %s\n",
                     path_->c_str(), damage.c_str(), aside->c_str(), path_->c_str());
        std::fflush(stderr); // a log file takes it at once, not at the exit it may never see
        return;
    }
    // The file could not be moved away, so the error stays and persist() refuses to write over it.
    loadError_ = "the answer state file " + *path_ + " is damaged: " + damage;
}

std::optional<std::string> AnswerState::damagedFileKept() const {
    return damagedKept_;
}

std::optional<AnswerOutcome> AnswerState::receipt(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto found = state_.completed.find(key);
    if (found == state_.completed.end())
        return std::nullopt;
    return found->second;
}

// Changes memory first, then saves. If the save throws, both maps get back exactly what they held
// before, so a receipt is never offered from memory that the caller was told could not be stored.
void AnswerState::complete(const AnswerOutcome& outcome, const std::string& key,
                           const std::optional<std::string>& run) {
    std::lock_guard guard(lock_);
    std::optional<AnswerOutcome> previous;
    if (auto found = state_.completed.find(key); found != state_.completed.end())
        previous = found->second;
    std::optional<std::string> previousRun;
    if (auto found = state_.receiptRuns.find(key); found != state_.receiptRuns.end())
        previousRun = found->second;
    state_.completed.insert_or_assign(key, outcome);
    // Without a run, the run of an earlier receipt under this key must go, or sameRun() would
    // compare the new receipt with the old run.
    if (run)
        state_.receiptRuns.insert_or_assign(key, *run);
    else
        state_.receiptRuns.erase(key);
    try {
        persist();
    } catch (...) {
        if (previous)
            state_.completed.insert_or_assign(key, *previous);
        else
            state_.completed.erase(key);
        if (previousRun)
            state_.receiptRuns.insert_or_assign(key, *previousRun);
        else
            state_.receiptRuns.erase(key);
        throw;
    }
}

// False only when both runs are known and differ. A key stored in run A gives false once its pane
// is in run B, but true when the receipt has no run or the pane has none at present.
bool AnswerState::sameRun(const std::string& key, const std::string& pane) const {
    std::lock_guard guard(lock_);
    auto was = state_.receiptRuns.find(key);
    auto now = state_.runs.find(pane);
    return was == state_.receiptRuns.end() || now == state_.runs.end() ||
           was->second == now->second.run;
}

// Needs the lock held. Sets `run` to the run the sighting belongs to, and returns true when
// something changed that must be saved at once: a new run, or a session learned for the present
// one.
bool AnswerState::noteRunLocked(const Sighting& sighting, std::string& run) {
    auto found = state_.runs.find(sighting.pane);
    if (found != state_.runs.end()) {
        PaneRun& present = found->second;
        // A conversation first told later is the same run; one that changed is not.
        const bool otherSession =
            sighting.session && present.session && *sighting.session != *present.session;
        // A sequence that falls back means a restart. With a highest of 40, a sighting at 41
        // continues the run and raises it to 41, and one at 3 then starts a new run whose highest
        // is 3. A negative sequence is not compared and leaves the highest alone.
        const bool startedOver =
            sighting.stateChangeSeq >= 0 && sighting.stateChangeSeq < present.highest;
        if (present.agent == sighting.agent && !otherSession && !startedOver) {
            run = present.run;
            bool changed = false;
            // Filled in once, so that a different session seen later can be recognised as a new
            // run.
            if (sighting.session && !present.session) {
                present.session = sighting.session;
                changed = true;
            }
            // Growth alone is only marked; persistRuns() decides when it is written.
            if (sighting.stateChangeSeq > present.highest) {
                present.highest = sighting.stateChangeSeq;
                runsDirty_ = true;
            }
            return changed;
        }
    }
    PaneRun fresh{randomUUID(), sighting.agent, sighting.session, sighting.stateChangeSeq};
    // Must be copied out before `fresh` is moved into the map.
    run = fresh.run;
    state_.runs.insert_or_assign(sighting.pane, std::move(fresh));
    return true;
}

std::string AnswerState::noteRun(const Sighting& sighting) {
    std::lock_guard guard(lock_);
    std::string run;
    // The note is taken before persistRuns() runs, so the run returned is valid in memory even
    // when saving it fails.
    persistRuns(noteRunLocked(sighting, run));
    return run;
}

// Takes the list as complete: a pane missing from it loses its run, and an empty list ends them
// all. A pane that comes back later gets a new run.
void AnswerState::noteRuns(const std::vector<Sighting>& sightings) {
    std::lock_guard guard(lock_);
    bool started = false;
    std::set<std::string> listed;
    for (const Sighting& sighting : sightings) {
        std::string run;
        // The call stands left of the || on purpose. The other way round, the first started run
        // would keep the remaining sightings from being noted. The erase below is ordered
        // likewise.
        started = noteRunLocked(sighting, run) || started;
        listed.insert(sighting.pane);
    }
    started = std::erase_if(state_.runs,
                            [&](const auto& each) { return !listed.contains(each.first); }) > 0 ||
              started;
    persistRuns(started);
}

std::optional<std::string> AnswerState::runOf(const std::string& pane) const {
    std::lock_guard guard(lock_);
    auto found = state_.runs.find(pane);
    if (found == state_.runs.end())
        return std::nullopt;
    return found->second.run;
}

void AnswerState::persistRuns(bool started) {
    // A run that started or ended is written at once: it is what tells a new occurrence of a
    // question from the one answered before, also after a restart. A sequence that only grew
    // (every state change of every agent) is written at most once a second.
    const auto now = std::chrono::steady_clock::now();
    // If growth was written at second 10.0, growth at 10.4 only stays marked, and a call at 11.2
    // writes it even if that call brings nothing new. No timer does this; it takes another call.
    if (!started && !(runsDirty_ && now - runsWritten_ >= std::chrono::seconds(1)))
        return;
    // persist() would throw here, and every sighting would log the same error.
    if (loadError_)
        return;
    // Set before the write, so a failing disk is not tried again by each sighting. The next write
    // carries the whole state anyway.
    runsWritten_ = now;
    runsDirty_ = false;
    persistPruning();
}

void AnswerState::accept(const std::string& questionID, const AnswerSession& session) {
    std::lock_guard guard(lock_);
    // An identifier already present changes nothing, so it is neither counted nor saved again.
    if (!state_.accepted[session].insert(questionID).second)
        return;
    ++acceptedChanges_;
    persist();
}

// Returns those of `ids` that were accepted and forgets the session's others. With {a, b, c}
// stored and {b, c, d} asked, the result is {b, c}; a is dropped for good and d is not added.
std::set<std::string> AnswerState::accepted(const AnswerSession& session,
                                            const std::set<std::string>& ids) {
    std::lock_guard guard(lock_);
    auto found = state_.accepted.find(session);
    std::set<std::string> result;
    if (found != state_.accepted.end())
        for (const std::string& id : ids)
            if (found->second.count(id))
                result.insert(id);
    // Nothing to change: either the session is unknown, or all its identifiers were asked for. A
    // result that is not empty implies the session was found, so the iterator may be used in the
    // comparison.
    if (result.empty() ? found == state_.accepted.end() : result == found->second)
        return result;
    if (result.empty())
        state_.accepted.erase(found);
    else
        found->second = result;
    ++acceptedChanges_;
    persistPruning();
    return result;
}

// Unlike accepted(), only reads and prunes nothing.
std::set<std::string> AnswerState::acceptedSoFar(const AnswerSession& session) const {
    std::lock_guard guard(lock_);
    auto found = state_.accepted.find(session);
    return found == state_.accepted.end() ? std::set<std::string>() : found->second;
}

// Forgets the accepted questions of all sessions not in the set; receipts and runs stay. An empty
// set forgets every session.
void AnswerState::retain(const std::set<AnswerSession>& sessions) {
    std::lock_guard guard(lock_);
    bool removed = false;
    for (auto it = state_.accepted.begin(); it != state_.accepted.end();) {
        if (sessions.count(it->first)) {
            ++it;
        } else {
            it = state_.accepted.erase(it);
            removed = true;
        }
    }
    if (removed) {
        ++acceptedChanges_;
        persistPruning();
    }
}

std::optional<std::string> AnswerState::loadError() const {
    std::lock_guard guard(lock_);
    return loadError_;
}

// Needs the lock held, and writes the whole state each time. The load error is tested first, so
// that an unread file is never replaced.
void AnswerState::persist() {
    if (loadError_)
        throw AnswerStateError(*loadError_);
    if (!path_)
        return;
    std::string text = state_.encode().serialized();
    writePrivateFileAtomically(*path_, text);
    // The file now holds the latest runs too, so a receipt's save also settles growth that was
    // waiting. It comes after the write because a throw must leave that growth marked.
    runsDirty_ = false;
}

// For changes the caller can go on without having on disk: memory keeps them, and the next
// successful save includes them.
void AnswerState::persistPruning() {
    try {
        persist();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tolvand: could not save answer state: %s\n", error.what());
        // Flushed so that the message reaches a log file right away.
        std::fflush(stderr);
    }
}

} // namespace tolvan
