#pragma once
// Follows the record files of the panes whose conversations clients watch, through inotify, and
// says which pane's record changed. arm() sets the whole set of followed files at once. A file
// that is deleted or renamed away is let go and reported as replaced, so that its owner can arm
// again a little later and follow the file the agent put in its place. A file renamed over one
// its writer still holds open tells only that a name left it: its path is looked at then, and a
// file no longer at its path is let go and reported as one deleted is. An arming that finds a
// followed path naming another file follows that one and says so, since what was appended to it
// before its watch was set told nothing.
//
// Threads: arm() from any thread; the change callback runs on the watcher's own thread, never
// under the watcher's lock.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>

namespace tolvan {

class RecordWatches {
public:
    using Changed = std::function<void(const std::string& pane)>;

    /// `replaced` runs (before `changed`) for a pane whose file was deleted or renamed away.
    explicit RecordWatches(Changed changed, Changed replaced = {});
    ~RecordWatches();
    RecordWatches(const RecordWatches&) = delete;
    RecordWatches& operator=(const RecordWatches&) = delete;

    /// Follows exactly these record files (pane to path); others are let go. Returns the panes
    /// whose files could be followed (a file that cannot be opened is skipped); in `renewed`, when
    /// given, the panes whose path was followed already but names another file now.
    std::map<std::string, std::string> arm(const std::map<std::string, std::string>& records,
                                           std::set<std::string>* renewed = nullptr);
    /// What follow() did for one pane: the file followed before and the one followed now, and
    /// whether the path followed before and now names another file than it did.
    struct Followed {
        std::optional<std::string> before;
        std::optional<std::string> now;
        bool renewed = false;
    };
    /// As arm(), for these panes alone (pane to path, or nothing to let the pane go): each
    /// pane's file is looked at again, every other pane's stays followed as it is. Costs the
    /// panes named, not all of those followed.
    std::map<std::string, Followed>
    follow(const std::map<std::string, std::optional<std::string>>& panes);
    /// The panes followed now.
    std::map<std::string, std::string> armed();

private:
    void watch();
    /// Follows the file at `path`, again when the path names another file than the one
    /// followed (then `renewed` is set); false when it cannot be followed. lock_ held.
    bool followPath(const std::string& path, bool& renewed);

    Changed changed_;
    Changed replaced_;
    int inotify_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::map<std::string, std::string> paths_; // lock_: pane to path
    std::map<std::string, int> descriptors_;   // lock_: path to watch descriptor
    /// The file each watch follows (device and inode), to tell a path's file replaced.
    std::map<std::string, std::pair<dev_t, ino_t>> inodes_; // lock_
    std::thread thread_;
};

} // namespace tolvan
