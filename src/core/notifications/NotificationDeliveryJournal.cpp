/*
 * Keeps delivery times as text lines of a date, a space and an identity, replays them into a
 * tracker at start, and adds to or rewrites the file later. The line count ties the methods
 * together: loading sets it, appending raises it and compacting resets it. Load first, because a
 * new journal starts at zero whatever the file holds.
 */
#include "core/notifications/NotificationDeliveryJournal.hpp"

#include "platform/Files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tolvan {

NotificationDeliveryJournal::NotificationDeliveryJournal(std::string path)
    : path_(std::move(path)) {}

NotificationDeliveryTracker NotificationDeliveryJournal::load(Date now) {
    NotificationDeliveryTracker tracker;
    lines_ = 0;
    if (!fileExists(path_))
        return tracker;
    std::string content = readFile(path_);
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            break; // a torn last line: the append it belongs to never completed
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        // Counted before the line is checked, so malformed lines also bring the next compaction
        // closer.
        ++lines_;
        // Splits at the first space only, so an identity may contain spaces itself.
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space + 1 >= line.size())
            continue;
        auto at = parseISODate(line.substr(0, space));
        if (!at)
            continue;
        tracker.record(std::string(line.substr(space + 1)), *at);
    }
    tracker.prune(now);
    return tracker;
}

void NotificationDeliveryJournal::append(const RoutedNotification& push, Date at,
                                         const NotificationDeliveryTracker& tracker) {
    // With 20 live identities the file is rewritten once it holds 65 lines, with 40 once it holds
    // 81. The new push is not appended afterwards, because the tracker being written already
    // contains it.
    if (lines_ > 64 && lines_ > 2 * tracker.deliveredAt().size()) {
        compact(tracker);
        return;
    }
    createDirectories(parentOf(path_), 0700);
    std::string line = isoDateText(at) + " " + push.deliveryIdentity() + "\n";
    int fd = -1;
    {
        ScopedUmask umask(077);
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path_);
    std::size_t written = 0;
    // write may take only part of the line, so the loop goes on from the first unwritten byte and
    // retries when a signal interrupts it.
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first because close may overwrite errno.
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + path_);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "fsync " + path_);
    }
    ::close(fd);
    // Raised only after the flush succeeded, so a failed append leaves the count as it was.
    ++lines_;
}

void NotificationDeliveryJournal::compact(const NotificationDeliveryTracker& tracker) {
    std::string content;
    for (const auto& [identity, at] : tracker.deliveredAt())
        content += isoDateText(at) + " " + identity + "\n";
    writePrivateFileAtomically(path_, content);
    lines_ = tracker.deliveredAt().size();
}

} // namespace tolvan
