#pragma once
// A message's Markdown as the rich text the conversation's rows draw: parsed by Qt's Markdown
// support (md4c, GitHub dialect: tables, task lists, strikethrough, bare links), then given the
// conversation's own rules: the user's own single line breaks kept, task markers as check boxes,
// code blocks coloured by the code highlighter over the blocks the parser found, links in the
// accent colour, and the paragraph and code-block spacings of the theme's density. The raw view
// shows the source as one code block.
//
// Threads: the main thread (QTextDocument).

#include "core/config/ThemeCatalog.hpp"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTextDocument;

namespace tolvan {

struct MessageStyle {
    ThemePalette palette;
    QColor accent;
    double textSize = 13;
    QString density;
    QString monoFont = QStringLiteral("monospace");

    /// What the rendered text depends on, to key a cache by.
    QString key() const;
};

namespace MessageMarkup {

/// The message as rich text (HTML for a Qt text item).
QString html(const QString& markdown, const MessageStyle& style, bool yours);
/// `text` as it is written, not parsed, in the style's font, into `doc` (emptied first): what a
/// long message shows while it is being cut.
void renderPlain(QTextDocument& doc, const QString& text, const MessageStyle& style);
/// What a program printed, as it printed it: nothing read as Markdown or HTML, each line kept and
/// wrapped where it is wider than the text, in the style's font at its text size and in its
/// text colour at `opacity`; its web addresses are links in the accent colour.
QString printedHtml(const QString& text, const MessageStyle& style, double opacity);
/// The message's source as one code block, not parsed, its lines unwrapped.
QString rawHtml(const QString& markdown, const MessageStyle& style);
/// The message rendered into `doc` (emptied first): the document html() writes out, made
/// without going through text, for the views to copy from.
void render(QTextDocument& doc, const QString& markdown, const MessageStyle& style, bool yours);
/// A document of html()'s or rawHtml()'s rich text, as a text item would read it.
void fromHtml(QTextDocument& doc, const QString& html, const MessageStyle& style);
/// The raw view's document (rawHtml's).
void renderRaw(QTextDocument& doc, const QString& markdown, const MessageStyle& style);
/// Brings `target` to the rich text `html`: the blocks of the document's body up to the first
/// one that differs stay as they are and only the rest is replaced, so a text item over
/// `target` lays out and draws again only what changed (a streaming reply changes its end).
void show(QTextDocument& target, const QString& html);
/// The same from a rendered document: `target` ends up holding what `fresh` holds, its blocks
/// up to the first that differs kept as they are. Either way the change is one edit of the
/// target, so a text item over it lays out once.
void show(QTextDocument& target, const QTextDocument& fresh);
/// One piece of a message as the bubble draws it: Markdown text, the source of a diagram drawn
/// in its place, or a code block drawn on its own strip.
struct Segment {
    enum class Kind { text, mermaid, code };
    Kind kind = Kind::text;
    /// The Markdown of a text piece; the trimmed source of a diagram; a code block's Markdown,
    /// its fences included.
    QString text;
    /// How many quotes and list items the piece sits in (each drawn one indent in): a diagram
    /// written inside a list item stays in it, and so does the item's text after it.
    int depth = 0;
    /// A run of a long text after its first (inRuns): it stands a paragraph's spacing below the
    /// run before it, as the paragraphs of one text do, rather than the pieces' own spacing.
    bool continues = false;
    /// A run that goes on with the rows of a long table the run before began (inRuns): its first
    /// two lines are that table's header and delimiter row, there only so that its rows parse as
    /// the same table, and not drawn (renderPiece); it stands flush below the run before.
    bool tableBefore = false;
    /// A run whose last table goes on in the next run: drawn with nothing below the table.
    bool tableAfter = false;
    /// A run of a long table: a small table of its header and, for each column, the words and
    /// cells of the whole table that take the most room (Markdown, one column of nothing
    /// last). Every run of the table takes the column widths that one lays out at
    /// (tableWidths), so that its columns line up from run to run at any width and no cell of
    /// any run breaks inside a word. Empty otherwise.
    QString sizing = {};
    /// A run whose text goes on in the next run without a break of its own (a long paragraph
    /// cut between its lines, a long list between its items, a long heading inside its line):
    /// drawn with nothing below it.
    bool flushAfter = false;
    /// A run that goes on with a long heading the run before began: it starts with the
    /// heading's marks, there only so that it draws as the same heading, and stands flush below
    /// the run before (no space above its heading).
    bool headingBefore = false;
    /// A run that goes on with a long code block the run before began: it starts with the
    /// block's opening fence, there only so that it draws as the same block, and stands flush
    /// below the run before (no space above its code).
    bool codeBefore = false;
    /// A table of its own, or a run of a long table (which holds nothing else): drawn at the
    /// width its cells take without a word or a number broken inside, scrolling sideways in a
    /// bubble narrower than that.
    bool table = false;
    bool operator==(const Segment&) const = default;
};
/// The message cut at its closed fenced code blocks whose language is "mermaid" (any letter
/// case), in order, each diagram between the text before and after it; a message without one is
/// one text piece. A diagram inside block quotes or list items is cut out too, at their depth;
/// the text after it that is still inside them comes without their marks, at the depth it shares
/// with the diagram, and the rest as written. A fence inside another fence stays part of its
/// text, and a fence not closed yet (a reply still streaming) stays text until it is. With
/// `codeBlocks`, the other closed fenced code blocks of the top level are cut out the same way,
/// each a code piece (its strip scrolls sideways rather than widening the message).
std::vector<Segment> segments(const QString& markdown, bool codeBlocks = false);
/// `cut` with each of its text pieces longer than `run` bytes of UTF-8 cut again where a
/// streaming reply's text is settled (StreamedText::cuts): into runs of whole paragraphs, each
/// closed once it holds at least `run` bytes, the last one what is left. Each run renders on its
/// own as it does inside the whole (its trailing blank lines dropped), so a view can lay out only
/// the runs near what it shows.
/// A table longer than `run` (one that starts a block: after a blank line or the start) starts a
/// run of its own, is cut between its rows the same way and ends its last run: each later run of
/// it carries the table's header and delimiter row to parse as the same table (tableBefore), and
/// every run of it is a table piece with the same sizing (from the widest words and cells of each
/// column), so a table of any length is laid out and drawn a run at a time and still reads as one.
/// A block longer than four runs is cut too: a paragraph between its lines and a list between
/// its items (flushAfter), wherever the next line starts a paragraph or an item of its own; a
/// block quote or list item is taken out of the marks all of its lines share and cut the same
/// way at that depth (a list item's first line stays as written, one level out, with its
/// marker). A heading longer than four runs is cut inside its line the same way, each run of it
/// a heading of the same level (headingBefore). A fenced code block longer than four runs (a
/// code piece of `cut` too, which then draws as text) is cut between its lines and inside a line
/// longer than that every run's length where a character starts, each run after the first
/// starting with the block's opening line to draw as the same block (codeBefore). So no run of
/// a message of any nesting holds more than a few runs' worth of text.
/// Last, each table of a text piece's top level that is not cut by its rows becomes a piece of
/// its own (table), between the text before and after it.
std::vector<Segment> inRuns(const std::vector<Segment>& cut, std::size_t run);
/// The same as inRuns(segments(markdown, true), run), read from the message's UTF-8: a text
/// without a fence is cut where it lies, its UTF-16 form never made whole. Reentrant.
std::vector<Segment> inRuns(std::string_view markdown, std::size_t run);
/// `markdown` with each cell of its tables (in quotes and list items too) longer than 2,000
/// bytes cut where a character starts and ended by "…", as every road draws it; nothing when
/// no cell is that long. Reentrant.
std::optional<std::string> withShortTableCells(std::string_view markdown);
/// Whether a Markdown text holds a table anywhere: a line with a pipe over a delimiter row.
bool holdsTable(std::string_view text);
/// A message's source cut for the raw view into runs of whole lines, each closed once it holds
/// at least `run` bytes (its line feed dropped), the last one what is left; a line longer than
/// four runs is cut between its characters too (it goes on on the next line there). Each run is
/// a text piece that renderRaw shows as one block; read in order and stacked flush they show
/// the source as written. One run for a source shorter than `run`.
std::vector<Segment> rawRuns(std::string_view source, std::size_t run);
/// Whether a character as the reader sees it (a grapheme cluster: a keycap "1️⃣", a flag, an
/// emoji joined of several) starts at byte `at` of the UTF-8 `line`: where a text may be cut
/// without splitting one. True at either end.
bool startsCharacter(std::string_view line, std::size_t at);
/// A text piece of segments() or inRuns() rendered into `doc` (emptied first) as render() does,
/// then drawn as its place among the runs asks: a long table's header repeated only to parse
/// dropped, its columns at the widths of its sizing, and no space below a table the next run
/// goes on with. A table piece's cells wrap only between words and a cell of one word never
/// wraps; laidOutHeight lays it out so.
void renderPiece(QTextDocument& doc, const Segment& piece, const MessageStyle& style, bool yours);
/// The widths of a long table's columns (their cells' padding included) from its sizing
/// (Segment::sizing), the same in every run: each as wide as its widest word, and as its widest
/// cell unwrapped up to 24 times the text's size, past which its cells wrap between words.
/// With the width the table then takes, its document's margins included (last). Reentrant; kept
/// for the last few sizings of each thread.
std::vector<double> tableWidths(const QString& sizing, const MessageStyle& style, bool yours);
/// About the height a text piece's Markdown takes at `width` (its document margins included)
/// before it is laid out: its source lines wrapped at the average width of the style's prose,
/// with the paragraph and line spacings. A stand-in only until the piece is measured: markup,
/// tables and lists make it less exact.
double estimatedHeight(const QString& markdown, const MessageStyle& style, double width);
/// About the height a run of a source shown raw (rawRuns) takes at `width` as renderRaw lays it
/// out: its lines in the code block's monospaced font, one line each (the raw view does not wrap
/// them, a wide one scrolls sideways).
double estimatedRawHeight(const QString& source, const MessageStyle& style, double width);
/// The height a text piece's Markdown takes at `width` once a message's text item lays it out
/// (its document margins included): rendered as render() does and laid out with the items' own
/// text options, wrapping at word boundaries or anywhere and with design metrics. Reentrant: it
/// may run on any thread.
double laidOutHeight(const QString& markdown, const MessageStyle& style, bool yours, double width);
/// The same for a document render() made: `doc` laid out at `width` with the items' text
/// options (which a copy of its text does not take along). Reentrant.
double laidOutHeight(QTextDocument& doc, double width);
/// A code piece's Markdown rendered into `doc` (emptied first) as the code alone, coloured,
/// without the fill and padding the strip behind it draws.
void renderCode(QTextDocument& doc, const QString& markdown, const MessageStyle& style);
/// What a diagram stands for wherever plain text is wanted: its source as a mermaid block.
QString diagramPlainText(const QString& source);
/// The free space kept before the user's own bubble in a row `rowWidth` wide: 60 points, so
/// the bubble stands apart at the trailing side, but never more than a quarter of the row (a
/// narrow pane cell would otherwise wrap the message a letter a line).
double yoursGap(double rowWidth);
/// How wide the user's own bubble's text stands unwrapped in `font`: the advance of its widest
/// line (not the one of the most characters: "WWWW" is wider than "iiiiii"), 0 for an empty text.
double widestLine(const QString& plainText, const QFont& font);
/// The size a diagram of natural size `width` x `height` is drawn at in `offered` points of
/// width: its natural size, or scaled down uniformly to fit; never enlarged. An offered width
/// that is not finite or not positive is no limit.
QSizeF diagramSize(double width, double height, double offered);

/// How far in a piece inside `depth` quotes and list items stands in `room` points: 40 a level,
/// but never more than a quarter of the room in (a quote two thousand deep
/// still has its text read at a width).
double indentOf(int depth, double room);
/// The space below a paragraph for the density: 4, 8, 20 or 16 points at 13-point text.
double paragraphSpacing(const MessageStyle& style);
/// The space a bubble leaves under a piece of kind `kind` before the next one of kind `next`: a
/// paragraph's or a code block's spacing below it (the two are one by density), less the margins
/// of the text pieces' own documents, which stand inside it.
double pieceGap(const MessageStyle& style, Segment::Kind kind, Segment::Kind next);
/// The padding of a code block for the density: 8, 12, 20 or 16 points at 13-point text.
double codePadding(const MessageStyle& style);

} // namespace MessageMarkup

} // namespace tolvan
