/*
 * Turns a pane's text into a snapshot, and a snapshot's text into lines and matches whose
 * positions count user-perceived characters. fetch sends the request that requestParams builds and
 * hands the reply to parse; encode and decode carry the snapshot through JSON. The matcher
 * functions keep no state: each decodes the UTF-8 text to UTF-16, because ICU reports boundaries
 * and matches as UTF-16 indices, and then maps those indices to character offsets. matches calls
 * lines on the same text, so a match's line and column agree with the numbering that lines
 * returns.
 */
#include "core/terminal/TerminalRecentOutput.hpp"

#include "platform/Numbers.hpp"

#include <unicode/brkiter.h>
#include <unicode/numfmt.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tolvan {

namespace {

// The UTF-16 indices where user-perceived characters begin, and the end.
std::vector<int32_t> boundaries(const icu::UnicodeString& u) {
    std::vector<int32_t> out{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each UTF-16 unit counts as one character, so offsets can still be
    // computed.
    if (U_FAILURE(status)) {
        for (int32_t i = 1; i <= u.length(); ++i)
            out.push_back(i);
        return out;
    }
    it->setText(u);
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        out.push_back(b);
    return out;
}

// The character offset of a UTF-16 index (the character that holds it).
std::int64_t characterOffset(const std::vector<int32_t>& bounds, int32_t index) {
    // The first boundary beyond the index lies one past the wanted character, hence the minus one.
    // With boundaries 0, 1, 3, index 2 falls inside the second character and gives 1; index 3, the
    // end, gives 2.
    auto it = std::upper_bound(bounds.begin(), bounds.end(), index);
    return static_cast<std::int64_t>(it - bounds.begin()) - 1;
}

std::string formatted(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // Formatting is only cosmetic: when ICU has no formatter or produces no text, the plain digits
    // are used, so a caption always has its number.
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !format)
        return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out.empty() ? std::to_string(value) : out;
}

} // namespace

std::int64_t TerminalRecentOutputSnapshot::lineCount() const {
    if (text.empty())
        return 0;
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::string TerminalRecentOutputSnapshot::scopeLabel(const std::string& locale) const {
    // A truncated snapshot names only the cap, since its own line count would not tell how much
    // output there was.
    if (truncated)
        return "Find recent output: latest " + formatted(lineCap, locale) + " lines (truncated)";
    const std::int64_t count = lineCount();
    return "Find recent output: " + formatted(count, locale) + " line" + (count == 1 ? "" : "s") +
           ", latest " + formatted(lineCap, locale) + "-line limit";
}

TerminalRecentOutputSnapshot
TerminalRecentOutputSnapshot::forWatchRelay(std::int64_t maxBytes) const {
    // A negative limit counts as 0, which cuts any non-empty text to an empty one and marks it
    // truncated.
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(maxBytes, 0));
    // A text within the limit keeps its truncated flag as it was, so an earlier truncation is not
    // lost.
    if (text.size() <= limit)
        return *this;
    // Copying the whole snapshot first carries lineCap and revision over; just the text and the
    // flag change.
    TerminalRecentOutputSnapshot cut = *this;
    std::string_view tail = std::string_view(text).substr(text.size() - limit);
    // Decoding with repair: a sequence broken by the cut becomes U+FFFD.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(tail.data(), static_cast<int32_t>(tail.size())));
    cut.text.clear();
    u.toUTF8String(cut.text);
    cut.truncated = true;
    return cut;
}

JSON TerminalRecentOutputSnapshot::encode() const {
    JSONObject o{{"text", text}, {"truncated", truncated}, {"lineCap", lineCap}};
    // An absent revision is left out rather than written as null; decode accepts either form as
    // absent.
    if (revision)
        o.insert_or_assign("revision", *revision);
    return o;
}

TerminalRecentOutputSnapshot TerminalRecentOutputSnapshot::decode(const JSON& json) {
    const auto* text = json.stringMember("text");
    std::optional<bool> truncated = json.boolMember("truncated");
    std::optional<double> cap = json.doubleMember("lineCap");
    // The cap is read as a double and must convert to an integer exactly; when it does not, it is
    // refused like a missing one.
    std::optional<std::int64_t> lineCap = cap ? exactInteger<std::int64_t>(*cap) : std::nullopt;
    if (!text || !truncated || !lineCap)
        throw JSONError("a recent output snapshot needs \"text\", \"truncated\" and \"lineCap\"");
    TerminalRecentOutputSnapshot s{*text, *truncated, *lineCap, std::nullopt};
    if (const JSON* revision = json.member("revision"); revision && !revision->isNull()) {
        std::optional<double> r = revision->asDouble();
        std::optional<std::int64_t> value = r ? exactInteger<std::int64_t>(*r) : std::nullopt;
        if (!value)
            throw JSONError("\"revision\" is not an integer");
        s.revision = value;
    }
    return s;
}

