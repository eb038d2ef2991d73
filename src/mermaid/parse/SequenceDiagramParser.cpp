/*
 * Turns the trimmed lines of a sequence diagram into participants, messages, notes, blocks and
 * activation lines in one forward pass. Small matchers each take a line and return a value or
 * nothing; the main loop tries them in a fixed order, with the message matcher last, and skips a
 * line that none accepts. Positions are recorded as message indexes, so what a line gets depends
 * on how many messages were stored before it. Blocks wait on a stack until their "end" line, which
 * is when they enter the result.
 */
#include "mermaid/parse/SequenceDiagramParser.hpp"

#include "mermaid/parse/LineText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace mermaid {

// The description reads the members, not the parameters, which are already moved from; this relies
// on `description_` being declared after the other two.
SequenceParserError::SequenceParserError(std::string expected, std::string found)
    : expected_(std::move(expected)), found_(std::move(found)),
      description_("Invalid sequence diagram header. Expected '" + expected_ + "', found '" +
                   found_ + "'.") {}

SequenceActor makeActor(std::string id, std::string label, std::string type) {
    return {std::move(id), std::move(label), std::move(type)};
}

SequenceMessage makeMessage(std::string from, std::string to, std::string label,
                            std::string lineStyle, std::string arrowHead, bool activate,
                            bool deactivate) {
    // Filled by position, so the order here must follow the field order of the struct; swapping
    // two strings would still compile.
    return {std::move(from),      std::move(to), std::move(label), std::move(lineStyle),
            std::move(arrowHead), activate,      deactivate};
}

SequenceDiagram makeDiagram(std::vector<SequenceActor> actors,
                            std::vector<SequenceMessage> messages,
                            std::vector<SequenceBlock> blocks, std::vector<SequenceNote> notes) {
    // The trailing empty braces are the activation lines, which this helper leaves empty.
    return {std::move(actors), std::move(messages), std::move(blocks), std::move(notes), {}};
}

