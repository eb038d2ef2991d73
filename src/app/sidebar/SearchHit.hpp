#pragma once
// One result of the sidebar's search field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

struct SearchHit {
    enum class Kind { machine, space, agent, conversation };
    Kind kind = Kind::machine;
    std::string machine;
    std::optional<std::string> pane;
    std::optional<std::string> workspaceID;
    std::string title;
    std::string snippet;
    /// A conversation hit's message: its entry's number in the agent's record.
    std::optional<std::int64_t> entry;

    bool operator==(const SearchHit&) const = default;

    /// The kind's name: "machine", "space", "agent" or "conversation".
    static std::string_view kindName(Kind kind) {
        switch (kind) {
        case Kind::machine:
            return "machine";
        case Kind::space:
            return "space";
        case Kind::agent:
            return "agent";
        case Kind::conversation:
            return "conversation";
        }
        return "machine";
    }
};

} // namespace tolvan
