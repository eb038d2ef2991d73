// The fleet search: at once from what the fleet holds (machine names, every snapshot's spaces and
// agents, what each waiting agent asked), then with the conversation matches each connected
// machine's daemon finds in its agents' transcripts.

#include "app/fleet/Fleet.hpp"

#include "platform/Text.hpp"

#include <thread>

namespace tolvan {

namespace fleetsearch {

/// Horizontal white space trimmed at both ends; line breaks stay.
std::string trimmedQuery(std::string_view text) {
    // Line breaks are left out of this set on purpose of the rule above: " a\n " becomes "a\n",
    // and a query of a single line break does not count as empty.
    auto horizontal = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && horizontal(text[start]))
        ++start;
    while (end > start && horizontal(text[end - 1]))
        --end;
    return std::string(text.substr(start, end - start));
}

// Lowers only the field, so the query must come in lowered already. An empty query would match
// every field; runSearch and searchResults both return before that can happen.
bool contains(std::string_view field, const std::string& loweredQuery) {
    return text::lowercased(field).find(loweredQuery) != std::string::npos;
}

} // namespace fleetsearch

// Hits come out machine by machine: the name, then its spaces, then its agents. A machine without
// a snapshot can match by name only.
std::vector<SearchHit> Fleet::localSearchHits(const std::string& query) const {
    const std::string lowered = text::lowercased(query);
    std::vector<SearchHit> hits;
    for (const auto& state : machines_) {
        const std::string& name = state->name();
        if (fleetsearch::contains(name, lowered))
            hits.push_back({SearchHit::Kind::machine, name, std::nullopt, std::nullopt, name,
                            state->connected() ? "connected" : "offline"});
        const std::optional<MachineSnapshot>& snapshot = state->snapshot();
        if (!snapshot)
            continue;
        for (const PanexWorkspace& workspace : snapshot->workspaces)
            if (fleetsearch::contains(workspace.label, lowered))
                hits.push_back({SearchHit::Kind::space, name, std::nullopt, workspace.workspaceID,
                                workspace.label, std::to_string(workspace.paneCount) + " panes"});
        // The first item of a pane in queue order speaks for it.
        std::map<std::string, const AttentionItem*> items;
        // emplace ignores a pane that is already in the map, which keeps the earliest item. The
        // pointers refer into the snapshot's queue and are used only within this turn of the loop.
        for (const AttentionItem& item : snapshot->queue)
            items.emplace(item.card.paneID, &item);
        for (const PanexAgent& agent : snapshot->agents) {
            if (agent.shell == true)
                continue;
            auto found = items.find(agent.paneID);
            const AttentionItem* item = found == items.end() ? nullptr : found->second;
            const std::string fields[] = {
                agent.title(),
                agent.agent,
                agent.cwd,
                item ? item->card.asked.value_or("") : "",
                item ? item->questionText().value_or("") : "",
                item ? item->card.lastMessage.value_or("") : "",
            };
            // The order of the fields decides which text the hit shows, and the break limits an
            // agent to one hit: if both title and cwd match, the title is shown, cut to 120
            // graphemes.
            for (const std::string& field : fields)
                if (fleetsearch::contains(field, lowered)) {
                    hits.push_back({SearchHit::Kind::agent, name, agent.paneID, agent.workspaceID,
                                    agent.title(), text::graphemePrefix(field, 120)});
                    break;
                }
        }
    }
    return hits;
}

// Works from its arguments alone, which lets searchResults run it off the main thread. Daemons are
// asked in turn, so a slow one delays those after it.
std::vector<SearchHit>
Fleet::daemonSearchHits(const std::string& query,
                        const std::vector<std::pair<std::string, DaemonClient*>>& clients) {
    std::vector<SearchHit> hits;
    for (const auto& [name, client] : clients) {
        std::optional<JSON> result;
        try {
            result = client->call("search", JSON::Object{{"query", query}}, 15);
        } catch (const std::exception&) {
            continue; // an unreachable daemon only means fewer hits
        }
        const JSON::Array* list = result->asArray();
        if (list == nullptr)
            continue;
        for (const JSON& element : *list) {
            const SharedString* pane = element.stringMember("pane");
            if (pane == nullptr)
                continue;
            // A match needs only its pane: a missing title falls back to the pane's ID, a missing
            // snippet to an empty text.
            const SharedString* title = element.stringMember("title");
            const SharedString* snippet = element.stringMember("snippet");
            hits.push_back({SearchHit::Kind::conversation, name, std::string(*pane), std::nullopt,
                            std::string(title ? *title : *pane),
                            snippet ? std::string(*snippet) : std::string()});
        }
    }
    return hits;
}

// For an empty query `done` runs before this returns. Otherwise it runs later on the main queue,
// and not at all if the queue or the fleet is gone by then.
void Fleet::searchResults(const std::string& text,
                          std::function<void(std::vector<SearchHit>)> done) {
    std::string query = fleetsearch::trimmedQuery(text);
    if (query.empty()) {
        done({});
        return;
    }
    std::vector<SearchHit> local = localSearchHits(query);
    // Names and openers are gathered before the thread starts, so that the worker does not touch
    // machines_; the shared pointers keep the openers alive for it.
    std::vector<std::pair<std::string, std::shared_ptr<const LineChannelOpener>>> openers;
    for (const auto& state : machines_)
        if (state->connected())
            openers.emplace_back(state->name(), state->opener());
    std::weak_ptr<MainQueue> main = main_;
    std::weak_ptr<bool> alive = alive_;
    std::thread([query, local = std::move(local), openers = std::move(openers), main, alive,
                 done = std::move(done)]() mutable {
        std::vector<std::unique_ptr<DaemonClient>> owned;
        std::vector<std::pair<std::string, DaemonClient*>> clients;
        for (const auto& [name, opener] : openers) {
            owned.push_back(std::make_unique<DaemonClient>(opener));
            clients.emplace_back(name, owned.back().get());
        }
        std::vector<SearchHit> remote = daemonSearchHits(query, clients);
        local.insert(local.end(), remote.begin(), remote.end());
        if (auto queue = main.lock())
            queue->post([alive, done, hits = std::move(local)] {
                // Checked right before the call and not on the worker, because runSearch's
                // callback holds a bare `this` that must not be used once the fleet is gone.
                if (alive.lock())
                    done(hits);
            });
    }).detach();
}

void Fleet::runSearch() {
    std::string query = fleetsearch::trimmedQuery(search_);
    if (query.empty()) {
        setSearchHits({});
        return;
    }
    // Local hits show at once. The later answer holds the local hits again with the conversation
    // matches after them, so it replaces this list and is not appended to it.
    setSearchHits(localSearchHits(query));
    searchResults(query, [this, query](std::vector<SearchHit> hits) {
        // A newer text owns the field; this search's answers are dropped.
        if (fleetsearch::trimmedQuery(search_) == query)
            setSearchHits(std::move(hits));
    });
}

void Fleet::setSearchHits(std::vector<SearchHit> hits) {
    assign(searchHits_, std::move(hits), FleetProperty::searchHits);
}

} // namespace tolvan
