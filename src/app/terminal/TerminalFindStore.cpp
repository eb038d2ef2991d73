/*
 * Runs one find session: bind names the pane and its source, refresh starts a fetch, the
 * completion hands the snapshot to apply, and updateMatches derives the matches and the selection
 * from the snapshot and the query. Writes to the fields a listener can read go through set, which
 * notifies it. Two values decide whether a late result may still land: refreshToken_, raised by
 * each refresh and cancel, and context_, the connection the results belong to. The free function
 * at the end turns matches into stretches of one line to mark.
 */
#include "app/terminal/TerminalFindStore.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/terminal/TerminalFindMatcher.hpp"
#include "core/daemon/client/DaemonClient.hpp"

#include <fmt/format.h>

#include <thread>

namespace tolvan {

namespace {

const std::string notConnected = "Machine not connected";

} // namespace

// Both functions capture the fleet by reference and test the weak flag before using it, so a
// source may be kept after the fleet is gone: context then yields nothing and fetch reports a
// missing connection.
TerminalFindSource TerminalFindSource::of(Fleet& fleet) {
    TerminalFindSource source;
    source.identity = &fleet;
    std::weak_ptr<bool> alive = fleet.alive();
    source.context = [&fleet, alive](const AgentRef& ref) -> std::optional<TerminalFindContext> {
        if (alive.expired())
            return std::nullopt;
        // A machine the fleet does not know still gives a context, with empty strings and both
        // flags false. Its later appearance therefore compares as a changed context and not as a
        // first one.
        TerminalFindContext c;
        c.ref = ref;
        if (MachineState* machine = fleet.machine(ref.machine)) {
            c.hasMachine = true;
            c.instance = machine->instanceID();
            c.connection = machine->connectionGeneration();
            c.connected = machine->connected();
        }
        return c;
    };
    source.fetch = [&fleet, alive](const AgentRef& ref,
                                   std::function<void(TerminalFindResult)> done) {
        MachineState* machine = alive.expired() ? nullptr : fleet.machine(ref.machine);
        if (!machine) {
            // Here done runs before fetch returns, so a caller must have its own state ready
            // before it calls fetch.
            done(notConnected);
            return;
        }
        // The client is built before the thread starts, so the worker needs nothing from the
        // machine state.
        auto client = std::make_shared<DaemonClient>(machine->opener());
        // The call blocks for up to its time-out; the thread holds the queue, never the fleet.
        std::thread([client, pane = ref.pane, main = fleet.mainQueue(), done = std::move(done)] {
            TerminalFindResult result;
            // A failure becomes the string alternative of the result; an exception that left the
            // thread's function would end the process.
            try {
                result = TerminalRecentOutputReader::fetch(
                    [&](const std::string& method, const JSONObject& params, double timeout) {
                        return client->call(method, params, timeout);
                    },
                    pane);
            } catch (const std::exception& error) {
                result = std::string(error.what());
            }
            main->post([done, result = std::move(result)] { done(result); });
        }).detach();
    };
    return source;
}

TerminalFindStore::TerminalFindStore() : self_(std::make_shared<TerminalFindStore*>(this)) {}

// The listener runs inside the call, after each single field. During apply it can therefore see
// the new snapshot beside the old matches, until the last set has run.
template <typename T> void TerminalFindStore::set(T& field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    if (onChange)
        onChange();
}

// The id is used as an index into matches_, while terminalFindHighlights compares it with
// match.id, so matches must be numbered from 0 in list order. The pointer holds only until
// matches_ is next replaced.
const TerminalRecentOutputMatch* TerminalFindStore::selectedMatch() const {
    if (!selectedMatchID_ || *selectedMatchID_ < 0 ||
        *selectedMatchID_ >= static_cast<std::int64_t>(matches_.size()))
        return nullptr;
    return &matches_[static_cast<std::size_t>(*selectedMatchID_)];
}

std::optional<std::int64_t> TerminalFindStore::selectedLine() const {
    const TerminalRecentOutputMatch* match = selectedMatch();
    return match ? std::optional<std::int64_t>(match->line) : std::nullopt;
}

std::string TerminalFindStore::scopeText() const {
    return snapshot_ ? snapshot_->scopeLabel() : "Find recent output: latest 1,000 lines";
}

// The first state that applies wins, so a running fetch hides an older error, and an error hides
// the count. Ids start at 0: id 2 among 7 matches reads "3 of 7".
std::string TerminalFindStore::summaryText() const {
    if (isLoading_)
        return "Refreshing...";
    if (errorMessage_)
        return *errorMessage_;
    if (query_.empty())
        return "Type to search";
    if (!selectedMatchID_)
        return "No matches";
    return fmt::format("{} of {}", *selectedMatchID_ + 1, matches_.size());
}

void TerminalFindStore::setQuery(const std::string& query) {
    set(query_, query);
    updateMatches();
}

// The selection is kept by position: with id 4 selected, a query that gives 9 matches leaves it at
// 4, one that gives 3 moves it to 0, and one that gives none clears it. Without a snapshot the
// searched text is empty.
void TerminalFindStore::updateMatches() {
    const std::string empty;
    const std::string& text = snapshot_ ? snapshot_->text : empty;
    set(matches_, TerminalFindMatcher::matches(text, query_));
    if (matches_.empty())
        set(selectedMatchID_, std::optional<std::int64_t>());
    else if (!selectedMatchID_ || *selectedMatchID_ >= static_cast<std::int64_t>(matches_.size()))
        set(selectedMatchID_, std::optional<std::int64_t>(0));
}

std::optional<TerminalFindContext> TerminalFindStore::currentContext() const {
    if (!source_ || !ref_ || !source_->context)
        return std::nullopt;
    return source_->context(*ref_);
}

void TerminalFindStore::bind(TerminalFindSource source, const AgentRef& ref) {
    // The comparison needs the old source_ and ref_, so it comes before they are replaced. After
    // stop() source_ is empty, which forces the reset even for the same pane.
    if (!source_ || source_->identity != source.identity || ref_ != ref)
        resetForPane();
    source_ = std::move(source);
    ref_ = ref;
    contextChanged();
}

void TerminalFindStore::contextChanged() {
    std::optional<TerminalFindContext> c = currentContext();
    // When the source can no longer name a context, the results on show are left as they are.
    if (!c || c == context_)
        return;
    // Clearing also raises the token, so a fetch begun under the old connection cannot land. A
    // first bind comes through here too, as context_ is still empty then.
    clearResults();
    context_ = c;
    if (isPresented_)
        refresh();
}

void TerminalFindStore::present() {
    set(isPresented_, true);
    set(showsResults_, true);
    refresh();
}

// The paths without a connection cancel any running fetch before they set the error, since
// summaryText would otherwise go on showing the refresh.
void TerminalFindStore::refresh() {
    std::optional<TerminalFindContext> c = currentContext();
    if (!c) {
        cancelRefresh();
        set(errorMessage_, std::optional<std::string>(notConnected));
        return;
    }
    // Covers a connection that changed before contextChanged was called. The query is cleared
    // along with the results.
    if (c != context_) {
        clearResults();
        context_ = c;
    }
    if (!c->connected || !c->hasMachine || !source_->fetch) {
        cancelRefresh();
        set(errorMessage_, std::optional<std::string>(notConnected));
        return;
    }
    // Token, loading flag and error are set before the fetch starts, because the source may
    // complete at once; set afterwards, they would overwrite that outcome.
    const std::uint64_t token = ++refreshToken_;
    set(isLoading_, true);
    set(errorMessage_, std::optional<std::string>());
    const TerminalFindContext captured = *c;
    // The completion re-reads the connection through a copy of the source: the store may be
    // bound elsewhere by then.
    source_->fetch(*ref_, [weak = std::weak_ptr<TerminalFindStore*>(self_), token, captured,
                           source = *source_](TerminalFindResult result) {
        // Locking keeps the pointer cell alive, not the store. That is enough because completions
        // run on the main thread, where the store is used.
        auto self = weak.lock();
        if (!self)
            return;
        TerminalFindStore& store = **self;
        // The token rejects an overtaken or cancelled fetch, and context_ a store that moved to
        // another connection. Asking the source again catches a connection that changed without
        // the store having been told; an empty answer also compares unequal.
        if (store.refreshToken_ != token || store.context_ != captured || !store.isPresented_ ||
            source.context(captured.ref) != captured)
            return;
        store.set(store.isLoading_, false);
        if (auto* error = std::get_if<std::string>(&result))
            store.set(store.errorMessage_, std::optional<std::string>(*error));
        else
            store.apply(std::get<TerminalRecentOutputSnapshot>(result));
    });
}

void TerminalFindStore::apply(const TerminalRecentOutputSnapshot& snapshot) {
    set(snapshot_, std::optional<TerminalRecentOutputSnapshot>(snapshot));
    set(resultLines_, TerminalRecentOutputMatcher::lines(snapshot.text));
    set(showsResults_, true);
    // Comes last because it searches the snapshot stored above with the current query.
    updateMatches();
}

void TerminalFindStore::update(const TerminalRecentOutputSnapshot& snapshot) {
    apply(snapshot);
}

void TerminalFindStore::selectNext() {
    if (matches_.empty()) {
        set(selectedMatchID_, std::optional<std::int64_t>());
        return;
    }
    // With nothing selected, -1 + 1 gives the first match; from the last of 5, (4 + 1) % 5 wraps
    // to 0.
    const auto n = static_cast<std::int64_t>(matches_.size());
    set(selectedMatchID_, std::optional<std::int64_t>((selectedMatchID_.value_or(-1) + 1) % n));
}

void TerminalFindStore::selectPrevious() {
    if (matches_.empty()) {
        set(selectedMatchID_, std::optional<std::int64_t>());
        return;
    }
    // Adding n keeps the left side of the remainder from going negative: from id 0 of 5, (0 + 5 -
    // 1) % 5 is 4. With nothing selected it also starts at the last match.
    const auto n = static_cast<std::int64_t>(matches_.size());
    set(selectedMatchID_, std::optional<std::int64_t>((selectedMatchID_.value_or(0) + n - 1) % n));
}

void TerminalFindStore::close() {
    cancelRefresh();
    set(isPresented_, false);
}

void TerminalFindStore::returnLive() {
    cancelRefresh();
    set(showsResults_, false);
    set(isPresented_, false);
}

void TerminalFindStore::stop() {
    // context_ and the results stay behind; only the source and the pane are forgotten, so
    // currentContext yields nothing from here on.
    source_.reset();
    ref_.reset();
    cancelRefresh();
    set(isPresented_, false);
}

void TerminalFindStore::resetForPane() {
    cancelRefresh();
    // An empty context_ makes the contextChanged call in bind treat the next context as new.
    context_.reset();
    set(snapshot_, std::optional<TerminalRecentOutputSnapshot>());
    set(matches_, std::vector<TerminalRecentOutputMatch>());
    set(resultLines_, std::vector<TerminalRecentOutputLine>());
    set(selectedMatchID_, std::optional<std::int64_t>());
    set(query_, std::string());
    set(errorMessage_, std::optional<std::string>());
    set(isPresented_, false);
    set(showsResults_, false);
}

void TerminalFindStore::cancelRefresh() {
    // Raising the token is the whole cancellation: the fetch itself runs on, and its completion
    // finds another number and returns.
    ++refreshToken_;
    set(isLoading_, false);
}

void TerminalFindStore::clearResults() {
    cancelRefresh();
    set(snapshot_, std::optional<TerminalRecentOutputSnapshot>());
    set(matches_, std::vector<TerminalRecentOutputMatch>());
    set(resultLines_, std::vector<TerminalRecentOutputLine>());
    set(selectedMatchID_, std::optional<std::int64_t>());
    set(errorMessage_, std::optional<std::string>());
    set(query_, std::string());
}

} // namespace tolvan

namespace tolvan {

// Turns offsets in the whole text into offsets in this line. For a line from 10 to 20, a match
// from 15 to 25 marks 5 to 10; for the next line, from 21 to 30, the same match marks 0 to 4.
std::vector<TerminalFindHighlight>
terminalFindHighlights(const TerminalRecentOutputLine& line,
                       const std::vector<TerminalRecentOutputMatch>& matches,
                       std::optional<std::int64_t> selectedMatchID) {
    std::vector<TerminalFindHighlight> out;
    const std::int64_t length = line.endOffset - line.startOffset;
    for (const TerminalRecentOutputMatch& match : matches) {
        if (match.upperBoundOffset < line.startOffset || line.endOffset < match.lowerBoundOffset)
            continue;
        const std::int64_t lo =
            std::max<std::int64_t>(0, match.lowerBoundOffset - line.startOffset);
        const std::int64_t hi = std::min(match.upperBoundOffset - line.startOffset, length);
        // A match that only touches the line's edge passes the test above but leaves an empty
        // stretch: one that ends at the line's start gives 0 to 0.
        if (lo < hi)
            out.push_back({lo, hi, selectedMatchID == match.id});
    }
    return out;
}

} // namespace tolvan
