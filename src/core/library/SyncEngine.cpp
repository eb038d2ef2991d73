/*
 * Keeps fetch and send progress in one member, state_, which is handed to the delegate as JSON
 * text. Both directions first pass through checkAccount, which resets that progress when the
 * signed-in user differs from the remembered one, then save pending zones, then loop over pages or
 * batches. In each loop the delegate receives the results before the new state, so an interruption
 * between the two repeats work instead of losing it. Callbacks may cancel the engine, hence the
 * repeated tests of cancelled_.
 */
#include "core/library/SyncEngine.hpp"

#include "agentkit/JSONCoding.hpp"

#include <algorithm>

namespace tolvan {

namespace sync_engine {

JSON names(const std::vector<std::string>& list) {
    JSON::Array out;
    for (const auto& name : list)
        out.push_back(name);
    return out;
}

std::vector<std::string> names(const JSON::Array& array, std::string_view key) {
    std::vector<std::string> out;
    for (const JSON& item : array)
        out.push_back(coding::string(item, key));
    return out;
}

} // namespace sync_engine

std::string SyncEngineState::serialization() const {
    JSON::Object object;
    coding::put(object, "serverChangeToken", serverChangeToken);
    object.insert_or_assign("pendingRecordZoneChanges",
                            sync_engine::names(pendingRecordZoneChanges));
    object.insert_or_assign("pendingZoneSaves", sync_engine::names(pendingZoneSaves));
    coding::put(object, "userRecordName", userRecordName);
    return JSON(std::move(object)).serialized();
}

// Both lists must be present, even when empty, which serialization ensures by writing them
// unconditionally; the token and the user may be missing.
SyncEngineState SyncEngineState::fromSerialization(std::string_view bytes) {
    JSON json = JSON::parse(bytes);
    const auto& object = coding::object(json, "sync engine state");
    SyncEngineState out;
    out.serverChangeToken = coding::optionalString(object, "serverChangeToken");
    out.pendingRecordZoneChanges = sync_engine::names(
        coding::requiredArray(object, "pendingRecordZoneChanges"), "pendingRecordZoneChanges");
    out.pendingZoneSaves =
        sync_engine::names(coding::requiredArray(object, "pendingZoneSaves"), "pendingZoneSaves");
    out.userRecordName = coding::optionalString(object, "userRecordName");
    return out;
}

// A limit of 0 becomes 1, because sendChanges would otherwise take empty batches and never shorten
// its list. A restored state is taken as it stands; checkAccount notices a different user at the
// first fetch or send.
SyncEngine::SyncEngine(CloudDatabase& database, CloudAccount& account,
                       std::optional<SyncEngineState> state, SyncEngineDelegate& delegate,
                       std::size_t batchLimit)
    : database_(database), account_(account), delegate_(delegate),
      batchLimit_(std::max<std::size_t>(1, batchLimit)) {
    if (state) {
        state_ = std::move(*state);
    } else {
        try {
            // Recording the user now means the first checkAccount finds equal names and raises no
            // signIn event.
            if (account_.accountStatus() == CloudAccountStatus::available)
                state_.userRecordName = account_.userRecordName();
        } catch (const CloudError&) {
            // Unknown for now; the first fetch or send reports the account it finds.
        }
    }
}

void SyncEngine::addPendingRecordZoneChanges(const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (std::find(state_.pendingRecordZoneChanges.begin(),
                      state_.pendingRecordZoneChanges.end(),
                      name) == state_.pendingRecordZoneChanges.end())
            state_.pendingRecordZoneChanges.push_back(name);
}

void SyncEngine::addPendingZoneSave(const std::string& zone) {
    if (std::find(state_.pendingZoneSaves.begin(), state_.pendingZoneSaves.end(), zone) ==
        state_.pendingZoneSaves.end())
        state_.pendingZoneSaves.push_back(zone);
}

void SyncEngine::emitState() {
    delegate_.handleEvent({SyncEvent::StateUpdate{state_.serialization()}}, *this);
}

// With "A" remembered, finding "A" gives true and no event, "B" gives switchAccounts, and no user
// gives signOut and false. No user both before and now gives false without an event.
bool SyncEngine::checkAccount(const std::string& zone) {
    std::optional<std::string> user;
    if (account_.accountStatus() == CloudAccountStatus::available)
        user = account_.userRecordName();
    if (user == state_.userRecordName)
        return user.has_value();
    using Kind = SyncEvent::AccountChange::Kind;
    Kind kind =
        !user ? Kind::signOut : (state_.userRecordName ? Kind::switchAccounts : Kind::signIn);
    SyncEvent::AccountChange change{kind, state_.userRecordName, user};
    // Another account's database: nothing of the old one's progress applies.
    state_.serverChangeToken.reset();
    state_.pendingRecordZoneChanges.clear();
    state_.userRecordName = user;
    addPendingZoneSave(zone); // the new account's database needs the zone too
    // Sent after state_ is updated, so records the handler queues for the new account are not
    // wiped by the clear above.
    delegate_.handleEvent({std::move(change)}, *this);
    return user.has_value() && !cancelled_;
}

void SyncEngine::fetchChanges(const std::string& zone) {
    if (cancelled_ || !checkAccount(zone))
        return;
    for (const auto& pending : std::vector<std::string>(state_.pendingZoneSaves))
        database_.saveZone(pending);
    // Cleared after the whole loop: if saveZone throws, the full list stays pending.
    state_.pendingZoneSaves.clear();
    bool more = true;
    while (more && !cancelled_) {
        auto page = database_.fetchChanges(zone, state_.serverChangeToken, batchLimit_);
        delegate_.handleEvent({SyncEvent::FetchedRecordZoneChanges{std::move(page.modified),
                                                                   std::move(page.deleted)}},
                              *this);
        if (cancelled_)
            return;
        // Advances after the delegate has handled the page; if the handler throws or cancels, the
        // old token stays and the page can be fetched again.
        state_.serverChangeToken = page.changeToken;
        emitState();
        more = page.moreComing;
    }
}

void SyncEngine::sendChanges(const std::string& zone) {
    if (cancelled_ || !checkAccount(zone))
        return;
    if (!state_.pendingZoneSaves.empty()) {
        for (const auto& pending : std::vector<std::string>(state_.pendingZoneSaves))
            database_.saveZone(pending);
        state_.pendingZoneSaves.clear();
        emitState();
    }
    while (!cancelled_ && !state_.pendingRecordZoneChanges.empty()) {
        std::size_t count = std::min(batchLimit_, state_.pendingRecordZoneChanges.size());
        // A copy, since the delegate can add names during the batch. With a limit of 100, 250
        // names go out as 100, 100 and 50.
        std::vector<std::string> batch(state_.pendingRecordZoneChanges.begin(),
                                       state_.pendingRecordZoneChanges.begin() +
                                           static_cast<std::ptrdiff_t>(count));
        auto records = delegate_.nextRecordZoneChangeBatch(batch, *this);
        if (cancelled_)
            return;
        auto results = database_.save(records); // a throw leaves every name pending
        auto& pending = state_.pendingRecordZoneChanges;
        // Failed saves and names the delegate left out are removed too. To retry one, the event
        // handler must add it again, and this same loop then picks it up.
        std::erase_if(pending, [&](const std::string& name) {
            return std::find(batch.begin(), batch.end(), name) != batch.end();
        });
        SyncEvent::SentRecordZoneChanges sent;
        // Results are matched to records by position, so both must be in the same order.
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].saved)
                sent.savedRecords.push_back(std::move(*results[i].saved));
            else if (results[i].error)
                sent.failedRecordSaves.emplace_back(records[i], *results[i].error);
        }
        delegate_.handleEvent({std::move(sent)}, *this);
        if (cancelled_)
            return;
        emitState();
    }
}

} // namespace tolvan
