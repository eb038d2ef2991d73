#pragma once
// The delivery tracker kept across launches without rewriting it whole after every push: one
// line per accepted push is appended, and the file is compacted (written whole, atomically) only
// when it holds many more lines than live identities.

#include "core/notifications/NotificationRouting.hpp"

#include <cstddef>
#include <string>

namespace tolvan {

class NotificationDeliveryJournal {
public:
    /// A journal in the private file `path` (mode 0600; its folder is created with 0700).
    explicit NotificationDeliveryJournal(std::string path);

    /// The tracker the file holds, pruned at `now`; an absent file gives an empty tracker, and
    /// a torn or malformed line (a crash mid-append) is skipped. Throws std::system_error when the
    /// file exists but cannot be read.
    NotificationDeliveryTracker load(Date now);
    /// Appends one delivery and flushes it; compacts the file to `tracker` (which must already
    /// hold the delivery) when the appended lines outnumber the live identities by far. Throws
    /// std::system_error.
    void append(const RoutedNotification& push, Date at,
                const NotificationDeliveryTracker& tracker);
    /// Writes the tracker whole (atomically) and resets the line count.
    void compact(const NotificationDeliveryTracker& tracker);

    std::size_t lineCount() const { return lines_; }

private:
    std::string path_;
    std::size_t lines_ = 0;
};

} // namespace tolvan
