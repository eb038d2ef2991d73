#include "core/editor/ExactPromptEditors.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Random.hpp"

#include <algorithm>
#include <vector>

namespace tolvan {

using Code = ExactPromptEditorError::Code;

namespace {

ExactPromptEditorError error(Code code) {
    return ExactPromptEditorError(code);
}

std::int64_t atLeastOne(std::int64_t value) {
    return value < 1 ? 1 : value;
}

bool isTerminal(ExactPromptEditorState state) {
    return state != ExactPromptEditorState::editing;
}

} // namespace

// ---- values ----

std::string_view rawValue(ExactPromptEditorState state) {
    switch (state) {
    case ExactPromptEditorState::editing:
        return "editing";
    case ExactPromptEditorState::saved:
        return "saved";
    case ExactPromptEditorState::cancelled:
        break;
    }
    return "cancelled";
}

ExactPromptEditorState decodeExactPromptEditorState(const JSON& json) {
    const auto* text = json.asString();
    for (auto state : {ExactPromptEditorState::editing, ExactPromptEditorState::saved,
                       ExactPromptEditorState::cancelled})
        if (text && rawValue(state) == *text)
            return state;
    throw JSONError("unknown exact prompt editor state");
}

const char* ExactPromptEditorError::what() const noexcept {
    switch (code_) {
    case Code::missing:
        return "missing";
    case Code::paneMismatch:
        return "paneMismatch";
    case Code::sessionMismatch:
        return "sessionMismatch";
    case Code::conflict:
        return "conflict";
    case Code::tooLarge:
        return "tooLarge";
    case Code::finished:
        break;
    }
    return "finished";
}

JSON ExactPromptEditorRegistration::encode() const {
    JSON::Object o{{"launchID", launchID}, {"pane", pane}};
    coding::put(o, "sessionID", sessionID);
    return o;
}

ExactPromptEditorRegistration ExactPromptEditorRegistration::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a prompt editor registration");
    return {coding::requiredString(o, "launchID"), coding::requiredString(o, "pane"),
            coding::optionalString(o, "sessionID")};
}

JSON ExactPromptEditorLease::encode() const {
    return JSON::object({{"leaseID", leaseID},
                         {"launchID", launchID},
                         {"invocationID", invocationID},
                         {"pane", pane},
                         {"sessionID", sessionID},
                         {"text", text},
                         {"state", rawValue(state)}});
}

ExactPromptEditorLease ExactPromptEditorLease::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a prompt editor lease");
    return {coding::requiredString(o, "leaseID"),
            coding::requiredString(o, "launchID"),
            coding::requiredString(o, "invocationID"),
            coding::requiredString(o, "pane"),
            coding::requiredString(o, "sessionID"),
            coding::requiredString(o, "text"),
            decodeExactPromptEditorState(coding::required(o, "state"))};
}

JSON ExactPromptEditorFinish::encode() const {
    return JSON::object({{"leaseID", leaseID},
                         {"launchID", launchID},
                         {"invocationID", invocationID},
                         {"pane", pane},
                         {"sessionID", sessionID},
                         {"saved", saved},
                         {"text", text},
                         {"state", rawValue(state)}});
}

ExactPromptEditorFinish ExactPromptEditorFinish::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a prompt editor finish");
    return {coding::requiredString(o, "leaseID"),
            coding::requiredString(o, "launchID"),
            coding::requiredString(o, "invocationID"),
            coding::requiredString(o, "pane"),
            coding::requiredString(o, "sessionID"),
            coding::requiredBool(o, "saved"),
            coding::requiredString(o, "text"),
            decodeExactPromptEditorState(coding::required(o, "state"))};
}

ExactPromptEditorLease ExactPromptEditors::LeaseRecord::snapshot() const {
    return {leaseID, launchID, invocationID, pane, sessionID, currentText, state};
}

ExactPromptEditorFinish ExactPromptEditors::LeaseRecord::finish() const {
    return {leaseID,     launchID,  invocationID,
            pane,        sessionID, state == ExactPromptEditorState::saved,
            currentText, state};
}

// ---- registry ----

ExactPromptEditors::ExactPromptEditors(std::int64_t maxTextBytes,
                                       std::int64_t maxRetainedTerminalLeases,
                                       std::int64_t maxRetainedCallbackReplays,
                                       std::int64_t maxRetainedSupersededRegistrations, Now now)
    : maxTextBytes_(maxTextBytes),
      maxRetainedTerminalLeases_(atLeastOne(maxRetainedTerminalLeases)),
      maxRetainedCallbackReplays_(atLeastOne(maxRetainedCallbackReplays)),
      maxRetainedSupersededRegistrations_(atLeastOne(maxRetainedSupersededRegistrations)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })) {}