namespace sequence_parser {

namespace lt = linetext;

// A block whose "end" has not been read yet, so it has no end index. Only an "end" line turns it
// into a SequenceBlock.
struct OpenBlock {
    std::string type;
    std::string label;
    std::int64_t startIndex = 0;
    std::vector<SequenceBlockDivider> dividers;
    std::size_t opened = 0;
};

// A keyword counts only as a whole word: followed by the end of the line or by white space, so
// "loopy" or "andrew->>B: hi" are never read as a block or a divider.
std::optional<std::string_view> keywordRest(std::string_view line, std::string_view keyword) {
    // `substr` shortens at the end of the line, so a line shorter than the keyword just compares
    // unequal.
    if (line.substr(0, keyword.size()) != keyword)
        return std::nullopt;
    // A bare keyword matches with an empty rest, which callers must tell apart from the nullopt of
    // no match.
    if (line.size() == keyword.size())
        return std::string_view{};
    const lt::CodePoint next = lt::decodeAt(line, keyword.size());
    if (!lt::isPatternSpace(next.value))
        return std::nullopt;
    return lt::trimSpace(line.substr(keyword.size()));
}

std::string labelText(std::string_view text) {
    return lt::replaceBreakTags(text, "<br>");
}

// "participant|actor", white space, an id, and optionally " as " and a label.
std::optional<SequenceActor> parseParticipant(std::string_view line) {
    std::string_view type;
    for (std::string_view keyword : {std::string_view("participant"), std::string_view("actor")})
        if (line.substr(0, keyword.size()) == keyword) {
            type = keyword;
            break;
        }
    // The keyword must end at white space: "participants X" stops here. The size test comes first
    // because there is no character to decode past the end.
    if (type.empty() || line.size() == type.size() ||
        !lt::isPatternSpace(lt::decodeAt(line, type.size()).value))
        return std::nullopt;
    const std::size_t idStart = lt::skipSpace(line, type.size());
    if (idStart == line.size())
        return std::nullopt;
    const std::size_t idEnd = lt::nextSpace(line, idStart);
    SequenceActor actor{std::string(line.substr(idStart, idEnd - idStart)), {}, std::string(type)};
    if (idEnd == line.size()) {
        actor.label = actor.id;
        return actor;
    }
    const std::size_t asStart = lt::skipSpace(line, idEnd);
    // Text after the id must be "as", white space and a label, or the line is no participant at
    // all. In "participant A as Alice" the id spans 12 to 13, "as" starts at 14 and the label at
    // 17.
    if (line.substr(asStart, 2) != "as" || asStart + 2 >= line.size() ||
        !lt::isPatternSpace(lt::decodeAt(line, asStart + 2).value))
        return std::nullopt;
    std::size_t labelStart = lt::skipSpace(line, asStart + 2);
    if (labelStart == line.size())
        return std::nullopt;
    const std::string_view label = line.substr(labelStart);
    actor.label = label.empty() ? actor.id : labelText(label);
    return actor;
}

// "Note (left of|right of|over) ids: text", the keywords in any case.
std::optional<SequenceNote> parseNote(std::string_view line) {
    if (!lt::startsWithNoCase(line, "note") || line.size() == 4 ||
        !lt::isPatternSpace(lt::decodeAt(line, 4).value))
        return std::nullopt;
    std::size_t at = lt::skipSpace(line, 4);
    std::string position;
    std::size_t keywordLength = 0;
    const std::string_view rest = line.substr(at);
    // The lengths below count the keyword with its inner blank, so exactly one space may stand
    // between "left" or "right" and "of".
    if (lt::startsWithNoCase(rest, "left of")) {
        position = "left";
        keywordLength = 7;
    } else if (lt::startsWithNoCase(rest, "right of")) {
        position = "right";
        keywordLength = 8;
    } else if (lt::startsWithNoCase(rest, "over")) {
        position = "over";
        keywordLength = 4;
    } else {
        return std::nullopt;
    }
    at += keywordLength;
    if (at >= line.size() || !lt::isPatternSpace(lt::decodeAt(line, at).value))
        return std::nullopt;
    const std::size_t spaceStart = at;
    std::size_t idsStart = lt::skipSpace(line, at);
    if (idsStart == line.size())
        return std::nullopt;
    // In "Note over  : hi" the blanks are at 9 and 10 and the colon at 11, so the id list becomes
    // the blank at 10. With a single blank nothing is left for the ids and the line is no note.
    if (line[idsStart] == ':') {
        // The ids need one character: with more than one blank, the last blank is the id list.
        if (idsStart - spaceStart < 2)
            return std::nullopt;
        idsStart = idsStart - 1;
        // Steps back over UTF-8 continuation bytes to the start of a multi-byte blank. A lone
        // blank of several bytes passes the length test above but lands on `spaceStart`, and the
        // next check rejects it.
        while ((static_cast<unsigned char>(line[idsStart]) & 0xC0) == 0x80)
            --idsStart;
        if (idsStart <= spaceStart)
            return std::nullopt;
    }
    // The first colon ends the ids, so later colons belong to the text.
    const std::size_t colon = line.find(':', idsStart);
    if (colon == std::string_view::npos || colon == idsStart)
        return std::nullopt;
    const std::string_view text = lt::trimSpace(line.substr(colon + 1));
    if (text.empty())
        return std::nullopt;
    SequenceNote note;
    note.position = position;
    // Empty pieces, as in "A,,B", are dropped before trimming; a piece of blanks is not, so an id
    // can come out empty.
    for (std::string_view piece : lt::split(line.substr(idsStart, colon - idsStart), ","))
        if (!piece.empty())
            note.actorIds.emplace_back(lt::trimLine(piece));
    note.text = lt::replaceBreakTags(text, "\n");
    return note;
}

// Where the "to" part that starts at a given offset ends, when the rest of the line reads
// "<to> : <label>" with a non-empty label. The offsets of the next colon, blank and non-blank are
// tabulated once per line so that every candidate is settled in constant time.
struct Target {
    std::string_view to;
    std::string_view label;
};

// Answers "does a target with its label start here?" for many offsets of one line. The tables are
// filled from right to left, each entry copying its right neighbour unless its own byte matches;
// the line length stands for "none". The line must outlive the reader and the targets it returns,
// which are views into it.
class TargetReader {
public:
    explicit TargetReader(std::string_view line)
        : line_(line), nextColon_(line.size() + 1), nextSpace_(line.size() + 1),
          nextNonSpace_(line.size() + 1) {
        const std::size_t n = line.size();
        nextColon_[n] = nextSpace_[n] = nextNonSpace_[n] = n;
        for (std::size_t i = n; i-- > 0;) {
            nextColon_[i] = line[i] == ':' ? i : nextColon_[i + 1];
            // Continuation bytes take over the entries to their right, so a multi-byte character
            // is classified once, at its first byte.
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) {
                nextSpace_[i] = nextSpace_[i + 1];
                nextNonSpace_[i] = nextNonSpace_[i + 1];
                continue;
            }
            const bool space = lt::isPatternSpace(lt::decodeAt(line, i).value);
            nextSpace_[i] = space ? i : nextSpace_[i + 1];
            nextNonSpace_[i] = space ? nextNonSpace_[i + 1] : i;
        }
    }

