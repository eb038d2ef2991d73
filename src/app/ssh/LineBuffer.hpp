#pragma once
// Turns a byte stream into lines for one reader that waits for them with a time limit.
//
// Threads: one producer (append, finish) and one reader (next) at a time; every operation holds
// the buffer's mutex for its whole run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

class LineBuffer {
public:
    /// The longest line held: as long as the daemon's own socket takes, so that a far side
    /// cannot make the app hold unbounded memory.
    static constexpr std::size_t defaultMaxLineBytes = 140u << 20;

    explicit LineBuffer(std::size_t maxLineBytes = defaultMaxLineBytes)
        : maxLineBytes_(maxLineBytes) {}

    /// Adds bytes; every complete line moves to the queue (an empty line too) and a waiting
    /// reader is woken once. An unfinished line longer than the limit is dropped and ends the
    /// stream with an error.
    void append(std::string_view bytes);
    /// Marks the end of the stream and wakes the reader. Bytes after the last newline are never
    /// delivered.
    void finish();
    /// The oldest queued line; nothing at the end of the stream. A queued line is returned even
    /// with a zero time-out; throws SSHBridgeError::timeout when none comes within `timeout`
    /// seconds, and SSHBridgeError::channel after the queued lines when a line was too long.
    std::optional<std::string> next(double timeout);
    bool finished();
    /// The bytes of the unfinished line held now.
    std::size_t pendingBytes();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::string buffer_;            // guarded by mutex_
    std::deque<std::string> lines_; // guarded by mutex_
    bool finished_ = false;         // guarded by mutex_
    bool overlong_ = false;         // guarded by mutex_
    const std::size_t maxLineBytes_;
};

} // namespace tolvan
