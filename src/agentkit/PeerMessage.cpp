/*
 * Turns the text agents send one another into PeerMessage values, and those values into display
 * text, speech and JSON. parse() checks that a text opens with a known tag, cuts out the tagged
 * elements in order and hands attributes and body to build(), which picks the sender, recognises
 * reports and reads signals. codex() fills the same fields from a plain-text header and payload
 * without going through build(). The display methods read those fields and fall back from one to
 * the next when some are unset.
 */
#include "agentkit/PeerMessage.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"

#include <array>
#include <map>

namespace tolvan {
namespace {

struct TagName {
    std::string_view name;
    PeerMessage::Kind kind;
};
constexpr std::array<TagName, 3> tagNames{{
    {"teammate-message", PeerMessage::Kind::teammate},
    {"agent-message", PeerMessage::Kind::agent},
    {"cross-session-message", PeerMessage::Kind::session},
}};

// Indexed by the value of PeerMessage::Signal: encode() uses the enum as an index and decode()
// casts the index back. The order must match the enum, or stored signals read back as different
// ones.
constexpr std::array<std::string_view, 6> signalTexts{
    "idle", "shutdownRequest", "shutdownApproved", "shutdownRejected", "terminated", "other"};

// Marks the end of a tag name, so that "<agent-messages>" does not count as "<agent-message". A
// text cut off right after the name gives false.
bool isSpaceOrClose(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '>');
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string unescape(std::string_view value) {
    std::string s = strings::replaceAll(value, "&quot;", "\"");
    s = strings::replaceAll(s, "&apos;", "'");
    s = strings::replaceAll(s, "&#39;", "'");
    s = strings::replaceAll(s, "&lt;", "<");
    s = strings::replaceAll(s, "&gt;", ">");
    // The ampersand comes last, so that a value is unescaped just once: "&amp;lt;" becomes "&lt;".
    // Done first, it would leave "&lt;" for a later step to turn into "<".
    return strings::replaceAll(s, "&amp;", "&");
}

// Goes from one =" to the next, taking the word before it as the name and the text up to the next
// quote as the value. In ` from="bob" color="red"` the first =" is at 5, the value runs from 7 up
// to 10, and the search goes on at 11. A repeated name keeps its last value, and a value without a
// closing quote ends the walk with what was read so far.
std::map<std::string, std::string, std::less<>> readAttributes(std::string_view text) {
    std::map<std::string, std::string, std::less<>> attributes;
    std::size_t at = 0;
    while (true) {
        std::size_t eq = text.find("=\"", at);
        if (eq == std::string_view::npos)
            break;
        std::string_view before = text.substr(at, eq - at);
        std::size_t wordStart = before.size();
        while (wordStart > 0 && !isSpace(before[wordStart - 1]))
            --wordStart;
        std::string_view name = before.substr(wordStart);
        std::size_t valueStart = eq + 2;
        std::size_t quote = text.find('"', valueStart);
        if (quote == std::string_view::npos)
            break;
        if (!name.empty())
            attributes.insert_or_assign(std::string(name),
                                        unescape(text.substr(valueStart, quote - valueStart)));
        at = quote + 1;
    }
    return attributes;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool passesNameFilter(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    // An "a" followed by at least fifteen hex digits and nothing else. The length limit lets short
    // names made of hex letters, such as "abba", through.
    if (name.size() >= 16 && name[0] == 'a') {
        bool allHex = true;
        for (std::size_t i = 1; i < name.size() && allHex; ++i)
            allHex = isHexDigit(name[i]);
        if (allHex)
            return false; // a generated identifier, not a name
    }
    return true;
}

std::optional<std::string> attribute(const std::map<std::string, std::string, std::less<>>& a,
                                     std::string_view name) {
    auto it = a.find(name);
    if (it == a.end())
        return std::nullopt;
    return it->second;
}

PeerMessage build(PeerMessage::Kind kind,
                  const std::map<std::string, std::string, std::less<>>& attributes,
                  std::string body) {
    PeerMessage m;
    m.kind = kind;
    // The first attribute present wins; if passesNameFilter() then turns its value down, `from`
    // stays unset and sender() gives the kind's default.
    std::optional<std::string> sender = attribute(attributes, "teammate_id");
    if (!sender)
        sender = attribute(attributes, "from-name");
    if (!sender)
        sender = attribute(attributes, "from");
    constexpr std::string_view handBack = "[Subagent hand-back]";
    constexpr std::string_view reportMarker = "The report follows:";
    std::size_t marker = body.find(reportMarker);
    if (kind == PeerMessage::Kind::agent && body.starts_with(handBack) &&
        marker != std::string::npos) {
        std::string report;
        bool first = true;
        for (std::string_view line :
             strings::split(std::string_view(body).substr(marker + reportMarker.size()), '\n')) {
            if (!first)
                report.push_back('\n');
            first = false;
            // Takes off one level of two spaces, so deeper indentation inside the report survives:
            // four spaces become two.
            report.append(line.starts_with("  ") ? line.substr(2) : line);
        }
        body = std::string(strings::trimWhitespace(report));
        m.isReport = true;
    } else if (kind == PeerMessage::Kind::teammate && body.starts_with("{")) {
        // A body that does not parse, or has no string "type", stays as it is and sets no signal.
        // Otherwise the body is replaced: {"type":"shutdown_rejected","reason":"busy"} gives the
        // signal shutdownRejected and the body "busy".
        auto json = JSON::parse(body, std::nothrow);
        const auto* type = json ? json->stringMember("type") : nullptr;
        if (type) {
            if (*type == "idle_notification")
                m.signal = PeerMessage::Signal::idle;
            else if (*type == "shutdown_request")
                m.signal = PeerMessage::Signal::shutdownRequest;
            else if (*type == "shutdown_approved")
                m.signal = PeerMessage::Signal::shutdownApproved;
            else if (*type == "shutdown_rejected")
                m.signal = PeerMessage::Signal::shutdownRejected;
            else if (*type == "teammate_terminated")
                m.signal = PeerMessage::Signal::terminated;
            else
                m.signal = PeerMessage::Signal::other;
            std::string text;
            // In order of preference: the first string member found becomes the body, and with
            // none of them the body ends up empty.
            for (std::string_view key : {"result", "reason", "message", "content"})
                if (const auto* s = json->stringMember(key)) {
                    text = *s;
                    break;
                }
            body = std::move(text);
        }
    }
    if (sender && passesNameFilter(*sender))
        m.from = std::move(sender);
    m.color = attribute(attributes, "color");
    // An empty summary is dropped, so that line() falls through to the body; an empty color is
    // kept.
    if (auto summary = attribute(attributes, "summary"); summary && !summary->empty())
        m.summary = std::move(summary);
    m.body = std::move(body);
    return m;
}

// The first line that is not empty, with a carriage return and line feed kept as one character
// (it does not break a line).
std::optional<std::string_view> firstNonEmptyLine(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (true) {
            end = text.find('\n', end);
            // The test for 0 must come before the look at the preceding character. As an example,
            // "\nhi\r\nyo\nend" skips its empty first line and gives "hi\r\nyo".
            if (end == std::string_view::npos || end == 0 || text[end - 1] != '\r')
                break;
            ++end;
        }
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty())
            return line;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<PeerMessage>> PeerMessage::parse(std::string_view text) {
    std::string_view rest = strings::trimWhitespace(text);
    constexpr std::string_view another = "Another Claude session sent a message:";
    if (rest.starts_with(another))
        rest = strings::trimWhitespace(rest.substr(another.size()));
    bool startsWithTag = false;
    // The tag must open the text (after the optional lead-in), so ordinary text that quotes one
    // further on is not taken for a message.
    for (const TagName& tag : tagNames)
        if (rest.size() > tag.name.size() && rest[0] == '<' &&
            rest.substr(1, tag.name.size()) == tag.name &&
            isSpaceOrClose(rest, tag.name.size() + 1))
            startsWithTag = true;
    if (!startsWithTag)
        return std::nullopt;

    std::vector<PeerMessage> messages;
    while (true) {
        const TagName* best = nullptr;
        std::size_t bestAt = std::string_view::npos;
        // Picks the tag that starts earliest, since kinds may be mixed and the messages must keep
        // the order of the text.
        for (const TagName& tag : tagNames) {
            std::size_t at = rest.find(strings::concat({"<", tag.name}));
            if (at == std::string_view::npos || !isSpaceOrClose(rest, at + 1 + tag.name.size()))
                continue;
            if (at < bestAt) {
                bestAt = at;
                best = &tag;
            }
        }
        if (!best)
            break;
        std::size_t nameEnd = bestAt + 1 + best->name.size();
        std::size_t close = rest.find('>', nameEnd);
        if (close == std::string_view::npos)
            break;
        std::string closing = strings::concat({"</", best->name, ">"});
        // The first closing tag of the same name ends the element; tags of other kinds in between
        // stay part of the body. Without one the scan stops and keeps the messages already found.
        std::size_t end = rest.find(closing, close + 1);
        if (end == std::string_view::npos)
            break;
        auto attributes = readAttributes(rest.substr(nameEnd, close - nameEnd));
        // Trimmed before the call, because build() looks at the very first characters for "{" or
        // the hand-back text.
        std::string body(strings::trimWhitespace(rest.substr(close + 1, end - close - 1)));
        messages.push_back(build(best->kind, attributes, std::move(body)));
        rest = rest.substr(end + closing.size());
    }
    // Reached with an empty list when the opening tag is never closed; a returned list therefore
    // holds at least one message.
    if (messages.empty())
        return std::nullopt;
    return messages;
}

PeerMessage PeerMessage::codex(const std::optional<std::string>& author, std::string_view text) {
    std::optional<std::string> type;
    std::string_view body = text;
    // The marker with its line feed is preferred wherever it stands, and its length of 9 keeps
    // that line feed out of the body.
    std::size_t payload = text.find("Payload:\n");
    std::size_t markerLength = 9;
    if (payload == std::string_view::npos) {
        payload = text.find("Payload:");
        markerLength = 8;
    }
    if (payload != std::string_view::npos) {
        // The type is read only in front of the marker, so without a marker it stays unset and the
        // whole text is the body. A repeated header keeps the last value.
        for (std::string_view line : strings::split(text.substr(0, payload), '\n'))
            if (line.starts_with("Message Type:"))
                type = std::string(strings::trimSpacesAndTabs(line.substr(13)));
        body = text.substr(payload + markerLength);
    }
    PeerMessage m;
    m.kind = Kind::agent;
    std::string authorText = author.value_or("");
    if (authorText == "/root") {
        m.from = "lead";
    } else {
        // Each non-empty piece overwrites the one before, which leaves the last: "/root/scout"
        // gives "scout". A missing or empty author leaves `from` unset.
        for (std::string_view piece : strings::split(authorText, '/'))
            if (!piece.empty())
                m.from = std::string(piece);
    }
    // FINAL_ANSWER and MESSAGE get no summary, so line() shows the body instead. Other types are
    // put in words, "STATUS_UPDATE" as "status update".
    if (type && *type == "NEW_TASK") {
        m.summary = "new task";
    } else if (type && *type != "FINAL_ANSWER" && *type != "MESSAGE") {
        std::string words = strings::lowercased(*type);
        for (char& c : words)
            if (c == '_')
                c = ' ';
        m.summary = std::move(words);
    }
    m.body = std::string(strings::trimWhitespace(body));
    m.isReport = type && *type == "FINAL_ANSWER";
    return m;
}

std::string_view PeerMessage::tag() const {
    switch (kind) {
    case Kind::teammate:
        return "TEAMMATE";
    case Kind::agent:
        return isReport ? "SUBAGENT" : "AGENT";
    default:
        return "SESSION";
    }
}

std::string PeerMessage::sender() const {
    if (from)
        return *from;
    switch (kind) {
    case Kind::teammate:
        return "Teammate";
    case Kind::agent:
        return isReport ? "Report" : "Subagent";
    default:
        return "Another session";
    }
}

std::optional<std::string_view> PeerMessage::signalWords() const {
    if (!signal)
        return std::nullopt;
    switch (*signal) {
    case Signal::idle:
        return "is idle";
    case Signal::shutdownRequest:
        return "asks to shut down";
    case Signal::shutdownApproved:
        return "shut down";
    case Signal::shutdownRejected:
        return "won't shut down yet";
    case Signal::terminated:
        return "has ended";
    default:
        return "sent an update";
    }
}

// A summary takes precedence over the body. An unset sender is left out, not replaced by the
// default that sender() gives.
std::string PeerMessage::line() const {
    std::optional<std::string> text = summary;
    if (!text)
        if (auto first = firstNonEmptyLine(body))
            text = std::string(*first);
    if (from && text)
        return *from + ": " + *text;
    if (from)
        return *from;
    return text.value_or("");
}

// Adds at most one of signal, summary and report mark, in that order of preference. A teammate
// "ana" with an idle signal gives "Teammate, ana, is idle", whatever its summary says.
std::string PeerMessage::spoken() const {
    std::string_view fullTag = tag();
    std::string out(fullTag.substr(0, 1));
    out += strings::lowercased(fullTag.substr(1));
    out += ", " + sender();
    if (auto words = signalWords())
        out += strings::concat({", ", *words});
    else if (summary)
        out += ", " + *summary;
    else if (isReport)
        out += ", report";
    return out;
}

JSON PeerMessage::encode() const {
    JSON::Object o;
    o.insert_or_assign("kind", kind == Kind::teammate ? "teammate"
                               : kind == Kind::agent  ? "agent"
                                                      : "session");
    coding::put(o, "from", from);
    coding::put(o, "color", color);
    coding::put(o, "summary", summary);
    o.insert_or_assign("body", body);
    // Written only when set, so that decode() can tell the absence of a signal from the signal
    // `other`.
    if (signal)
        o.insert_or_assign("signal", signalTexts[static_cast<std::size_t>(*signal)]);
    o.insert_or_assign("isReport", isReport);
    return o;
}

PeerMessage PeerMessage::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a peer message");
    PeerMessage m;
    std::string kind = coding::requiredString(o, "kind");
    m.kind = kind == "teammate" ? Kind::teammate : kind == "agent" ? Kind::agent : Kind::session;
    m.from = coding::optionalString(o, "from");
    m.color = coding::optionalString(o, "color");
    m.summary = coding::optionalString(o, "summary");
    m.body = coding::requiredString(o, "body");
    if (auto signal = coding::optionalString(o, "signal")) {
        m.signal = Signal::other;
        for (std::size_t i = 0; i < signalTexts.size(); ++i)
            if (signalTexts[i] == *signal)
                m.signal = static_cast<Signal>(i);
    }
    m.isReport = coding::requiredBool(o, "isReport");
    return m;
}

} // namespace tolvan
