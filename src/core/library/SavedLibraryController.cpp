/*
 * Keeps a displayable copy of one SavedLibraryStore and connects that store to cloud sync. open
 * loads the store of the last known account, refresh matches it to the account now signed in and
 * syncs, and change runs an edit and then queues a send. All three lead to reload, which turns a
 * store snapshot into items_. mutex_ guards the fields but is not held during store, file or cloud
 * work: methods copy a shared pointer, work unlocked, and where needed check that store_ or sync_
 * is still the same before using the result.
 */
#include "core/library/SavedLibraryController.hpp"

#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <cstdio>
#include <future>
#include <iostream>

namespace tolvan {

namespace saved_library_controller {

constexpr const char* signInMessage = "Sign in to the cloud store to use your Library.";

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The map yields items in id order and the stable sort keeps that order for equal times, so
// reloads of the same data give the same list. Ids a, b, c with times 5, 9, 5 come out as b, a, c.
template <typename T> std::vector<T> newestFirst(const std::map<std::string, T>& items) {
    std::vector<T> out;
    for (const auto& [id, item] : items)
        out.push_back(item);
    std::stable_sort(out.begin(), out.end(),
                     [](const T& a, const T& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

} // namespace saved_library_controller

// The object is handed to a shared_ptr before use because makeSync and change call weak_from_this,
// which gives an empty pointer for an object that no shared_ptr owns.
std::shared_ptr<SavedLibraryController>
SavedLibraryController::create(std::string rootDirectory, bool cloudEnabled, std::string deviceID,
                               Cloud cloud, SavedLibraryStore::Clock clock) {
    std::shared_ptr<SavedLibraryController> controller(new SavedLibraryController(
        std::move(rootDirectory), cloudEnabled, std::move(deviceID), cloud, std::move(clock)));
    controller->open();
    return controller;
}

SavedLibraryController::SavedLibraryController(std::string rootDirectory, bool cloudEnabled,
                                               std::string deviceID, Cloud cloud,
                                               SavedLibraryStore::Clock clock)
    : rootDirectory_(std::move(rootDirectory)), cloudEnabled_(cloudEnabled),
      deviceID_(std::move(deviceID)), cloud_(cloud), clock_(std::move(clock)) {}

SavedLibraryController::~SavedLibraryController() = default;

std::string SavedLibraryController::accountFilePath() const {
    return rootDirectory_ + "/account.json";
}

// Opens the local store without asking the cloud. It leaves cloudAccount_ unset, so the first
// refresh that finds an account takes the path for a new one and starts sync.
void SavedLibraryController::open() {
    std::optional<std::string> cached;
    try {
        // The file holds a single JSON string, the user name written by refresh. Any other JSON
        // value counts as no cached account.
        if (auto json = JSON::parse(readFile(accountFilePath()), std::nothrow))
            if (const auto* text = json->asString())
                cached = std::string(text->view());
    } catch (const std::exception&) {
        // No file or an unreadable one: no cached account, and nothing to tell the user.
    }
    // With the cloud off the account is "local", whatever the file says. With the cloud on and
    // nothing cached it is empty: no store opens, and change refuses edits until refresh finds an
    // account.
    std::string account = cloudEnabled_ ? cached.value_or("") : "local";
    if (account.empty())
        return;
    try {
        auto store =
            std::make_shared<SavedLibraryStore>(rootDirectory_, account, deviceID_, clock_);
        std::lock_guard lock(mutex_);
        store_ = std::move(store);
        available_ = true;
    } catch (const std::exception& error) {
        setProblem(std::string("Couldn't load your Library: ") + error.what());
    }
}

std::vector<SavedLibraryItem> SavedLibraryController::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<std::string> SavedLibraryController::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

bool SavedLibraryController::refreshing() const {
    std::lock_guard lock(mutex_);
    return refreshing_;
}

bool SavedLibraryController::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

// Goes up by one each time items_ changes, so a caller can compare numbers instead of copying and
// comparing the list.
std::uint64_t SavedLibraryController::itemsRevision() const {
    std::lock_guard lock(mutex_);
    return itemsRevision_;
}

// Locks by itself, so code that already holds mutex_ assigns problem_ directly, as reload and
// change do. An empty value clears the message.
void SavedLibraryController::setProblem(std::optional<std::string> problem) {
    std::lock_guard lock(mutex_);
    problem_ = std::move(problem);
}

void SavedLibraryController::setItems(std::vector<SavedLibraryItem> items) {
    std::lock_guard lock(mutex_);
    if (items == items_)
        return; // observers are told only of a real change
    items_ = std::move(items);
    ++itemsRevision_;
}

// Rebuilds items_ from the current store. A given expected store limits this to the case where it
// is still the current one, which keeps a late callback from a replaced sync from having an
// effect; null accepts whichever store is set.
void SavedLibraryController::reload(const std::shared_ptr<SavedLibraryStore>& expected) {
    std::shared_ptr<SavedLibraryStore> store;
    {
        std::lock_guard lock(mutex_);
        store = store_;
    }
    if (!store || (expected && expected != store))
        return;
    SavedLibrarySnapshot snapshot = store->snapshotCopy();
    std::unique_lock lock(mutex_);
    // The snapshot was taken without the lock. If the store was swapped meanwhile, using it would
    // show one account's items under another.
    if (store_ != store)
        return;
    // The store was signed out underneath the controller, for instance by an account change the
    // sync handled. Everything tied to the account is dropped, and with cloudAccount_ empty the
    // next refresh starts over.
    if (snapshot.accountID == SavedLibraryPersistence::signedOutAccountID) {
        if (!items_.empty()) {
            items_.clear();
            ++itemsRevision_;
        }
        available_ = false;
        store_.reset();
        // This can run inside that sync's own callback. refresh and the queued send hold their own
        // reference during the call, so giving up this one does not destroy it midway.
        sync_.reset();
        cloudAccount_.reset();
        problem_ = saved_library_controller::signInMessage;
        lock.unlock();
        std::remove(accountFilePath().c_str());
        return;
    }
    // Prompts come first and excerpts after them, each group sorted newest first; the two are not
    // merged by time.
    std::vector<SavedLibraryItem> items;
    for (auto& prompt : saved_library_controller::newestFirst(snapshot.prompts))
        items.push_back({std::move(prompt)});
    for (auto& excerpt : saved_library_controller::newestFirst(snapshot.excerpts))
        items.push_back({std::move(excerpt)});
    if (items != items_) {
        items_ = std::move(items);
        ++itemsRevision_;
    }
    available_ = true;
}

// The callback holds weak pointers because the controller owns the sync, and a strong one back
// would keep both alive for good. It ends in reload, which locks mutex_, so start, fetchNow and
// sendNow must be called without that lock.
std::shared_ptr<SavedLibraryCloudSync>
SavedLibraryController::makeSync(const std::shared_ptr<SavedLibraryStore>& store) {
    std::weak_ptr<SavedLibraryController> weak = weak_from_this();
    std::weak_ptr<SavedLibraryStore> weakStore = store;
    return std::make_shared<SavedLibraryCloudSync>(store, *cloud_.database, *cloud_.account,
                                                   std::string(SavedLibraryCloudSync::zoneName),
                                                   [weak, weakStore] {
                                                       auto self = weak.lock();
                                                       auto expected = weakStore.lock();
                                                       if (self && expected)
                                                           self->reload(expected);
                                                   });
}

// Runs one at a time: a call made while another is under way returns at once and does not wait for
// its result.
void SavedLibraryController::refresh() {
    {
        std::lock_guard lock(mutex_);
        if (refreshing_)
            return;
        refreshing_ = true;
    }
    // Shows the local data before the cloud calls, which can take long or fail.
    reload(nullptr);
    if (cloudEnabled_ && cloud_.account && cloud_.database) {
        try {
            CloudAccountStatus status = cloud_.account->accountStatus();
            if (status == CloudAccountStatus::available) {
                std::string user = cloud_.account->userRecordName();
                std::shared_ptr<SavedLibraryCloudSync> sync;
                bool same = false;
                {
                    std::lock_guard lock(mutex_);
                    // An unset cloudAccount_ equals no user, so the first refresh and those after
                    // a failed switch take the path below.
                    same = cloudAccount_ == user;
                    if (same) {
                        available_ = true;
                        sync = sync_;
                    }
                }
                if (!same) {
                    std::shared_ptr<SavedLibraryCloudSync> old;
                    {
                        // Clears the old account before the new store is opened, so its items are
                        // no longer listed and change refuses edits during the switch.
                        std::lock_guard lock(mutex_);
                        old = std::move(sync_);
                        sync_.reset();
                        store_.reset();
                        cloudAccount_.reset();
                        available_ = false;
                        if (!items_.empty()) {
                            items_.clear();
                            ++itemsRevision_;
                        }
                    }
                    if (old)
                        old->stop(); // the old store is dropped without being signed out
                    auto store = std::make_shared<SavedLibraryStore>(rootDirectory_, user,
                                                                     deviceID_, clock_);
                    sync = makeSync(store);
                    {
                        // Set before start, which can already fire the callback; reload would
                        // ignore it for a store that is not yet store_.
                        std::lock_guard lock(mutex_);
                        store_ = store;
                        sync_ = sync;
                    }
                    createDirectories(rootDirectory_, 0700);
                    writePrivateFileAtomically(accountFilePath(), JSON(user).serialized());
                    sync->start(true);
                    std::lock_guard lock(mutex_);
                    // Set only after start has returned. An exception before this leaves it empty,
                    // and the next refresh goes through the whole switch again instead of using a
                    // sync that never started.
                    cloudAccount_ = user;
                    available_ = true;
                }
                if (sync) {
                    // Fetching first brings in remote changes and their system fields, so the
                    // records sent next are built on what the server holds.
                    sync->fetchNow();
                    sync->sendNow();
                }
                setProblem(std::nullopt);
            } else if (status == CloudAccountStatus::restricted) {
                setProblem("The cloud store is restricted on this device. Your saved items remain "
                           "on this device.");
            } else if (status == CloudAccountStatus::noAccount) {
                std::shared_ptr<SavedLibraryCloudSync> old;
                std::shared_ptr<SavedLibraryStore> oldStore;
                {
                    // Moves both pointers out under the lock and uses them after it. The sync is
                    // stopped before the store is signed out, so its engine applies nothing more
                    // to that store.
                    std::lock_guard lock(mutex_);
                    old = std::move(sync_);
                    oldStore = std::move(store_);
                    sync_.reset();
                    store_.reset();
                    cloudAccount_.reset();
                    available_ = false;
                    if (!items_.empty()) {
                        items_.clear();
                        ++itemsRevision_;
                    }
                }
                if (old)
                    old->stop();
                if (oldStore)
                    oldStore->signOut();
                std::remove(accountFilePath().c_str());
                setProblem(saved_library_controller::signInMessage);
            } else {
                // For any other status the store and sync stay in place, so edits are still
                // accepted and wait in the store.
                setProblem("The cloud store is unavailable. Changes will sync when it returns.");
            }
        } catch (const std::exception& error) {
            // A failure in the cloud part ends as a message, so the reload and the reset of
            // refreshing_ below are still reached.
            setProblem(std::string("Library sync paused: ") + error.what());
        }
    }
    reload(nullptr);
    std::lock_guard lock(mutex_);
    refreshing_ = false;
}

// The common path of all edits. True means the edit was made in the local store; sending happens
// later, and its failure shows up only in problem_.
bool SavedLibraryController::change(const std::function<void(SavedLibraryStore&)>& edit) {
    std::shared_ptr<SavedLibraryStore> store;
    {
        std::lock_guard lock(mutex_);
        if (!store_ || !available_) {
            problem_ = "Open Library and sign in to the cloud store before saving.";
            return false;
        }
        // Copied so that the edit runs without the lock and the store stays alive even if refresh
        // replaces it meanwhile.
        store = store_;
    }
    try {
        edit(*store);
    } catch (const std::exception& error) {
        std::cout << "TOLVAN_LIBRARY_SAVE root=" << rootDirectory_ << " error=" << error.what()
                  << std::endl;
        setProblem(error.what());
        return false;
    }
    setProblem(std::nullopt);
    reload(store);
    std::shared_ptr<SavedLibraryCloudSync> sync;
    {
        std::lock_guard lock(mutex_);
        sync = sync_;
    }
    // No sync is not an error: the pending change stays in the store, and a later start queues it.
    if (sync) {
        std::weak_ptr<SavedLibraryController> weak = weak_from_this();
        // The job owns the sync, so a send can finish after the controller has dropped it, but
        // holds the controller weakly so that queued work does not prolong its life.
        sends_.async([weak, sync] {
            try {
                sync->sendNow();
            } catch (const std::exception& error) {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->mutex_);
                    // An error from a sync that has since been replaced says nothing about the
                    // current account, so it is dropped.
                    if (self->sync_ == sync)
                        self->problem_ = std::string("Library sync paused: ") + error.what();
                }
            }
        });
    }
    return true;
}

bool SavedLibraryController::createPrompt(const std::string& name, const std::string& text) {
    return change([&](SavedLibraryStore& store) { store.createPrompt(name, text, randomUUID()); });
}

bool SavedLibraryController::updatePrompt(const std::string& id, const std::string& name,
                                          const std::string& text) {
    return change([&](SavedLibraryStore& store) { store.updatePrompt(id, name, text); });
}

bool SavedLibraryController::saveExcerpt(
    const std::string& title, const std::string& text, const SavedLibraryProvenance& provenance,
    const std::vector<SavedLibraryAttachmentReference>& attachments) {
    return change([&](SavedLibraryStore& store) {
        store.createExcerpt(title, text, provenance, attachments, randomUUID());
    });
}

bool SavedLibraryController::remove(const SavedLibraryItem& item) {
    return change([&](SavedLibraryStore& store) {
        if (item.kind() == SavedLibraryItemKind::prompt)
            store.deletePrompt(item.id());
        else
            store.deleteExcerpt(item.id());
    });
}

// Waits by running an empty job, which relies on sends_ working in order. It must not be called
// from one of its jobs or with mutex_ held, since a send may need that lock to finish.
void SavedLibraryController::waitForBackgroundSends() {
    sends_.sync([] {});
}

} // namespace tolvan
