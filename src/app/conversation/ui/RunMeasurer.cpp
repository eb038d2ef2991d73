#include "app/conversation/ui/RunMeasurer.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTextDocument>
#include <QThread>

#include <algorithm>

namespace tolvan {

RunMeasurer::RunMeasurer(std::size_t run, std::size_t limit, std::size_t documents)
    : run_(run), limit_(limit), documentLimit_(documents) {}

RunMeasurer::~RunMeasurer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RunMeasurer::measure(const MessageStyle& style, std::vector<Job> jobs,
                          const std::vector<std::uint64_t>& near) {
    {
        std::lock_guard lock(mutex_);
        if (!(style.key() == style_.key())) {
            style_ = style;
            forget();
        }
        queue_.clear();
        wanted_ = std::set<std::uint64_t>(near.begin(), near.end());
        for (const Job& job : jobs)
            wanted_.insert(job.fingerprint);
        // The view has moved on from the message being measured: its other runs wait no more
        // (a table of 120,000 rows takes the worker a minute).
        if (current_ && !wanted_.count(current_->first))
            leave_ = Leave::drop;
        for (Job& job : jobs) {
            const std::pair key{job.fingerprint, job.room};
            if (job.room > 0 && !done_.count(key) && current_ != key)
                queue_.push_back(std::move(job));
        }
        preferAwaited();
        if (queue_.empty())
            return;
        // The thread starts with the first message to measure: a view that shows no long
        // message never has one.
        start();
    }
    wake_.notify_one();
}

void RunMeasurer::start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { work(); });
}

void RunMeasurer::discard(std::unique_ptr<QTextDocument> document) {
    if (!document)
        return;
    // It leaves the calling thread, which the worker cannot pull it from.
    document->moveToThread(nullptr);
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        discarded_.push_back(std::move(document));
        start();
    }
    wake_.notify_one();
}

void RunMeasurer::onReady(QObject* receiver, std::function<void(std::uint64_t)> ready) {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
    ready_ = std::move(ready);
}

void RunMeasurer::await(std::uint64_t fingerprint, double extent) {
    std::lock_guard lock(mutex_);
    awaited_[fingerprint] = extent;
    preferAwaited();
}

void RunMeasurer::preferAwaited() {
    if (awaited_.empty())
        return;
    std::stable_partition(queue_.begin(), queue_.end(),
                          [&](const Job& job) { return awaited_.count(job.fingerprint) > 0; });
    if (current_ && !awaited_.count(current_->first) && leave_ == Leave::no && !queue_.empty() &&
        awaited_.count(queue_.front().fingerprint))
        leave_ = Leave::requeue;
}

void RunMeasurer::tell(std::uint64_t fingerprint) {
    if (awaited_.erase(fingerprint) == 0 || !receiver_ || !ready_)
        return;
    // Told on the receiver's thread; a receiver gone by then drops the call.
    QMetaObject::invokeMethod(
        receiver_, [ready = ready_, fingerprint] { ready(fingerprint); }, Qt::QueuedConnection);
}

bool RunMeasurer::measured(std::uint64_t fingerprint, double room) const {
    std::lock_guard lock(mutex_);
    const std::pair key{fingerprint, room};
    return done_.count(key) > 0 || current_ == key;
}

std::optional<double> RunMeasurer::height(std::uint64_t fingerprint, int index,
                                          double width) const {
    std::lock_guard lock(mutex_);
    if (auto found = heights_.find({fingerprint, index, width}); found != heights_.end())
        return found->second;
    return std::nullopt;
}

std::unique_ptr<QTextDocument> RunMeasurer::take(std::uint64_t fingerprint, int index, bool yours,
                                                 const MessageStyle& style) {
    std::unique_ptr<QTextDocument> taken;
    {
        std::lock_guard lock(mutex_);
        if (!(style.key() == style_.key()))
            return nullptr;
        const auto found = std::find_if(rendered_.begin(), rendered_.end(), [&](const Rendered& r) {
            return r.fingerprint == fingerprint && r.index == index && r.yours == yours;
        });
        if (found == rendered_.end())
            return nullptr;
        taken = std::move(found->document);
        rendered_.erase(found);
    }
    // It belongs to no thread since the worker let it go: the caller's thread takes it.
    taken->moveToThread(QThread::currentThread());
    return taken;
}

void RunMeasurer::clear() {
    {
        std::lock_guard lock(mutex_);
        // (A message awaited is told no more: the view keeps its own deadline.)
        awaited_.clear();
        forget();
        queue_.clear();
    }
    wake_.notify_one();
}

void RunMeasurer::forget() {
    ++generation_;
    heights_.clear();
    done_.clear();
    // Destroyed on the worker, as the view's own.
    for (Rendered& r : rendered_)
        discarded_.push_back(std::move(r.document));
    rendered_.clear();
}

void RunMeasurer::drop(const std::set<std::uint64_t>& fingerprints) {
    if (fingerprints.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        const auto gone = [&](std::uint64_t fingerprint) {
            return fingerprints.count(fingerprint);
        };
        std::erase_if(queue_, [&](const Job& job) { return gone(job.fingerprint); });
        std::erase_if(awaited_, [&](const auto& kept) { return gone(kept.first); });
        std::erase_if(wanted_, gone);
        std::erase_if(done_, [&](const auto& kept) { return gone(kept.first); });
        std::erase_if(heights_, [&](const auto& kept) { return gone(std::get<0>(kept.first)); });
        // Destroyed on the worker, as the view's own.
        for (auto at = rendered_.begin(); at != rendered_.end();)
            if (gone(at->fingerprint)) {
                discarded_.push_back(std::move(at->document));
                at = rendered_.erase(at);
            } else {
                ++at;
            }
        if (current_ && gone(current_->first))
            leave_ = Leave::drop;
        if (!discarded_.empty())
            start();
    }
    wake_.notify_one();
}

