#include "app/conversation/ui/RunMeasurer.hpp"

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
            ++generation_;
            heights_.clear();
            done_.clear();
            rendered_.clear();
        }
        queue_.clear();
        wanted_ = std::set<std::uint64_t>(near.begin(), near.end());
        for (const Job& job : jobs)
            wanted_.insert(job.fingerprint);
        for (Job& job : jobs) {
            const std::pair key{job.fingerprint, job.room};
            if (job.room > 0 && !done_.count(key) && current_ != key)
                queue_.push_back(std::move(job));
        }
        if (queue_.empty())
            return;
        // The thread starts with the first message to measure: a view that shows no long
        // message never has one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
    }
    wake_.notify_one();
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
    std::lock_guard lock(mutex_);
    ++generation_;
    heights_.clear();
    done_.clear();
    rendered_.clear();
    queue_.clear();
}

bool RunMeasurer::settled(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !current_; });
}

void RunMeasurer::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        current_ = std::pair{job.fingerprint, job.room};
        const MessageStyle style = style_;
        const std::uint64_t generation = generation_;
        lock.unlock();
        std::deque<Rendered> made;
        const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(job.markdown, true), run_);
        bool kept = true;
        for (std::size_t i = 0; i < cut.size() && kept; ++i) {
            if (cut[i].kind != MessageMarkup::Segment::Kind::text)
                continue;
            // The bubble indents a piece inside quotes and list items by 40 a level.
            const double width = job.room - cut[i].depth * 40;
            if (width <= 0)
                continue;
            auto document = std::make_unique<QTextDocument>();
            document->setUndoRedoEnabled(false);
            MessageMarkup::renderPiece(*document, cut[i], style, job.yours);
            const double height = MessageMarkup::laidOutHeight(*document, width);
            // Done with here: whichever thread takes it pulls it to itself.
            document->moveToThread(nullptr);
            made.push_back({job.fingerprint, static_cast<int>(i), job.yours, std::move(document)});
            // A message of a great many runs keeps no more of them rendered than the measurer
            // keeps at all, the latest.
            if (made.size() > documentLimit_)
                made.pop_front();
            // Each height is there as soon as it is measured: the view need not wait for the
            // rest of a long message to stand its runs at their heights.
            lock.lock();
            // A measurer going away does not wait for the rest of a message of many runs.
            kept = generation == generation_ && !stop_;
            if (kept) {
                if (heights_.size() >= limit_) {
                    heights_.clear();
                    done_.clear();
                }
                heights_[{job.fingerprint, static_cast<int>(i), width}] = height;
            }
            lock.unlock();
        }
        lock.lock();
        current_.reset();
        if (generation == generation_) {
            done_.insert({job.fingerprint, job.room});
            for (Rendered& r : made) {
                // The same run measured at another room before is rendered alike.
                std::erase_if(rendered_, [&](const Rendered& kept) {
                    return kept.fingerprint == r.fingerprint && kept.index == r.index &&
                           kept.yours == r.yours;
                });
                rendered_.push_back(std::move(r));
            }
            // Past the limit the oldest of a message no longer asked for goes first.
            while (rendered_.size() > documentLimit_) {
                const auto unwanted =
                    std::find_if(rendered_.begin(), rendered_.end(),
                                 [&](const Rendered& r) { return !wanted_.count(r.fingerprint); });
                rendered_.erase(unwanted != rendered_.end() ? unwanted : rendered_.begin());
            }
        }
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace tolvan
