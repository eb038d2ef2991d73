/*
 * Finds or makes a style's table in a list ordered by last use, and fills tables from saved
 * heights or copies chosen heights out. Writers go through table(), so restore() reorders the list
 * as it runs, and the last style restored ends up in front; selection() is const and leaves the
 * order alone.
 */
#include "app/fleet/conversations/RowHeightStore.hpp"

#include <algorithm>
#include <set>

namespace tolvan {

void RowHeightStore::Table::record(double height, std::uint64_t fingerprint) {
    if (fingerprint == 0)
        return;
    // Replacing a height the table already holds does not grow it, so a full table is not emptied
    // for that.
    if (heights.size() >= tableLimit && !heights.contains(fingerprint))
        heights.clear();
    heights.insert_or_assign(fingerprint, height);
}

RowHeightStore::Table& RowHeightStore::table(const Style& style) {
    auto found = std::find_if(tables.begin(), tables.end(),
                              [&](const auto& entry) { return entry.first == style; });
    if (found != tables.end()) {
        // Only the entries up to the found one move: A B C D with C found becomes C A B D.
        std::rotate(tables.begin(), found, found + 1);
        return tables.front().second;
    }
    tables.emplace(tables.begin(), style, Table{});
    if (tables.size() > styleLimit)
        tables.pop_back();
    return tables.front().second;
}

void RowHeightStore::restore(const std::vector<Saved>& saved) {
    for (const Saved& one : saved) {
        Table& into = table(one.style);
        for (const auto& [fingerprint, height] : one.heights)
            if (!into.heights.contains(fingerprint))
                into.record(height, fingerprint);
    }
}

std::vector<RowHeightStore::Saved>
RowHeightStore::selection(const std::vector<std::uint64_t>& fingerprints) const {
    // The set drops repeated fingerprints, so each is looked up once per style.
    std::set<std::uint64_t> wanted(fingerprints.begin(), fingerprints.end());
    std::vector<Saved> out;
    for (const auto& [style, table] : tables) {
        Saved saved{style, {}};
        for (std::uint64_t fingerprint : wanted)
            if (auto found = table.heights.find(fingerprint); found != table.heights.end())
                saved.heights.emplace(fingerprint, found->second);
        if (!saved.heights.empty())
            out.push_back(std::move(saved));
    }
    return out;
}

} // namespace tolvan