bool RunMeasurer::keeps(std::uint64_t fingerprint) const {
    std::lock_guard lock(mutex_);
    const auto of = [&](std::uint64_t kept) { return kept == fingerprint; };
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const Job& job) { return of(job.fingerprint); }) ||
           std::any_of(heights_.begin(), heights_.end(),
                       [&](const auto& kept) { return of(std::get<0>(kept.first)); }) ||
           std::any_of(rendered_.begin(), rendered_.end(),
                       [&](const Rendered& r) { return of(r.fingerprint); }) ||
           (current_ && of(current_->first));
}

bool RunMeasurer::settled(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !current_; });
}

void RunMeasurer::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !discarded_.empty(); });
        if (stop_)
            return;
        if (!discarded_.empty()) {
            std::vector<std::unique_ptr<QTextDocument>> gone = std::move(discarded_);
            discarded_.clear();
            lock.unlock();
            gone.clear();
            lock.lock();
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        current_ = std::pair{job.fingerprint, job.room};
        leave_ = Leave::no;
        const MessageStyle style = style_;
        const std::uint64_t generation = generation_;
        lock.unlock();
        std::vector<MessageMarkup::Segment> ownCut;
        if (!job.cut)
            ownCut = job.source
                         ? MessageMarkup::rawRuns(*job.source, run_)
                         : MessageMarkup::inRuns(MessageMarkup::segments(job.markdown, true), run_);
        const std::vector<MessageMarkup::Segment>& cut = job.cut ? *job.cut : ownCut;
        // The runs nearest the message's end are the ones kept rendered past the limit: the
        // view opens on them and the reader scrolls up from there.
        std::size_t made = 0;
        double measuredFromEnd = 0;
        bool kept = true;
        for (std::size_t n = 0; n < cut.size() && kept; ++n) {
            const std::size_t i = job.fromEnd ? cut.size() - 1 - n : n;
            if (cut[i].kind != MessageMarkup::Segment::Kind::text)
                continue;
            // The bubble indents a piece inside quotes and list items.
            const double width = job.room - MessageMarkup::indentOf(cut[i].depth, job.room);
            if (width <= 0)
                continue;
            auto document = std::make_unique<QTextDocument>();
            document->setUndoRedoEnabled(false);
            if (job.source)
                MessageMarkup::renderRaw(*document, cut[i].text, style);
            else
                MessageMarkup::renderPiece(*document, cut[i], style, job.yours);
            const double height = MessageMarkup::laidOutHeight(*document, width);
            // Done with here: whichever thread takes it pulls it to itself.
            document->moveToThread(nullptr);
            // Each height and rendered run is there as soon as it is made: the view need not
            // wait for the rest of a long message to stand its runs at their heights and show
            // them.
            lock.lock();
            // A measurer going away does not wait for the rest of a message of many runs, nor
            // does a view that moved on.
            kept = generation == generation_ && !stop_ && leave_ == Leave::no;
            if (kept) {
                if (heights_.size() >= limit_) {
                    heights_.clear();
                    done_.clear();
                }
                heights_[{job.fingerprint, static_cast<int>(i), width}] = height;
                // Once the limit is full from the end, a run further from it is not kept
                // (measured from the start, the latest made are nearest the end).
                if (!job.fromEnd || made < documentLimit_)
                    keep({job.fingerprint, static_cast<int>(i), job.yours, std::move(document)});
                ++made;
                measuredFromEnd += height;
                if (job.fromEnd) {
                    const auto waited = awaited_.find(job.fingerprint);
                    if (waited != awaited_.end() && measuredFromEnd >= waited->second)
                        tell(job.fingerprint);
                }
            }
            lock.unlock();
        }
        lock.lock();
        current_.reset();
        if (kept) {
            done_.insert({job.fingerprint, job.room});
            tell(job.fingerprint);
        } else if (leave_ == Leave::requeue && generation == generation_ && !stop_) {
            // Measured again after what it gave way to (its heights so far are kept).
            queue_.push_back(std::move(job));
        }
        leave_ = Leave::no;
        if (queue_.empty())
            idle_.notify_all();
    }
}

void RunMeasurer::keep(Rendered rendered) {
    // The same run measured at another room before is rendered alike.
    std::erase_if(rendered_, [&](const Rendered& kept) {
        return kept.fingerprint == rendered.fingerprint && kept.index == rendered.index &&
               kept.yours == rendered.yours;
    });
    rendered_.push_back(std::move(rendered));
    // Past the limit the oldest of a message no longer asked for goes first.
    while (rendered_.size() > documentLimit_) {
        const auto unwanted =
            std::find_if(rendered_.begin(), rendered_.end(),
                         [&](const Rendered& r) { return !wanted_.count(r.fingerprint); });
        rendered_.erase(unwanted != rendered_.end() ? unwanted : rendered_.begin());
    }
}

} // namespace tolvan