    std::optional<Target> read(std::size_t start) const {
        const std::size_t n = line_.size();
        if (start >= n || nextSpace_[start] == start)
            return std::nullopt;
        // The search starts one past the target's first character, so a target is never empty. The
        // extra slot at the end keeps `start + 1` within the table.
        const std::size_t colon = nextColon_[start + 1];
        // Covers both a missing colon, where the entry is n, and a colon with nothing after it.
        if (colon + 1 >= n)
            return std::nullopt;
        // Between the target and the colon only blanks may stand.
        const std::size_t space = nextSpace_[start];
        // "B : hi" passes: the blank is at 1 and the next non-blank, at 2, is the colon. "Bob
        // Smith: hi" fails: the non-blank at 4 comes before the colon at 9.
        if (space < colon && nextNonSpace_[space] < colon)
            return std::nullopt;
        const std::string_view label = lt::trimSpace(line_.substr(colon + 1));
        if (label.empty())
            return std::nullopt;
        // The target ends at whichever comes first: the blank in "B : hi", the colon in "B: hi".
        return Target{line_.substr(start, std::min(space, colon) - start), label};
    }

private:
    std::string_view line_;
    std::vector<std::size_t> nextColon_;
    std::vector<std::size_t> nextSpace_;
    std::vector<std::size_t> nextNonSpace_;
};

// The arrows a message may use, longest first, the way the message pattern tries them.
constexpr std::array<std::string_view, 8> arrows = {"-->>", "-->", "->>", "->",
                                                    "--)",  "--x", "-)",  "-x"};

