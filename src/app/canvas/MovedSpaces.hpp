#pragma once
// Where each pane moved into a space of its own came from, so that it can be put back: origins
// keyed by machine and new space, kept in the app's remembered values under
// "tolvan.movedSpaces", and the panes whose move out or back is under way.
//
// Threads: main thread only; the store has no lock. Making a fleet's store (`shared`) is safe
// from any thread.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/commands/FleetMoves.hpp"

#include "agentkit/JSON.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

class Fleet;
class FleetDefaults;

/// The JSON object of an origin; absent optional members are left out, never null.
JSON encodeOrigin(const PopOutOrigin& origin);
/// Needs "workspace", "tab", "index" and "first"; takes the rest when present. Throws JSONError.
PopOutOrigin decodeOrigin(const JSON& json);

class MovedSpaces {
public:
    /// The user default the origins are kept under.
    static constexpr const char* key = "tolvan.movedSpaces";

    /// Reads the origins from `defaults`; a missing value, or one that does not decode as a
    /// whole, starts empty (nothing reported, nothing written back).
    explicit MovedSpaces(FleetDefaults& defaults);

    /// The store of the fleet's remembered values, made on first use and kept for as long as
    /// the fleet lives: every move, put-back and put-back test of that fleet meets the same
    /// origins and the same panes under way.
    static MovedSpaces& shared(const Fleet& fleet);

    /// Machine, U+001F, space.
    static std::string keyOf(const std::string& machine, const std::string& space);

    std::optional<PopOutOrigin> origin(const std::string& machine, const std::string& space) const;
    /// Stores the origin (replacing one) and saves.
    void record(const std::string& machine, const std::string& space, const PopOutOrigin& origin);
    /// Removes the entry and saves, only when there was one.
    void forget(const std::string& machine, const std::string& space);
    /// Writes every origin; a failed write keeps the stored value as it was.
    void save();

    const std::map<std::string, PopOutOrigin>& origins() const { return origins_; }
    /// Panes on their way out into a space of their own or back; in memory only.
    std::set<AgentRef> moving;

private:
    FleetDefaults& defaults_;
    std::map<std::string, PopOutOrigin> origins_;
};

} // namespace tolvan
