/*
 * Holds watches in one map by id and takes each from waiting to fired to gone. run does the
 * blocking wait for a single watch and records the outcome through fire or remove, while items
 * turns fired watches into cards and erases those that are over. Both sides share the map, so
 * erasing an entry is also how a wait is told to stop: run asks isWaiting before each wait and
 * returns when the entry is missing or fired. A watch must therefore be in the map, through add,
 * before run is called with it.
 */
#include "core/attention/OutputWatches.hpp"

#include "core/panex/PanexClient.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Random.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace tolvan {
namespace {

std::string trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// Trailing slashes go first but a lone "/" is kept: "/srv/app/" gives "app", "//" gives "/", and
// an empty path stays empty.
std::string lastPathComponent(const std::string& path) {
    std::string_view view = path;
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    std::size_t slash = view.rfind('/');
    if (slash == std::string_view::npos || view.size() == 1)
        return std::string(view);
    return std::string(view.substr(slash + 1));
}

// The line of the answer's text that holds the watched text, searching from the last line up.
std::optional<std::string> lineHolding(const std::string& text, const std::string& needle) {
    std::size_t end = text.size();
    while (true) {
        std::size_t start = text.rfind('\n', end == 0 ? std::string::npos : end - 1);
        std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (from <= end) {
            // The view leaves out the newline, so a match has to lie within one line.
            std::string_view line(text.data() + from, end - from);
            if (line.find(needle) != std::string_view::npos)
                return std::string(line);
        }
        if (start == std::string::npos)
            return std::nullopt;
        end = start;
    }
}

} // namespace

OutputWatch OutputWatches::add(const std::string& pane, const std::string& text, Date now) {
    OutputWatch watch;
    watch.id = randomUUID();
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(watch.id.begin(), watch.id.end(), watch.id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    watch.pane = pane;
    watch.text = text;
    watch.since = now;
    std::lock_guard guard(lock_);
    watches_.insert_or_assign(watch.id, watch);
    return watch;
}

// An unknown id is ignored, so run may drop a watch that another caller has already removed. A
// thread blocked in a wait is not woken by this; it notices when that wait ends.
void OutputWatches::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    watches_.erase(id);
}

bool OutputWatches::any() const {
    std::lock_guard guard(lock_);
    return !watches_.empty();
}

std::vector<OutputWatch> OutputWatches::all() const {
    std::vector<OutputWatch> out;
    {
        std::lock_guard guard(lock_);
        out.reserve(watches_.size());
        for (const auto& [id, watch] : watches_)
            out.push_back(watch);
    }
    // The map is ordered by random id, so time order has to be made here. Watches with equal times
    // stay in id order.
    std::stable_sort(out.begin(), out.end(),
                     [](const OutputWatch& a, const OutputWatch& b) { return a.since < b.since; });
    return out;
}

bool OutputWatches::isWaiting(const std::string& id) const {
    std::lock_guard guard(lock_);
    auto found = watches_.find(id);
    return found != watches_.end() && !found->second.firedAt;
}

void OutputWatches::fire(const std::string& id, std::optional<std::string> line, Date at) {
    std::lock_guard guard(lock_);
    auto found = watches_.find(id);
    // The first firing wins: a second call leaves the first time and line in place, and a watch
    // removed during its wait is not brought back.
    if (found == watches_.end() || found->second.firedAt)
        return;
    found->second.firedAt = at;
    found->second.line = std::move(line);
}

