#pragma once
// Follows the terminals of watched working panes through the multiplexer's observe command, so
// that the reply an agent is still writing reaches its watchers as the screen changes, not at
// the next poll. Each new frame asks for one screen reading, made once the frames pause (see
// framesSettle); frames that arrive while a reading is pending or running merge into one more,
// so a fast screen costs at most one reading in flight per pane. A stream that cannot start, or
// ends, is not tried again for its pane for two seconds (the daemon polls such panes meanwhile).
//
// Threads: update() from the record-watch queue; one reader thread per stream; the change
// function runs on a serial queue of the stream's own, never under the object's lock. Stopping a
// stream (update() dropping its pane, the destructor) waits for its change function in flight,
// so what that function uses may go once they return. The function may call streaming(), and
// update() that stops its own stream, but must not destroy the object or stop another stream
// (that waits for the other's function, which may be waiting for this one).

#include "platform/Process.hpp"
#include "platform/SerialQueue.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tolvan {

class LiveReplyStreams {
public:
    using MakeProcess = std::function<std::unique_ptr<Process>(const std::string& pane)>;
    using Changed = std::function<void(const std::string& pane)>;
    using Clock = std::chrono::steady_clock;

    /// How long a pane waits after a stream failed or ended before another is started.
    static constexpr std::chrono::seconds retryPause{2};
    /// A frame asks for its reading once no newer frame came for this long (the pieces of one
    /// screen the agent drew come within it), and at most this long after it came.
    static constexpr std::chrono::milliseconds framesSettle{15};
    static constexpr std::chrono::milliseconds longestSettle{150};

    static std::shared_ptr<LiveReplyStreams> make(MakeProcess makeProcess, Changed changed);
    ~LiveReplyStreams();
    LiveReplyStreams(const LiveReplyStreams&) = delete;
    LiveReplyStreams& operator=(const LiveReplyStreams&) = delete;

    /// Streams exactly these panes: stops the others, starts the missing ones that are not
    /// waiting out a failure.
    void update(const std::set<std::string>& panes);
    bool streaming(const std::string& pane);

private:
    struct Pulse;
    class Stream;
    struct Owner;

    LiveReplyStreams(MakeProcess makeProcess, Changed changed);
    void ended(const std::string& pane, const std::shared_ptr<Stream>& stream);

    MakeProcess makeProcess_;
    Changed changed_;
    std::shared_ptr<Owner> owner_;
    // Lock order: the owner's lock (held while a reader thread handles its stream's end), then
    // lock_.
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Stream>> streams_; // lock_
    std::map<std::string, Clock::time_point> retryAfter_;    // lock_
};

} // namespace tolvan
