#include "app/conversation/ui/PieceCutter.hpp"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace tolvan {

PieceCutter::PieceCutter(std::size_t run, QObject* receiver,
                         std::function<void(std::uint64_t)> done)
    : run_(run), receiver_(receiver), done_(std::move(done)) {}

PieceCutter::~PieceCutter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PieceCutter::ask(std::uint64_t fingerprint, SharedString text) {
    {
        std::lock_guard lock(mutex_);
        if (current_ == fingerprint || cut_.count(fingerprint) > 0)
            return;
        std::erase_if(queue_, [&](const Job& job) { return job.fingerprint == fingerprint; });
        // The view asks for what it is about to show: the newest request goes first.
        queue_.push_front({fingerprint, std::move(text)});
        // The thread starts with the first long message: a view that shows none never has one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
    }
    wake_.notify_one();
}

void PieceCutter::forget(const std::function<bool(std::uint64_t)>& gone) {
    // Let go of outside the lock: a cut of a long message takes a while to free.
    std::deque<Job> dropped;
    std::map<std::uint64_t, Cut> uncollected;
    {
        std::lock_guard lock(mutex_);
        for (auto at = queue_.begin(); at != queue_.end();)
            if (gone(at->fingerprint)) {
                dropped.push_back(std::move(*at));
                at = queue_.erase(at);
            } else {
                ++at;
            }
        for (auto at = cut_.begin(); at != cut_.end();)
            if (gone(at->first))
                uncollected.insert(cut_.extract(at++));
            else
                ++at;
    }
}

bool PieceCutter::asked(std::uint64_t fingerprint) const {
    std::lock_guard lock(mutex_);
    return current_ == fingerprint || cut_.count(fingerprint) > 0 ||
           std::any_of(queue_.begin(), queue_.end(),
                       [&](const Job& job) { return job.fingerprint == fingerprint; });
}

std::optional<PieceCutter::Cut> PieceCutter::take(std::uint64_t fingerprint) {
    std::lock_guard lock(mutex_);
    const auto found = cut_.find(fingerprint);
    if (found == cut_.end())
        return std::nullopt;
    Cut taken = std::move(found->second);
    cut_.erase(found);
    return taken;
}

void PieceCutter::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        current_ = job.fingerprint;
        lock.unlock();
        Cut made;
        made.pieces = MessageMarkup::inRuns(job.text.view(), run_);
        job.text = {};
        lock.lock();
        current_.reset();
        if (stop_)
            return;
        cut_[job.fingerprint] = std::move(made);
        // Told on the receiver's thread; a receiver gone by then drops the call.
        QMetaObject::invokeMethod(
            receiver_, [done = done_, fingerprint = job.fingerprint] { done(fingerprint); },
            Qt::QueuedConnection);
    }
}

} // namespace tolvan
