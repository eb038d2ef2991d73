/*
 * Fills a card from an agent row and, when there is one, a transcript. The shorter build settles
 * the pending state and makes the summary, then hands both to the longer one, which copies the
 * fields. The summary draws on asked for the prompt and on evidence for the links, which are found
 * by pattern and then labelled one by one by classify. A caller that keeps a summary can go
 * straight to the longer build and avoid walking the conversation again. Nothing here is changed
 * after the link pattern is initialised, so calls need no order among themselves.
 */
#include "core/attention/CardBuilder.hpp"

#include "agentkit/Strings.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "platform/Text.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <set>

namespace tolvan::CardBuilder {
namespace {

// Counts entries of every role, not just the assistant's: with 200 entries the scan starts at
// index 120, and the user and tool entries after it use up part of the window.
constexpr std::size_t evidenceScanEntries = 80;
constexpr std::size_t evidenceLimit = 8;
constexpr std::size_t stepLimit = 8;
constexpr std::size_t lastMessageLimit = 1200;
constexpr std::size_t slashCommandLimit = 160;
constexpr std::size_t askedLimit = 240;
// Measured on the text before the punctuation mark, so a short opening such as "OK. " does not
// become the whole summary.
constexpr std::size_t sentenceMinimum = 12;

// Compiled once per process; ICU patterns are safe to share between threads for making matchers,
// and a function-local static is initialised exactly once even when several threads ask at once.
const icu::RegexPattern* linkPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("https?://[^\\s)\\]>\"'`]+"), 0, parseError, status));
        // A failed compile is remembered as null for the life of the process, since the static is
        // not initialised again; findLinks then finds nothing.
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RegexPattern>();
        return compiled;
    }();
    return pattern.get();
}

// Returns links in text order, repeats included; evidence removes those. The pattern stops at
// whitespace, quotes, backticks and closing brackets, so a Markdown link target ends before its
// parenthesis.
std::vector<std::string> findLinks(const std::string& text) {
    std::vector<std::string> out;
    const icu::RegexPattern* pattern = linkPattern();
    if (!pattern || text.find("http") == std::string::npos)
        return out;
    // The matcher refers to this string instead of copying it, so it must be a named local that
    // outlives the matcher.
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return out;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::string link;
        matcher->group(status).toUTF8String(link);
        // Punctuation that ends a sentence matches the pattern too. It is stripped here so that
        // the same link written with and without a full stop counts as one.
        while (!link.empty() && (link.back() == '.' || link.back() == ',' || link.back() == ';' ||
                                 link.back() == ':'))
            link.pop_back();
        out.push_back(std::move(link));
    }
    return out;
}

std::string trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// Empty pieces are dropped: "a//b/" split at '/' gives "a" and "b", and an empty text gives an
// empty list.
std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// True when upper-casing would not change the text: no code point has a lower-case form.
bool hasNoLowercase(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // Ill-formed UTF-8 gives a negative value and is passed over; the index has already moved
        // on, so the loop still ends.
        if (c < 0)
            continue;
        if (u_toupper(c) != c)
            return false;
    }
    return true;
}

// The host of a link read as a URL; nothing when it has none.
std::optional<std::string> hostOf(std::string_view link) {
    std::size_t scheme = link.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return std::nullopt;
    std::string_view rest = link.substr(scheme + 3);
    // The path, query and fragment go first, so an '@' or ':' in them cannot be taken for user
    // info or a port. "user@host:8080/a" becomes "user@host:8080", then "host:8080", then "host".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is cut after its closing bracket, not at
    // the first colon.
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(0, close + 1);
    } else if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    if (rest.empty())
        return std::nullopt;
    return std::string(rest);
}

// Codex's last message marks a plan it proposed with tags that say so to its reader; the user
// reads the plan itself.
std::string_view shownMessage(std::string_view message) {
    // The tags are removed only when they enclose the whole trimmed message; otherwise the message
    // comes back untouched. The result is a view into the argument and must not outlive it.
    static constexpr std::string_view open = "<proposed_plan>";
    static constexpr std::string_view close = "</proposed_plan>";
    const std::string_view trimmed = strings::trimWhitespace(message);
    if (!trimmed.starts_with(open) || !trimmed.ends_with(close) ||
        trimmed.size() < open.size() + close.size())
        return message;
    return strings::trimWhitespace(
        trimmed.substr(open.size(), trimmed.size() - open.size() - close.size()));
}

} // namespace

Summary summarize(const Transcript& transcript) {
    Summary summary;
    if (transcript.lastUserPrompt)
        summary.asked = asked(*transcript.lastUserPrompt);
    else if (transcript.firstUserPrompt)
        summary.asked = asked(*transcript.firstUserPrompt);
    summary.did = ToolSummary::fold(transcript.stepsSinceLastPrompt(), stepLimit);
    // Unwrapping comes before the length cut: a long plan cut first would lose its closing tag and
    // be shown with the opening one.
    if (transcript.lastAssistantMessage)
        summary.lastMessage =
            text::graphemePrefix(shownMessage(*transcript.lastAssistantMessage), lastMessageLimit);
    summary.evidence = evidence(transcript);
    return summary;
}

