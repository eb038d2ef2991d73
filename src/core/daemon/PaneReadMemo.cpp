#include "core/daemon/PaneReadMemo.hpp"

#include <algorithm>
#include <unordered_map>

namespace tolvan {

std::optional<JSON> PaneReadMemo::find(const std::string& pane, const std::string& key,
                                       Clock::time_point now) {
    std::lock_guard guard(lock_);
    auto found = entries_.find({pane, key});
    if (found == entries_.end())
        return std::nullopt;
    found->second.asked = now;
    if (!found->second.confirmed)
        return std::nullopt;
    return found->second.value;
}

void PaneReadMemo::keep(const std::string& pane, const std::string& key, std::int64_t revision,
                        Clock::time_point began, JSON value, Clock::time_point now) {
    std::lock_guard guard(lock_);
    Entry& entry = entries_[{pane, key}];
    // A client polling faster than a full look takes would otherwise move the read's start past
    // every look still running, and no look would ever confirm it: the same screen read again at
    // the same revision keeps the first read's start, and whatever confirmed it.
    const bool again = entry.order != 0 && entry.revision == revision && entry.value == value;
    entry = Entry{
        revision,        again ? entry.began : began, again && entry.confirmed, ++nextOrder_, now,
        std::move(value)};
    while (entries_.size() > minimumCapacity) {
        auto oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.asked != b.second.asked ? a.second.asked < b.second.asked
                                                        : a.second.order < b.second.order;
            });
        // Everything still polled stays, up to the maximum: with more panes polled than the
        // minimum holds, dropping the oldest would send every poll to the multiplexer again.
        if (entries_.size() <= maximumCapacity && now - oldest->second.asked < pollWindow)
            break;
        entries_.erase(oldest);
    }
}

void PaneReadMemo::look(Clock::time_point began, const SharedList<PanexAgent>& rows) {
    std::lock_guard guard(lock_);
    if (entries_.empty())
        return;
    std::unordered_map<std::string_view, const PanexAgent*> byPane;
    for (const PanexAgent& row : rows)
        byPane.emplace(row.paneID, &row); // the first row of a pane, as everywhere else
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto row = byPane.find(it->first.first);
        const bool same = row != byPane.end() && row->second->revision == it->second.revision &&
                          row->second->status.kind != panex::AgentStatus::Case::working;
        if (!same) {
            it = entries_.erase(it);
            continue;
        }
        // A look that began before the read cannot say the screen held still after it.
        if (it->second.began < began)
            it->second.confirmed = true;
        ++it;
    }
}

void PaneReadMemo::forget(const std::string& pane) {
    std::lock_guard guard(lock_);
    for (auto it = entries_.lower_bound({pane, std::string()});
         it != entries_.end() && it->first.first == pane;)
        it = entries_.erase(it);
}

void PaneReadMemo::clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

std::size_t PaneReadMemo::size() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

} // namespace tolvan
