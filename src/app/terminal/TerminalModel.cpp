/*
 * Connects a pane on a daemon with a terminal view. A detached reader thread pulls frames from a
 * stream and posts them to the main queue, where they wait in pending_ until a feed drains them
 * into the view's screen. In the other direction typed bytes and wheel steps gather in the shared
 * Link, and a serial queue sends them in short batches. Each start and stop raises the Link's
 * token; the reader and what it posts carry the token they began with and drop out once it
 * differs. The Link is held by shared pointer, so the reader can outlive the model.
 */
#include "app/terminal/TerminalModel.hpp"

#include "app/fleet/MainQueue.hpp"
#include "app/fleet/conversations/TextLayoutBudget.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/TerminalInput.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan {

/// What the main thread shares with the reader thread and the input queue.
struct TerminalModel::Link {
    // Held only to copy or swap fields. Daemon calls, callbacks and the closing of streams happen
    // after it is released, so a slow machine cannot block the main thread here.
    std::mutex lock;
    std::condition_variable wake;           // a sleeping reader wakes when the token changes
    std::uint64_t token = 0;                // guarded by lock
    bool released = false;                  // guarded by lock
    std::shared_ptr<TerminalStream> stream; // guarded by lock
    std::shared_ptr<DaemonClient> client;   // guarded by lock
    std::string pane;                       // guarded by lock
    std::string typed;                      // guarded by lock
    // True from the first bytes of a burst until the flush takes them, so that a burst schedules
    // one flush.
    bool flushScheduled = false;            // guarded by lock
    int wheel = 0;                          // guarded by lock
    // The cell of the latest wheel event; earlier cells of the same batch are overwritten.
    std::pair<int, int> wheelCell{1, 1};    // guarded by lock
    bool wheelScheduled = false;            // guarded by lock
    std::function<void(const std::string&)> onInput; // guarded by lock
    std::function<void(std::int64_t)> onScrolled;    // guarded by lock

    // The answer can be outdated as soon as the lock is released. It serves for early exits;
    // whoever stores something in the Link compares the token again under the lock.
    bool current(std::uint64_t t) {
        std::lock_guard guard(lock);
        return token == t && !released;
    }
};

namespace {

constexpr double callTimeout = 15;
constexpr double longestDelay = 10;
constexpr auto inputBatch = std::chrono::milliseconds(10);
constexpr auto wheelBatch = std::chrono::milliseconds(16);
/// A wheel gesture sends at most this many mouse-wheel reports to a pane without scrollback.
constexpr int wheelReportLimit = 10;

/// A whole number member, or nothing when it is missing or not a number.
std::optional<std::int64_t> number(const JSON& object, const char* key) {
    const JSON* value = object.member(key);
    return value ? value->asInt() : std::nullopt;
}

} // namespace

std::shared_ptr<TerminalModel> TerminalModel::make(std::shared_ptr<MainQueue> main,
                                                   std::shared_ptr<TextLayoutBudget> budget) {
    // The model must be owned by a shared pointer: start, send and scheduleFeed use
    // weak_from_this(), which is empty for an object owned in another way.
    return std::shared_ptr<TerminalModel>(new TerminalModel(std::move(main), std::move(budget)));
}

TerminalModel::TerminalModel(std::shared_ptr<MainQueue> main,
                             std::shared_ptr<TextLayoutBudget> budget)
    : main_(std::move(main)), budget_(std::move(budget)), link_(std::make_shared<Link>()),
      sender_(std::make_unique<SerialQueue>("tolvan.terminal.input")) {}

TerminalModel::~TerminalModel() {
    std::shared_ptr<TerminalStream> stream;
    {
        // Both marks are set under the lock and before the wake-up, so a reader about to sleep
        // finds them in its wait condition. The stream is moved out and closed after the lock is
        // released.
        std::lock_guard guard(link_->lock);
        link_->released = true;
        ++link_->token;
        stream = std::move(link_->stream);
        link_->client.reset();
    }
    link_->wake.notify_all();
    if (stream)
        stream->close();
    // A flush may be inside a daemon call of up to 15 s; the queue is let go on a thread of its
    // own so that closing a terminal never waits for a slow machine.
    std::thread([queue = std::move(sender_)]() mutable { queue.reset(); }).detach();
}

