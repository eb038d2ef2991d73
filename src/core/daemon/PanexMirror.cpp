/*
 * Counts the items that wait in each space and tells the multiplexer, as one token per space and a
 * window title, leaving out what it has already accepted. Snapshots and fired watches come in on
 * the caller's thread and become jobs on one serial queue, where apply() compares the counts with
 * the sent state and send() makes the requests. foretell() derives the same tokens from the same
 * counts, but writes them into a snapshot instead of sending them.
 */
#include "core/daemon/PanexMirror.hpp"

#include "core/panex/PanexClient.hpp"

namespace tolvan {

PanexMirror::PanexMirror(const PanexClient& panex, PanexMirrorOptions options)
    : options(options), panex_(panex),
      queue_(std::make_unique<SerialQueue>("tolvand.panex-mirror")) {}

PanexMirror::~PanexMirror() {
    // Queued jobs hold a bare this, so the queue goes first, while the sent state they use still
    // exists.
    queue_.reset();
}

std::map<std::string, int> PanexMirror::waiting(const MachineSnapshot& snapshot) {
    std::map<std::string, int> counts;
    // Starting at zero keeps a space listed after its last item has gone, so that apply() has a
    // zero with which to replace the old count.
    for (const PanexWorkspace& workspace : snapshot.workspaces)
        counts[workspace.workspaceID] = 0;
    for (const AttentionItem& item : snapshot.queue)
        if (item.kind != AttentionKind::finished)
            ++counts[item.card.workspaceID];
    return counts;
}

void PanexMirror::foretell(MachineSnapshot& snapshot) {
    const std::map<std::string, int> counts = waiting(snapshot);
    const SharedList<PanexWorkspace>& spaces = std::as_const(snapshot).workspaces;
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        auto count = counts.find(spaces[i].workspaceID);
        std::optional<std::string> wanted;
        if (count != counts.end() && count->second > 0)
            wanted = std::to_string(count->second);
        auto shown = spaces[i].tokens.find(token);
        // No token matches a count of zero, and "2" matches 2; a token "0" matches nothing, since
        // zero is shown by absence, and is erased.
        const bool same = shown == spaces[i].tokens.end() ? !wanted : wanted == shown->second;
        if (same)
            continue;
        PanexWorkspace space = spaces[i];
        if (wanted)
            space.tokens[token] = *wanted;
        else
            space.tokens.erase(token);
        snapshot.workspaces.set(i, std::move(space));
    }
}

std::optional<std::string> PanexMirror::title(int waiting) {
    if (waiting < 1)
        return std::nullopt;
    return std::to_string(waiting) + " waiting \u00B7 Tolvan";
}

JSON PanexMirror::toast(const OutputWatch& watch, const std::string& paneTitle) {
    JSON::Object params{{"sound", "done"},
                        {"title", paneTitle + " printed \u201C" + watch.text + "\u201D"}};
    if (watch.line)
        params.insert_or_assign("body", *watch.line);
    return params;
}

bool PanexMirror::send(const std::string& method, const JSON& params) {
    try {
        panex_.request(method, params, 10);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int PanexMirror::apply(const MachineSnapshot& snapshot, Date now) {
    // Tokens expire, so unchanged ones are renewed too: with a life of 600000 ms, a pass more than
    // 300000 ms after the last full one sends every count. Without space tokens no pass is full.
    const bool fullPass =
        options.spaceTokens &&
        (!sentAt_ || std::chrono::duration_cast<std::chrono::milliseconds>(now - *sentAt_).count() >
                         tokenLife / 2);
    // The queue and the spaces the last apply sent all it meant to for give the same counts:
    // at rest, with thousands of items, counting them at every refresh would find nothing new.
    if (!fullPass && mirrored_ && mirrored_->queue == snapshot.queue &&
        mirrored_->workspaces == snapshot.workspaces)
        return 0;
    // Emptied before anything is sent and set again only if no request failed, so the shortcut
    // above can't hide a failure from the next pass.
    mirrored_.reset();
    bool failed = false;
    std::map<std::string, int> counts = waiting(snapshot);
    int succeeded = 0;
    if (options.spaceTokens) {
        for (const auto& [workspace, count] : counts) {
            auto sent = sentCounts_.find(workspace);
            if (!fullPass && sent != sentCounts_.end() && sent->second == count)
                continue;
            // A count of 3 goes out as the string "3", zero as a JSON null.
            JSON value = count == 0 ? JSON() : JSON(std::to_string(count));
            JSON params = JSON::Object{{"source", source},
                                       {"tokens", JSON::Object{{token, value}}},
                                       {"ttl_ms", tokenLife},
                                       {"workspace_id", workspace}};
            if (send("workspace.report_metadata", params)) {
                sentCounts_[workspace] = count;
                ++succeeded;
            } else {
                failed = true;
            }
        }
        if (fullPass)
            sentAt_ = now;
        // A space that vanishes and later returns with the same count is thereby sent again.
        std::erase_if(sentCounts_,
                      [&](const auto& entry) { return !counts.contains(entry.first); });
    }
    if (options.windowTitle) {
        int total = 0;
        for (const auto& [workspace, count] : counts)
            total += count;
        std::optional<std::string> wanted = title(total);
        // The outer optional is empty until a title request succeeds, so the first pass sends a
        // clear even when nothing waits.
        if (!sentTitle_ || *sentTitle_ != wanted) {
            bool ok = wanted ? send("client.window_title.set", JSON::Object{{"title", *wanted}})
                             : send("client.window_title.clear", JSON::Object{});
            if (ok) {
                sentTitle_ = wanted;
                ++succeeded;
            } else {
                failed = true;
            }
        }
    }
    // What failed is sent again with the next snapshot, whatever it holds.
    if (!failed)
        mirrored_ = Mirrored{snapshot.queue, snapshot.workspaces};
    return succeeded;
}

void PanexMirror::update(const MachineSnapshot& snapshot) {
    queue_->async([this, snapshot] { apply(snapshot, std::chrono::system_clock::now()); });
}

void PanexMirror::watchFired(const OutputWatch& watch, const std::string& paneTitle) {
    if (!options.toastWatches)
        return;
    // The parameters are built before queueing, so the job needs neither reference later. The
    // result of send() is ignored: a toast that fails is not repeated.
    queue_->async([this, params = toast(watch, paneTitle)] { send("notification.show", params); });
}

} // namespace tolvan
