/*
 * Keeps one computer's appearance settings in step with other computers through records in a cloud
 * zone. A local change enters through the fleet observer, is recorded in the replica, saved to the
 * local file and then published; a remote change enters through poll(), is merged by pull(),
 * handed to the configuration, saved and published in turn. The store underneath holds a local
 * copy of the values and a queue of unsent writes, so a cloud error delays the exchange without
 * ending it. Changes are worked out on a copy of the replica, which replaces the kept one only
 * after the file is dealt with.
 */
#include "app/devices/AppearanceSync.hpp"

#include "app/fleet/Fleet.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <cstdio>

namespace tolvan {

namespace appearance_sync {

constexpr std::string_view legacyKey = "appearance.v1";
constexpr std::string_view documentPrefix = "appearance.v2.";

// The settings go into the file beside the replica because the next start compares them with the
// configuration to find what was edited in between.
std::string savedBytes(const AppearanceReplica& replica, const AppearanceSettings& settings) {
    JSON::Object saved;
    saved.insert_or_assign("replica", replica.encode());
    saved.insert_or_assign("settings", settings.encode());
    return JSON(std::move(saved)).serialized();
}

} // namespace appearance_sync

using namespace appearance_sync;

// CloudKeyValueStore

CloudKeyValueStore::CloudKeyValueStore(std::shared_ptr<CloudDatabase> database)
    : database_(std::move(database)) {}

// Folds what changed since `token_` into `values_` and `tags_`, page by page. `externalSeen_`
// gathers foreign changes across calls, so one met during a plain read still reaches
// changedExternally().
std::set<std::string> CloudKeyValueStore::fetch() {
    if (!zoneReady_) {
        database_->saveZone(zone);
        zoneReady_ = true;
    }
    std::set<std::string> changed;
    for (;;) {
        auto page = database_->fetchChanges(zone, token_, 200);
        for (const auto& record : page.modified) {
            if (record.recordType != "KeyValue")
                continue;
            auto key = record.fields.find("key");
            auto value = record.encryptedValues.find("value");
            if (key == record.fields.end() || value == record.encryptedValues.end() ||
                !std::holds_alternative<std::string>(key->second))
                continue;
            const auto& name = std::get<std::string>(key->second);
            // The tag is taken even from this writer's own saves and for keys with an unsent
            // value, because the next send() must name the newest copy.
            if (record.changeTag)
                tags_[name] = *record.changeTag;
            if (record.changeTag && ownTags_.contains(*record.changeTag))
                continue; // this writer's own save coming back
            changed.insert(name);
            // A value written here and not yet sent stays: it is newer than what it replaces.
            if (!unsent_.contains(name))
                values_[name] = value->second;
        }
        for (const auto& [name, type] : page.deleted) {
            if (type != "KeyValue")
                continue;
            changed.insert(name);
            values_.erase(name);
            tags_.erase(name);
        }
        // Moved on only after the page is folded in: if a later page throws, the next fetch
        // continues from here and loses none of the values already read.
        token_ = page.changeToken;
        if (!page.moreComing)
            break;
    }
    if (!changed.empty())
        externalSeen_ = true;
    return changed;
}

// An entry leaves `unsent_` only once the server has accepted it; the other ways out, a throw
// included, keep it for a later try.
void CloudKeyValueStore::send(const std::string& key) {
    auto bytes = unsent_.find(key);
    if (bytes == unsent_.end())
        return;
    CloudRecord record;
    record.recordType = "KeyValue";
    record.zone = zone;
    record.recordName = key;
    record.fields["key"] = key;
    record.encryptedValues["value"] = bytes->second;
    if (auto tag = tags_.find(key); tag != tags_.end())
        record.changeTag = tag->second;
    if (!zoneReady_) {
        database_->saveZone(zone);
        zoneReady_ = true;
    }
    // The second attempt uses the tag that came with the refusal. With "a" known here and "b" on
    // the server, the first save is refused and the second goes out with "b"; if that is accepted
    // as "c", "c" becomes the key's tag and joins `ownTags_`, so the next fetch does not count the
    // record as foreign. A second refusal leaves the value unsent.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto results = database_->save({record});
        if (results.empty())
            return;
        const auto& result = results.front();
        if (!result.error) {
            if (result.saved && result.saved->changeTag) {
                tags_[key] = *result.saved->changeTag;
                ownTags_.insert(*result.saved->changeTag);
            }
            unsent_.erase(key);
            return;
        }
        // Last writer wins: the key was written elsewhere since it was read, or removed.
        if (result.error->code() == CloudError::Code::serverRecordChanged &&
            result.error->serverRecord())
            record.changeTag = result.error->serverRecord()->changeTag;
        else if (result.error->code() == CloudError::Code::unknownItem)
            record.changeTag.reset();
        else
            return;
    }
}

