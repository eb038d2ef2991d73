/*
 * Keeps a multiplexer session in memory: workspaces hold ordered tab ids, a tab holds a binary
 * tree of splits whose leaves name panes, and a pane has a screen and may have a child program on
 * a pty. Requests change this under the model's mutex and announce it with emit. Each pane with a
 * program has a reader thread that writes queued input, feeds output to the screen and passes it
 * to observers and watches. Closing takes two steps: under the mutex panes are marked closed and
 * moved to a list, then reap, called without it, joins their readers and frees them.
 */
#include "Model.hpp"

#include "ModelViews.hpp"
#include "SimError.hpp"
#include "ThreadStart.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace panexsim {

// Writes n in base 32 with an alphabet that leaves out I, L, O and U. The lowest digit is found
// first, so each new one goes to the front: 31 gives "Z", 32 gives "10" and 100 gives "34". Zero
// and negative numbers give "0".
std::string idNumber(std::int64_t n) {
    static const char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    if (n <= 0)
        return "0";
    std::string out;
    while (n > 0) {
        out.insert(out.begin(), digits[n % 32]);
        n /= 32;
    }
    return out;
}

// Only the first underscore becomes a dot, so "pane_output_changed" turns into
// "pane.output_changed". A type without one is returned as it is.
std::string subscriptionTag(const std::string& eventType) {
    auto underscore = eventType.find('_');
    if (underscore == std::string::npos)
        return eventType;
    return eventType.substr(0, underscore) + "." + eventType.substr(underscore + 1);
}

// Lines pushed after the close are dropped silently, so callers need not check first. The
// subscriber's own mutex guards the queue; where the model's mutex is held too, it is taken first,
// and that order must be kept.
void Subscriber::push(PanexJSON line) {
    {
        std::lock_guard lock(m);
        if (closed)
            return;
        // A client that stops reading loses its subscription rather than growing our memory
        // without bound; it sees the stream end and can subscribe again.
        if (queue.size() >= kMaxQueuedLines) {
            closed = true;
            queue.clear();
        } else {
            queue.push_back(std::move(line));
        }
    }
    cv.notify_all();
}

// Leaves the queue in place, so lines pushed before the close can still be popped. detachPane
// relies on this for its last "terminal.closed" line.
void Subscriber::close() {
    {
        std::lock_guard lock(m);
        closed = true;
    }
    cv.notify_all();
}

// Waits for a line, the close or the deadline, whichever comes first. Queued lines are handed out
// even after a close, so an empty result means either that time ran out or that the stream is
// closed and drained.
std::optional<PanexJSON> Subscriber::pop(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m);
    cv.wait_until(lock, until, [&] { return closed || !queue.empty(); });
    if (queue.empty())
        return std::nullopt;
    PanexJSON line = std::move(queue.front());
    queue.pop_front();
    return line;
}

Model::Model(ModelOptions options) : options_(std::move(options)) {}

// The reader threads hold a pointer to this model, so they must be joined before its members are
// destroyed.
Model::~Model() {
    shutdown();
}

// Empties the model under the mutex, then joins the readers without it, as they may need it to
// finish. A second call finds nothing left to close, so the destructor may follow an explicit
// shutdown.
void Model::shutdown() {
    std::vector<std::unique_ptr<Pane>> doomed;
    std::vector<std::shared_ptr<Subscriber>> subs;
    {
        std::lock_guard lock(mutex);
        // From here on makePane starts no more programs, so none can appear after the panes have
        // been collected.
        stopping_ = true;
        for (auto& [id, pane] : panes) {
            // A reader that is just taking in output sees this flag in onOutput and drops the
            // bytes; one whose program has ended skips closePane, which would not find the pane
            // any more.
            pane->closed = true;
            for (auto& observer : pane->observers)
                observer->close();
            for (auto& watch : pane->watches)
                watch->target->close();
            doomed.push_back(std::move(pane));
        }
        panes.clear();
        tabs.clear();
        workspaces.clear();
        subs = std::move(subscribers);
        subscribers.clear();
        // Panes whose programs ended on their own wait here with threads that still have to be
        // joined, so they go the same way.
        for (auto& r : retired_)
            doomed.push_back(std::move(r));
        retired_.clear();
    }
    for (auto& s : subs)
        s->close();
    reap(doomed);
}

// The workspaces are held by pointer, so the reference survives additions to the list and ends
// only when closeWorkspace erases the entry.
Workspace& Model::workspace(const std::string& id) {
    for (auto& ws : workspaces) {
        if (ws->id == id)
            return *ws;
    }
    throw SimError("not_found", "no workspace " + id);
}

Tab& Model::tab(const std::string& id) {
    auto it = tabs.find(id);
    if (it == tabs.end())
        throw SimError("not_found", "no tab " + id);
    return *it->second;
}

Pane& Model::pane(const std::string& id) {
    auto it = panes.find(id);
    if (it == panes.end())
        throw SimError("not_found", "no pane " + id);
    return *it->second;
}

// An exact pane id wins over names. Otherwise a pane fits by its label or its detected agent, and
// one that fits by both counts once. Two fitting panes are an error, so that input or a read never
// goes to an arbitrary one.
Pane& Model::agentTarget(const std::string& target) {
    if (auto it = panes.find(target); it != panes.end())
        return *it->second;
    Pane* byName = nullptr;
    for (auto& [id, p] : panes) {
        if ((p->label && *p->label == target) || agentOf(*p) == target) {
            if (byName)
                throw SimError("ambiguous_target", "more than one agent is named " + target);
            byName = p.get();
        }
    }
    if (!byName)
        throw SimError("not_found", "no agent " + target);
    return *byName;
}

// An id that matches no workspace falls back to the first one, so the result is null only when
// there are none.
Workspace* Model::focusedWorkspace() {
    for (auto& ws : workspaces) {
        if (ws->id == focusedWorkspaceId)
            return ws.get();
    }
    return workspaces.empty() ? nullptr : workspaces.front().get();
}

// Follows the focused workspace to its active tab and on to that tab's focused pane. A link that
// leads nowhere gives null and not an exception, unlike the lookups by id.
Pane* Model::focusedPane() {
    Workspace* ws = focusedWorkspace();
    if (!ws)
        return nullptr;
    auto t = tabs.find(ws->activeTabId);
    if (t == tabs.end())
        return nullptr;
    auto p = panes.find(t->second->focusedPaneId);
    return p == panes.end() ? nullptr : p->second.get();
}

