#pragma once
// One result of the fleet's search field.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class LineChannelOpener;

struct SearchHit {
    enum class Kind { machine, space, agent, conversation };
    Kind kind = Kind::machine;
    std::string machine;
    std::optional<std::string> pane;
    std::optional<std::string> workspaceID;
    std::string title;
    std::string snippet;

    bool operator==(const SearchHit&) const = default;
};

namespace FleetSearch {
/// The search text with spaces and tabs trimmed at both ends (line breaks stay).
std::string query(const std::string& text);
/// Whether `field` holds `query`, ignoring case.
bool contains(const std::string& field, const std::string& query);
/// Asks each machine's daemon in turn for conversation matches ("search", 15 s each); a failed
/// call or a malformed answer only means fewer hits. Blocking.
std::vector<SearchHit> daemonSearchHits(
    const std::string& query,
    const std::vector<std::pair<std::string, std::shared_ptr<const LineChannelOpener>>>& machines);
} // namespace FleetSearch

} // namespace tolvan
