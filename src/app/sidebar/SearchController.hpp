#pragma once
// The sidebar's search field: what it finds in the fleet at once and in the connected daemons'
// transcripts after.

#include "app/fleet/Fleet.hpp"
#include "app/sidebar/SearchHit.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class LineChannelOpener;

/// Runs the search field's searches on the fleet it is given.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`SearchController(fleet).runSearch()`); the shown results are the fleet's
/// feature state; callbacks that outlive a call hold the fleet's address and `Fleet::alive()`,
/// never the controller.
class SearchController {
public:
    explicit SearchController(Fleet& fleet) : fleet_(fleet) {}

    /// The results the sidebar lists (FleetProperty::searchHits).
    static const std::vector<SearchHit>& hits(const Fleet& fleet) {
        return fleet.featureState<Shown>().hits;
    }
    /// Stores the results; every write notifies.
    void setHits(std::vector<SearchHit> hits);

    /// Shows the results of the search field: local hits at once, conversation hits when the
    /// daemons answer (dropped when the field changed meanwhile).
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
    struct Shown {
        std::vector<SearchHit> hits;
    };

    Fleet& fleet_;
};

} // namespace tolvan