// Positions count from 1, so 0 is free to mean that the workspace is not there.
int Model::workspaceNumber(const std::string& id) const {
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
        if (workspaces[i]->id == id)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// The position within the tab's own workspace, counted from 1; 0 when the workspace or the tab is
// not listed.
int Model::tabNumber(const Tab& t) const {
    for (const auto& ws : workspaces) {
        if (ws->id != t.workspaceId)
            continue;
        auto it = std::find(ws->tabIds.begin(), ws->tabIds.end(), t.id);
        return it == ws->tabIds.end() ? 0 : static_cast<int>(it - ws->tabIds.begin()) + 1;
    }
    return 0;
}

// Makes the pane, starts its program and its reader, and registers it, but neither puts it in a
// layout tree nor emits anything: createTab and splitPane do that. The caller holds the mutex,
// which also keeps the new reader from touching the model until the caller is done.
Pane& Model::makePane(Workspace& ws, Tab& t, const PaneStart& start) {
    auto pane = std::make_unique<Pane>();
    // The counter belongs to the workspace and moves on with each pane made, so a closed pane's id
    // is not handed out again by the next one. In workspace w1 the number 10 gives "w1:pA".
    pane->id = ws.id + ":p" + idNumber(ws.nextPane++);
    pane->tabId = t.id;
    pane->workspaceId = ws.id;
    pane->terminalId = "term-" + std::to_string(++terminalCounter_);
    pane->startCwd = !start.cwd.empty() ? start.cwd : ws.cwd;
    pane->label = start.label;
    pane->screen = std::make_unique<Screen>(options_.areaRows, options_.areaCols);
    if (options_.spawnPrograms && !stopping_) {
        LaunchSpec spec;
        spec.argv = start.command;
        // Only an argument that is exactly "{self}" is replaced; the text inside a longer argument
        // stays.
        for (auto& arg : spec.argv) {
            if (arg == "{self}")
                arg = options_.selfPath;
        }
        spec.cwd = pane->startCwd;
        // Later entries win: the workspace's variables come first, then the pane's own, and last
        // the PANEX_ ones, so that neither can give the program a wrong idea of its pane or
        // socket.
        spec.env = ws.env;
        for (const auto& [k, v] : start.env)
            spec.env[k] = v;
        spec.env["PANEX_SOCKET_PATH"] = options_.socketPath;
        spec.env["PANEX_SESSION"] = options_.sessionName;
        spec.env["PANEX_PANE_ID"] = pane->id;
        spec.env["PANEX_WORKSPACE_ID"] = ws.id;
        spec.env["PANEX_TAB_ID"] = t.id;
        spec.rows = options_.areaRows;
        spec.cols = options_.areaCols;
        pane->child = spawnInPty(spec);
    }
    // The reference is taken before the move. Moving the unique_ptr into the map does not move the
    // pane, so the address the reader thread gets stays valid.
    Pane& ref = *pane;
    panes[ref.id] = std::move(pane);
    startReader(ref);
    return ref;
}

void Model::startReader(Pane& pane) {
    // A pane without a program has nothing to read. readerDone is set at once, since no thread
    // will do it.
    if (pane.child.master < 0) {
        pane.readerDone = true;
        return;
    }
    // Without O_NONBLOCK a full pty would block writePending, which writes while it holds the
    // model's mutex.
    fcntl(pane.child.master, F_SETFL, fcntl(pane.child.master, F_GETFL) | O_NONBLOCK);
    // Writing to this eventfd wakes the reader out of poll when input is queued or the pane is to
    // stop.
    pane.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        pane.reader = startThread([this, p = &pane] { readLoop(p); });
    } catch (const std::exception& e) {
        // Without a reader nobody would take the program's output: stop it and say so on the
        // pane's screen; the pane stays, as one without a program.
        stopChild(pane.child.pid);
        close(pane.child.master);
        if (pane.wake >= 0)
            close(pane.wake);
        pane.child = PaneChild{};
        pane.wake = -1;
        pane.readerDone = true;
        pane.screen->feed(std::string("panex-sim: cannot start this pane's program: ") + e.what() +
                          "\r\n");
    }
}

// The body of a pane's reader thread. It runs until reap sets stopReading or the program's side of
// the pty is gone, then reaps the child. Only in the second case does it also close the pane.
void Model::readLoop(Pane* pane) {
    char buffer[16384];
    while (!pane->stopReading) {
        // Input waits in pendingInput and is written here, never by the request handlers: a
        // program that stops reading must not block a handler that holds the model's lock,
        // while this thread needs that lock to take the program's output.
        short events = POLLIN | (pane->inputPending ? POLLOUT : 0);
        pollfd fds[2] = {{pane->child.master, events, 0}, {pane->wake, POLLIN, 0}};
        // The 100 ms limit means that stopReading is noticed even if a wake-up is lost.
        int ready = poll(fds, 2, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        // The eventfd must be read to reset its counter, or poll would return at once on every
        // later turn.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            (void)!read(pane->wake, &count, sizeof count);
        }
        if (fds[0].revents & POLLOUT)
            writePending(*pane);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = read(pane->child.master, buffer, sizeof buffer);
        // The descriptor is non-blocking, so finding nothing to read after all is no end of
        // output.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // EIO: the program and everything it started have gone
        onOutput(*pane, std::string(buffer, static_cast<std::size_t>(n)));
    }
    // Whether the program ended or the pane is closing, this thread is the one that reaps it.
    reapChild(*pane);
    // If stopReading is set, a close is already under way and has been announced, so no
    // pane_exited is sent.
    if (!pane->stopReading) {
        // The program ended on its own: the pane goes, as a multiplexer closes a dead pane.
        std::lock_guard lock(mutex);
        // A request may have closed the pane between the end of the program and this lock; closing
        // it again would throw for an unknown pane.
        if (!pane->closed) {
            emit(PanexJSON::object({{"type", "pane_exited"},
                                    {"pane_id", pane->id},
                                    {"workspace_id", pane->workspaceId}}));
            // closePane moves this thread's own pane into the list. The thread cannot join itself,
            // and freeing the pane here would pull it from under the running loop, so it is parked
            // in retired_ for a later reap on another thread.
            std::vector<std::unique_ptr<Pane>> doomed;
            closePane(pane->id, doomed);
            for (auto& d : doomed)
                retired_.push_back(std::move(d));
        }
    }
    // The last use of the pane in this thread. collectRetired waits for this flag, so joining a
    // retired pane takes next to no time.
    pane->readerDone = true;
}

