/*
 * Cuts a byte stream at its newlines and queues the pieces for a reader that blocks until a
 * deadline. The producer signals through one condition variable, and the reader drains the queue
 * before it looks at how the stream ended. An ending is final: later bytes are ignored.
 */
#include "app/ssh/LineBuffer.hpp"

#include "app/ssh/SSHBridgeError.hpp"

#include <chrono>

namespace tolvan {

void LineBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    buffer_.append(bytes);
    std::size_t start = 0;
    bool moved = false;
    for (std::size_t newline; (newline = buffer_.find('\n', start)) != std::string::npos;) {
        lines_.emplace_back(buffer_, start, newline - start);
        start = newline + 1;
        moved = true;
    }
    // With "ab\ncd" held, "ab" was queued, start is 3 and "cd" stays for the next call.
    buffer_.erase(0, start);
    if (buffer_.size() > maxLineBytes_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        overlong_ = finished_ = true;
        moved = true;
    }
    if (moved)
        condition_.notify_all();
}

void LineBuffer::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    condition_.notify_all();
}

std::optional<std::string> LineBuffer::next(double timeout) {
    // Fixed once, so wake-ups that bring no line cannot prolong the wait.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    std::unique_lock lock(mutex_);
    while (lines_.empty()) {
        // Tested before finished_, since append() sets both and the error would otherwise pass for
        // a normal end.
        if (overlong_)
            throw SSHBridgeError::channel("the machine sent a line longer than " +
                                          std::to_string(maxLineBytes_) + " bytes");
        if (finished_)
            return std::nullopt;
        // A line or an end that arrives just as the time runs out still wins over the timeout.
        if (condition_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty() &&
            !finished_)
            throw SSHBridgeError::timeout();
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

bool LineBuffer::finished() {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::size_t LineBuffer::pendingBytes() {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

} // namespace tolvan