void TerminalModel::setOnScrolled(std::function<void(std::int64_t lines)> onScrolled) {
    std::lock_guard guard(link_->lock);
    link_->onScrolled = std::move(onScrolled);
}

void TerminalModel::setOnInput(std::function<void(const std::string&)> onInput) {
    std::lock_guard guard(link_->lock);
    link_->onInput = std::move(onInput);
}

std::size_t TerminalModel::pendingCount() const {
    return pending_.size();
}

std::uint64_t TerminalModel::token() const {
    std::lock_guard guard(link_->lock);
    return link_->token;
}

void TerminalModel::changed() {
    if (onChange)
        onChange();
}

// An equal status tells nobody. This matters because receive clears the status for each frame and
// would otherwise notify the listener every time.
void TerminalModel::setStatus(std::optional<std::string> status) {
    if (status == status_)
        return;
    status_ = std::move(status);
    changed();
}

void TerminalModel::setGrid(int cols, int rows) {
    if (cols == cols_ && rows == rows_)
        return;
    cols_ = cols;
    rows_ = rows;
    changed();
}

void TerminalModel::setGridSize(TerminalSize size) {
    if (gridSize_ == size)
        return;
    gridSize_ = size;
    changed();
}

void TerminalModel::start(std::shared_ptr<DaemonClient> client, const std::string& pane,
                          std::optional<std::pair<int, int>> shownAt) {
    // Ends the old reader and empties the frame queue first, so frames of two streams never mix in
    // pending_.
    stop();
    shownAt_ = shownAt;
    if (!client) {
        setStatus("Machine not connected");
        return;
    }
    std::uint64_t token;
    {
        // Token, client and pane change in one locked step, so a flush on the input queue cannot
        // pair the new client with the old pane.
        std::lock_guard guard(link_->lock);
        token = ++link_->token;
        link_->client = client;
        link_->pane = pane;
    }
    setStatus("Connecting…");
    // The reader gets only a weak pointer to the model, so a blocked read does not keep a closed
    // terminal alive.
    std::thread(readStream, link_, weak_from_this(), main_, std::move(client), pane, shownAt, token,
                retryDelay)
        .detach();
}

void TerminalModel::reshow(std::optional<std::pair<int, int>> shownAt) {
    std::shared_ptr<DaemonClient> client;
    std::string pane;
    {
        std::lock_guard guard(link_->lock);
        client = link_->client;
        pane = link_->pane;
    }
    // With no client or no pane there is no reconnection to cover up, so the status that start
    // sets is left to show.
    if (!client || pane.empty()) {
        start(std::move(client), pane, shownAt);
        return;
    }
    // start replaces the status with the connecting text, so the present one is saved first and
    // put back afterwards.
    const std::optional<std::string> shown = status_;
    start(std::move(client), pane, shownAt);
    // The screen drawn so far stays up while the multiplexer lays the pane out anew.
    setStatus(shown);
}

// The client and the pane stay in the Link: reshow and the restart in receive read them from
// there, and typed input still goes to them. A feed already scheduled also stays, and later drains
// whatever is waiting then.
void TerminalModel::stop() {
    std::shared_ptr<TerminalStream> stream;
    {
        std::lock_guard guard(link_->lock);
        ++link_->token;
        stream = std::move(link_->stream);
    }
    link_->wake.notify_all();
    pending_.clear();
    pendingBytes_ = 0;
    // Closing ends the reader's blocking read; it then finds its token replaced and ends.
    if (stream)
        stream->close();
}