void ExactPromptEditors::checkedBytes(const std::string& text) const {
    if (maxTextBytes_ < 0 || text.size() > static_cast<std::uint64_t>(maxTextBytes_))
        throw error(Code::tooLarge);
}

const ExactPromptEditors::RegistrationRecord&
ExactPromptEditors::checkedRegistration(const std::string& launchID,
                                        const std::string& pane) const {
    auto found = registrations_.find(launchID);
    if (found == registrations_.end())
        throw error(Code::missing);
    if (found->second.pane != pane)
        throw error(Code::paneMismatch);
    auto current = registrationByPane_.find(pane);
    if (current == registrationByPane_.end() || current->second != launchID)
        throw error(Code::conflict);
    return found->second;
}

std::string ExactPromptEditors::verifiedCallbackSession(const RegistrationRecord& registration,
                                                        const Session& reported,
                                                        const Session& current) const {
    if (!reported || !current || *reported != *current)
        throw error(Code::sessionMismatch);
    if (registration.boundSessionID && *registration.boundSessionID != *reported)
        throw error(Code::conflict);
    return *current;
}

ExactPromptEditors::LeaseRecord* ExactPromptEditors::cancelLease(const std::string& leaseID) {
    auto found = leases_.find(leaseID);
    if (found == leases_.end())
        return nullptr;
    LeaseRecord& lease = found->second;
    if (lease.state == ExactPromptEditorState::editing) {
        lease.state = ExactPromptEditorState::cancelled;
        lease.currentText = lease.originalText;
        lease.finishedSequence = nextSequence();
        activeLeaseByPane_.erase(lease.pane);
    }
    return &lease;
}

void ExactPromptEditors::cancelActiveLeaseForPane(const std::string& pane) {
    auto found = activeLeaseByPane_.find(pane);
    if (found != activeLeaseByPane_.end()) {
        std::string leaseID = found->second;
        cancelLease(leaseID);
    }
}

void ExactPromptEditors::expireIdleLeases() {
    Clock::time_point now = now_();
    std::vector<std::string> idle;
    for (const auto& [pane, leaseID] : activeLeaseByPane_) {
        auto lease = leases_.find(leaseID);
        if (lease != leases_.end() && lease->second.state == ExactPromptEditorState::editing &&
            now - lease->second.lastTouched >= idleLimit)
            idle.push_back(leaseID);
    }
    for (const std::string& leaseID : idle)
        cancelLease(leaseID);
}

void ExactPromptEditors::prune() {
    pruneTerminalLeases();
    pruneReplayRecords();
    pruneSupersededRegistrations();
}

void ExactPromptEditors::pruneTerminalLeases() {
    std::vector<const LeaseRecord*> candidates;
    for (const auto& [id, lease] : leases_)
        if (isTerminal(lease.state) && lease.finishedSequence)
            candidates.push_back(&lease);
    if (std::int64_t(candidates.size()) <= maxRetainedTerminalLeases_)
        return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](auto* a, auto* b) { return *a->finishedSequence < *b->finishedSequence; });
    std::vector<std::string> doomed;
    for (std::size_t i = 0; i < candidates.size() - std::size_t(maxRetainedTerminalLeases_); ++i)
        doomed.push_back(candidates[i]->leaseID);
    for (const std::string& leaseID : doomed) {
        leases_.erase(leaseID);
        appliedLeases_.erase(leaseID);
        std::erase_if(replayRecords_,
                      [&](const auto& entry) { return entry.second.leaseID == leaseID; });
    }
}

