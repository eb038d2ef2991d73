#pragma once
// Tells, without looking at the file, whether a record file may have changed since a moment: one
// inotify watch on each folder that holds a record looked at, its events read when a refresh
// begins. A machine at rest with thousands of agents would otherwise look at every record at
// every refresh to learn that none changed.
//
// Marks count the events read: a mark taken before a file is looked at holds while no event for
// the file or its folder was read after it. An event the kernel queued but no refresh read yet
// counts after every mark taken before it was read, so it is never lost: it only makes the file
// be looked at once more. Files whose folder cannot be watched (no inotify, a limit reached) and
// files that are symbolic links (their writes land elsewhere) get no mark; their caller looks at
// them every time.
//
// Threads: every member may be called from any thread; one internal lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tolvan {

class RecordFileWatch {
public:
    RecordFileWatch();
    ~RecordFileWatch();
    RecordFileWatch(const RecordFileWatch&) = delete;
    RecordFileWatch& operator=(const RecordFileWatch&) = delete;

    /// Reads the events queued so far.
    void catchUp();

    struct Look {
        /// Nothing happened to the file since the mark it was asked with.
        bool unchanged = false;
        /// A mark to keep for the file when it is looked at now; nothing when it cannot be
        /// followed.
        std::optional<std::uint64_t> mark;
    };
    /// Whether `path` is unchanged since `mark` (0: never marked), and a fresh mark for it.
    Look look(const std::string& path, std::uint64_t mark = 0);

private:
    struct Folder {
        std::string path;
        std::uint64_t since = 0; // the mark when its watch began
        bool gone = false;       // its watch ended
    };
    /// A file looked at: its folder's watch and the last event read for it.
    struct File {
        std::shared_ptr<Folder> folder;
        std::uint64_t changed = 0;
        bool link = false;
    };
    std::shared_ptr<Folder> folderOf(const std::string& path); // lock_

    std::mutex lock_;
    int inotify_ = -1;
    // Written under lock_: events read, plus one. Read without it by a look whose mark is the
    // newest: nothing read since can have touched its file.
    std::atomic<std::uint64_t> events_ = 1;
    std::uint64_t overflowed_ = 0; // lock_: when events were lost
    std::unordered_map<std::string, std::shared_ptr<Folder>> folders_; // lock_: by path
    std::unordered_map<int, std::shared_ptr<Folder>> watches_;         // lock_: by watch
    std::unordered_map<std::string, File> files_;                      // lock_: by path
};

} // namespace tolvan
