#pragma once
// pi's session records. pi writes a session as a JSON-lines tree: every record names its parent,
// and forking or going back to an earlier message hangs new records under an older parent, so
// one file holds several branches. PiParse follows the active branch (the ancestors of the last
// record), skips the others, keeps the status line, and turns conversation messages into
// transcript entries.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordAccumulator.hpp"
#include "agentkit/StatusLine.hpp"
#include "agentkit/Transcript.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tolvan {

/// The record accumulator of pi sessions: a plain value, copied with its transcript.
class PiParse {
public:
    /// A new accumulator whose excluded records (those off the branch that ends with the last
    /// record) are computed from every record about to be fed.
    static PiParse fresh(std::span<const JSON> records);
    /// Takes one record in; records off the active branch are skipped, and a record that does
    /// not continue the branch taken so far asks for a full re-read.
    void feed(const JSON& record);
    /// The transcript so far; its running step is the newest tool call still open.
    Transcript transcript() const;
    bool needsFullReset() const { return needsFullReset_; }
    /// Forgets open calls and the branch leaf where the middle of a file was skipped.
    void clearOpenCallsAtSeam();
    /// Drops the excluded set and trims the oldest entries.
    TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes);
    const StatusLine& statusLine() const { return status_; }

    bool operator==(const PiParse&) const = default;

private:
    void addMessage(const JSON& message, std::optional<Date> time);
    void addUser(const JSON& message, std::optional<Date> time);
    void addAssistant(const JSON& message, std::optional<Date> time);
    void addToolResult(const JSON& message, std::optional<Date> time);
    void addShell(const JSON& message, std::optional<Date> time);
    void addCustom(const JSON& message, std::optional<Date> time);
    void addEvent(RecordEvent event, std::optional<Date> time, bool isError = false);

    Transcript held_;
    std::set<std::string, std::less<>> excluded_;
    std::optional<std::string> leaf_;
    OpenCalls<std::string> openCalls_;
    StatusLine status_;
    bool needsFullReset_ = false;
};

/// One-off readings of pi session files.
namespace PiReader {
/// The transcript of the file's records, read within the default head and tail window.
Transcript read(const std::string& path);
/// The transcript of the records: fresh over all of them, each fed in order.
Transcript parse(const std::vector<JSON>& records);
} // namespace PiReader

/// Standard Base64 (with padding) decoded; nothing when the text is not Base64.
std::optional<std::string> piBase64Decode(std::string_view text);

} // namespace tolvan
