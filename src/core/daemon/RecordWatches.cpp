#include "core/daemon/RecordWatches.hpp"

#include "agentkit/PerfCounters.hpp"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvan {

namespace {
constexpr std::uint32_t events =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
}

RecordWatches::RecordWatches(Changed changed, Changed replaced)
    : changed_(std::move(changed)), replaced_(std::move(replaced)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    if (inotify_ >= 0 && wake_[0] >= 0)
        thread_ = std::thread([this] { watch(); });
}

RecordWatches::~RecordWatches() {
    if (wake_[1] >= 0)
        (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    for (int fd : {inotify_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

std::map<std::string, std::string>
RecordWatches::arm(const std::map<std::string, std::string>& records,
                   std::set<std::string>* renewed) {
    std::lock_guard guard(lock_);
    if (inotify_ < 0)
        return {};
    std::set<std::string> wanted;
    for (const auto& [pane, path] : records)
        wanted.insert(path);
    for (auto it = descriptors_.begin(); it != descriptors_.end();) {
        if (!wanted.contains(it->first)) {
            ::inotify_rm_watch(inotify_, it->second);
            inodes_.erase(it->first);
            it = descriptors_.erase(it);
        } else {
            ++it;
        }
    }
    std::set<std::string> another;
    for (const std::string& path : wanted)
        if (bool again = false; followPath(path, again) && again)
            another.insert(path);
    paths_.clear();
    for (const auto& [pane, path] : records)
        if (descriptors_.contains(path)) {
            paths_.emplace(pane, path);
            if (renewed && another.contains(path))
                renewed->insert(pane);
        }
    return paths_;
}

bool RecordWatches::followPath(const std::string& path, bool& renewed) {
    PerfCounters::shared().add("records.looked", 1);
    struct stat file {};
    const bool there = ::stat(path.c_str(), &file) == 0;
    auto held = descriptors_.find(path);
    auto inode = inodes_.find(path);
    // A file followed already is left as it is while the path still names it; one the agent
    // replaced (renamed another over it) is followed afresh.
    if (there && held != descriptors_.end() && inode != inodes_.end() &&
        inode->second == std::pair{file.st_dev, file.st_ino})
        return true;
    int wd = ::inotify_add_watch(inotify_, path.c_str(), events);
    if (held != descriptors_.end() && held->second != wd)
        ::inotify_rm_watch(inotify_, held->second); // the replaced file's
    // The path named another file when it was followed: this one may have grown meanwhile
    // with no event.
    if (wd >= 0 && held != descriptors_.end())
        renewed = true;
    if (wd >= 0 && there) {
        descriptors_[path] = wd;
        inodes_[path] = {file.st_dev, file.st_ino};
    } else if (wd >= 0) {
        descriptors_[path] = wd;
        inodes_.erase(path);
    } else {
        descriptors_.erase(path);
        inodes_.erase(path);
    }
    return wd >= 0;
}

std::map<std::string, RecordWatches::Followed>
RecordWatches::follow(const std::map<std::string, std::optional<std::string>>& panes) {
    std::lock_guard guard(lock_);
    std::map<std::string, Followed> done;
    if (inotify_ < 0)
        return done;
    std::set<std::string> left;
    std::set<std::string> another;
    for (const auto& [pane, path] : panes) {
        Followed& entry = done[pane];
        if (auto was = paths_.find(pane); was != paths_.end()) {
            entry.before = was->second;
            if (was->second != path)
                left.insert(was->second);
            paths_.erase(was);
        }
        if (bool again = false; path && followPath(*path, again)) {
            paths_.emplace(pane, *path);
            entry.now = *path;
            if (again)
                another.insert(*path);
        }
    }
    // A path followed afresh is another file for every pane here that names it, also one looked
    // at after it, which found it followed already.
    for (auto& [pane, entry] : done)
        entry.renewed = entry.before && entry.now && *entry.before == *entry.now &&
                        another.contains(*entry.now);
    // A file no pane follows any longer is let go, as arm() lets it go.
    if (!left.empty()) {
        for (const auto& [pane, path] : paths_)
            left.erase(path);
        for (const std::string& path : left)
            if (auto held = descriptors_.find(path); held != descriptors_.end()) {
                ::inotify_rm_watch(inotify_, held->second);
                inodes_.erase(path);
                descriptors_.erase(held);
            }
    }
    return done;
}

std::map<std::string, std::string> RecordWatches::armed() {
    std::lock_guard guard(lock_);
    return paths_;
}

void RecordWatches::watch() {
    std::vector<char> buffer(64 * (sizeof(inotify_event) + NAME_MAX + 1));
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
        if (n <= 0)
            continue;
        std::set<int> touched;
        std::set<int> gone;
        std::set<int> attributes;
        for (char* p = buffer.data(); p < buffer.data() + n;) {
            inotify_event event{};
            std::memcpy(&event, p, sizeof(event));
            touched.insert(event.wd);
            if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED))
                gone.insert(event.wd);
            else if (event.mask & IN_ATTRIB)
                attributes.insert(event.wd);
            p += sizeof(inotify_event) + event.len;
        }
        std::vector<std::string> panes;
        std::vector<std::string> replaced;
        {
            std::lock_guard guard(lock_);
            // A file renamed over one its writer still holds open (or one unlinked while held)
            // loses a name and tells no more than that: its path names another file now, or
            // none, and the file followed there is let go as one deleted is.
            for (const auto& [path, wd] : descriptors_) {
                if (!attributes.contains(wd) || gone.contains(wd))
                    continue;
                struct stat file {};
                auto inode = inodes_.find(path);
                if (::stat(path.c_str(), &file) != 0 || inode == inodes_.end() ||
                    inode->second != std::pair{file.st_dev, file.st_ino})
                    gone.insert(wd);
            }
            for (auto it = paths_.begin(); it != paths_.end();) {
                auto found = descriptors_.find(it->second);
                if (found == descriptors_.end() || !touched.contains(found->second)) {
                    ++it;
                    continue;
                }
                panes.push_back(it->first);
                if (gone.contains(found->second)) {
                    replaced.push_back(it->first);
                    it = paths_.erase(it);
                    continue;
                }
                ++it;
            }
            for (auto it = descriptors_.begin(); it != descriptors_.end();) {
                if (gone.contains(it->second)) {
                    // A file renamed away, or still held open, keeps its watch; a deleted one
                    // lost it already.
                    ::inotify_rm_watch(inotify_, it->second);
                    inodes_.erase(it->first);
                    it = descriptors_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (replaced_)
            for (const std::string& pane : replaced)
                replaced_(pane);
        for (const std::string& pane : panes)
            changed_(pane);
    }
}

} // namespace tolvan
