// Where a message is cut into the pieces its bubble draws (MessageMarkup::segments): the
// Mermaid diagrams and fenced code blocks cut out of its text at the depth of the quotes and list
// items they stand in; and its source cut into runs of whole lines for the raw view
// (MessageMarkup::rawRuns).
//
// Plain functions, reentrant: on the cutter's and the measurer's workers as on the main thread.

#include "app/conversation/ui/MarkdownBlocks.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvan {

namespace MessageMarkup {

namespace {

/// A fence line: up to three spaces, then three or more backticks or tildes.
struct Fence {
    QChar mark;
    qsizetype length = 0;
    QString info;
    qsizetype indent = 0;
};

std::optional<Fence> fenceOf(const QString& line) {
    qsizetype at = 0;
    while (at < line.size() && at < 4 && line[at] == ' ')
        ++at;
    if (at > 3 || at >= line.size() || (line[at] != '`' && line[at] != '~'))
        return std::nullopt;
    Fence fence{line[at], 0, {}, at};
    while (at + fence.length < line.size() && line[at + fence.length] == fence.mark)
        ++fence.length;
    if (fence.length < 3)
        return std::nullopt;
    fence.info = line.mid(at + fence.length).trimmed();
    // A backtick fence's info may not hold a backtick (it would be inline code).
    if (fence.mark == '`' && fence.info.contains('`'))
        return std::nullopt;
    return fence;
}

bool closes(const QString& line, const Fence& open) {
    const auto fence = fenceOf(line);
    return fence && fence->mark == open.mark && fence->length >= open.length &&
           fence->info.isEmpty();
}

QString languageOf(const Fence& fence) {
    // The info string's first word: up to its first white space (as a regular expression's \s
    // has it, without compiling one for every fence).
    const auto space = std::find_if(fence.info.cbegin(), fence.info.cend(), [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
    });
    return fence.info.left(space - fence.info.cbegin()).toLower();
}

} // namespace

using namespace markdownblocks;

std::vector<Segment> segments(const QString& markdown, bool codeBlocks) {
    // Without a fence there is nothing to cut out: the one text piece, without the blank lines
    // around it, found without reading the text line by line (a long answer is megabytes).
    const std::u16string_view units(reinterpret_cast<const char16_t*>(markdown.utf16()),
                                    static_cast<std::size_t>(markdown.size()));
    if (units.find(u"```") == std::u16string_view::npos &&
        units.find(u"~~~") == std::u16string_view::npos) {
        const QStringView all(markdown);
        qsizetype from = 0;
        while (from < all.size()) {
            const qsizetype feed = all.indexOf(u'\n', from);
            const qsizetype end = feed < 0 ? all.size() : feed;
            if (!all.sliced(from, end - from).trimmed().isEmpty())
                break;
            from = end + 1;
        }
        qsizetype to = all.size();
        while (to > from) {
            const qsizetype feed = all.lastIndexOf(u'\n', to - 1);
            const qsizetype start = feed < 0 ? 0 : feed + 1;
            if (!all.sliced(start, to - start).trimmed().isEmpty())
                break;
            to = feed < 0 ? 0 : feed;
        }
        if (from >= to)
            return {};
        return {{Segment::Kind::text,
                 from == 0 && to == all.size() ? markdown : markdown.mid(from, to - from)}};
    }
    const QStringList lines = markdown.split('\n');
    std::vector<Segment> out;
    QStringList text;
    // The text after a block cut out of quotes or list items is drawn in them as the block was:
    // its lines without their marks, at the depth they still share with the block. Once a line
    // leaves one of them the text goes on a level out.
    std::size_t depth = 0;
    auto flushText = [&] {
        // The blank lines around a cut-out block belong to neither piece.
        while (!text.isEmpty() && text.front().trimmed().isEmpty())
            text.removeFirst();
        while (!text.isEmpty() && text.back().trimmed().isEmpty())
            text.removeLast();
        if (!text.isEmpty())
            out.push_back({Segment::Kind::text, text.join('\n'), static_cast<int>(depth)});
        text.clear();
    };
    std::vector<Container> open;
    bool afterParagraph = false;
    // Reads line `i` against the open containers (closing those it leaves); gives what it
    // kept and where its content starts.
    auto read = [&](qsizetype i) {
        const LineShape shape = shapeOf(lines[i], open, afterParagraph);
        open.resize(shape.kept);
        return shape;
    };
    // A text line: where a cut left the text inside containers, the line without their marks.
    auto addText = [&](qsizetype i, const LineShape& shape) {
        if (shape.kept < depth) {
            flushText();
            depth = shape.kept;
        }
        text << (depth == 0 ? lines[i] : lines[i].mid(shape.contentAt[depth - 1]));
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineShape shape = read(i);
        qsizetype at = shape.contentAt.empty() ? 0 : shape.contentAt.back();
        if (!shape.lazy)
            while (const auto opened = opening(lines[i], at)) {
                open.push_back(opened->first);
                at = opened->second;
            }
        const auto fence = fenceOf(lines[i].mid(at));
        afterParagraph = !fence && !blankFrom(lines[i], at);
        if (!fence) {
            addText(i, shape);
            continue;
        }
        // The fence's lines stay in every container it opened in; a line that leaves one ends
        // the block there, unclosed.
        const std::vector<Container> around = open;
        QStringList body;
        qsizetype end = i + 1;
        bool closed = false;
        for (; end < lines.size(); ++end) {
            qsizetype from = 0;
            bool inside = true;
            for (const Container& container : around)
                if ((from = within(lines[end], from, container)) < 0) {
                    inside = false;
                    break;
                }
            if (!inside)
                break;
            const QString rest = lines[end].mid(from);
            if (closes(rest, *fence)) {
                closed = true;
                break;
            }
            // The block's own indent is not part of its text.
            qsizetype cut = 0;
            while (cut < fence->indent && cut < rest.size() && rest[cut] == ' ')
                ++cut;
            body << rest.mid(cut);
        }
        const bool diagram = closed && languageOf(*fence) == QLatin1String("mermaid");
        const bool cutOut = diagram || (closed && codeBlocks && around.empty());
        if (!cutOut) {
            // An ordinary code block (or one not closed yet, a reply still streaming) stays text.
            addText(i, shape);
            const qsizetype last = closed ? end : end - 1;
            for (qsizetype k = i + 1; k <= last; ++k)
                addText(k, read(k));
            i = last;
            afterParagraph = false;
            continue;
        }
        flushText();
        depth = around.size();
        if (diagram)
            out.push_back(
                {Segment::Kind::mermaid, body.join('\n').trimmed(), static_cast<int>(depth)});
        else
            out.push_back({Segment::Kind::code, lines.mid(i, end - i + 1).join('\n')});
        for (qsizetype k = i + 1; k <= end; ++k)
            read(k);
        i = end;
        afterParagraph = false;
    }
    flushText();
    if (out.empty())
        out.push_back({Segment::Kind::text, markdown});
    return out;
}

std::vector<Segment> rawRuns(std::string_view source, std::size_t run) {
    run = std::max<std::size_t>(run, 1);
    const std::size_t longest = 4 * run;
    std::vector<Segment> out;
    const auto close = [&](std::size_t from, std::size_t to) {
        Segment made;
        made.text = QString::fromUtf8(source.data() + from, static_cast<qsizetype>(to - from));
        made.continues = !out.empty();
        out.push_back(std::move(made));
    };
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < source.size()) {
        const std::size_t feed = source.find('\n', at);
        const std::size_t end = feed == std::string::npos ? source.size() : feed;
        if (end - start > longest) {
            // Within a line too long to stand in one run: cut where a character starts.
            std::size_t cut = start + longest;
            while (cut > start && !startsCharacter(source, cut))
                --cut;
            if (cut == start)
                cut = start + longest;
            close(start, cut);
            start = at = cut;
            continue;
        }
        if (feed == std::string::npos)
            break;
        at = feed + 1;
        if (end - start >= run && at < source.size()) {
            close(start, end);
            start = at;
        }
    }
    if (start < source.size() || out.empty())
        close(start, source.size());
    return out;
}

} // namespace MessageMarkup

} // namespace tolvan
