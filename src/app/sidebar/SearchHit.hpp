#pragma once
// One result of the sidebar's search field.

#include <optional>
#include <string>

namespace tolvan {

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

} // namespace tolvan