std::map<std::string, std::string> CloudKeyValueStore::dictionaryRepresentation() {
    try {
        fetch();
    } catch (const CloudError&) {
        // What was read last stays: the platform's store also answers from its local copy.
    }
    return values_;
}

// A lookup of one key runs the full read, so it also fetches the zone's changes and may raise
// `externalSeen_`.
std::optional<std::string> CloudKeyValueStore::data(const std::string& key) {
    auto all = dictionaryRepresentation();
    auto found = all.find(key);
    if (found == all.end())
        return std::nullopt;
    return found->second;
}

void CloudKeyValueStore::set(const std::string& bytes, const std::string& key) {
    // Both maps are filled before sending: readers see the new value even while the cloud is out
    // of reach, and fetch() knows not to replace it with an older one.
    values_[key] = bytes;
    unsent_[key] = bytes;
    try {
        send(key);
    } catch (const CloudError&) {
        // Kept in `unsent_`; synchronize() or the next write sends it.
    }
}

bool CloudKeyValueStore::synchronize() {
    try {
        // Reading first refreshes the tags, so the sends below are less likely to be refused.
        fetch();
        // send() erases from `unsent_`, which would invalidate the iterator of a loop over the map
        // itself, so the keys are copied first.
        std::vector<std::string> keys;
        for (const auto& [key, bytes] : unsent_)
            keys.push_back(key);
        for (const auto& key : keys)
            send(key);
        // send() can give up without throwing, so what is left over decides the result.
        return unsent_.empty();
    } catch (const CloudError&) {
        return false;
    }
}

bool CloudKeyValueStore::changedExternally() {
    try {
        synchronize();
        // synchronize() turns a cloud error into a false result, so this second read is the one
        // that shows whether the cloud answers. If it throws, `externalSeen_` keeps its value and
        // a later call can still report the change.
        fetch();
    } catch (const CloudError&) {
        return false;
    }
    bool seen = externalSeen_;
    externalSeen_ = false;
    return seen;
}

// AppearanceSync

std::string AppearanceSync::localFile(const std::string& configPath) {
    return parentOf(configPath) + "/appearance-replica-v2.json";
}

// `replica_` starts with a random id, so a load that fails at any step simply carries on as a new
// replica.
AppearanceSync::AppearanceSync(std::shared_ptr<AppearanceKeyValueStore> store, std::string localURL,
                               AppearanceSettings current, Changed changed, Report reporter)
    : store_(std::move(store)), localURL_(std::move(localURL)), changed_(std::move(changed)),
      report_(std::move(reporter)), replica_(randomUUID()), current_(std::move(current)) {
    if (fileExists(localURL_)) {
        try {
            JSON saved = JSON::parse(readFile(localURL_));
            const JSON* replica = saved.member("replica");
            const JSON* settings = saved.member("settings");
            if (!replica || !settings)
                throw JSONError("the saved replica lacks \"replica\" or \"settings\"");
            AppearanceReplica loaded = AppearanceReplica::decode(*replica);
            AppearanceSettings savedSettings = AppearanceSettings::decode(*settings);
            if (loaded.isValid() && savedSettings.isValid()) {
                replica_ = std::move(loaded);
                // Changes made to the configuration while the app was not running are this
                // computer's edits.
                try {
                    replica_.edit(savedSettings, current_);
                } catch (const std::exception& error) {
                    // A refused edit does not discard the loaded replica: its id stays in use.
                    report(error.what());
                }
            } else {
                report(AppearanceReplicaError(AppearanceReplicaError::invalidState).what());
            }
        } catch (const std::exception& error) {
            report(error.what());
        }
    }
    // This may call the handler before the constructor returns, so whatever the handler uses must
    // be ready by then. The synchronize() after it gives writes that did not get through another
    // try.
    pull();
    store_->synchronize();
}

