#pragma once
// Long messages cut into their pieces and runs on a worker thread. Cutting a message of several
// megabytes (a table of a hundred thousand rows) reads all of it a few times over and makes a
// string for each of its thousands of runs: done on the main thread it held the window up for
// longer than several frames. The view asks for the cut of such a message and shows a stand-in
// meanwhile; the worker cuts it and hands the cut back, and the view is told on its own thread.
//
// A cut asked for is handed over unless the view forgets it: the view shows its stand-in until
// then.
//
// Threads: ask, take and asked on the thread that made the cutter, which must run an event loop
// (the receiver's); the worker cuts (MessageMarkup::segments and inRuns read no shared state).

#include "app/conversation/ui/MessageMarkup.hpp"
#include "platform/SharedText.hpp"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace tolvan {

class PieceCutter {
public:
    /// A message's cut.
    struct Cut {
        std::vector<MessageMarkup::Segment> pieces;
    };
    /// Cuts into runs of `run` bytes (MessageMarkup::inRuns); `done` runs on `receiver`'s
    /// thread with a message's fingerprint once its cut can be taken (not once `receiver` is
    /// gone). The receiver outlives the cutter (it owns it, say).
    PieceCutter(std::size_t run, QObject* receiver, std::function<void(std::uint64_t)> done);
    ~PieceCutter();
    PieceCutter(const PieceCutter&) = delete;
    PieceCutter& operator=(const PieceCutter&) = delete;

    /// Cuts `text` unless it is being cut or cut already and not taken; the newest asked first.
    /// The text is the caller's own, shared: a message of tens of MiB is not copied to be cut.
    void ask(std::uint64_t fingerprint, SharedString text);
    /// Leaves out the messages `gone` says the view no longer holds: queued, they are not cut;
    /// cut and not taken, their cuts are let go. (One being cut is handed over as usual.)
    void forget(const std::function<bool(std::uint64_t)>& gone);
    /// Whether that message is queued, being cut or cut and not taken yet.
    bool asked(std::uint64_t fingerprint) const;
    /// That message's cut, handed over once; none before it is done.
    std::optional<Cut> take(std::uint64_t fingerprint);

private:
    void work();

    const std::size_t run_;
    QObject* const receiver_;
    const std::function<void(std::uint64_t)> done_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    struct Job {
        std::uint64_t fingerprint = 0;
        SharedString text;
    };
    std::deque<Job> queue_;
    std::optional<std::uint64_t> current_;
    std::map<std::uint64_t, Cut> cut_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace tolvan
