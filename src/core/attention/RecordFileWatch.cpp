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
            auto folder = folderOfWatch_.find(event.wd);
            if (folder != folderOfWatch_.end()) {
                if (event.len > 0)
                    files_[folder->second + "/" + (p + sizeof(inotify_event))] = at;
                if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // The folder went, or its watch did: files under its path are looked at
                    // until a new watch follows them.
                    if (event.mask & IN_MOVE_SELF)
                        ::inotify_rm_watch(inotify_, event.wd);
                    folders_.erase(folder->second);
                    folderOfWatch_.erase(folder);
                }
            }
            p += sizeof(inotify_event) + event.len;
        }
    }
}

RecordFileWatch::Folder* RecordFileWatch::folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return nullptr;
    const std::string folder = path.substr(0, slash);
    if (auto found = folders_.find(folder); found != folders_.end())
        return &found->second;
    const int watch = ::inotify_add_watch(inotify_, folder.c_str(), folderEvents);
    if (watch < 0)
        return nullptr;
    // The same folder by another spelling shares the kernel's watch: the first path names it.
    if (auto other = folderOfWatch_.find(watch); other != folderOfWatch_.end())
        return &folders_.at(other->second);
    folderOfWatch_.emplace(watch, folder);
    return &folders_.emplace(folder, Folder{watch, events_, 0}).first->second;
}

RecordFileWatch::Look RecordFileWatch::look(const std::string& path, std::uint64_t mark) {
    std::lock_guard guard(lock_);
    if (inotify_ < 0 || unfollowed_.contains(path))
        return {};
    Folder* folder = folderOf(path);
    if (!folder)
        return {};
    Look look;
    look.mark = events_;
    if (mark == 0) {
        // First asked: a file that is a link is written through another folder.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            unfollowed_.insert(path);
            return {};
        }
        return look;
    }
    auto file = files_.find(path);
    look.unchanged = mark >= folder->since && folder->touched <= mark && overflowed_ <= mark &&
                     (file == files_.end() || file->second <= mark);
    return look;
}

} // namespace tolvan
