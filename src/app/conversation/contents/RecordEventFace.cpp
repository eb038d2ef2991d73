/*
 * Derives how a recorded event is drawn and what a click on it does. The kind picks the layout
 * and, together with an error flag or a goal's status, the tone; the url and the detail decide
 * whether the row opens something or folds. A click leads to opening only if the url passes
 * `openable`. Long output is cut to six lines while shut. No state is kept here: functions whose
 * result depends on the fold take it as an argument.
 */
#include "app/conversation/contents/RecordEventFace.hpp"

#include <cctype>
#include <limits>
#include <string_view>

namespace tolvan::RecordEventFace {

namespace {

using Kind = RecordEvent::Kind;

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The cast matters because `std::tolower` is undefined for negative values, which bytes above 0x7f
// have where `char` is signed.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

Layout layout(Kind kind) {
    switch (kind) {
    case Kind::compacted:
        return Layout::compaction;
    case Kind::command:
    case Kind::shell:
        return Layout::command;
    case Kind::commandOutput:
    case Kind::shellOutput:
        return Layout::output;
    case Kind::answer:
        return Layout::answer;
    case Kind::questionAsked:
        return Layout::questions;
    case Kind::proposedPlan:
        return Layout::plan;
    default:
        return Layout::line;
    }
}

const char* layoutName(Layout layout) {
    // The enumerator's value is the index, so this order must follow `Layout`, and a new layout
    // needs its name here.
    static const char* names[] = {"line",   "compaction", "command", "output",
                                  "answer", "questions",  "plan"};
    return names[static_cast<int>(layout)];
}

Tone tone(const RecordEvent& event, bool isError) {
    // An error outranks the kind, so even a goal that was met shows as blocked.
    if (isError)
        return Tone::blocked;
    switch (event.kind) {
    case Kind::warning:
        return Tone::blocked;
    case Kind::goal:
        return event.statusWords() == "met" ? Tone::success : Tone::accent;
    case Kind::subagentStarted:
    case Kind::memory:
        return Tone::secondary;
    default:
        return Tone::accent;
    }
}

const char* toneName(Tone tone) {
    // Indexed by the value of `Tone`, so the order has to follow that enumeration.
    static const char* names[] = {"accent", "blocked", "success", "secondary"};
    return names[static_cast<int>(tone)];
}

Accessory accessory(const RecordEvent& event) {
    if (event.url)
        return Accessory::opens;
    return event.detail ? Accessory::folds : Accessory::none;
}

std::optional<std::string> openable(const RecordEvent& event) {
    if (!event.url)
        return std::nullopt;
    const std::string& url = *event.url;
    // The first colon ends the scheme. Text without one, such as "page.html", names no scheme and
    // is refused.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // Lowered only for the comparison: "HTTPS:" is accepted too, and the url is returned as it was
    // spelled.
    const std::string scheme = lowered(std::string_view(url).substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    // "//" and at least one character of a host, and nothing a browser would read differently.
    const std::string_view rest = std::string_view(url).substr(colon + 1);
    // The length test comes first so that `rest[2]` exists. "//a" passes, while "///a" is refused
    // because its host is empty.
    if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/')
        return std::nullopt;
    // A space, control character or DEL anywhere refuses the url. Without the cast, bytes of
    // non-ASCII characters would compare as negative where `char` is signed, and be refused as
    // well.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::nullopt;
    return url;
}

Click click(const RecordEvent& event) {
    // A url that fails the check counts as absent here, so the click falls back to folding the
    // detail.
    if (openable(event))
        return Click::open;
    return event.detail ? Click::fold : Click::nothing;
}

std::string capitalisedTag(const RecordEvent& event) {
    std::string out(event.tag());
    bool start = true;
    // `start` holds for the first character and after each space or hyphen, so "QUESTION-asked
    // now" becomes "Question-Asked Now".
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = c == ' ' || c == '-';
    }
    return out;
}

std::string tooltip(const RecordEvent& event) {
    return event.url ? *event.url : event.line();
}

std::string lineLabel(const RecordEvent& event) {
    std::string label = capitalisedTag(event);
    if (!event.title.empty())
        label += ", " + event.title;
    if (event.kind == Kind::goal)
        if (const auto words = event.statusWords())
            label += ", " + *words;
    return label;
}

std::string lineHint(const RecordEvent& event, bool open) {
    switch (accessory(event)) {
    case Accessory::opens:
        return "Opens it";
    case Accessory::folds:
        return open ? "Hides the details" : "Shows the details";
    default:
        return {};
    }
}

int titleLines(const RecordEvent& event) {
    switch (event.kind) {
    case Kind::goal:
        return 3;
    case Kind::warning:
        // The largest int means no limit in practice, so a long warning is not cut.
        return std::numeric_limits<int>::max();
    default:
        return 1;
    }
}

bool detailIsMessage(const RecordEvent& event) {
    return event.kind == Kind::memory || event.kind == Kind::scheduledRun;
}

std::string compactionText(const RecordEvent& event) {
    // An empty status counts as none, which avoids a trailing space after the title.
    return hasText(event.status) ? event.title + " " + *event.status : event.title;
}

std::string commandLabel(const RecordEvent& event) {
    std::string label = event.kind == Kind::shell ? "Shell command " : "Command ";
    label += event.title;
    if (event.detail)
        label += " " + *event.detail;
    return label;
}

Output output(const RecordEvent& event, bool open) {
    Output out;
    out.whole = event.detail ? *event.detail : event.title;
    // The sixth line feed ends the sixth line: what a shut block shows.
    std::size_t sixth = std::string::npos;
    // Counts line feeds plus one, so text ending in a line feed has an empty last line that counts
    // too. The count reaches 7 exactly once, at the sixth feed, and that position is kept.
    int pieces = 1;
    for (std::size_t at = 0; at < out.whole.size(); ++at)
        if (out.whole[at] == '\n' && ++pieces == 7)
            sixth = at;
    out.lines = pieces;
    out.folds = pieces > 6;
    // Folding needs at least seven lines, so `sixth` is always set when the text is cut. Eight
    // lines show the first six, without the feed after them, and the button "Show all 8 lines";
    // exactly six lines show whole, with no button.
    out.shown = out.folds && !open ? out.whole.substr(0, sixth) : out.whole;
    if (out.folds)
        out.button = open ? "Show less" : "Show all " + std::to_string(pieces) + " lines";
    // The label takes the whole text and not the shown part, so it stays the same when the block
    // folds.
    out.label =
        (event.kind == Kind::shellOutput ? "Shell output: " : "Command output: ") + out.whole;
    return out;
}

} // namespace tolvan::RecordEventFace
