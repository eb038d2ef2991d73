#pragma once
// The model behind one live terminal of a pane: it observes the pane's terminal through the
// daemon of the pane's machine, follows the grid size the frames carry, keeps a one-line status,
// feeds the frames into the pane terminal view, batches what the user types for the pane, and
// turns wheel steps into scrolling of the pane's scrollback inside the multiplexer.
//
// Threads: the main thread owns every observed field, the pending frames and the view, and runs
// start, stop, receive, drain, remeasure and wheel. One reader thread per observation blocks on
// the frame stream and sleeps between attempts; the serial queue "tolvan.terminal.input" runs
// the input and wheel flushes (which make daemon calls); send() may run on any thread. The reader
// and the flushes hold only the model's shared link state (never the model), and `Link::lock`
// is held only for short copies and swaps: never across a daemon call, a read, a callback or a
// sleep.

#include "app/terminal/PaneTerminalView.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class DaemonClient;
class MainQueue;
class SerialQueue;
class TextLayoutBudget;
struct TerminalFrame;

class TerminalModel : public std::enable_shared_from_this<TerminalModel> {
public:
    /// Units of the shared text-layout budget one feed waits for.
    static constexpr std::size_t feedUnits = 40;
    /// Unfed output kept while no view shows it; past it the observation starts over, and the
    /// new observation's first frame repaints everything, so nothing shown is lost.
    static constexpr std::size_t pendingLimit = 8 << 20;

    /// A model that posts to `main` and feeds after a grant of `budget` (none: at the next turn
    /// of the main queue).
    static std::shared_ptr<TerminalModel> make(std::shared_ptr<MainQueue> main,
                                               std::shared_ptr<TextLayoutBudget> budget);
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    // Observed: onChange runs after any of these four took a new value.
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    /// The size that shows the whole grid at the view's font, plus half a point on each axis.
    const std::optional<TerminalSize>& gridSize() const { return gridSize_; }
    /// "Connecting…", "Machine not connected", "Terminal closed", a failure's text; nothing
    /// while frames arrive.
    const std::optional<std::string>& status() const { return status_; }
    std::function<void()> onChange;
    /// Runs on the main thread after frames were fed into the view (it has something to draw).
    std::function<void()> onDrained;

    /// The view frames are fed into (held weakly). Setting it does not drain.
    void setView(const std::shared_ptr<PaneTerminalView>& view) { view_ = view; }
    std::shared_ptr<PaneTerminalView> view() const { return view_.lock(); }

    /// When set, receives every text bound for the pane (on the input queue) instead of the
    /// daemon's "input" method.
    void setOnInput(std::function<void(const std::string&)> onInput);
    /// Called on the sender thread with the lines the pane's view moved back (negative: towards
    /// the live end) each time a wheel flush scrolled it.
    void setOnScrolled(std::function<void(std::int64_t lines)> onScrolled);
    /// When set, receives the web addresses the user opens in the terminal in place of the
    /// desktop (main thread).
    std::function<void(const std::string& url)> onOpenLink;
    /// Told on the main thread each time the user sends input to the terminal.
    std::function<void()> onTerminalInput;

    /// Begins a new observation of `pane`, ending any earlier one; without a client the status
    /// says "Machine not connected" and nothing is read. With `shownAt` (columns, rows) the pane
    /// is observed as shown at that size, which the multiplexer lays the pane out for; without
    /// it, at the pane's own size.
    void start(std::shared_ptr<DaemonClient> client, const std::string& pane,
               std::optional<std::pair<int, int>> shownAt = std::nullopt);
    /// Observes the same pane through the same client anew, shown at `shownAt`: what is shown
    /// and the status stay until the new observation's first frame repaints the screen. Does
    /// what start() does when nothing is observed.
    void reshow(std::optional<std::pair<int, int>> shownAt);
    /// The size the current observation shows the pane at, if it asked for one.
    const std::optional<std::pair<int, int>>& shownAt() const { return shownAt_; }
    /// Ends the current observation; frames of it that arrive later are dropped.
    void stop();
    /// The identity of the current observation, which every frame carries to receive().
    std::uint64_t token() const;
    /// Takes one frame of the observation `token` (dropped when that observation ended).
    void receive(TerminalFrame frame, std::uint64_t token);
    /// Feeds every pending frame into `view`.
    void drain(PaneTerminalView& view);
    /// Sets gridSize from the view after its font changed.
    void remeasure(const PaneTerminalView& view);
    /// Queues typed bytes; everything typed within 10 ms travels as one text. Any thread.
    void send(const std::string& bytes);
    /// Queues wheel steps (positive: towards older output) at the 1-based cell; the steps of
    /// 16 ms are applied together.
    void wheel(int steps, int col, int row);
    /// Frames received and not yet fed.
    std::size_t pendingCount() const;

    /// The first delay before observing again after a failed or ended observation, in seconds;
    /// each further attempt waits twice as long, at most 10 s.
    double retryDelay = 0.5;

private:
    struct Link;
    TerminalModel(std::shared_ptr<MainQueue> main, std::shared_ptr<TextLayoutBudget> budget);

    static void readStream(std::shared_ptr<Link> link, std::weak_ptr<TerminalModel> model,
                           std::shared_ptr<MainQueue> main, std::shared_ptr<DaemonClient> client,
                           std::string pane, std::optional<std::pair<int, int>> shownAt,
                           std::uint64_t token, double firstDelay);
    static void flushInput(const std::weak_ptr<Link>& link);
    static void flushWheel(const std::weak_ptr<Link>& link);
    static void sendText(const std::shared_ptr<DaemonClient>& client, const std::string& pane,
                         const std::function<void(const std::string&)>& onInput,
                         const std::string& text);

    void setStatus(std::optional<std::string> status);
    void setGrid(int cols, int rows);
    void setGridSize(TerminalSize size);
    void changed();
    void scheduleFeed();

    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<TextLayoutBudget> budget_;
    std::shared_ptr<Link> link_;
    std::unique_ptr<SerialQueue> sender_;
    int cols_ = 80;
    int rows_ = 24;
    std::optional<TerminalSize> gridSize_;
    std::optional<std::pair<int, int>> shownAt_;
    std::optional<std::string> status_ = std::string("Connecting…");
    std::weak_ptr<PaneTerminalView> view_;
    std::vector<TerminalFrame> pending_;
    std::size_t pendingBytes_ = 0;
    bool feeding_ = false;
};

} // namespace tolvan