namespace TerminalRecentOutputReader {

JSONObject requestParams(const std::string& paneID) {
    return JSONObject{{"format", "text"},
                      {"lines", lineCap},
                      {"pane_id", paneID},
                      {"source", "recent_unwrapped"}};
}

TerminalRecentOutputSnapshot fetch(const DaemonCall& call, const std::string& paneID) {
    // The daemon's own method is "panex"; the multiplexer's method and its parameters travel
    // nested inside that call's parameters.
    JSONObject params{{"method", "pane.read"}, {"params", requestParams(paneID)}};
    return parse(call("panex", params, 20.0));
}

TerminalRecentOutputSnapshot parse(const JSON& result) {
    // The fields may sit under "read" or directly in the result; both shapes are accepted.
    const JSON* read = result.member("read");
    const JSON& body = read ? *read : result;
    const auto* text = body.stringMember("text");
    if (!text)
        throw TerminalRecentOutputError();
    TerminalRecentOutputSnapshot s;
    s.text = *text;
    s.truncated = body.boolMember("truncated").value_or(false);
    // The cap is the one requestParams asked for, not a value taken from the reply.
    s.lineCap = lineCap;
    s.revision = body.intMember("revision"); // a number beyond 64 bits counts as absent
    return s;
}

} // namespace TerminalRecentOutputReader

namespace TerminalRecentOutputMatcher {

std::vector<TerminalRecentOutputLine> lines(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<int32_t> bounds = boundaries(u);
    std::vector<TerminalRecentOutputLine> out;
    std::int64_t start = 0;
    int32_t lineStart = 0;
    auto close = [&](int32_t end16, std::int64_t endOffset) {
        TerminalRecentOutputLine line;
        line.number = line.id = static_cast<std::int64_t>(out.size()) + 1;
        u.tempSubStringBetween(lineStart, end16).toUTF8String(line.text);
        line.startOffset = start;
        line.endOffset = endOffset;
        out.push_back(std::move(line));
    };
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        // A character that is exactly a line feed ends a line; CR LF is one other character.
        if (bounds[i + 1] - bounds[i] == 1 && u.charAt(bounds[i]) == u'\n') {
            close(bounds[i], static_cast<std::int64_t>(i));
            start = static_cast<std::int64_t>(i) + 1;
            lineStart = bounds[i + 1];
        }
    }
    // The last line has no line feed to close it, so it is closed here; a text that ends in a line
    // feed therefore yields a final empty line.
    close(u.length(), static_cast<std::int64_t>(bounds.size()) - 1);
    return out;
}

std::vector<TerminalRecentOutputMatch> matches(const std::string& text, const std::string& query) {
    std::vector<TerminalRecentOutputMatch> out;
    if (text.empty() || query.empty())
        return out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // The query is taken literally: nothing in it acts as a pattern.
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(query),
                                   UREGEX_LITERAL | UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status))
        return out;
    // The matcher refers to u instead of copying it, so u must stay alive and unchanged until the
    // search is over.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(u, status));
    if (U_FAILURE(status))
        return out;
    std::vector<int32_t> bounds = boundaries(u);
    std::vector<std::int64_t> lineStarts;
    for (const TerminalRecentOutputLine& line : lines(text))
        lineStarts.push_back(line.startOffset);
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        // An empty match would have no characters to report, so it ends the search.
        if (U_FAILURE(status) || end <= start)
            break;
        TerminalRecentOutputMatch match;
        // Match ids start at 0, unlike line ids, which start at 1.
        match.id = static_cast<std::int64_t>(out.size());
        match.lowerBoundOffset = characterOffset(bounds, start);
        match.upperBoundOffset = characterOffset(bounds, end);
        auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), match.lowerBoundOffset);
        std::size_t index = static_cast<std::size_t>(line - lineStarts.begin()) - 1;
        match.line = static_cast<std::int64_t>(index) + 1;
        match.column = match.lowerBoundOffset - lineStarts[index] + 1;
        out.push_back(match);
    }
    return out;
}

} // namespace TerminalRecentOutputMatcher

} // namespace tolvan