void OutputWatches::run(const OutputWatch& watch, const PanexClient& panex, std::int64_t slice,
                        const std::function<void()>& changed) {
    panex::PaneWaitForOutputRequest request;
    request.params.paneId = watch.pane;
    request.params.source = panex::ReadSource::fromText("recent");
    request.params.match = panex::SubstringOutputMatch{watch.text};
    request.params.timeoutMs = slice;
    // The client waits 5 seconds longer than the slice, so the multiplexer's own timeout answer
    // has time to arrive, and at least 10 seconds: a slice of 60000 gives 65, one of 2000 gives 10
    // instead of 7.
    const double timeout = std::max(10.0, static_cast<double>(slice) / 1000.0 + 5.0);
    while (true) {
        if (!isWaiting(watch.id))
            return;
        try {
            panex::OutputMatchedResult result = panex.send(request, timeout);
            std::optional<std::string> line = result.matchedLine;
            // The answer's own matched line is preferred; the search through its text is the
            // fallback. The watch can also fire with no line at all.
            if (!line)
                line = lineHolding(result.read.text, watch.text);
            if (line)
                line = trimSpacesAndTabs(*line);
            fire(watch.id, std::move(line), std::chrono::system_clock::now());
            changed();
            return;
        } catch (const panex::PanexError& error) {
            // Only this code leads back to the isWaiting check and another wait. Any other error
            // falls through to the removal below, so a failed wait is not retried.
            if (error.code() == "timeout")
                continue;
        } catch (const std::exception&) {
        }
        remove(watch.id);
        changed();
        return;
    }
}

std::vector<AttentionItem>
OutputWatches::items(const std::string& machine, const SharedList<PanexAgent>& panes,
                     const std::map<std::string, std::string>& spaceNames, Date now) {
    std::unordered_map<std::string, const PanexAgent*> byPane;
    // When two agents share a pane id, emplace keeps the first.
    for (const PanexAgent& agent : panes)
        byPane.emplace(agent.paneID, &agent);
    std::vector<AttentionItem> out;
    std::lock_guard guard(lock_);
    for (auto it = watches_.begin(); it != watches_.end();) {
        const OutputWatch& watch = it->second;
        auto found = byPane.find(watch.pane);
        // A pane that is gone takes its watches with it, waiting ones too. Their run returns at
        // its next isWaiting check without calling changed.
        if (found == byPane.end()) {
            it = watches_.erase(it);
            continue;
        }
        if (!watch.firedAt) {
            ++it;
            continue;
        }
        const PanexAgent& agent = *found->second;
        const auto age = now - *watch.firedAt;
        // The 5 seconds let a text printed in the focused pane still appear: at 4 seconds it is
        // shown, at 6 it is erased. Without focus it stays until its age passes keepFor.
        if (age > keepFor || (agent.focused && age > std::chrono::seconds(5))) {
            it = watches_.erase(it);
            continue;
        }
        Card card;
        card.machine = machine;
        card.paneID = agent.paneID;
        card.workspaceID = agent.workspaceID;
        auto space = spaceNames.find(agent.workspaceID);
        card.space = space != spaceNames.end() ? space->second : agent.workspaceID;
        card.title = label(agent) + " printed \xE2\x80\x9C" + watch.text + "\xE2\x80\x9D";
        card.agentKind = agentKindFromRawValue(agent.agent).value_or(AgentKind::other);
        card.agentDisplayName = agent.effectiveDisplayName();
        card.status = agent.status;
        card.cwd = agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd;
        card.lastMessage = watch.line;
        card.screenTail = watch.line;
        card.lastActivity = watch.firedAt;
        // The watch id keeps the items of two watches on the same pane apart.
        Fingerprint fingerprint{machine, agent.paneID, 0, AttentionKind::finished,
                                "watch-" + watch.id};
        out.emplace_back(AttentionKind::finished, std::move(fingerprint), std::move(card),
                         watch.firedAt, 0, 0, false, std::vector<std::string>{}, std::nullopt);
        ++it;
    }
    return out;
}

bool OutputWatches::alreadyShown(const std::string& text, const std::string& pane,
                                 const PanexClient& panex) {
    std::string screen;
    try {
        screen = panex.read(pane, "recent", 400, "text");
    } catch (const std::exception&) {
    }
    return screen.find(text) != std::string::npos;
}

// The order decides: a set name wins, then a shell takes the folder its foreground process is in,
// then other agents take a title that is not empty, and the folder of cwd is the last resort.
std::string OutputWatches::label(const PanexAgent& agent) {
    if (agent.name)
        return *agent.name;
    if (agent.shell == true)
        return lastPathComponent(agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd);
    if (agent.terminalTitle && !agent.terminalTitle->empty())
        return *agent.terminalTitle;
    return lastPathComponent(agent.cwd);
}

} // namespace tolvan
