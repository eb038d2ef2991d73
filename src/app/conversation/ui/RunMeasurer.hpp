#pragma once
// The exact heights of long messages' runs, laid out on a worker thread ahead of the view. A run
// that is not laid out yet stands at a height in its bubble; when that height is the one it will
// take, the view can leave the run unlaid until it comes near the shown part wherever it lies,
// since laying it out then moves nothing. The worker renders each queued message's runs as the
// bubble's text items do and lays them out at the width asked for; the view reads the heights,
// and takes the rendered runs it shows (a run the worker rendered is not parsed again).
//
// Threads: measure, height, take, clear and settled on the thread that made the measurer; the
// worker's own thread renders and lays out (QTextDocument is reentrant, and a document is the
// worker's own until it is done with it: then it belongs to no thread until taken).

#include "app/conversation/ui/MessageMarkup.hpp"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class QTextDocument;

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
    /// How far out a long message is cut into runs, how many heights are kept at most, and how
    /// many rendered runs (those of the messages asked for last before the others, then the
    /// latest measured).
    RunMeasurer(std::size_t run, std::size_t limit, std::size_t documents = 256);
    ~RunMeasurer();
    RunMeasurer(const RunMeasurer&) = delete;
    RunMeasurer& operator=(const RunMeasurer&) = delete;

    /// Measures `jobs` in their order at `style`, after what is being measured now, in place of
    /// what was queued before (the view has moved on). A message measured at its room already,
    /// or being measured, is left out. `near` names the messages the view asks for that it did
    /// not queue, as they are measured already: their rendered runs are kept like the queued ones'.
    void measure(const MessageStyle& style, std::vector<Job> jobs,
                 const std::vector<std::uint64_t>& near = {});
    /// Whether that message is measured at `room`, or being measured.
    bool measured(std::uint64_t fingerprint, double room) const;
    /// The height text piece `index` of that message takes at `width`, once measured.
    std::optional<double> height(std::uint64_t fingerprint, int index, double width) const;
    /// Text piece `index` of that message as rendered at `style` for the user's own message or
    /// the agent's (`yours`), once measured: handed over once, to the calling thread (it then
    /// owns it); none when it was not rendered at that style, or was handed over already.
    std::unique_ptr<QTextDocument> take(std::uint64_t fingerprint, int index, bool yours,
                                        const MessageStyle& style);
    /// Forgets every height and rendered run and drops the queue (a new style, the machine short
    /// of memory).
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
    /// The rendered runs not handed over yet, oldest first: by fingerprint and piece, whether
    /// the user's own.
    struct Rendered {
        std::uint64_t fingerprint = 0;
        int index = 0;
        bool yours = false;
        std::unique_ptr<QTextDocument> document;
    };
    const std::size_t documentLimit_;
    std::deque<Rendered> rendered_;
    /// The messages of the latest request, measured already or not: the view is about to show
    /// them, so their rendered runs are kept before the others.
    std::set<std::uint64_t> wanted_;
    std::thread thread_;
};

} // namespace tolvan