void ExactPromptEditors::pruneReplayRecords() {
    if (std::int64_t(replayRecords_.size()) <= maxRetainedCallbackReplays_)
        return;
    std::vector<std::pair<InvocationKey, std::uint64_t>> candidates;
    for (const auto& [key, record] : replayRecords_) {
        auto lease = leases_.find(record.leaseID);
        bool activeLease = false;
        if (lease != leases_.end()) {
            auto active = activeLeaseByPane_.find(lease->second.pane);
            activeLease = active != activeLeaseByPane_.end() && active->second == record.leaseID;
        }
        if (!activeLease)
            candidates.emplace_back(key, record.sequence);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::size_t excess = replayRecords_.size() - std::size_t(maxRetainedCallbackReplays_);
    for (std::size_t i = 0; i < std::min(excess, candidates.size()); ++i)
        replayRecords_.erase(candidates[i].first);
}

void ExactPromptEditors::pruneSupersededRegistrations() {
    std::vector<const RegistrationRecord*> candidates;
    for (const auto& [launchID, registration] : registrations_) {
        auto current = registrationByPane_.find(registration.pane);
        bool isCurrent = current != registrationByPane_.end() && current->second == launchID;
        if (!isCurrent && registration.supersededSequence)
            candidates.push_back(&registration);
    }
    if (std::int64_t(candidates.size()) <= maxRetainedSupersededRegistrations_)
        return;
    std::stable_sort(candidates.begin(), candidates.end(), [](auto* a, auto* b) {
        return *a->supersededSequence < *b->supersededSequence;
    });
    std::vector<std::string> doomed;
    for (std::size_t i = 0;
         i < candidates.size() - std::size_t(maxRetainedSupersededRegistrations_); ++i)
        doomed.push_back(candidates[i]->launchID);
    for (const std::string& launchID : doomed)
        registrations_.erase(launchID);
}

ExactPromptEditorRegistration ExactPromptEditors::prepare(const std::string& pane,
                                                          const Session& sessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    cancelActiveLeaseForPane(pane);
    if (auto current = registrationByPane_.find(pane); current != registrationByPane_.end())
        if (auto record = registrations_.find(current->second); record != registrations_.end())
            record->second.supersededSequence = nextSequence();
    RegistrationRecord registration{randomUUID(), pane, sessionID, false, std::nullopt};
    registrationByPane_[pane] = registration.launchID;
    registrations_[registration.launchID] = registration;
    prune();
    return {registration.launchID, pane, sessionID};
}

ExactPromptEditorRegistration ExactPromptEditors::activate(const std::string& launchID,
                                                           const std::string& pane,
                                                           const Session& currentSessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    checkedRegistration(launchID, pane);
    RegistrationRecord& registration = registrations_.at(launchID);
    if (!currentSessionID)
        throw error(Code::sessionMismatch);
    if (registration.boundSessionID && *registration.boundSessionID != *currentSessionID)
        throw error(Code::sessionMismatch);
    registration.boundSessionID = currentSessionID;
    registration.activated = true;
    return {launchID, pane, currentSessionID};
}

ExactPromptEditorLease ExactPromptEditors::open(const std::string& launchID,
                                                const std::string& pane, const Session& sessionID,
                                                const std::string& invocationID,
                                                const std::string& text,
                                                const Session& currentSessionID) {
    checkedBytes(text);
    std::lock_guard<std::mutex> guard(lock_);
    expireIdleLeases();
    checkedRegistration(launchID, pane);
    RegistrationRecord& registration = registrations_.at(launchID);
    std::string verified = verifiedCallbackSession(registration, sessionID, currentSessionID);

    InvocationKey key{launchID, invocationID};
    if (auto replay = replayRecords_.find(key); replay != replayRecords_.end()) {
        if (replay->second.sessionID != verified || replay->second.originalBytes != text)
            throw error(Code::conflict);
        auto lease = leases_.find(replay->second.leaseID);
        if (lease == leases_.end())
            throw error(Code::missing);
        return lease->second.snapshot();
    }

    cancelActiveLeaseForPane(pane);
    LeaseRecord lease;
    lease.leaseID = randomUUID();
    lease.launchID = launchID;
    lease.invocationID = invocationID;
    lease.pane = pane;
    lease.sessionID = verified;
    lease.originalText = text;
    lease.currentText = text;
    lease.lastTouched = now_();
    leases_[lease.leaseID] = lease;
    activeLeaseByPane_[pane] = lease.leaseID;
    replayRecords_[key] = ReplayRecord{lease.leaseID, verified, text, nextSequence()};
    registration.boundSessionID = verified;
    registration.activated = true;
    prune();
    return lease.snapshot();
}

bool ExactPromptEditors::configured(const std::string& pane, const Session& currentSessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    auto current = registrationByPane_.find(pane);
    if (current == registrationByPane_.end() || !currentSessionID)
        return false;
    auto registration = registrations_.find(current->second);
    return registration != registrations_.end() && registration->second.activated &&
           registration->second.boundSessionID == currentSessionID;
}

std::optional<ExactPromptEditorSnapshot>
ExactPromptEditors::active(const std::string& pane, const Session& currentSessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    expireIdleLeases();
    auto found = activeLeaseByPane_.find(pane);
    if (found == activeLeaseByPane_.end())
        return std::nullopt;
    auto lease = leases_.find(found->second);
    if (lease == leases_.end() || lease->second.state != ExactPromptEditorState::editing) {
        activeLeaseByPane_.erase(found);
        return std::nullopt;
    }
    // Watching which lease is open is no touch: a client left polling a pane's status must not
    // keep an abandoned lease, and the agent waiting on it, alive.
    if (currentSessionID && *currentSessionID == lease->second.sessionID)
        return lease->second.snapshot();
    cancelLease(lease->first);
    return std::nullopt;
}

std::optional<std::string> ExactPromptEditors::pane(const std::string& leaseID) {
    std::lock_guard<std::mutex> guard(lock_);
    auto lease = leases_.find(leaseID);
    if (lease == leases_.end())
        return std::nullopt;
    return lease->second.pane;
}

std::optional<std::string> ExactPromptEditors::launchID(const std::string& leaseID) {
    std::lock_guard<std::mutex> guard(lock_);
    auto lease = leases_.find(leaseID);
    if (lease == leases_.end())
        return std::nullopt;
    return lease->second.launchID;
}

ExactPromptEditorSnapshot ExactPromptEditors::get(const std::string& leaseID,
                                                  const Session& currentSessionID, bool touch) {
    std::lock_guard<std::mutex> guard(lock_);
    expireIdleLeases();
    auto found = leases_.find(leaseID);
    if (found == leases_.end())
        throw error(Code::missing);
    LeaseRecord& lease = found->second;
    if (isTerminal(lease.state))
        return lease.snapshot();
    if (currentSessionID && *currentSessionID == lease.sessionID) {
        if (touch)
            lease.lastTouched = now_();
        return lease.snapshot();
    }
    return cancelLease(leaseID)->snapshot();
}

ExactPromptEditorSnapshot ExactPromptEditors::update(const std::string& leaseID,
                                                     const std::string& text,
                                                     const Session& currentSessionID) {
    checkedBytes(text);
    std::lock_guard<std::mutex> guard(lock_);
    expireIdleLeases();
    auto found = leases_.find(leaseID);
    if (found == leases_.end())
        throw error(Code::missing);
    LeaseRecord& lease = found->second;
    if (isTerminal(lease.state))
        throw error(Code::finished);
    if (!currentSessionID || *currentSessionID != lease.sessionID) {
        cancelLease(leaseID);
        throw error(Code::sessionMismatch);
    }
    lease.currentText = text;
    lease.lastTouched = now_();
    return lease.snapshot();
}

void ExactPromptEditors::markApplied(const std::string& leaseID, const Session& currentSessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = leases_.find(leaseID);
    if (found == leases_.end())
        throw error(Code::missing);
    if (found->second.state != ExactPromptEditorState::saved)
        throw error(Code::finished);
    if (!currentSessionID || *currentSessionID != found->second.sessionID)
        throw error(Code::sessionMismatch);
    appliedLeases_.insert(leaseID);
}

ExactPromptEditorFinish ExactPromptEditors::finish(const std::string& leaseID, bool save,
                                                   const Session& currentSessionID) {
    std::lock_guard<std::mutex> guard(lock_);
    expireIdleLeases();
    auto found = leases_.find(leaseID);
    if (found == leases_.end())
        throw error(Code::missing);
    LeaseRecord& lease = found->second;
    if (isTerminal(lease.state)) {
        if (lease.finishSave && *lease.finishSave != save)
            throw error(Code::finished);
        return lease.finish();
    }
    if (!currentSessionID || *currentSessionID != lease.sessionID)
        return cancelLease(leaseID)->finish();
    if (save) {
        lease.state = ExactPromptEditorState::saved;
    } else {
        lease.state = ExactPromptEditorState::cancelled;
        lease.currentText = lease.originalText;
    }
    lease.finishSave = save;
    lease.finishedSequence = nextSequence();
    activeLeaseByPane_.erase(lease.pane);
    ExactPromptEditorFinish result = lease.finish();
    prune();
    return result;
}

bool ExactPromptEditors::wasApplied(const std::string& leaseID) {
    std::lock_guard<std::mutex> guard(lock_);
    return appliedLeases_.contains(leaseID);
}

} // namespace tolvan
