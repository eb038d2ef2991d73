/*
 * Searches a multiplexer's JSON result depth first for a pane identifier, trying each level's own
 * members before the nested ones.
 */
#include "app/fleet/commands/PaneInResult.hpp"

namespace tolvan {

namespace {

const JSON* objectMember(const JSON& json, const char* key) {
    const JSON* member = json.member(key);
    return member && member->asObject() ? member : nullptr;
}

std::optional<std::string> paneAtDepth(const JSON& result, int depth) {
    // Levels 0 to 8 are read; the bound ends the recursion on deeper nesting.
    if (!result.asObject() || depth > 8)
        return std::nullopt;
    // A holder without a pane_id is passed over and the search goes on.
    for (const char* holder : {"pane", "root_pane"})
        if (const JSON* pane = objectMember(result, holder))
            if (auto id = pane->stringMember("pane_id"))
                return *id;
    if (auto id = result.stringMember("pane_id"))
        return *id;
    for (const char* inner : {"tab", "workspace", "worktree", "layout"})
        if (const JSON* member = objectMember(result, inner))
            if (auto found = paneAtDepth(*member, depth + 1))
                return found;
    return std::nullopt;
}

} // namespace

std::optional<std::string> paneInResult(const JSON& result) {
    return paneAtDepth(result, 0);
}

} // namespace tolvan
