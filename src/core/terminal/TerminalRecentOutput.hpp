#pragma once
// The recent output of a pane (up to its last 1,000 lines as plain text, fetched through the
// machine's daemon), split into numbered lines with character offsets, searched for a query,
// and captioned. Offsets and columns count user-perceived characters; a CR LF pair is one
// character and does not end a line.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan {

/// The pane's recent output as the multiplexer returned it.
struct TerminalRecentOutputSnapshot {
    std::string text;
    bool truncated = false;
    std::int64_t lineCap = 1000;
    std::optional<std::int64_t> revision = {};

    bool operator==(const TerminalRecentOutputSnapshot&) const = default;

    /// 0 for an empty text, else the line feeds plus one.
    std::int64_t lineCount() const;
    /// "Find recent output: 12 lines, latest 1,000-line limit" (numbers in `locale`, the
    /// current locale when empty).
    std::string scopeLabel(const std::string& locale = {}) const;
    /// The snapshot cut to its last `maxBytes` bytes (marked truncated when cut).
    TerminalRecentOutputSnapshot forWatchRelay(std::int64_t maxBytes) const;

    JSON encode() const;
    /// Throws JSONError when "text", "truncated" or "lineCap" is missing or ill-typed.
    static TerminalRecentOutputSnapshot decode(const JSON& json);
};

struct TerminalRecentOutputLine {
    std::int64_t id = 0;
    std::int64_t number = 0;
    std::string text;
    std::int64_t startOffset = 0;
    std::int64_t endOffset = 0;
    bool operator==(const TerminalRecentOutputLine&) const = default;
};

struct TerminalRecentOutputMatch {
    std::int64_t id = 0;
    std::int64_t lowerBoundOffset = 0;
    std::int64_t upperBoundOffset = 0;
    std::int64_t line = 0;
    std::int64_t column = 0;
    bool operator==(const TerminalRecentOutputMatch&) const = default;
};

/// The machine answered without output text.
class TerminalRecentOutputError : public std::runtime_error {
public:
    TerminalRecentOutputError()
        : std::runtime_error("The machine did not return recent output text.") {}
};

namespace TerminalRecentOutputReader {

inline constexpr std::int64_t lineCap = 1000;

/// A daemon call: method, parameters and time-out in seconds to the result; throws the call's
/// error (the daemon client's call has this shape).
using DaemonCall =
    std::function<JSON(const std::string& method, const JSONObject& params, double timeout)>;

/// The multiplexer's pane read parameters for the pane's recent output.
JSONObject requestParams(const std::string& paneID);
/// Reads the pane's recent output through the daemon's multiplexer pass-through (20 s).
TerminalRecentOutputSnapshot fetch(const DaemonCall& call, const std::string& paneID);
/// The snapshot of a pane read result; throws TerminalRecentOutputError without a text.
TerminalRecentOutputSnapshot parse(const JSON& result);

} // namespace TerminalRecentOutputReader

namespace TerminalRecentOutputMatcher {

/// The text's lines, numbered from 1 (an empty text is one empty line).
std::vector<TerminalRecentOutputLine> lines(const std::string& text);
/// The case-insensitive, non-overlapping matches of the query in the text.
std::vector<TerminalRecentOutputMatch> matches(const std::string& text, const std::string& query);

} // namespace TerminalRecentOutputMatcher

} // namespace tolvan
