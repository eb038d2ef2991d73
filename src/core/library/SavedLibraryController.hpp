#pragma once
// The one object through which the app shows and edits the saved library: it opens the store of
// the right account (the local library with the cloud off, else the signed-in user's), runs its
// synchroniser, publishes the items, a problem message and two flags, and runs the user's edits,
// sending them to the cloud in the background.
//
// Threads: the app calls it from its main thread; the background sends run on `sends_`, and
// the synchroniser's change callback may arrive on any thread, so the published fields are
// guarded by `mutex_` (never held while calling the store, the synchroniser or the cloud).

#include "core/library/SavedLibraryCloudSync.hpp"
#include "platform/SerialQueue.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class SavedLibraryController : public std::enable_shared_from_this<SavedLibraryController> {
public:
    /// The cloud the controller uses when it is enabled: its account and database.
    struct Cloud {
        CloudAccount* account;
        CloudDatabase* database;
    };

    /// Opens what it can without the network: the "local" library with the cloud off, else the
    /// library of the account cached in "account.json" (none without one).
    static std::shared_ptr<SavedLibraryController> create(std::string rootDirectory,
                                                          bool cloudEnabled, std::string deviceID,
                                                          Cloud cloud = {},
                                                          SavedLibraryStore::Clock clock = {});
    ~SavedLibraryController();

    std::vector<SavedLibraryItem> items() const;
    std::optional<std::string> problem() const;
    bool refreshing() const;
    bool available() const;
    const std::string& rootDirectory() const { return rootDirectory_; }
    bool cloudEnabled() const { return cloudEnabled_; }
    /// How many times `items` changed (observers compare it to notice changes).
    std::uint64_t itemsRevision() const;

    /// Reloads, checks the account, opens, replaces or drops the store and synchroniser, and
    /// fetches and sends.
    void refresh();
    bool createPrompt(const std::string& name, const std::string& text);
    bool updatePrompt(const std::string& id, const std::string& name, const std::string& text);
    bool saveExcerpt(const std::string& title, const std::string& text,
                     const SavedLibraryProvenance& provenance,
                     const std::vector<SavedLibraryAttachmentReference>& attachments);
    bool remove(const SavedLibraryItem& item);

    /// Waits until the background sends queued so far have run (for tests and shutdown).
    void waitForBackgroundSends();

private:
    SavedLibraryController(std::string rootDirectory, bool cloudEnabled, std::string deviceID,
                           Cloud cloud, SavedLibraryStore::Clock clock);
    void open();
    std::string accountFilePath() const;
    void reload(const std::shared_ptr<SavedLibraryStore>& expected);
    bool change(const std::function<void(SavedLibraryStore&)>& edit);
    void setProblem(std::optional<std::string> problem);
    void setItems(std::vector<SavedLibraryItem> items);
    std::shared_ptr<SavedLibraryCloudSync>
    makeSync(const std::shared_ptr<SavedLibraryStore>& store);

    const std::string rootDirectory_;
    const bool cloudEnabled_;
    const std::string deviceID_;
    const Cloud cloud_;
    const SavedLibraryStore::Clock clock_;

    mutable std::mutex mutex_;
    std::vector<SavedLibraryItem> items_;         // guarded by mutex_
    std::uint64_t itemsRevision_ = 0;             // guarded by mutex_
    std::optional<std::string> problem_;          // guarded by mutex_
    bool refreshing_ = false;                     // guarded by mutex_
    bool available_ = false;                      // guarded by mutex_
    std::shared_ptr<SavedLibraryStore> store_;    // guarded by mutex_
    std::shared_ptr<SavedLibraryCloudSync> sync_; // guarded by mutex_
    std::optional<std::string> cloudAccount_;     // guarded by mutex_

    SerialQueue sends_{"tolvan.library.send"};
};

} // namespace tolvan