// Signals the child's process group and then the child itself. childMutex is held over both the
// check and the kill, so reapChild cannot release the pid between them.
void Model::signalChild(Pane& pane, int signal) {
    std::lock_guard lock(pane.childMutex);
    if (pane.child.pid <= 0 || pane.reaped)
        return;
    // Until it is reaped the pid (and so its process group) cannot be reused.
    kill(-pane.child.pid, signal);
    kill(pane.child.pid, signal);
}

// Asks the child to end, waits about a second and then kills it. It can take that long, so it must
// not be called with the model's mutex held.
void Model::reapChild(Pane& pane) {
    if (pane.child.pid <= 0)
        return;
    signalChild(pane, SIGHUP);
    signalChild(pane, SIGTERM);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The pause doubles from 0.5 ms up to 20 ms: 0.5, 1, 2, 4, 8, 16, 20, 20. A program that ends
    // at once costs little waiting, a slow one few wake-ups.
    auto pause = std::chrono::microseconds(500);
    while (true) {
        {
            // Held for one check at a time, so that signalChild on another thread can get in
            // between checks.
            std::lock_guard lock(pane.childMutex);
            int status = 0;
            pid_t r = waitpid(pane.child.pid, &status, WNOHANG);
            // ECHILD means there is no such child left to wait for, which counts as reaped;
            // otherwise the loop would run to its limit.
            if (r == pane.child.pid || (r < 0 && errno == ECHILD)) {
                pane.reaped = true;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    signalChild(pane, SIGKILL);
    std::lock_guard lock(pane.childMutex);
    // This wait may block, as SIGKILL cannot be ignored; only an interrupted call is repeated.
    while (waitpid(pane.child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pane.reaped = true;
}

// Runs on the pane's reader thread. Under the mutex it feeds the screen, sends frames and events
// and copies what the watches need; the matching follows once the mutex is released.
void Model::onOutput(Pane& pane, const std::string& bytes) {
    processTable(); // refreshed here, outside the lock, when it has grown old
    std::vector<std::shared_ptr<OutputWatch>> watches;
    PaneText text;
    {
        std::lock_guard lock(mutex);
        if (pane.closed)
            return;
        // Taken before the feed so that the difference tells how many lines went into the
        // scrollback. A view 10 lines up moves to 13 when 3 lines are pushed, but never past the
        // scrollback's size.
        const std::uint64_t pushedBefore = pane.screen->pushedLines();
        bool titleChanged = pane.screen->feed(bytes);
        ++pane.revision;
        // A view scrolled back stays on the text it shows while new lines push it up.
        if (pane.scrollOffset > 0)
            pane.scrollOffset = std::min<std::size_t>(
                pane.scrollOffset + (pane.screen->pushedLines() - pushedBefore),
                pane.screen->scrollbackSize());
        // Observers that hung up or fell too far behind are dropped here, before a frame is made
        // for them.
        pane.observers.erase(std::remove_if(pane.observers.begin(), pane.observers.end(),
                                            [](const std::shared_ptr<Subscriber>& o) {
                                                std::lock_guard lock(o->m);
                                                return o->closed;
                                            }),
                             pane.observers.end());
        // The raw bytes would draw on the live screen, so they are passed on only while the view
        // is at the bottom. A view scrolled back gets a full redraw of the part it shows instead.
        const bool scrolled = pane.scrollOffset > 0;
        for (auto& observer : pane.observers) {
            observer->push(PanexJSON::object(
                {{"type", "terminal.frame"},
                 {"full", scrolled},
                 {"width", pane.screen->cols()},
                 {"height", pane.screen->rows()},
                 {"raw", scrolled ? pane.screen->viewBytes(pane.scrollOffset) : bytes}}));
        }
        emit(PanexJSON::object({{"type", "pane_output_changed"},
                                {"pane_id", pane.id},
                                {"revision", pane.revision},
                                {"workspace_id", pane.workspaceId}}));
        if (titleChanged)
            emit(PanexJSON::object({{"type", "pane_updated"}, {"pane", paneInfo(*this, pane)}}));
        // Done after the feed, so the agent is judged by the screen with this output on it.
        detectAgent(pane);
        if (!pane.watches.empty()) {
            // The copy shares ownership of the watches, so they stay alive for checkWatches even
            // if a request removes them from the pane meanwhile.
            watches = pane.watches;
            std::vector<std::string> sources;
            for (const auto& w : watches)
                sources.push_back(w->source);
            text = paneText(pane, sources);
        }
    }
    if (!watches.empty())
        checkWatches(pane, watches, text);
}

void Model::checkWatches(Pane& pane, const std::vector<std::shared_ptr<OutputWatch>>& watches,
                         const PaneText& text) {
    // Matching runs on the copy, with no lock held: a client's pattern, however slow, delays
    // only this pane's reader and never a request. Each watch gets its own budget per change.
    bool finished = false;
    // A watch whose target has closed is skipped and marks the list for cleaning. The target's
    // lock is released before the match, and no lock is held when the model's mutex is taken
    // further down.
    for (const auto& watch : watches) {
        {
            std::lock_guard lock(watch->target->m);
            if (watch->target->closed) {
                finished = true;
                continue;
            }
        }
        OutputPattern::Budget budget = kWatchBudget;
        auto match = findOutputMatch(text, *watch, budget);
        if (!match)
            continue;
        // A one-time watch gets the bare match and is marked fired. A lasting one gets its match
        // wrapped as a pane.output_matched event and stays on the pane for later output.
        if (watch->once) {
            watch->target->push(*match);
            watch->fired = true;
            finished = true;
        } else {
            PanexJSON::Object data = *match->asObject();
            data["type"] = "pane_output_matched";
            watch->target->push(
                PanexJSON::object({{"event", "pane.output_matched"}, {"data", data}}));
        }
    }
    // The model's mutex is taken again only if some watch has ended, so ordinary output does not
    // pay for it.
    if (!finished)
        return;
    std::lock_guard lock(mutex);
    pane.watches.erase(std::remove_if(pane.watches.begin(), pane.watches.end(),
                                      [](const std::shared_ptr<OutputWatch>& w) {
                                          if (w->fired)
                                              return true;
                                          std::lock_guard lock(w->target->m);
                                          return w->target->closed;
                                      }),
                       pane.watches.end());
}

// Returns the match if a one-time watch is met by what the pane shows already; the watch is then
// not registered. In other cases the watch is added and the result is empty. Throws if the pane is
// unknown, also when it closes during the matching.
std::optional<PanexJSON> Model::watchOutput(const std::string& paneId,
                                            std::shared_ptr<OutputWatch> watch) {
    // What is on screen now is matched with no lock held, then the watch is added, unless
    // output came in meanwhile: that output was not seen by the pane's reader with this watch,
    // so it is matched here too, a few times at most.
    for (int attempt = 0;; ++attempt) {
        PaneText text;
        {
            std::lock_guard lock(mutex);
            text = paneText(pane(paneId), {watch->source});
        }
        // Each attempt starts with a full budget, so a costly earlier one does not cut the next
        // short.
        OutputPattern::Budget budget = kWatchBudget;
        auto found = findOutputMatch(text, *watch, budget);
        if (found && watch->once)
            return found;
        std::lock_guard lock(mutex);
        // Looked up anew, because the mutex was free during the match and the pane may have gone.
        Pane& p = pane(paneId);
        // A changed revision means output that neither this text nor the reader's watches covered.
        // Attempts 0 to 2 try again; attempt 3 adds the watch regardless, so a pane that never
        // stops printing cannot keep the caller here.
        if (p.revision != text.revision && attempt < 3)
            continue;
        // Watches of subscriptions that ended count no more.
        p.watches.erase(std::remove_if(p.watches.begin(), p.watches.end(),
                                       [](const std::shared_ptr<OutputWatch>& w) {
                                           std::lock_guard lock(w->target->m);
                                           return w->target->closed;
                                       }),
                        p.watches.end());
        // Counted after the cleaning, so subscriptions that have ended take up no places.
        if (p.watches.size() >= Pane::kMaxWatches)
            throw SimError("too_many_watches", "pane " + paneId + " already has " +
                                                   std::to_string(Pane::kMaxWatches) +
                                                   " output watches");
        p.watches.push_back(std::move(watch));
        return std::nullopt;
    }
}

Workspace& Model::createWorkspace(const std::optional<std::string>& label, const std::string& cwd,
                                  const std::map<std::string, std::string>& env, bool focus,
                                  const PaneStart* rootPane, const PanexJSON* layoutRoot,
                                  const std::optional<std::string>& tabLabel) {
    // Checked before anything is created: createTab checks too, but by then the workspace would
    // already be listed.
    if (layoutRoot)
        validateTree(*layoutRoot);
    auto ws = std::make_unique<Workspace>();
    ws->id = "w" + idNumber(++workspaceCounter_);
    ws->label = label.value_or("~");
    ws->cwd = cwd;
    ws->env = env;
    Workspace& ref = *ws;
    workspaces.push_back(std::move(ws));
    // The first workspace becomes the focused one even when focus is false, since a session with
    // workspaces needs one; no focus event is sent for it.
    if (focusedWorkspaceId.empty())
        focusedWorkspaceId = ref.id;
    PaneStart start;
    if (rootPane)
        start = *rootPane;
    // The tab is made with focus false, as focusing is left to the end. Its tab_created and
    // pane_created events go out before workspace_created, which can then describe a workspace
    // that has its tab.
    Tab& t = createTab(ref, tabLabel, start, false, layoutRoot);
    emit(PanexJSON::object(
        {{"type", "workspace_created"}, {"workspace", workspaceInfo(*this, ref)}}));
    (void)t;
    if (focus)
        focusWorkspace(ref);
    return ref;
}

// Registers the tab, fills it with one pane or a whole tree, lays it out and then announces it.
// Events follow the order tab_created, pane_created for each pane and, if asked, tab_focused.
Tab& Model::createTab(Workspace& ws, const std::optional<std::string>& label,
                      const PaneStart& start, bool focus, const PanexJSON* layoutRoot) {
    // buildTree starts programs as it goes, so a fault in the tree has to be found before the
    // first one.
    if (layoutRoot)
        validateTree(*layoutRoot);
    auto t = std::make_unique<Tab>();
    t->id = ws.id + ":t" + idNumber(ws.nextTab++);
    t->workspaceId = ws.id;
    // The default label is the tab's position: in a workspace with two tabs the new one is "3".
    // relabelTabs recognises such labels by comparing them with the position.
    t->label = label.value_or(std::to_string(ws.tabIds.size() + 1));
    Tab& ref = *t;
    tabs[ref.id] = std::move(t);
    ws.tabIds.push_back(ref.id);
    // The first tab becomes active whatever focus says, because splitting by workspace and
    // focusedPane both go through activeTabId.
    if (ws.activeTabId.empty())
        ws.activeTabId = ref.id;
    if (layoutRoot) {
        ref.root = buildTree(ws, ref, *layoutRoot);
    } else {
        Pane& root = makePane(ws, ref, start);
        ref.root = std::make_unique<LayoutNode>();
        ref.root->paneId = root.id;
        ref.focusedPaneId = root.id;
    }
    // makePane gives each pane the default area's size. Only this call fits the panes to their
    // places in the tree.
    relayout(ref);
    emit(PanexJSON::object({{"type", "tab_created"}, {"tab", tabInfo(*this, ref)}}));
    // makePane and buildTree send no events, so the panes are found again by their tab id, in the
    // order of the map and not that of the layout.
    for (auto& [id, p] : panes) {
        if (p->tabId == ref.id)
            emit(PanexJSON::object({{"type", "pane_created"}, {"pane", paneInfo(*this, *p)}}));
    }
    if (focus)
        focusTab(ref);
    return ref;
}

namespace {

// Finds the leaf of a pane, depth first. A node with a paneId is a leaf, one without is a split.
// *parent is written only if the leaf is below the root, so a caller must set it to null first and
// treat a lone root on its own.
LayoutNode* findLeaf(LayoutNode* node, const std::string& paneId, LayoutNode** parent) {
    if (!node)
        return nullptr;
    if (!node->paneId.empty())
        return node->paneId == paneId ? node : nullptr;
    for (LayoutNode* child : {node->first.get(), node->second.get()}) {
        if (child && !child->paneId.empty() && child->paneId == paneId) {
            if (parent)
                *parent = node;
            return child;
        }
        if (LayoutNode* found = findLeaf(child, paneId, parent))
            return found;
    }
    return nullptr;
}

/// The two sides a split gives its children of `rect`.
std::pair<Rect, Rect> splitRect(const LayoutNode& node, Rect rect) {
    // Keeps either side from vanishing. The first side is rounded and the second takes the rest,
    // so no cell is lost: 81 columns at 0.5 give 41 and 40. Each side is at least 1 long, even in
    // a rect that is itself only 1 long.
    double ratio = std::clamp(node.ratio, 0.05, 0.95);
    Rect a = rect, b = rect;
    if (node.direction == "down") {
        int top = std::clamp(static_cast<int>(std::lround(ratio * rect.height)), 1,
                             std::max(1, rect.height - 1));
        a.height = top;
        b.y = rect.y + top;
        b.height = std::max(1, rect.height - top);
    } else {
        int left = std::clamp(static_cast<int>(std::lround(ratio * rect.width)), 1,
                              std::max(1, rect.width - 1));
        a.width = left;
        b.x = rect.x + left;
        b.width = std::max(1, rect.width - left);
    }
    return {a, b};
}

/// Where the pane lands when the tree is laid out in `rect`; nothing when it is not in the tree.
std::optional<Rect> placeOf(const LayoutNode* node, const std::string& paneId, Rect rect) {
    if (!node)
        return std::nullopt;
    if (!node->paneId.empty())
        return node->paneId == paneId ? std::optional<Rect>(rect) : std::nullopt;
    // Uses the same split as layOut, so the place found for a trial area is the one the pane would
    // really get.
    auto [a, b] = splitRect(*node, rect);
    if (std::optional<Rect> found = placeOf(node->first.get(), paneId, a))
        return found;
    return placeOf(node->second.get(), paneId, b);
}

// Hands the rect down the tree and gives each pane its part. A leaf whose pane is no longer
// registered is passed over.
void layOut(Model& model, LayoutNode* node, Rect rect) {
    if (!node)
        return;
    if (!node->paneId.empty()) {
        auto it = model.panes.find(node->paneId);
        if (it == model.panes.end())
            return;
        Pane& pane = *it->second;
        pane.rect = rect;
        // A one-column pane's screen is wider than the pane (see Screen::minCols); its program is
        // told the screen's size, which is what its output is drawn on.
        int rows = std::max(1, rect.height), cols = std::max(Screen::minCols, rect.width);
        // Compared with the screen's size, so a layout that leaves a pane's size alone causes no
        // redraw, no new revision and no event. The pane's rect is stored before this, as it may
        // move without changing size.
        if (pane.screen->rows() != rows || pane.screen->cols() != cols) {
            pane.screen->resize(rows, cols);
            resizePty(pane.child.master, rows, cols);
            // The program redraws the live screen at its new size.
            model.scrollView(pane, 0);
            // The grid's new size cuts or widens what a read gives: a new revision of the
            // content, so that no reader keeps what it read at the old size.
            ++pane.revision;
            model.emit(PanexJSON::object({{"type", "pane_output_changed"},
                                          {"pane_id", pane.id},
                                          {"revision", pane.revision},
                                          {"workspace_id", pane.workspaceId}}));
        }
        return;
    }
    auto [a, b] = splitRect(*node, rect);
    layOut(model, node->first.get(), a);
    layOut(model, node->second.get(), b);
}

} // namespace

// Has to follow every change to the tab's tree or area; until then the panes keep their old rects
// and pty sizes.
void Model::relayout(Tab& t) {
    layOut(*this, t.root.get(), areaOf(t));
}

// A tab has its own area once showPaneAt has set one; 0 stands for the model's default, for each
// axis separately.
Rect Model::areaOf(const Tab& t) const {
    return Rect{0, 0, t.areaCols > 0 ? t.areaCols : options_.areaCols,
                t.areaRows > 0 ? t.areaRows : options_.areaRows};
}

// Changes the whole tab's area so that this one pane comes out at about cols by rows; its
// neighbours change with it. Returns true only if the area changed, which tells the caller whether
// there is a new layout to announce.
bool Model::showPaneAt(Pane& p, int cols, int rows) {
    Tab& t = tab(p.tabId);
    const Rect area = areaOf(t);
    const std::optional<Rect> now = placeOf(t.root.get(), p.id, area);
    if (!now || cols < 1 || rows < 1)
        return false;
    // One axis at a time: the area's length whose share for the pane comes nearest `want`
    // without passing it, among lengths near the proportional guess (the splits round).
    auto fit = [&](int want, int have, int length, bool across) {
        // Scales the area in proportion. A left pane with 40 of 80 columns that wants 60 gives a
        // guess of 120, so 116 to 124 are tried; 119 is the first whose rounded half is 60, and
        // the strict comparison keeps it over 120.
        const int guess =
            static_cast<int>(std::lround(static_cast<double>(want) * length / std::max(1, have)));
        int best = 0, bestShare = 0;
        for (int candidate = std::max(1, guess - 4); candidate <= guess + 4; ++candidate) {
            Rect tried = area;
            (across ? tried.width : tried.height) = candidate;
            const std::optional<Rect> place = placeOf(t.root.get(), p.id, tried);
            const int share = place ? (across ? place->width : place->height) : 0;
            if (share <= want && share > bestShare) {
                best = candidate;
                bestShare = share;
            }
        }
        // If no candidate gives the pane a share within what it wants, the length stays as it was.
        return best > 0 ? std::clamp(best, 1, 10000) : length;
    };
    const int areaCols = fit(cols, now->width, area.width, true);
    const int areaRows = fit(rows, now->height, area.height, false);
    if (areaCols == area.width && areaRows == area.height)
        return false;
    t.areaCols = areaCols;
    t.areaRows = areaRows;
    relayout(t);
    return true;
}

// Turns the target's leaf into a split in place, so whatever points to that node needs no change.
// The target becomes the first side, left or top, and the new pane the second; ratio is the
// target's share.
Pane& Model::splitPane(Pane& target, const std::string& direction, double ratio,
                       const PaneStart& start, bool focus) {
    Tab& t = tab(target.tabId);
    Workspace& ws = workspace(target.workspaceId);
    // Looked for before makePane, so that a pane missing from the tree fails without a program
    // having been started.
    LayoutNode* leaf = findLeaf(t.root.get(), target.id, nullptr);
    if (!leaf)
        throw SimError("not_found", "pane " + target.id + " is not in its tab's layout");
    PaneStart effective = start;
    if (effective.cwd.empty()) {
        // The new pane starts where the target's program is now, not where it began. After
        // reaping, the pid may belong to another process, so the cwd is left empty and makePane
        // uses the workspace's.
        effective.cwd = target.reaped ? "" : readCwd(target.child.pid);
    }
    Pane& added = makePane(ws, t, effective);
    leaf->splitId = nextSplitId();
    leaf->direction = direction;
    leaf->ratio = ratio;
    leaf->first = std::make_unique<LayoutNode>();
    leaf->first->paneId = target.id;
    leaf->second = std::make_unique<LayoutNode>();
    leaf->second->paneId = added.id;
    // An empty paneId is what marks a node as a split; if it stayed set, the tree walks would stop
    // here and never reach the two children.
    leaf->paneId.clear();
    relayout(t);
    emit(PanexJSON::object({{"type", "pane_created"}, {"pane", paneInfo(*this, added)}}));
    emit(PanexJSON::object({{"type", "layout_updated"}, {"layout", layoutSnapshot(*this, t)}}));
    if (focus)
        focusPane(added);
    return added;
}

// Cuts a pane off from the model: readers and watchers are closed and ownership moves to doomed.
// The tree, the focus and the event are the caller's part. The Pane stays alive until reap, so
// references to it hold, and doomed must be reaped after the mutex is released.
void Model::detachPane(Pane& pane, std::vector<std::unique_ptr<Pane>>& doomed) {
    pane.closed = true;
    for (auto& observer : pane.observers) {
        observer->push(PanexJSON::object({{"type", "terminal.closed"}}));
        observer->close();
    }
    for (auto& w : pane.watches)
        w->target->close();
    auto it = panes.find(pane.id);
    if (it != panes.end()) {
        doomed.push_back(std::move(it->second));
        panes.erase(it);
    }
}

// The id is taken by value, as callers pass a pane's own id. Closing the last pane of a tab closes
// the tab too, and with the last tab the workspace goes.
void Model::closePane(std::string paneId, std::vector<std::unique_ptr<Pane>>& doomed) {
    Pane& p = pane(paneId);
    Tab& t = tab(p.tabId);
    std::string wsId = p.workspaceId;
    // Remove the leaf: its sibling takes the parent's place.
    if (t.root && t.root->paneId == paneId) {
        // The only pane of the tab has no sibling to take over. It is detached and announced here,
        // so closeTab finds no panes left and sends no second pane_closed.
        detachPane(p, doomed);
        emit(PanexJSON::object(
            {{"type", "pane_closed"}, {"pane_id", paneId}, {"workspace_id", wsId}}));
        t.root.reset();
        closeTab(t.id, doomed);
        return;
    }
    LayoutNode* parent = nullptr;
    findLeaf(t.root.get(), paneId, &parent);
    if (parent) {
        // The survivor is moved out first, because assigning to *parent frees its two children and
        // would otherwise free the source of the move. It may be a split itself: closing A in A |
        // (B / C) leaves B / C as the parent node.
        std::unique_ptr<LayoutNode> keep =
            parent->first->paneId == paneId ? std::move(parent->second) : std::move(parent->first);
        *parent = std::move(*keep);
    }
    detachPane(p, doomed);
    emit(PanexJSON::object({{"type", "pane_closed"}, {"pane_id", paneId}, {"workspace_id", wsId}}));
    // Focus moves only if the closed pane had it, and then to the first leaf, found by following
    // the first side of each split down.
    if (t.focusedPaneId == paneId) {
        LayoutNode* node = t.root.get();
        while (node && node->paneId.empty())
            node = node->first.get();
        t.focusedPaneId = node ? node->paneId : "";
    }
    relayout(t);
    emit(PanexJSON::object({{"type", "layout_updated"}, {"layout", layoutSnapshot(*this, t)}}));
}

// The id is by value because closePane passes t.id, which is destroyed when the tab is erased
// below.
void Model::closeTab(std::string tabId, std::vector<std::unique_ptr<Pane>>& doomed) {
    Tab& t = tab(tabId);
    // The ids are collected first: detachPane erases from panes, which would invalidate the
    // iterator of a loop over it.
    std::vector<std::string> paneIds;
    for (auto& [id, p] : panes) {
        if (p->tabId == tabId)
            paneIds.push_back(id);
    }
    for (auto& id : paneIds) {
        Pane& p = pane(id);
        detachPane(p, doomed);
        emit(PanexJSON::object(
            {{"type", "pane_closed"}, {"pane_id", id}, {"workspace_id", t.workspaceId}}));
    }
    Workspace& ws = workspace(t.workspaceId);
    // Kept from before the removal so that relabelTabs can tell which labels were plain position
    // numbers.
    const std::vector<std::string> oldOrder = ws.tabIds;
    auto pos = std::find(ws.tabIds.begin(), ws.tabIds.end(), tabId);
    std::size_t index =
        pos == ws.tabIds.end() ? 0 : static_cast<std::size_t>(pos - ws.tabIds.begin());
    if (pos != ws.tabIds.end())
        ws.tabIds.erase(pos);
    std::string wsId = ws.id;
    tabs.erase(tabId);
    emit(PanexJSON::object({{"type", "tab_closed"}, {"tab_id", tabId}, {"workspace_id", wsId}}));
    // A workspace never stays without tabs here. Its tabIds is already empty, so closeWorkspace
    // has only the workspace itself left to remove and announce.
    if (ws.tabIds.empty()) {
        closeWorkspace(wsId, doomed);
        return;
    }
    relabelTabs(ws, oldOrder);
    // The tab before the closed one takes over, or the new first tab when the first closed.
    if (ws.activeTabId == tabId)
        ws.activeTabId = ws.tabIds[std::min(index == 0 ? 0 : index - 1, ws.tabIds.size() - 1)];
}

// Renumbers tabs whose label equals their old position and leaves other labels alone. When the
// second of "1", "2", "build", "4" closes, the rest read "1", "build", "3". Tabs that were not in
// oldOrder are skipped, as they have no old position to compare.
void Model::relabelTabs(Workspace& ws, const std::vector<std::string>& oldOrder) {
    for (std::size_t i = 0; i < ws.tabIds.size(); ++i) {
        const auto old = std::find(oldOrder.begin(), oldOrder.end(), ws.tabIds[i]);
        if (old == oldOrder.end())
            continue;
        Tab& t = tab(ws.tabIds[i]);
        if (t.label == std::to_string(old - oldOrder.begin() + 1))
            t.label = std::to_string(i + 1);
    }
}

// Closes the tabs in order, each after its panes, and the workspace last; the events follow that
// order. The id is by value because the erase destroys the workspace that may own it.
void Model::closeWorkspace(std::string wsId, std::vector<std::unique_ptr<Pane>>& doomed) {
    Workspace& ws = workspace(wsId);
    // The loop runs over a copy, so the workspace already counts as having no tabs while they are
    // taken apart.
    auto tabIds = ws.tabIds;
    ws.tabIds.clear();
    for (auto& id : tabIds) {
        std::vector<std::string> paneIds;
        for (auto& [pid, p] : panes) {
            if (p->tabId == id)
                paneIds.push_back(pid);
        }
        for (auto& pid : paneIds) {
            detachPane(pane(pid), doomed);
            emit(PanexJSON::object(
                {{"type", "pane_closed"}, {"pane_id", pid}, {"workspace_id", wsId}}));
        }
        tabs.erase(id);
        emit(PanexJSON::object({{"type", "tab_closed"}, {"tab_id", id}, {"workspace_id", wsId}}));
    }
    // Recorded while the workspace still exists, since the event goes out after the erase that
    // ends ws.
    PanexJSON info = workspaceInfo(*this, ws);
    auto it = std::find_if(workspaces.begin(), workspaces.end(),
                           [&](const auto& w) { return w->id == wsId; });
    std::size_t index = static_cast<std::size_t>(it - workspaces.begin());
    workspaces.erase(it);
    // The workspace that moves into the freed place gets the focus, or the last one if there is
    // none. Of w1, w2 and w3, closing a focused w2 leads to w3, and closing a focused w3 to w2.
    if (focusedWorkspaceId == wsId) {
        focusedWorkspaceId =
            workspaces.empty() ? "" : workspaces[std::min(index, workspaces.size() - 1)]->id;
    }
    emit(PanexJSON::object(
        {{"type", "workspace_closed"}, {"workspace", info}, {"workspace_id", wsId}}));
}

// Sets all three levels of focus, so that focusedPane leads to this pane afterwards. Only
// pane_focused is sent, even when the tab or workspace changes with it.
void Model::focusPane(Pane& p) {
    Tab& t = tab(p.tabId);
    t.focusedPaneId = p.id;
    Workspace& ws = workspace(p.workspaceId);
    ws.activeTabId = t.id;
    focusedWorkspaceId = ws.id;
    emit(PanexJSON::object(
        {{"type", "pane_focused"}, {"pane_id", p.id}, {"workspace_id", p.workspaceId}}));
    markSeen(p);
}

// The tab keeps the pane that was focused in it before, so coming back to a tab returns to the
// same pane.
void Model::focusTab(Tab& t) {
    Workspace& ws = workspace(t.workspaceId);
    ws.activeTabId = t.id;
    focusedWorkspaceId = ws.id;
    emit(PanexJSON::object({{"type", "tab_focused"}, {"tab_id", t.id}, {"workspace_id", ws.id}}));
}

void Model::focusWorkspace(Workspace& ws) {
    focusedWorkspaceId = ws.id;
    emit(PanexJSON::object({{"type", "workspace_focused"}, {"workspace_id", ws.id}}));
}

// Checks a whole tree without creating anything. It has to refuse whatever buildTree would throw
// on, so a new rule there belongs here too. cwd, label, env and ratio are not checked, as
// buildTree ignores or replaces unsuitable ones. Nodes deeper than level 16 are refused, which
// also bounds the recursion of later tree walks.
void Model::validateTree(const PanexJSON& node, int depth) {
    if (depth > 16)
        throw SimError("invalid_params", "layout nests too deeply");
    const PanexJSON* type = node.member("type");
    if (!node.asObject() || !type || !type->asString())
        throw SimError("invalid_params", "a layout node needs a \"type\"");
    if (*type->asString() == "split") {
        const PanexJSON* dir = node.member("direction");
        const PanexJSON* first = node.member("first");
        const PanexJSON* second = node.member("second");
        if (!dir || !dir->asString() || !first || !second)
            throw SimError("invalid_params",
                           "a split node needs \"direction\", \"first\" and \"second\"");
        if (*dir->asString() != "right" && *dir->asString() != "down")
            throw SimError("invalid_params", "split direction must be \"right\" or \"down\"");
        validateTree(*first, depth + 1);
        validateTree(*second, depth + 1);
        return;
    }
    if (*type->asString() != "pane")
        throw SimError("invalid_params", "unknown layout node type " + *type->asString());
    if (const PanexJSON* command = node.member("command")) {
        bool ok = command->asArray() != nullptr;
        // An empty array passes; it is handed on as an empty command.
        if (ok) {
            for (const auto& arg : *command->asArray())
                ok = ok && arg.asString();
        }
        if (!ok)
            throw SimError("invalid_params", "\"command\" must be an array of strings");
    }
}

// Builds the nodes and starts a pane for each leaf, first side before second, so pane ids rise
// from left to right and top to bottom. It expects the tab to be registered and the tree to have
// passed validateTree.
std::unique_ptr<LayoutNode> Model::buildTree(Workspace& ws, Tab& t, const PanexJSON& node) {
    const panex::PanexString* type =
        node.member("type") ? node.member("type")->asString() : nullptr;
    if (!node.asObject() || !type)
        throw SimError("invalid_params", "a layout node needs a \"type\"");
    auto out = std::make_unique<LayoutNode>();
    if (*type == "split") {
        const PanexJSON* dir = node.member("direction");
        const PanexJSON* first = node.member("first");
        const PanexJSON* second = node.member("second");
        if (!dir || !dir->asString() || !first || !second)
            throw SimError("invalid_params",
                           "a split node needs \"direction\", \"first\" and \"second\"");
        if (*dir->asString() != "right" && *dir->asString() != "down")
            throw SimError("invalid_params", "split direction must be \"right\" or \"down\"");
        out->splitId = nextSplitId();
        out->direction = *dir->asString();
        const PanexJSON* ratio = node.member("ratio");
        // A ratio that is missing, not a number or not finite becomes 0.5, and others are brought
        // between 0.1 and 0.9: 0.02 gives 0.1.
        out->ratio = ratio && ratio->asDouble() && std::isfinite(*ratio->asDouble())
                         ? std::clamp(*ratio->asDouble(), 0.1, 0.9)
                         : 0.5;
        out->first = buildTree(ws, t, *first);
        out->second = buildTree(ws, t, *second);
        return out;
    }
    if (*type != "pane")
        throw SimError("invalid_params", "unknown layout node type " + *type);
    PaneStart start;
    if (const PanexJSON* command = node.member("command")) {
        if (!command->asArray())
            throw SimError("invalid_params", "\"command\" must be an array of strings");
        for (const auto& arg : *command->asArray()) {
            if (!arg.asString())
                throw SimError("invalid_params", "\"command\" must be an array of strings");
            start.command.push_back(*arg.asString());
        }
    }
    if (const PanexJSON* cwd = node.member("cwd"); cwd && cwd->asString())
        start.cwd = *cwd->asString();
    if (const PanexJSON* label = node.member("label"); label && label->asString())
        start.label = *label->asString();
    if (const PanexJSON* env = node.member("env"); env && env->asObject()) {
        for (const auto& [k, v] : *env->asObject()) {
            // Entries that are not strings are left out without an error.
            if (v.asString())
                start.env[k] = *v.asString();
        }
    }
    Pane& p = makePane(ws, t, start);
    out->paneId = p.id;
    // The first leaf reached gets the tab's focus, which is the left or top one.
    if (t.focusedPaneId.empty())
        t.focusedPaneId = p.id;
    return out;
}

// Offset 0 is the live screen and the scrollback's size is the furthest up. With 200 lines of
// scrollback, 500 becomes 200 and -3 becomes 0.
void Model::scrollView(Pane& p, std::int64_t offset) {
    const auto to = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(p.screen->scrollbackSize())));
    // Without a change no frame is sent, so layOut and typeInto can ask for the live screen each
    // time at no cost.
    if (to == p.scrollOffset)
        return;
    p.scrollOffset = to;
    for (auto& observer : p.observers)
        observer->push(PanexJSON::object({{"type", "terminal.frame"},
                                          {"full", true},
                                          {"width", p.screen->cols()},
                                          {"height", p.screen->rows()},
                                          {"raw", p.screen->viewBytes(to)}}));
}

// Queues input for the reader thread and never writes to the pty itself. The input is taken whole
// or refused whole: when it does not fit beside what is waiting, it throws before anything is
// queued. The caller holds the mutex, which guards pendingInput.
void Model::typeInto(Pane& p, const std::string& typed) {
    if (p.child.master < 0)
        return; // a pane without a program swallows input
    if (p.readerDone)
        throw SimError("pane_exited", "the program in pane " + p.id + " has ended");
    // Clicks reach the program only as it asked for them; the rest are the multiplexer's.
    const std::string bytes = p.screen->mouse().route(typed);
    // What route held back was not meant for the program, so nothing is left to queue and the view
    // stays where it is.
    if (bytes.empty())
        return;
    // A program that stops reading must not make us hold whatever a client keeps typing.
    if (bytes.size() >
        Pane::kMaxPendingInput - std::min(p.pendingInput.size(), Pane::kMaxPendingInput))
        throw SimError("input_queue_full",
                       "pane " + p.id + " already has " + std::to_string(p.pendingInput.size()) +
                           " bytes of input its program has not read; try again once it reads");
    // Typing goes to the live screen: a view scrolled back returns to it.
    scrollView(p, 0);
    p.pendingInput += bytes;
    // readLoop looks at this flag without taking the mutex to decide whether to wait for POLLOUT.
    // Waiting for it with nothing to write would make poll return at once, over and over.
    p.inputPending = !p.pendingInput.empty();
    // Tests that must know whether a keystroke reached a pane at all (a client killed while it
    // typed) compare this log with what the program read, not the program's screen.
    if (const char* folder = std::getenv("PANEX_SIM_INPUT_LOG"); folder && *folder) {
        const std::string path = std::string(folder) + "/" + p.id + ".typed";
        int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // A log that cannot be opened is ignored; the typing itself goes on.
        if (log >= 0) {
            (void)!::write(log, bytes.data(), bytes.size());
            ::close(log);
        }
    }
    // The reader may be in a poll that does not watch for POLLOUT. The wake-up makes it start
    // again with the new flag instead of sitting out its 100 ms.
    std::uint64_t one = 1;
    (void)!write(p.wake, &one, sizeof one);
}

// Runs on the reader thread. The mutex can be held during the writes because the descriptor is
// non-blocking.
void Model::writePending(Pane& p) {
    std::lock_guard lock(mutex);
    while (!p.pendingInput.empty()) {
        ssize_t n = write(p.child.master, p.pendingInput.data(), p.pendingInput.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // full (EAGAIN): the next POLLOUT goes on; gone: the read sees EIO
        // A write may take only part of the input; what it took is removed and the rest stays in
        // order for the next round.
        p.pendingInput.erase(0, static_cast<std::size_t>(n));
    }
    p.inputPending = !p.pendingInput.empty();
}

// Takes only panes whose reader has finished, so that a request does not wait for a stranger's
// program to end; the others stay for a later call. The caller holds the mutex.
void Model::collectRetired(std::vector<std::unique_ptr<Pane>>& out) {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if ((*it)->readerDone) {
            out.push_back(std::move(*it));
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

// Must be called without the mutex: it takes the mutex itself, and the readers it joins may need
// it to finish. Retired panes are picked up along the way, so each close also clears away programs
// that ended on their own.
void Model::reap(std::vector<std::unique_ptr<Pane>>& doomed) {
    {
        std::lock_guard lock(mutex);
        collectRetired(doomed);
    }
    // Every pane is told to stop before the first is joined, so their programs wind down side by
    // side and not one after the other.
    for (auto& p : doomed) {
        // Set before the wake-up, so that the reader finds it when poll returns.
        p->stopReading = true;
        // Hurry the program and its reader: the reader wakes, stops reading and reaps it.
        signalChild(*p, SIGHUP);
        if (p->wake >= 0) {
            std::uint64_t one = 1;
            (void)!write(p->wake, &one, sizeof one);
        }
    }
    for (auto& p : doomed) {
        // A thread that joins itself would fail or hang, so a reader that ends up here lets go of
        // its own thread instead.
        if (p->reader.joinable() && p->reader.get_id() != std::this_thread::get_id())
            p->reader.join();
        else if (p->reader.joinable())
            p->reader.detach();
        // Closed after the join, because until then the reader may still poll or read this
        // descriptor, whose number could by then belong to something else.
        if (p->child.master >= 0)
            close(p->child.master);
        p->child.master = -1;
        if (p->wake >= 0)
            close(p->wake);
        p->wake = -1;
    }
    // Frees the panes; references to them end here.
    doomed.clear();
}

} // namespace panexsim