// Runs on its own thread until its token is replaced or the model is released. It reaches the
// model only through work posted to the main queue.
void TerminalModel::readStream(std::shared_ptr<Link> link, std::weak_ptr<TerminalModel> model,
                               std::shared_ptr<MainQueue> main,
                               std::shared_ptr<DaemonClient> client, std::string pane,
                               std::optional<std::pair<int, int>> shownAt, std::uint64_t token,
                               double firstDelay) {
    auto post = [&](std::function<void(TerminalModel&)> work) {
        main->post([model, work = std::move(work)] {
            if (auto alive = model.lock())
                work(*alive);
        });
    };
    auto report = [&](std::string status) {
        // The token is tested again on the main thread, since another start may come between the
        // posting and the run; an old reader's error must not cover the new stream's status.
        post([token, status = std::move(status)](TerminalModel& m) {
            if (m.link_->current(token))
                m.setStatus(status);
        });
    };
    double delay = firstDelay;
    while (link->current(token)) {
        try {
            std::shared_ptr<TerminalStream> stream =
                shownAt ? client->observe(pane, shownAt->first, shownAt->second)
                        : client->observe(pane, std::nullopt, std::nullopt);
            {
                // observe may block while stop() runs, and stop() then finds no stream to close.
                // The reader therefore tests the token in the same locked step that publishes the
                // stream, and closes the stream itself if it came too late.
                std::unique_lock guard(link->lock);
                if (link->token != token || link->released) {
                    guard.unlock();
                    stream->close();
                    return;
                }
                link->stream = stream;
            }
            while (std::optional<TerminalFrame> frame = stream->next()) {
                post([token, frame = std::move(*frame)](TerminalModel& m) mutable {
                    m.receive(std::move(frame), token);
                });
                // A frame proves that the connection works, so the next failure starts again from
                // the short delay.
                delay = firstDelay;
            }
            if (link->current(token))
                report("Terminal closed");
        } catch (const std::exception& error) {
            if (link->current(token))
                report(error.what());
        }
        // A stream that ended normally is retried as well. The condition is tested before
        // sleeping, so a wake-up sent just before the wait is not lost.
        std::unique_lock guard(link->lock);
        link->wake.wait_for(guard, std::chrono::duration<double>(delay),
                            [&] { return link->token != token || link->released; });
        // The wait doubles up to the limit: a first delay of 1 s would give 1, 2, 4, 8, 10 and
        // then 10 s each time.
        delay = std::min(delay * 2, longestDelay);
    }
}

void TerminalModel::receive(TerminalFrame frame, std::uint64_t token) {
    // Frames posted before a stop can still sit in the main queue; without this test they would
    // land in the queue of the new stream.
    if (!link_->current(token))
        return;
    setStatus(std::nullopt);
    if (frame.full) {
        // The cap is applied in 64 bits before narrowing, so a huge reported size cannot turn into
        // a negative int.
        if (frame.width > 0 && frame.height > 0)
            setGrid(static_cast<int>(std::min<std::int64_t>(frame.width, 1 << 20)),
                    static_cast<int>(std::min<std::int64_t>(frame.height, 1 << 20)));
        // A full frame repaints everything: the frames before it no longer matter.
        pending_.clear();
        pendingBytes_ = 0;
    }
    pendingBytes_ += frame.bytes.size();
    pending_.push_back(std::move(frame));
    // Too much output is waiting, as can happen while no view drains it. Partial frames build on
    // the ones before them, so none is dropped singly: the stream is started anew, which empties
    // the queue.
    if (pendingBytes_ > pendingLimit) {
        std::shared_ptr<DaemonClient> client;
        std::string pane;
        {
            std::lock_guard guard(link_->lock);
            client = link_->client;
            pane = link_->pane;
        }
        start(std::move(client), pane, shownAt_);
        return;
    }
    // Without a view the frames simply wait. While a feed is pending no second one is scheduled,
    // as that feed takes everything queued by the time it runs.
    if (!view_.expired() && !feeding_)
        scheduleFeed();
}

void TerminalModel::scheduleFeed() {
    feeding_ = true;
    // The feed drains whatever waits when it runs, whichever stream brought it: frames of a
    // stream replaced since are gone from the queue (stop() empties it), and frames of the new
    // one that came while this feed waited scheduled none of their own. A feed that dropped
    // them for its older stream left the screen as it was until the pane drew again, which an
    // idle shell never does.
    auto feed = [weak = weak_from_this()] {
        auto model = weak.lock();
        if (!model)
            return;
        // Cleared before draining and also when the view is gone; otherwise no later frame could
        // schedule a feed.
        model->feeding_ = false;
        if (auto view = model->view_.lock())
            model->drain(*view);
    };
    if (budget_)
        budget_->take(feedUnits, std::move(feed));
    else
        main_->post(std::move(feed));
}

