#include "core/daemon/LiveReplyStreams.hpp"

#include "agentkit/JSON.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvan {

/// The coalescing trigger of one stream: at most one run pending at a time.
struct LiveReplyStreams::Pulse {
    std::string pane;
    Changed changed;
    std::atomic<bool> pending{false};
    std::atomic<bool> cancelled{false};
    /// When the newest frame came, on the steady clock.
    std::atomic<Clock::rep> lastFrame{0};
    // Held by a run from its look at `cancelled` to the end of its call of `changed`, and taken
    // by a cancel after it sets the flag: once a cancel returns, no change function is running
    // for the stream and none will start, so its owner may go.
    std::mutex running;
};

class LiveReplyStreams::Stream : public std::enable_shared_from_this<Stream> {
public:
    Stream(std::unique_ptr<Process> process, std::string pane, Changed changed)
        : process_(std::move(process)), pulse_(std::make_shared<Pulse>()),
          queue_(std::make_unique<SerialQueue>("tolvand.live-reply")) {
        if (process_->standardOutput() != Process::Output::pipe)
            throw std::runtime_error("the observer's output is not a pipe");
        pulse_->pane = std::move(pane);
        pulse_->changed = std::move(changed);
    }
    ~Stream() {
        cancel();
        // Pending runs see the cancel flag; the queue joins without running a reading.
        queue_.reset();
    }

    /// Starts the observer and the thread that reads its frames; `ended` runs when its output
    /// ends. Throws when the process cannot start.
    void start(std::function<void(const std::shared_ptr<Stream>&)> ended) {
        process_->start();
        std::weak_ptr<Stream> weak = weak_from_this();
        std::shared_ptr<Stream> self = shared_from_this();
        std::thread([self, ended = std::move(ended)]() mutable {
            self->read();
            ended(self);
            // The last reference may go here: never on the stream's own queue.
            self.reset();
        }).detach();
    }

    /// Stops the stream's change function for good, waiting for a run in flight unless called
    /// from that run itself (its caller then knows it is inside one).
    void cancel() {
        pulse_->cancelled = true;
        if (!queue_->isCurrent())
            std::lock_guard wait(pulse_->running);
        if (process_->isRunning())
            process_->terminate();
    }

private:
    void read() {
        std::string buffer;
        for (;;) {
            std::string chunk;
            if (process_->readOutput(chunk) == Process::ReadResult::ended)
                break;
            buffer += chunk;
            std::size_t start = 0;
            for (std::size_t newline; (newline = buffer.find('\n', start)) != std::string::npos;
                 start = newline + 1) {
                std::string_view line(buffer.data() + start, newline - start);
                if (line.find("terminal.frame") == std::string_view::npos)
                    continue;
                auto value = JSON::parse(line, std::nothrow);
                const auto* type = value ? value->stringMember("type") : nullptr;
                if (type && *type == "terminal.frame")
                    fire();
            }
            buffer.erase(0, start);
            // A line longer than any frame is not one; drop it rather than grow without end.
            if (buffer.size() > (64u << 20))
                buffer.clear();
        }
    }

    void fire() {
        pulse_->lastFrame = Clock::now().time_since_epoch().count();
        if (pulse_->cancelled || pulse_->pending.exchange(true))
            return;
        queue_->async([pulse = pulse_] {
            // A screen the agent draws in one write reaches the multiplexer in pieces, each a
            // frame: read at the first, it showed the new top rows over the old bottom ones (the
            // prompt box half drawn, the reply gone for that reading). The reading waits until
            // the frames have paused, frames meanwhile merging into it, or for so long at most.
            const Clock::time_point asked = Clock::now();
            for (;;) {
                const Clock::time_point now = Clock::now();
                const Clock::time_point last{Clock::duration(pulse->lastFrame.load())};
                if (pulse->cancelled || now - last >= framesSettle || now - asked >= longestSettle)
                    break;
                std::this_thread::sleep_for(std::min<Clock::duration>(
                    framesSettle - (now - last), longestSettle - (now - asked)));
            }
            pulse->pending = false;
            std::lock_guard guard(pulse->running);
            if (!pulse->cancelled)
                pulse->changed(pulse->pane);
        });
    }