Card build(const std::string& machine, const PanexAgent& agent, const std::string& space,
           const Transcript* transcript, std::optional<std::string> screenTail,
           std::optional<Pending> pending) {
    // A pending state passed in wins over the transcript's. This fallback exists only here; the
    // longer build takes what it is given.
    if (!pending && transcript)
        pending = transcript->pending;
    if (!transcript)
        return build(machine, agent, space, nullptr, nullptr, std::move(screenTail),
                     std::move(pending));
    const Summary summary = summarize(*transcript);
    return build(machine, agent, space, transcript, &summary, std::move(screenTail),
                 std::move(pending));
}

Card build(const std::string& machine, const PanexAgent& agent, const std::string& space,
           const Transcript* transcript, const Summary* summary,
           std::optional<std::string> screenTail, std::optional<Pending> pending) {
    Card card;
    card.machine = machine;
    card.paneID = agent.paneID;
    card.workspaceID = agent.workspaceID;
    card.space = space;
    card.title = transcript && transcript->title && !transcript->title->empty() ? *transcript->title
                                                                                : agent.title();
    card.agentKind = agent.kind();
    card.agentDisplayName = agent.effectiveDisplayName();
    card.status = agent.status;
    card.cwd = agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd;
    card.pending = std::move(pending);
    card.screenTail = std::move(screenTail);
    // Without a transcript the card keeps its defaults from here on: hasRecord false, no branch,
    // no last activity and empty summary fields, even if a summary was passed.
    if (!transcript)
        return card;
    card.branch = transcript->branch;
    if (summary) {
        card.asked = summary->asked;
        card.did = summary->did;
        card.lastMessage = summary->lastMessage;
        card.evidence = summary->evidence;
    }
    card.hasRecord = true;
    card.lastActivity = transcript->lastActivity;
    return card;
}

std::string asked(std::string_view prompt) {
    const std::string trimmed = text::trimmed(prompt);
    if (trimmed.starts_with("/")) {
        std::vector<std::string> lines = pieces(trimmed, '\n');
        const std::string& first = lines.empty() ? trimmed : lines.front();
        return text::graphemePrefix(first, slashCommandLimit);
    }
    std::string paragraph = trimmed.substr(0, trimmed.find("\n\n"));
    std::string best = paragraph;
    std::size_t bestCount = text::graphemeCount(best);
    // Only the first occurrence of each separator is tried, and the shortest candidate wins, which
    // is the earliest sentence end. "Fix the login bug. Then run tests." has 17 characters before
    // the mark, passes the minimum and gives "Fix the login bug."
    for (std::string_view separator : {". ", "? ", "! "}) {
        std::size_t at = paragraph.find(separator);
        if (at == std::string::npos)
            continue;
        if (text::graphemeCount(std::string_view(paragraph).substr(0, at)) < sentenceMinimum)
            continue;
        std::string candidate = trimSpacesAndTabs(std::string_view(paragraph).substr(0, at + 2));
        std::size_t count = text::graphemeCount(candidate);
        if (count < bestCount) {
            best = std::move(candidate);
            bestCount = count;
        }
    }
    for (char& c : best)
        if (c == '\n')
            c = ' ';
    // One place is kept for the ellipsis, so a cut summary is 239 characters plus the mark, 240 in
    // all.
    if (text::graphemeCount(best) > askedLimit)
        return text::graphemePrefix(best, askedLimit - 1) + "\xE2\x80\xA6";
    return best;
}

std::vector<Evidence> evidence(const Transcript& transcript) {
    std::vector<Evidence> found;
    std::set<std::string> seen;
    const std::size_t count = transcript.entries.size();
    const std::size_t start = count > evidenceScanEntries ? count - evidenceScanEntries : 0;
    for (std::size_t i = start; i < count; ++i) {
        const TranscriptEntry& entry = transcript.entries[i];
        if (entry.role != EntryRole::assistant)
            continue;
        for (std::string& link : findLinks(entry.text)) {
            // The set spans all scanned entries, so a repeated link keeps the position of its
            // first appearance in the window.
            if (!seen.insert(link).second)
                continue;
            found.push_back(classify(link));
        }
    }
    // The newest links are kept: of 10 found, the first 2 are dropped and the order of the rest
    // stands.
    if (found.size() > evidenceLimit)
        found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(evidenceLimit));
    return found;
}

// The first matching test decides, so their order matters: a pull request link ending in ".png" is
// still a pull request.
Evidence classify(const std::string& link) {
    if (link.find("/pull/") != std::string::npos) {
        std::vector<std::string> parts = pieces(link, '/');
        return {Evidence::Kind::pullRequest, "PR #" + (parts.empty() ? "" : parts.back()), link};
    }
    if (link.find("/actions/runs/") != std::string::npos ||
        link.find("/checks") != std::string::npos)
        return {Evidence::Kind::ci, "CI run", link};
    if (link.find(ticketHost) != std::string::npos) {
        // The label is the first piece with a hyphen and no lower-case letter:
        // "/issue/ENG-42/fix-login" gives "ENG-42". With no such piece the link falls through to
        // the image and plain link tests.
        for (const std::string& piece : pieces(link, '/'))
            if (piece.find('-') != std::string::npos && hasNoLowercase(piece))
                return {Evidence::Kind::ticket, piece, link};
    }
    if (link.ends_with(".png") || link.ends_with(".jpg"))
        return {Evidence::Kind::image, "Screenshot", link};
    return {Evidence::Kind::link, hostOf(link).value_or(link), link};
}

} // namespace tolvan::CardBuilder