void AppearanceSync::report(const std::string& what) {
    std::string line = "TOLVAN_THEME could not synchronize appearance: " + what;
    if (report_) {
        report_(line);
    } else {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

// Exceptions pass to pull() and record(), which call this before replacing `replica_` and
// `current_` and so keep the old ones in memory.
void AppearanceSync::save(const AppearanceReplica& replica, const AppearanceSettings& settings) {
    createDirectories(parentOf(localURL_), 0700);
    std::string bytes = savedBytes(replica, settings);
    try {
        if (fileExists(localURL_) && readFile(localURL_) == bytes)
            return;
    } catch (const std::exception&) {
        // An unreadable file is written over.
    }
    writePrivateFileAtomically(localURL_, bytes);
}

void AppearanceSync::publish() {
    if (!replica_.hasLocalEdits())
        return; // a computer that only received settings publishes nothing
    std::string bytes = replica_.document.encode().serialized();
    std::string key = std::string(documentPrefix) + replica_.id;
    // Writing equal bytes again would look like a change to the other computers, whose polls would
    // then pull for nothing.
    if (store_->data(key) == bytes)
        return;
    store_->set(bytes, key);
}

// The order is handler, file, memory, store. An exception in the first two ends the pull before
// the members are replaced.
void AppearanceSync::pull() {
    AppearanceReplica copy = replica_;
    AppearanceSettings merged;
    try {
        auto all = store_->dictionaryRepresentation();
        if (auto legacy = all.find(std::string(legacyKey)); legacy != all.end()) {
            if (auto json = JSON::parse(legacy->second, std::nothrow)) {
                try {
                    auto settings = AppearanceSettings::decode(*json);
                    if (settings.isValid())
                        copy.importLegacy(settings);
                } catch (const JSONError&) {
                    // Legacy data that does not read is ignored.
                }
            }
        }
        // The legacy key does not begin with the prefix and is passed over here; this computer's
        // own document is merged like the others. An entry that does not parse, decode or validate
        // is skipped alone, so it cannot hold up the rest.
        for (const auto& [key, bytes] : all) {
            if (!key.starts_with(documentPrefix))
                continue;
            auto json = JSON::parse(bytes, std::nothrow);
            if (!json)
                continue;
            AppearanceReplica::Document document;
            try {
                document = AppearanceReplica::Document::decode(*json);
            } catch (const JSONError&) {
                continue;
            }
            if (!document.isValid())
                continue;
            copy.merge(document);
        }
        merged = copy.settings(current_);
        // The handler comes before the save, so settings it rejects by throwing never reach the
        // file.
        if (merged != current_ && changed_)
            changed_(merged);
        save(copy, merged);
    } catch (const std::exception& error) {
        report(error.what());
        return;
    }
    // publish() reads `replica_`, so the merged copy must be in place before it runs.
    replica_ = std::move(copy);
    current_ = std::move(merged);
    publish();
}

void AppearanceSync::record(const AppearanceSettings& settings) {
    AppearanceReplica copy = replica_;
    try {
        // The edit is taken from the step between `current_` and the new settings; when edit()
        // reports nothing to record, neither file nor store is touched.
        if (!copy.edit(current_, settings))
            return;
        save(copy, settings);
    } catch (const std::exception& error) {
        report(error.what());
        return;
    }
    replica_ = std::move(copy);
    current_ = settings;
    publish();
}

// AppearanceFollower

AppearanceFollower::AppearanceFollower(Fleet& fleet, std::shared_ptr<CloudKeyValueStore> store,
                                       AppearanceSync::Report report)
    : state_(std::make_shared<State>()), store_(store) {
    // `fleet` and `seen` must be set before the sync is made: its constructor pulls and may run
    // the handler below while `state_->sync` is still null.
    state_->fleet = &fleet;
    state_->seen = AppearanceSettings(fleet.config());
    // The state owns the sync, which owns the handler; a shared pointer captured there would form
    // a cycle and the state would never be freed.
    std::weak_ptr<State> weak = state_;
    auto changed = [weak](const AppearanceSettings& settings) {
        auto state = weak.lock();
        if (!state || !state->fleet)
            return;
        Fleet& fleet = *state->fleet;
        if (settings == AppearanceSettings(fleet.config()))
            return;
        TolvanConfig copy = fleet.config();
        settings.apply(copy); // throws back to the sync, which keeps its last good state
        // While this is set the observer ignores configuration notices, so merged settings are not
        // recorded as if the user had edited them here.
        state->applying = true;
        fleet.setConfig(std::move(copy));
        state->applying = false;
        // Read back from the fleet, so the observer compares later changes with what the
        // configuration really holds.
        state->seen = AppearanceSettings(fleet.config());
    };
    state_->sync = std::make_unique<AppearanceSync>(
        std::move(store), AppearanceSync::localFile(fleet.config().path), state_->seen,
        std::move(changed), std::move(report));
    fleet.addObserver([weak](FleetProperty property) {
        auto state = weak.lock();
        if (!state || !state->fleet || state->applying || property != FleetProperty::config ||
            !state->sync)
            return;
        // A configuration change that leaves the appearance as it was ends at this comparison and
        // makes no edit.
        AppearanceSettings now(state->fleet->config());
        if (now == state->seen)
            return;
        state->seen = now;
        state->sync->record(now);
    });
}

AppearanceFollower::~AppearanceFollower() {
    // Both callbacks test this pointer, so one that still holds the state does not reach the
    // fleet.
    state_->fleet = nullptr;
}

void AppearanceFollower::poll() {
    // The check also sends waiting writes, so polling retries them even when there is nothing to
    // merge.
    if (store_->changedExternally())
        state_->sync->pull();
}

} // namespace tolvan