void TerminalModel::drain(PaneTerminalView& view) {
    std::vector<TerminalFrame> frames;
    // The loop works on a list of its own, so a callback that stops or restarts the model can
    // empty pending_ without disturbing the iteration.
    frames.swap(pending_);
    pendingBytes_ = 0;
    for (const TerminalFrame& frame : frames) {
        MainThreadMeter::note("terminal.feed");
        // The screen takes the frame's size before its bytes, because the bytes were laid out for
        // that grid and would wrap in the wrong places on another width.
        if (frame.full && frame.width >= 1 && frame.height >= 1) {
            int cols =
                static_cast<int>(std::min<std::int64_t>(frame.width, TerminalScreen::maxCols));
            int rows =
                static_cast<int>(std::min<std::int64_t>(frame.height, TerminalScreen::maxRows));
            view.grid = std::pair(cols, rows);
            if (view.screen().cols() != cols || view.screen().rows() != rows)
                view.screen().resize(cols, rows);
            TerminalSize size = view.frameSizeForGrid();
            setGridSize({size.width + 0.5, size.height + 0.5});
        }
        view.feeding = true;
        view.screen().feed(frame.bytes);
        view.feeding = false;
        // Takes the request and empties it in one step, so it is applied once, after the feed, and
        // only if it differs from what the view shows.
        if (std::optional<bool> asked = std::exchange(view.cursorAsked, std::nullopt))
            if (view.cursorShown != asked)
                view.applyCursor(*asked);
    }
    // Runs once for the whole batch, not per frame, and not for an empty one.
    if (onDrained && !frames.empty())
        onDrained();
}

void TerminalModel::remeasure(const PaneTerminalView& view) {
    TerminalSize size = view.frameSizeForGrid();
    setGridSize({size.width + 0.5, size.height + 0.5});
}

void TerminalModel::send(const std::string& bytes) {
    // onTerminalInput is the main thread's: it is read there, whichever thread typed.
    main_->post([weak = weak_from_this()] {
        if (auto model = weak.lock(); model && model->onTerminalInput)
            model->onTerminalInput();
    });
    bool scheduled;
    {
        // Only the call that finds the flag unset arms the timer. Two keys 3 ms apart therefore
        // travel in one daemon call, about 10 ms after the first.
        std::lock_guard guard(link_->lock);
        link_->typed += bytes;
        scheduled = std::exchange(link_->flushScheduled, true);
    }
    if (!scheduled)
        sender_->asyncAt(SerialQueue::Clock::now() + inputBatch,
                         [weak = std::weak_ptr<Link>(link_)] { flushInput(weak); });
}

// Runs on the input queue with no lock held. A set onInput takes the text in place of the daemon,
// even when there is no client.
void TerminalModel::sendText(const std::shared_ptr<DaemonClient>& client, const std::string& pane,
                             const std::function<void(const std::string&)>& onInput,
                             const std::string& text) {
    if (onInput) {
        onInput(text);
        return;
    }
    if (!client)
        return;
    try {
        client->call("input", JSON::Object{{"pane", pane}, {"text", text}}, callTimeout);
    } catch (const std::exception&) {
        // Lost, like a key pressed while the machine was away.
    }
}

void TerminalModel::flushInput(const std::weak_ptr<Link>& weak) {
    auto link = weak.lock();
    if (!link)
        return;
    std::string typed;
    std::shared_ptr<DaemonClient> client;
    std::string pane;
    std::function<void(const std::string&)> onInput;
    {
        // Taking the bytes and clearing the flag belong in one locked step: bytes added afterwards
        // find the flag unset and arm a flush of their own.
        std::lock_guard guard(link->lock);
        if (link->released)
            return;
        typed.swap(link->typed);
        link->flushScheduled = false;
        client = link->client;
        pane = link->pane;
        onInput = link->onInput;
    }
    if (typed.empty())
        return;
    sendText(client, pane, onInput, validUTF8(typed));
}

