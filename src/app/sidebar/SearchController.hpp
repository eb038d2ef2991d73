#pragma once
// The sidebar's search field: what it finds in the fleet at once and in the connected daemons'
// transcripts after.

#include "app/fleet/Fleet.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class LineChannelOpener;

/// Runs the search field's searches on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`SearchController(fleet).runSearch()`); callbacks that outlive a call hold
/// the fleet's address and `Fleet::alive()`, never the controller.
class SearchController {
public:
    explicit SearchController(Fleet& fleet) : fleet_(fleet) {}

    /// The results of the search field (`Fleet::searchHits`): local hits at once, conversation
    /// hits when the daemons answer (dropped when the field changed meanwhile).
    void runSearch();
    /// The same merged list for a caller, without showing it.
    void searchResults(const std::string& text, std::function<void(std::vector<SearchHit>)> done);
    std::vector<SearchHit> localSearchHits(const std::string& query) const;

    /// The search text with spaces and tabs trimmed at both ends (line breaks stay).
    static std::string query(const std::string& text);
    /// Whether `field` holds `query`, ignoring case.
    static bool contains(const std::string& field, const std::string& query);
    /// Asks each machine's daemon in turn for conversation matches ("search", 15 s each); a failed
    /// call or a malformed answer only means fewer hits. Blocking.
    static std::vector<SearchHit> daemonSearchHits(
        const std::string& query,
        const std::vector<std::pair<std::string, std::shared_ptr<const LineChannelOpener>>>&
            machines);

    /// The local hits, then the daemons' hits that show something new: a message a pane's
    /// hits already show (the daemon found it in two records, or the agent's hit quotes it)
    /// is listed once.
    static std::vector<SearchHit> merged(std::vector<SearchHit> local,
                                         const std::vector<SearchHit>& remote);

private:
    Fleet& fleet_;
};

} // namespace tolvan