    std::unique_ptr<Process> process_;
    std::shared_ptr<Pulse> pulse_;
    std::unique_ptr<SerialQueue> queue_;
};

std::shared_ptr<LiveReplyStreams> LiveReplyStreams::make(MakeProcess makeProcess, Changed changed) {
    return std::shared_ptr<LiveReplyStreams>(
        new LiveReplyStreams(std::move(makeProcess), std::move(changed)));
}

/// How a reader thread reaches the object once its stream ends: the object while it lives. The
/// destructor clears it under the lock, so it never returns while an end is being handled.
struct LiveReplyStreams::Owner {
    std::mutex lock;
    LiveReplyStreams* streams; // lock
};

LiveReplyStreams::LiveReplyStreams(MakeProcess makeProcess, Changed changed)
    : makeProcess_(std::move(makeProcess)), changed_(std::move(changed)),
      owner_(std::make_shared<Owner>()) {
    owner_->streams = this;
}

LiveReplyStreams::~LiveReplyStreams() {
    {
        std::lock_guard guard(owner_->lock);
        owner_->streams = nullptr;
    }
    std::map<std::string, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard guard(lock_);
        streams.swap(streams_);
    }
    for (const auto& [pane, stream] : streams)
        stream->cancel();
}

bool LiveReplyStreams::streaming(const std::string& pane) {
    std::lock_guard guard(lock_);
    return streams_.contains(pane);
}

void LiveReplyStreams::update(const std::set<std::string>& panes) {
    std::vector<std::shared_ptr<Stream>> stopped;
    std::vector<std::shared_ptr<Stream>> failed;
    {
        std::lock_guard guard(lock_);
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (panes.contains(it->first)) {
                ++it;
                continue;
            }
            stopped.push_back(it->second);
            it = streams_.erase(it);
        }
        std::erase_if(retryAfter_, [&](const auto& entry) { return !panes.contains(entry.first); });
        auto now = Clock::now();
        // Neither the change function nor a reader thread holds a reference: one held while a
        // stream ends or a run calls out would put off the destructor past the owner's reset,
        // and the owner's change function would still be called after it. Every stream is
        // cancelled, waiting for its run in flight, before the destructor returns.
        Changed changed = [this](const std::string& pane) { changed_(pane); };
        for (const std::string& pane : panes) {
            if (streams_.contains(pane))
                continue;
            if (auto wait = retryAfter_.find(pane); wait != retryAfter_.end() && wait->second > now)
                continue;
            std::shared_ptr<Stream> stream;
            try {
                stream = std::make_shared<Stream>(makeProcess_(pane), pane, changed);
            } catch (const std::exception&) {
                retryAfter_[pane] = now + retryPause;
                continue;
            }
            streams_[pane] = stream;
            try {
                stream->start([owner = owner_, pane](const std::shared_ptr<Stream>& self) {
                    std::lock_guard guard(owner->lock);
                    if (owner->streams)
                        owner->streams->ended(pane, self);
                });
            } catch (const std::exception&) {
                streams_.erase(pane);
                retryAfter_[pane] = now + retryPause;
                failed.push_back(stream);
            }
        }
    }
    for (const auto& stream : stopped)
        stream->cancel();
    for (const auto& stream : failed)
        stream->cancel();
}

void LiveReplyStreams::ended(const std::string& pane, const std::shared_ptr<Stream>& stream) {
    {
        std::lock_guard guard(lock_);
        auto found = streams_.find(pane);
        if (found != streams_.end() && found->second == stream) {
            streams_.erase(found);
            retryAfter_[pane] = Clock::now() + retryPause;
        }
    }
    stream->cancel();
}

} // namespace tolvan