void TerminalModel::wheel(int steps, int col, int row) {
    bool scheduled;
    {
        // Steps add up until the flush, so 3 and then -1 are sent as 2. The sum is made in 64 bits
        // and limited before it goes back into an int.
        std::lock_guard guard(link_->lock);
        link_->wheel = static_cast<int>(
            std::clamp<std::int64_t>(std::int64_t(link_->wheel) + steps, -1000000, 1000000));
        link_->wheelCell = {col, row};
        scheduled = std::exchange(link_->wheelScheduled, true);
    }
    if (!scheduled)
        sender_->asyncAt(SerialQueue::Clock::now() + wheelBatch,
                         [weak = std::weak_ptr<Link>(link_)] { flushWheel(weak); });
}

// Asks the pane for its scroll state first, then either moves its scrollback or sends mouse
// reports. Both use daemon calls that may block, which is why this runs on the input queue.
void TerminalModel::flushWheel(const std::weak_ptr<Link>& weak) {
    auto link = weak.lock();
    if (!link)
        return;
    int steps;
    std::pair<int, int> cell;
    std::shared_ptr<DaemonClient> client;
    std::string pane;
    std::function<void(const std::string&)> onInput;
    std::function<void(std::int64_t)> onScrolled;
    {
        std::lock_guard guard(link->lock);
        if (link->released)
            return;
        steps = std::exchange(link->wheel, 0);
        cell = link->wheelCell;
        client = link->client;
        pane = link->pane;
        onInput = link->onInput;
        onScrolled = link->onScrolled;
        link->wheelScheduled = false;
    }
    // Opposite movements within one batch can cancel out to zero, and then nothing is sent.
    if (steps == 0 || !client)
        return;
    auto panex = [&](const char* method, JSON::Object params) {
        return client->call(
            "panex", JSON::Object{{"method", method}, {"params", std::move(params)}}, callTimeout);
    };
    std::optional<std::int64_t> offset;
    std::int64_t max = 0;
    bool scrollable = false;
    try {
        JSON reply = panex("pane.get", JSON::Object{{"pane_id", pane}});
        const JSON* paneInfo = reply.member("pane");
        const JSON* scroll = paneInfo ? paneInfo->member("scroll") : nullptr;
        if (scroll) {
            max = number(*scroll, "max_offset_from_bottom").value_or(0);
            offset = number(*scroll, "offset_from_bottom");
            // A known offset needs at least one line of scrollback to count as scrollable. When
            // only the maximum is given, the pane is taken to be at the bottom, with offset 0.
            if (offset)
                scrollable = max >= 1;
            else if (max > 0) {
                offset = 0;
                scrollable = true;
            }
        }
    } catch (const std::exception&) {
        // A failed query is treated like a pane without scrollback, so the wheel still goes out as
        // mouse reports.
        scrollable = false;
    }
    if (scrollable) {
        // Positive steps move away from the bottom. With offset 2 and a maximum of 100, 3 steps
        // give 5, while -5 steps stop at 0; at either end an unchanged target sends nothing.
        std::int64_t target =
            std::clamp<std::int64_t>(*offset + steps, 0, std::max<std::int64_t>(max, 0));
        if (target == *offset)
            return;
        try {
            panex("pane.scroll", JSON::Object{{"offset_from_bottom", target}, {"pane_id", pane}});
        } catch (const std::exception&) {
            return;
        }
        // Reports the distance after clamping: -5 steps from offset 2 report -2. The callback runs
        // on the input queue, not the main thread.
        if (onScrolled)
            onScrolled(target - *offset);
        return;
    }
    // A pane without scrollback (a full-screen program reading the mouse itself) gets the wheel
    // as mouse reports at the cell under the pointer.
    std::string report = "\x1b[<" + std::to_string(steps >= 1 ? 64 : 65) + ";" +
                         std::to_string(cell.first) + ";" + std::to_string(cell.second) + "M";
    std::string text;
    // One report is sent per step up to the limit, so 25 steps become 10 reports in a single text.
    // The sign is already in the button number: 64 for positive steps, 65 for negative ones.
    for (int i = 0; i < std::min(std::abs(steps), wheelReportLimit); ++i)
        text += report;
    sendText(client, pane, onInput, text);
}

} // namespace tolvan
