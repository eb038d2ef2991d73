#pragma once
// The exact heights of long messages' runs, laid out on a worker thread ahead of the view. A run
// that is not laid out yet stands at a height in its bubble; when that height is the one it will
// take, the view can leave the run unlaid until it comes near the shown part wherever it lies,
// since laying it out then moves nothing. The worker renders each queued message's runs as the
// bubble's text items do and lays them out at the width asked for; the view reads the heights.
//
// Threads: measure, height, clear and settled on the main thread; the worker's own thread lays
// out (QTextDocument is reentrant, and the worker's documents are its own).

#include "app/conversation/ui/MessageMarkup.hpp"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tolvan {

class RunMeasurer {
public:
    /// A message to measure: its fingerprint, its Markdown, and the width its pieces have at
    /// depth 0 (a piece inside quotes or list items is narrower by their indents).
    struct Job {
        std::uint64_t fingerprint = 0;
        QString markdown;
        bool yours = false;
        double room = 0;
    };
    /// How far out a long message is cut into runs, and how many heights are kept at most.
    RunMeasurer(std::size_t run, std::size_t limit);
    ~RunMeasurer();
    RunMeasurer(const RunMeasurer&) = delete;
    RunMeasurer& operator=(const RunMeasurer&) = delete;

    /// Measures `jobs` in their order at `style`, after what is being measured now, in place of
    /// what was queued before (the view has moved on). A message measured at its room already,
    /// or being measured, is left out.
    void measure(const MessageStyle& style, std::vector<Job> jobs);
    /// Whether that message is measured at `room`, or being measured.
    bool measured(std::uint64_t fingerprint, double room) const;
    /// The height text piece `index` of that message takes at `width`, once measured.
    std::optional<double> height(std::uint64_t fingerprint, int index, double width) const;
    /// Forgets every height and drops the queue (a new style, the machine short of memory).
    void clear();
    /// Waits up to `limit` for the queue to empty; whether it did.
    bool settled(std::chrono::milliseconds limit) const;

private:
    void work();

    const std::size_t run_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    mutable std::condition_variable idle_;
    MessageStyle style_;
    /// Bumped by clear() and by a new style: a job taken before is not kept.
    std::uint64_t generation_ = 0;
    std::deque<Job> queue_;
    bool stop_ = false;
    /// The messages measured, and the one being measured, by fingerprint and room.
    std::set<std::pair<std::uint64_t, double>> done_;
    std::optional<std::pair<std::uint64_t, double>> current_;
    std::map<std::tuple<std::uint64_t, int, double>, double> heights_;
    std::thread thread_;
};

} // namespace tolvan
