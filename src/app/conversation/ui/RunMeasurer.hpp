#pragma once
// The exact heights of long messages' runs, laid out on a worker thread ahead of the view. A run
// that is not laid out yet stands at a height in its bubble; when that height is the one it will
// take, the view can leave the run unlaid until it comes near the shown part wherever it lies,
// since laying it out then moves nothing. The worker renders each queued message's runs as the
// bubble's text items do and lays them out at the width asked for; the view reads the heights,
// and takes the rendered runs it shows (a run the worker rendered is not parsed again).
//
// A message shown or above the shown rows is measured from its end, where the reader is or
// comes from, each rendered run handed over as soon as it is made; a view can wait for the runs
// at its end (await) before it shows a long message's runs, so that they come laid out ahead and
// at their heights. What the view no longer asks for is left between two runs, and so is what
// stands before a message the view waits for.
//
// Threads: measure, await, height, take, clear and settled on the thread that made the measurer;
// the worker's own thread renders and lays out (QTextDocument is reentrant, and a document is the
// worker's own until it is done with it: then it belongs to no thread until taken); `ready` runs
// on its receiver's thread.

#include "app/conversation/ui/MessageMarkup.hpp"
#include "platform/SharedText.hpp"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class QObject;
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
        /// Its runs from the last to the first (the reader is at its end or comes from below).
        bool fromEnd = false;
        /// The message shown raw: `source` in runs of its lines (MessageMarkup::rawRuns), each
        /// rendered as renderRaw does (the view keeps them under a fingerprint of their own).
        /// The row's own text, shared: a long one is not copied for the worker.
        std::optional<SharedString> source = std::nullopt;
        /// The message's cut as the view holds it (MessageMarkup::inRuns of its segments), laid
        /// out in place of `markdown`: a long message is then neither converted nor cut again,
        /// and its text is not held a second time for it.
        std::shared_ptr<const std::vector<MessageMarkup::Segment>> cut = nullptr;
    };
    /// How far out a long message is cut into runs, how many heights are kept at most, and how
    /// many rendered runs (those of the messages asked for last before the others, then the
    /// latest measured).
    RunMeasurer(std::size_t run, std::size_t limit, std::size_t documents = 256);
    /// `ready` runs on `receiver`'s thread with the fingerprint of a message awaited (await)
    /// once its runs from its end are measured that far (not once `receiver` is gone). Set
    /// before the first measure; the receiver outlives the measurer.
    void onReady(QObject* receiver, std::function<void(std::uint64_t)> ready);
    ~RunMeasurer();
    RunMeasurer(const RunMeasurer&) = delete;
    RunMeasurer& operator=(const RunMeasurer&) = delete;

    /// Measures `jobs` in their order at `style`, after what is being measured now, in place of
    /// what was queued before (the view has moved on). A message measured at its room already,
    /// or being measured, is left out. `near` names the messages the view asks for that it did
    /// not queue, as they are measured already: their rendered runs are kept like the queued ones'.
    void measure(const MessageStyle& style, std::vector<Job> jobs,
                 const std::vector<std::uint64_t>& near = {});
    /// Tells `ready` once that message's text runs from its end are measured over `extent`
    /// points at least, or all of them are; its job goes before any other, and the one being
    /// measured gives way to it. Told at most once for each call (another call for the same
    /// message replaces the extent); a message never queued is not told: the view keeps a
    /// deadline of its own.
    void await(std::uint64_t fingerprint, double extent);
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
    /// Forgets the heights and rendered runs of those messages and drops their jobs (the view no
    /// longer holds them: a long message written again under its id); one being measured is left
    /// between two of its runs.
    void drop(const std::set<std::uint64_t>& fingerprints);
    /// Destroys `document` (made on the calling thread) on the worker: a rendered run of a long
    /// table held the main thread 10-20 ms as it went.
    void discard(std::unique_ptr<QTextDocument> document);
    /// Whether it keeps anything of that message: a job, a height or a rendered run.
    bool keeps(std::uint64_t fingerprint) const;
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
    /// Set when the job being measured is to be left between two of its runs: the view no
    /// longer asks for it (dropped), or a message awaited waits behind it (queued again).
    enum class Leave { no, drop, requeue };
    Leave leave_ = Leave::no;
    /// The messages awaited, by the extent from their end after which the view is told.
    std::map<std::uint64_t, double> awaited_;
    QObject* receiver_ = nullptr;
    std::function<void(std::uint64_t)> ready_;
    /// Tells the view (on its thread) that `fingerprint`'s wait is over; with the lock held.
    void tell(std::uint64_t fingerprint);
    /// Puts the awaited jobs first and has the current job give way to them; with the lock held.
    void preferAwaited();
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
    /// Keeps a run rendered (with the lock held), within the limit.
    void keep(Rendered rendered);
    /// The documents to destroy, belonging to no thread.
    std::vector<std::unique_ptr<QTextDocument>> discarded_;
    /// Starts the worker unless it runs; with the lock held.
    void start();
    /// Drops every height and rendered run (a new style, clear()); with the lock held.
    void forget();
    /// The messages of the latest request, measured already or not: the view is about to show
    /// them, so their rendered runs are kept before the others.
    std::set<std::uint64_t> wanted_;
    std::thread thread_;
};

} // namespace tolvan