// Grows the sender one character at a time and returns the first split that gives a complete
// message. A hyphen within a name is passed over when no arrow fits there: "my-app->>B: hi" fails
// at 2 and succeeds at 6.
std::optional<SequenceMessage> parseMessage(std::string_view line) {
    // The sender is the shortest run of non-blank characters after which an arrow, a target, a
    // colon and a label follow; the candidates are tried in order, each in constant time.
    if (line.find('-') == std::string_view::npos || line.find(':') == std::string_view::npos)
        return std::nullopt;
    const TargetReader reader(line);
    for (std::size_t k = 1; k < line.size(); ++k) {
        // Matters for a line that opens with a blank; a later blank is met at `k` itself, where
        // every path below returns.
        if (lt::isPatternSpace(lt::decodeAt(line, k - 1).value))
            return std::nullopt;
        if ((static_cast<unsigned char>(line[k]) & 0xC0) == 0x80)
            continue;
        const std::size_t arrowStart = lt::skipSpace(line, k);
        // A non-blank character other than a hyphen extends the sender, but after blanks only an
        // arrow may follow, as a sender holds no white space.
        if (arrowStart >= line.size() || line[arrowStart] != '-') {
            if (arrowStart != k)
                return std::nullopt;
            continue;
        }
        for (std::string_view arrow : arrows) {
            if (line.substr(arrowStart, arrow.size()) != arrow)
                continue;
            const std::size_t afterArrow = lt::skipSpace(line, arrowStart + arrow.size());
            std::optional<Target> target;
            bool activate = false;
            bool deactivate = false;
            // A sign is first tried as an activation mark, so "A->>+B: hi" goes to "B" with
            // `activate` set. If no target follows the sign, the read below takes the sign as part
            // of the target and both flags stay false.
            if (afterArrow < line.size() && (line[afterArrow] == '+' || line[afterArrow] == '-')) {
                target = reader.read(afterArrow + 1);
                if (target) {
                    activate = line[afterArrow] == '+';
                    deactivate = line[afterArrow] == '-';
                }
            }
            if (!target)
                target = reader.read(afterArrow);
            // Without a target the next arrow in the list gets its turn at the same offset.
            if (!target)
                continue;
            SequenceMessage message;
            message.from = std::string(line.substr(0, k));
            message.to = std::string(target->to);
            message.label = labelText(target->label);
            message.lineStyle = arrow.substr(0, 2) == "--" ? "dashed" : "solid";
            // "->>", "-->>", "-x" and "--x" are filled; "->", "-->", "-)" and "--)" are open.
            message.arrowHead = arrow.find(">>") != std::string_view::npos ||
                                        arrow.find('x') != std::string_view::npos
                                    ? "filled"
                                    : "open";
            message.activate = activate;
            message.deactivate = deactivate;
            return message;
        }
        if (arrowStart != k)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace sequence_parser

// Tries each line as participant, note, "autonumber", activation, block start, divider or "end",
// and last as a message. The order decides: a line starting with a keyword and white space is
// claimed before it can be read as a message. No lines at all give an empty diagram, not an error.
SequenceDiagram parseSequenceDiagram(const std::vector<std::string>& lines) {
    namespace sp = sequence_parser;
    namespace lt = linetext;
    SequenceDiagram diagram;
    if (lines.empty())
        return diagram;
    if (!lt::isHeaderLine(lines.front(), "sequencediagram"))
        throw SequenceParserError("sequenceDiagram", lines.front());

    // Ids already given a column. The first mention fixes a column's place, label and type.
    std::set<std::string, std::less<>> registered;
    const auto registerActor = [&](const std::string& id) {
        if (registered.insert(id).second)
            diagram.actors.push_back({id, id, "participant"});
    };
    std::vector<sp::OpenBlock> open;
    std::size_t blocksOpened = 0;
    const auto messageCount = [&] { return static_cast<std::int64_t>(diagram.messages.size()); };
    // "autonumber" numbers the messages after it, from 1 (or from the number it gives).
    std::optional<std::int64_t> nextNumber;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lt::trimLine(lines[i]);
        if (line.empty())
            continue;
        if (auto actor = sp::parseParticipant(line)) {
            // A declaration of an id already seen adds and changes nothing, but the line still
            // counts as handled.
            if (registered.insert(actor->id).second)
                diagram.actors.push_back(std::move(*actor));
            continue;
        }
        if (auto note = sp::parseNote(line)) {
            for (const std::string& id : note->actorIds)
                if (!id.empty())
                    registerActor(id);
            // The index of the last message so far, or -1 before the first one.
            note->afterIndex = messageCount() - 1;
            note->blocksOpened = blocksOpened;
            // A block is stored only when it closes, so the size of the list is the number closed
            // so far.
            note->blocksClosed = diagram.blocks.size();
            diagram.notes.push_back(std::move(*note));
            continue;
        }
        if (const auto rest = sp::keywordRest(line, "autonumber")) {
            std::int64_t first = 1;
            if (!rest->empty()) {
                // Only the first word counts; without a space `find` gives npos and the whole rest
                // is taken.
                const std::string_view digits = rest->substr(0, rest->find(' '));
                if (digits == "off") {
                    nextNumber.reset();
                    continue;
                }
                std::int64_t value = 0;
                const auto [end, error] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // The whole word must be a number of at least 0; "5x", "-3" or a value too large
                // for the type leaves the start at 1.
                if (error == std::errc() && end == digits.data() + digits.size() && value >= 0)
                    first = value;
            }
            nextNumber = first;
            continue;
        }
        bool handled = false;
        for (std::string_view keyword : {"activate", "deactivate"}) {
            // The keyword alone, without an id, is not an activation and falls through to the
            // later checks.
            if (auto rest = sp::keywordRest(line, keyword); rest && !rest->empty()) {
                const std::string id(lt::trimSpace(*rest));
                registerActor(id);
                diagram.activationLines.push_back({id, messageCount() - 1, keyword == "activate"});
                handled = true;
                break;
            }
        }
        if (handled)
            continue;
        for (std::string_view type : {"loop", "alt", "opt", "par", "critical", "break", "rect"}) {
            if (auto rest = sp::keywordRest(line, type)) {
                // The start index is that of the next message to be stored. The counter gives each
                // block its place in opening order, which the result list, in closing order, does
                // not show.
                open.push_back(
                    {std::string(type), sp::labelText(*rest), messageCount(), {}, blocksOpened++});
                handled = true;
                break;
            }
        }
        if (handled)
            continue;
        // Dividers and "end" have a meaning only inside a block; elsewhere such lines go on to the
        // message check.
        if (!open.empty()) {
            auto rest = sp::keywordRest(line, "else");
            if (!rest)
                rest = sp::keywordRest(line, "and");
            if (!rest)
                rest = sp::keywordRest(line, "option"); // the other cases of a "critical" block
            if (rest) {
                // The divider goes to the innermost open block, whatever its type, and points at
                // the next message.
                open.back().dividers.push_back({messageCount(), sp::labelText(*rest)});
                continue;
            }
            if (line == "end") {
                // Moved out before the pop, which destroys the stack's element.
                sp::OpenBlock block = std::move(open.back());
                open.pop_back();
                // A block opened at 3 that holds messages 3 and 4 ends at 4. With no message the
                // count less one would be 2, before its start, so it is raised to 3.
                const std::int64_t end = std::max(block.startIndex, messageCount() - 1);
                diagram.blocks.push_back({std::move(block.type), std::move(block.label),
                                          block.startIndex, end, std::move(block.dividers),
                                          block.opened});
                continue;
            }
        }
        if (auto message = sp::parseMessage(line)) {
            // The sender is registered before the receiver, so two new names get their columns in
            // that order.
            registerActor(message->from);
            registerActor(message->to);
            // Numbers are used up only by lines that parse as messages. After "autonumber 10" the
            // label "hi" becomes "10. hi" and the next message gets 11.
            if (nextNumber)
                message->label = std::to_string((*nextNumber)++) + ". " + message->label;
            diagram.messages.push_back(std::move(*message));
        }
    }
    return diagram;
}

} // namespace mermaid
