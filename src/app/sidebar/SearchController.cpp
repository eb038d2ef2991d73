// The fleet's search: at once from what the fleet holds (machine names, spaces, agents and what
// waiting agents asked), then conversation matches the connected machines' daemons find in their
// agents' transcripts. A daemon stage whose search text changed meanwhile writes nothing.

#include "app/sidebar/SearchController.hpp"

#include "agentkit/Strings.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/Text.hpp"

#include <thread>

namespace tolvan {

// The search and the later check for a stale answer both trim through here, so typing a space
// after "build" does not discard the results already on their way.
std::string SearchController::query(const std::string& text) {
    return std::string(strings::trimSpacesAndTabs(text));
}

// Both sides are lowercased and compared as a substring, so "Build Box" holds "box". An empty
// query is found at position 0 of any field and would match everything; runSearch and
// searchResults return before that can happen.
bool SearchController::contains(const std::string& field, const std::string& query) {
    return strings::lowercased(field).find(strings::lowercased(query)) != std::string::npos;
}

// Runs on the worker thread that searchResults starts, so it works from its arguments alone and
// never reads the fleet. Hits keep the order of `machines` and, within one machine, the order of
// its answer.
std::vector<SearchHit> SearchController::daemonSearchHits(
    const std::string& query,
    const std::vector<std::pair<std::string, std::shared_ptr<const LineChannelOpener>>>& machines) {
    std::vector<SearchHit> hits;
    for (const auto& [name, opener] : machines) {
        std::optional<JSON> result;
        try {
            result = DaemonClient(opener).call("search", JSON::Object{{"query", query}}, 15);
        } catch (const std::exception&) {
            // The exception must end here: one leaving the detached thread would end the whole
            // process. Hits gathered from other machines stay.
            continue;
        }
        const JSON::Array* list = result->asArray();
        if (list == nullptr)
            continue;
        for (const JSON& element : *list) {
            const JSON* pane = element.member("pane");
            if (pane == nullptr || pane->asString() == nullptr)
                continue;
            // Only the pane is required of an element. Its ID serves as the title until the answer
            // supplies a title of its own.
            SearchHit hit{SearchHit::Kind::conversation,
                          name,
                          std::string(*pane->asString()),
                          std::nullopt,
                          std::string(*pane->asString()),
                          "",
                          std::nullopt};
            if (const JSON* title = element.member("title"); title && title->asString())
                hit.title = std::string(*title->asString());
            if (const JSON* snippet = element.member("snippet"); snippet && snippet->asString())
                hit.snippet = std::string(*snippet->asString());
            if (const JSON* entry = element.member("entry"))
                hit.entry = entry->asInt();
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

std::vector<SearchHit> SearchController::localSearchHits(const std::string& query) const {
    std::vector<SearchHit> hits;
    for (const auto& state : fleet_.machines()) {
        const std::string& name = state->name();
        if (contains(name, query))
            hits.push_back({SearchHit::Kind::machine, name, std::nullopt, std::nullopt, name,
                            state->connected() ? "connected" : "offline", std::nullopt});
        const std::optional<MachineSnapshot>& snapshot = state->snapshot();
        if (!snapshot)
            continue;
        for (const PanexWorkspace& workspace : snapshot->workspaces)
            if (contains(workspace.label, query))
                hits.push_back({SearchHit::Kind::space, name, std::nullopt, workspace.workspaceID,
                                workspace.label, std::to_string(workspace.paneCount) + " panes",
                                std::nullopt});
        // The map points into the snapshot's queue, so it must not outlive this pass. When a pane
        // has several items, try_emplace keeps the first.
        std::map<std::string, const AttentionItem*> items;
        for (const AttentionItem& item : snapshot->queue)
            items.try_emplace(item.card.paneID, &item);
        for (const PanexAgent& paneAgent : snapshot->agents) {
            if (!paneAgent.isAgent())
                continue;
            auto found = items.find(paneAgent.paneID);
            const AttentionItem* item = found != items.end() ? found->second : nullptr;
            std::string title = paneAgent.title();
            std::vector<std::string> fields{title, paneAgent.agent, paneAgent.cwd};
            if (item) {
                fields.push_back(item->card.asked.value_or(""));
                fields.push_back(item->questionText().value_or(""));
                fields.push_back(item->card.lastMessage.value_or(""));
            }
            // The first matching field becomes the snippet and ends the loop, so an agent gives at
            // most one hit however many fields match. The order of `fields` therefore decides what
            // is quoted: the title before the working directory, and both before the waiting
            // item's texts.
            for (const std::string& field : fields)
                if (contains(field, query)) {
                    hits.push_back({SearchHit::Kind::agent, name, paneAgent.paneID,
                                    paneAgent.workspaceID, title, text::graphemePrefix(field, 120),
                                    std::nullopt});
                    break;
                }
        }
    }
    return hits;
}

std::vector<SearchHit> SearchController::merged(std::vector<SearchHit> local,
                                                const std::vector<SearchHit>& remote) {
    // Every daemon hit stands after the local ones, also one whose message an agent's hit quotes:
    // only the conversation hit opens that message.
    local.insert(local.end(), remote.begin(), remote.end());
    return local;
}

// Everything that reads the fleet happens here, before the thread starts; the worker gets copies.
// With an empty query `done` runs before this call returns, otherwise later from the main queue,
// so a caller must cope with both.
void SearchController::searchResults(const std::string& text,
                                     std::function<void(std::vector<SearchHit>)> done) {
    std::string query = SearchController::query(text);
    if (query.empty())
        return done({});
    std::vector<SearchHit> local = localSearchHits(query);
    std::vector<std::pair<std::string, std::shared_ptr<const LineChannelOpener>>> connected;
    for (const auto& state : fleet_.machines())
        if (state->connected())
            connected.emplace_back(state->name(), state->opener());
    // Weak references keep the worker, which may wait on slow daemons, from prolonging the life of
    // the queue or the fleet's token.
    std::weak_ptr<MainQueue> main = fleet_.mainQueue();
    std::weak_ptr<bool> alive = fleet_.alive();
    std::thread([query, connected, local = std::move(local), main, alive,
                 done = std::move(done)]() mutable {
        std::vector<SearchHit> hits = merged(std::move(local), daemonSearchHits(query, connected));
        if (auto queue = main.lock())
            queue->post([alive, done, hits = std::move(hits)] {
                // Tested inside the posted task, not on the worker, because the fleet may go away
                // while the task waits in the queue. `done` is then dropped uncalled.
                if (alive.lock())
                    done(hits);
            });
    }).detach();
}

void SearchController::setHits(std::vector<SearchHit> hits) {
    fleet_.featureState<Shown>().hits = std::move(hits);
    fleet_.notify(FleetProperty::searchHits);
}

void SearchController::runSearch() {
    std::string query = SearchController::query(fleet_.search());
    if (query.empty()) {
        // Clearing the field empties the list without asking a daemon. Answers still under way
        // fail the comparison below and cannot refill it.
        setHits({});
        return;
    }
    setHits(localSearchHits(query));
    // The lambda keeps the fleet's address, which is sound only because searchResults checks the
    // alive token before calling it.
    searchResults(query, [fleet = &fleet_, query](std::vector<SearchHit> hits) {
        // A newer search owns the field.
        if (SearchController::query(fleet->search()) != query)
            return;
        // This replaces the local hits shown earlier and does not add to them: the merged list
        // already begins with the local hits taken when the search started.
        SearchController(*fleet).setHits(std::move(hits));
    });
}

} // namespace tolvan
