#include "core/attention/RecordFileWatch.hpp"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvan {

namespace {
// Every way a file in the folder can change or be replaced, and the folder itself going.
constexpr std::uint32_t folderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                       IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

RecordFileWatch::RecordFileWatch() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

RecordFileWatch::~RecordFileWatch() {
    if (inotify_ >= 0)
        ::close(inotify_);
}

void RecordFileWatch::catchUp() {
    std::lock_guard guard(lock_);
    if (inotify_ < 0)
        return;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (char* p = buffer; p < buffer + n;) {
            inotify_event event{};
            std::memcpy(&event, p, sizeof event);
            const std::uint64_t at = ++events_;
            if (event.mask & IN_Q_OVERFLOW)
                overflowed_ = at;
            auto folder = watches_.find(event.wd);
            if (folder != watches_.end()) {
                // Only files looked at are followed: one first looked at later gets no mark
                // that an earlier event could matter to.
                if (event.len > 0)
                    if (auto file =
                            files_.find(folder->second->path + "/" + (p + sizeof(inotify_event)));
                        file != files_.end())
                        file->second.changed = at;
                if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // The folder went, or its watch did: files under its path are looked at
                    // until a new watch follows them.
                    if (event.mask & IN_MOVE_SELF)
                        ::inotify_rm_watch(inotify_, event.wd);
                    folder->second->gone = true;
                    folders_.erase(folder->second->path);
                    watches_.erase(folder);
                }
            }
            p += sizeof(inotify_event) + event.len;
        }
    }
}

std::shared_ptr<RecordFileWatch::Folder> RecordFileWatch::folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return nullptr;
    std::string folder = path.substr(0, slash);
    if (auto found = folders_.find(folder); found != folders_.end())
        return found->second;
    const int watch = ::inotify_add_watch(inotify_, folder.c_str(), folderEvents);
    if (watch < 0)
        return nullptr;
    // The same folder by another spelling shares the kernel's watch.
    if (auto other = watches_.find(watch); other != watches_.end())
        return other->second;
    auto made = std::make_shared<Folder>(Folder{folder, events_.load(), false});
    watches_.emplace(watch, made);
    folders_.emplace(std::move(folder), made);
    return made;
}

RecordFileWatch::Look RecordFileWatch::look(const std::string& path, std::uint64_t mark) {
    // A mark is only ever given for a file that could be followed. While no event was read
    // after it, neither the file nor its folder's watch can have changed: at rest every
    // agent's look ends here, without the lock each would take in turn or a look-up of its
    // path.
    if (mark != 0 && mark == events_.load(std::memory_order_acquire))
        return Look{true, mark};
    std::lock_guard guard(lock_);
    if (inotify_ < 0)
        return {};
    auto [at, first] = files_.try_emplace(path);
    File& file = at->second;
    if (first) {
        // A file that is a link is written through another folder.
        struct stat info {};
        file.link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    if (file.link)
        return {};
    if (!file.folder || file.folder->gone) {
        file.folder = folderOf(path);
        if (!file.folder)
            return {};
    }
    Look look;
    look.mark = events_.load();
    look.unchanged =
        mark != 0 && mark >= file.folder->since && overflowed_ <= mark && file.changed <= mark;
    return look;
}

} // namespace tolvan
