/*
 * Turns stored agent records into a StatusLine. The one-shot read picks a reader by record kind
 * and reports an empty result as nothing. The claude path walks its records from the end and lets
 * applyClaude decide whether one qualifies, the same rule that StatusTail applies to appended
 * lines. Nothing is kept between calls.
 */
#include "core/records/StatusLineReader.hpp"

#include "agentkit/RecordLines.hpp"
#include "core/records/RecordFiles.hpp"

namespace tolvan::StatusLineReader {

namespace {

// Token counts are integers; a missing or unusable count adds nothing.
std::int64_t tokens(const JSON& usage, std::string_view key) {
    return usage.intMember(key).value_or(0);
}

} // namespace

// Every check comes before the first assignment, so a rejected record leaves the earlier status
// whole. Effort is never touched here.
bool applyClaude(StatusLine& status, const JSON& record) {
    const auto* type = record.stringMember("type");
    if (!type || *type != "assistant" || record.boolMember("isSidechain").value_or(false))
        return false;
    const JSON* message = record.member("message");
    const JSON* usage = message ? message->member("usage") : nullptr;
    const auto* model = message ? message->stringMember("model") : nullptr;
    if (!usage || !model || model->starts_with("<"))
        return false;
    // The three input counts add up to the context in use: 10, 2000 and 300 give 2310. After an
    // overflow the || skips the remaining additions, and contextUsed becomes absent instead of a
    // wrapped number.
    std::int64_t sum = 0;
    bool overflow = false;
    for (std::string_view key :
         {"input_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"})
        overflow = overflow || __builtin_add_overflow(sum, tokens(*usage, key), &sum);
    status.model = *model;
    status.contextUsed = overflow ? std::nullopt : std::optional<std::int64_t>(sum);
    status.contextWindow =
        model->starts_with("claude-opus-5") ? std::optional<std::int64_t>(1000000) : std::nullopt;
    return true;
}

// Walks backwards and stops at the first record that qualifies, so older records cannot overwrite
// the newest values.
StatusLine claude(std::span<const JSON> records) {
    StatusLine status;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (applyClaude(status, *it))
            break;
    return status;
}

StatusLine grok(const std::string& directory) {
    StatusLine status;
    std::optional<std::string> bytes = records::readSmallFile(directory + "/summary.json", 1 << 20);
    if (!bytes)
        return status;
    std::optional<JSON> summary = JSON::parse(*bytes, std::nothrow);
    if (!summary)
        return status;
    // The two members are independent: a summary with only one of them still yields a partial
    // status.
    if (const auto* model = summary->stringMember("current_model_id"))
        status.model = *model;
    if (const auto* effort = summary->stringMember("reasoning_effort"))
        status.effort = *effort;
    return status;
}

std::optional<StatusLine> read(const RecordLocator::Record& record,
                               RecordLocator::Extension* extension) {
    StatusLine status;
    switch (record.kind) {
    case RecordLocator::Record::Kind::claude: {
        std::vector<JSON> records = readJSONLines(record.path, 0, claudeTailBytes);
        status = claude(records);
        break;
    }
    case RecordLocator::Record::Kind::grok:
        status = grok(record.path);
        break;
    case RecordLocator::Record::Kind::codex:
    case RecordLocator::Record::Kind::pi:
        if (extension)
            status = extension->statusLine(record).value_or(StatusLine());
        break;
    }
    if (status.isEmpty())
        return std::nullopt;
    return status;
}

} // namespace tolvan::StatusLineReader
