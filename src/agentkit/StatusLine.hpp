#pragma once
// The short status line under an agent pane: model and effort, context use, usage limit and
// mode, and the labels every client shows for them.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvan {

struct StatusLine {
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::int64_t> contextUsed;
    std::optional<std::int64_t> contextWindow;
    std::optional<double> limitUsedPercent;
    std::optional<std::int64_t> limitWindowMinutes;
    std::optional<Date> limitResetsAt;
    std::optional<std::string> mode;

    bool operator==(const StatusLine&) const = default;

    /// True when model, context use, limit use and mode are all absent.
    bool isEmpty() const;
    /// Takes every field absent here from `other`; present fields stay.
    void merge(const StatusLine& other);

    /// "opus 4.1 high" for claude-opus-4-1-20250805 with effort high; other models as they are.
    std::optional<std::string> modelLabel() const;
    /// The mode without a trailing " mode".
    std::optional<std::string> modeLabel() const;
    /// Context use in whole percent, capped at 100; needs a window above 0.
    std::optional<std::int64_t> contextPercent() const;
    /// "ctx 75%", or "ctx 250k" without a usable window.
    std::optional<std::string> contextLabel() const;
    /// "5h 42%", "wk 10%", "45m 3%" or "limit 7%".
    std::optional<std::string> limitLabel() const;

    JSON encode() const;
    /// Accepts any subset of the members; throws JSONError for an ill-typed member.
    static StatusLine decode(const JSON& json);
};

} // namespace tolvan
