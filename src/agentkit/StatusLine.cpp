/*
 * Fills gaps in one status from another, turns raw values into short labels, and converts the
 * status to and from JSON. Each label is worked out afresh from the current fields and is absent
 * when its main value is, so labels can be asked for in any order and reflect an earlier merge.
 * encode and decode use the same key names, which must change together.
 */
#include "agentkit/StatusLine.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"
#include "platform/Numbers.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace tolvan {
namespace {

// Eight characters that read as a base-10 integer (an optional sign allowed): a date stamp.
bool isDateStamp(std::string_view piece) {
    if (piece.size() != 8)
        return false;
    std::string_view digits = piece;
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty())
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Thousands are cut, not rounded: 1999 gives `1k` and 999999 gives `999k`, so `1000k` never
// appears. From 1000000 on there is one decimal, as in `1.5M`.
std::string shortTokens(std::int64_t count) {
    if (count > 999999)
        return fmt::format("{:.1f}M", static_cast<double>(count) / 1000000.0);
    if (count < 1000)
        return std::to_string(count);
    return std::to_string(count / 1000) + "k";
}

} // namespace

// Effort, the two window sizes and the reset time do not count: a status holding nothing but these
// is empty.
bool StatusLine::isEmpty() const {
    return !model && !contextUsed && !limitUsedPercent && !mode;
}

// Fields are filled one by one, so a used count from here can end up beside a window from `other`.
// The receiver wins, so the order of merges matters, and an empty string counts as present.
void StatusLine::merge(const StatusLine& other) {
    if (!model)
        model = other.model;
    if (!effort)
        effort = other.effort;
    if (!contextUsed)
        contextUsed = other.contextUsed;
    if (!contextWindow)
        contextWindow = other.contextWindow;
    if (!limitUsedPercent)
        limitUsedPercent = other.limitUsedPercent;
    if (!limitWindowMinutes)
        limitWindowMinutes = other.limitWindowMinutes;
    if (!limitResetsAt)
        limitResetsAt = other.limitResetsAt;
    if (!mode)
        mode = other.mode;
}

std::optional<std::string> StatusLine::modelLabel() const {
    if (!model || model->empty())
        return std::nullopt;
    std::string label;
    if (model->starts_with("claude-")) {
        std::string_view rest = std::string_view(*model).substr(7);
        std::vector<std::string_view> pieces;
        for (std::string_view piece : strings::split(rest, '-'))
            if (!piece.empty())
                pieces.push_back(piece);
        if (!pieces.empty() && isDateStamp(pieces.back()))
            pieces.pop_back();
        // Reached when nothing but a date follows the prefix: `claude-20250805` gives `20250805`,
        // without the effort.
        if (pieces.empty())
            return std::string(rest);
        label = std::string(pieces.front());
        // For `claude-opus-4-1-20250805` the pieces left are `opus`, `4` and `1`; a blank goes
        // before the second and a dot before each later one, giving `opus 4.1`.
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            label += i == 1 ? " " : ".";
            label += pieces[i];
        }
    } else {
        label = *model;
    }
    if (effort && !effort->empty())
        label += " " + *effort;
    return label;
}

std::optional<std::string> StatusLine::modeLabel() const {
    if (!mode || mode->empty())
        return std::nullopt;
    // The blank is part of the ending, so `plan mode` gives `plan` while `mode` alone is kept.
    if (mode->ends_with(" mode"))
        return mode->substr(0, mode->size() - 5);
    return *mode;
}

std::optional<std::int64_t> StatusLine::contextPercent() const {
    if (!contextUsed || !contextWindow || *contextWindow <= 0)
        return std::nullopt;
    // Computed in doubles, as the product of a large count and 100 could overflow an integer.
    // 150000 of 200000 gives 75; 250000 of 200000 gives 125, which is capped to 100.
    double percent =
        static_cast<double>(*contextUsed) * 100.0 / static_cast<double>(*contextWindow);
    return std::min<std::int64_t>(clampToInteger<std::int64_t>(std::round(percent)), 100);
}

std::optional<std::string> StatusLine::contextLabel() const {
    if (!contextUsed)
        return std::nullopt;
    // This must catch each case where contextPercent gives nothing, because its result is
    // dereferenced below without a test. For integers, `< 1` matches the `<= 0` there.
    if (!contextWindow || *contextWindow < 1)
        return "ctx " + shortTokens(*contextUsed);
    return "ctx " + std::to_string(*contextPercent()) + "%";
}

std::optional<std::string> StatusLine::limitLabel() const {
    if (!limitUsedPercent)
        return std::nullopt;
    std::string window;
    // The week is tested before the hours, or it would read `168h`. Hours are cut down, so 90
    // minutes gives `1h`.
    if (!limitWindowMinutes)
        window = "limit";
    else if (*limitWindowMinutes == 10080)
        window = "wk";
    else if (*limitWindowMinutes < 60)
        window = std::to_string(*limitWindowMinutes) + "m";
    else
        window = std::to_string(*limitWindowMinutes / 60) + "h";
    // Not capped at 100, unlike context use: 104.6 gives `105%`.
    return window + " " +
           std::to_string(clampToInteger<std::int64_t>(std::round(*limitUsedPercent))) + "%";
}

JSON StatusLine::encode() const {
    JSON::Object o;
    coding::put(o, "model", model);
    coding::put(o, "effort", effort);
    coding::put(o, "contextUsed", contextUsed);
    coding::put(o, "contextWindow", contextWindow);
    coding::put(o, "limitUsedPercent", limitUsedPercent);
    coding::put(o, "limitWindowMinutes", limitWindowMinutes);
    coding::put(o, "limitResetsAt", limitResetsAt);
    coding::put(o, "mode", mode);
    return o;
}

StatusLine StatusLine::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a status line");
    StatusLine s;
    s.model = coding::optionalString(o, "model");
    s.effort = coding::optionalString(o, "effort");
    s.contextUsed = coding::optionalInt(o, "contextUsed");
    s.contextWindow = coding::optionalInt(o, "contextWindow");
    s.limitUsedPercent = coding::optionalDouble(o, "limitUsedPercent");
    s.limitWindowMinutes = coding::optionalInt(o, "limitWindowMinutes");
    s.limitResetsAt = coding::optionalDate(o, "limitResetsAt");
    s.mode = coding::optionalString(o, "mode");
    return s;
}

} // namespace tolvan
