// A message's text brought to new rich text in place, from its HTML or from a rendered document:
// the document ends up as a fresh one of the new text would be, and a text that only grows at its
// end (a streaming reply) changes nothing before its last paragraph, table or code block.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <climits>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace messagemarkuptest {

using namespace tolvan;

namespace {

/// Each linked span of a rendered message: its words and the address it opens.
std::vector<std::pair<QString, QString>> linksOf(const QTextDocument& doc) {
    std::vector<std::pair<QString, QString>> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor())
                continue;
            const QString href = fragment.charFormat().anchorHref();
            // (A link's span may come in several fragments: inline code inside it.)
            if (!out.empty() && out.back().second == href &&
                b.text().mid(fragment.position() - b.position() - out.back().first.size(),
                             out.back().first.size()) == out.back().first)
                out.back().first += fragment.text();
            else
                out.emplace_back(fragment.text(), href);
        }
    return out;
}

/// The text of each block of a rendered message, in order.
std::vector<QString> blocksOf(const QTextDocument& doc) {
    std::vector<QString> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out.push_back(b.text());
    return out;
}

} // namespace

TEST(MessageMarkup, BareAddressesBecomeLinksOutsideCodeBlocksAndLinksKeepTheirOwnAddress) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    using Links = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* what;
        QString markdown;
        Links links;
    };
    const Case cases[] = {
        {"a bare local address with a port and a path",
         "Open localhost:3000/app now",
         {{"localhost:3000/app", "http://localhost:3000/app"}}},
        {"an address in plain text, its full stop left out",
         "see https://example.com/x.",
         {{"https://example.com/x", "https://example.com/x"}}},
        {"an address inside inline code",
         "Run `curl https://example.com/x` there",
         {{"https://example.com/x", "https://example.com/x"}}},
        {"an address in a fenced code block", "```sh\ncurl https://example.com/x\n```", {}},
        {"an address in an indented code block", "    curl http://127.0.0.1:8080/a", {}},
        {"a Markdown link whose words are an address",
         "[https://example.com/shown](https://example.com/real)",
         {{"https://example.com/shown", "https://example.com/real"}}},
        {"an address in a list item and a table cell",
         "- at 0.0.0.0:8000/x\n\n| a |\n|---|\n| http://localhost:5173 |",
         {{"0.0.0.0:8000/x", "http://0.0.0.0:8000/x"},
          {"http://localhost:5173", "http://localhost:5173"}}},
        {"a name without a scheme, and a port after a letter",
         "www.example.com and xlocalhost:3000",
         {}},
        {"two addresses of one paragraph",
         "a https://a.example/1 and b localhost:9/2",
         {{"https://a.example/1", "https://a.example/1"},
          {"localhost:9/2", "http://localhost:9/2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool yours : {false, true}) {
            QTextDocument doc;
            MessageMarkup::render(doc, c.markdown, style, yours);
            EXPECT_EQ(linksOf(doc), c.links) << "yours " << yours;
            // The rich text a text item shows carries the same links.
            QTextDocument read;
            MessageMarkup::fromHtml(read, MessageMarkup::html(c.markdown, style, yours), style);
            EXPECT_EQ(linksOf(read), c.links) << "yours " << yours;
        }
    }
}

TEST(MessageMarkup, TaskMarkersAtAnItemsStartBecomeCheckBoxesAndABarePairKeepsItsBrackets) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    struct Case {
        const char* what;
        QString markdown;
        std::vector<QString> blocks;
    };
    const Case cases[] = {
        {"open and done items",
         "- [ ] write\n- [x] read\n- [X] ship",
         {QStringLiteral("\u2610 write"), QStringLiteral("\u2611 read"),
          QStringLiteral("\u2611 ship")}},
        {"items of a bracket pair alone", "- [ ]\n- [ ] \n- a", {"[ ]", "[ ]", "a"}},
        {"a pair without a space after it, and a marker later in the item",
         "- [x]done\n- do [ ] this",
         {"[x]done", "do [ ] this"}},
        {"a marker outside a list", "[ ] not a task", {"[ ] not a task"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument doc;
        MessageMarkup::render(doc, c.markdown, style, false);
        EXPECT_EQ(blocksOf(doc), c.blocks);
    }
}

TEST(MessageMarkup, ShowingNewTextInPlaceMatchesAFreshDocumentAndKeepsTheUnchangedStart) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    const QString lead = "The parser now **skips** blank lines.\n\nIt keeps the offsets.\n\n";
    struct Case {
        const char* what;
        QString before;
        QString after;
        bool keepsStart;
    };
    const Case cases[] = {
        {"a paragraph grows", lead + "Next the", lead + "Next the tests run", true},
        {"a paragraph comes", lead + "Done.", lead + "Done.\n\nThen more.", true},
        {"a code block grows", lead + "```cpp\nint a;\n", lead + "```cpp\nint a;\nint b;\n```\n",
         true},
        {"a table grows", lead + "| a | b |\n|---|---|\n| 1 | 2 |\n",
         lead + "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nAfter.", true},
        {"a list grows", lead + "- one\n- two", lead + "- one\n- two\n- three", true},
        {"the first line changes", "Hello\n\nworld", "Goodbye\n\nworld", false},
        {"the text shrinks", lead + "A long ending", "The parser", false},
        {"from nothing", "", lead, false},
        {"a list from nothing", "", "1. one\n2. two\n\nAfter.", false},
        {"a table from nothing", "", "| a | b |\n|---|---|\n| 1 | 2 |", false},
        {"a code block from nothing", "", "```cpp\nint a;\n```\nAfter.", false},
    };
    for (const Case& c : cases) {
        QTextDocument target;
        MessageMarkup::show(target, MessageMarkup::html(c.before, style, false));
        QSignalSpy spy(&target, &QTextDocument::contentsChange);
        const QString after = MessageMarkup::html(c.after, style, false);
        MessageMarkup::show(target, after);
        QTextDocument fresh;
        fresh.setHtml(after);
        EXPECT_EQ(target.toHtml().toStdString(), fresh.toHtml().toStdString()) << c.what;
        int first = INT_MAX;
        for (const auto& change : spy)
            first = std::min(first, change.at(0).toInt());
        // The lead's two paragraphs stay when only the end changes.
        if (c.keepsStart)
            EXPECT_GE(first, 60) << c.what;
        else
            EXPECT_EQ(first, 0) << c.what;

        // The same from rendered documents, as the conversation's rows show them: one edit,
        // the document ends up as the rendered one, and the unchanged start stays.
        QTextDocument before, rendered, shown;
        MessageMarkup::render(before, c.before, style, false);
        MessageMarkup::render(rendered, c.after, style, false);
        // As a text item's document: its own font, and laid out.
        shown.setDefaultFont(before.defaultFont());
        (void)shown.documentLayout();
        MessageMarkup::show(shown, before);
        EXPECT_EQ(shown.toHtml().toStdString(), before.toHtml().toStdString()) << c.what;
        QSignalSpy edits(&shown, &QTextDocument::contentsChange);
        MessageMarkup::show(shown, rendered);
        EXPECT_EQ(shown.toHtml().toStdString(), rendered.toHtml().toStdString()) << c.what;
        ASSERT_EQ(edits.size(), 1) << c.what;
        // The edit starts at the break after the lead's second paragraph at the earliest.
        if (c.keepsStart)
            EXPECT_GE(edits.front().at(0).toInt(), 55) << c.what;
        else
            EXPECT_EQ(edits.front().at(0).toInt(), 0) << c.what;
    }
}

TEST(MessageMarkup, MermaidBlocksAtTheTopLevelAreCutOutAndEverythingElseStaysText) {
    using K = MessageMarkup::Segment::Kind;
    using Pieces = std::vector<MessageMarkup::Segment>;
    const QString graph = "```mermaid\ngraph TD\n  A --> B\n```";
    struct Case {
        const char* name;
        QString markdown;
        Pieces expected;
    };
    const Case cases[] = {
        {"no block", "Plain **text**.", {{K::text, "Plain **text**."}}},
        {"alone, source trimmed",
         "```mermaid\n\n  graph TD\n  A --> B  \n\n```",
         {{K::mermaid, "graph TD\n  A --> B"}}},
        {"at the start",
         graph + "\n\nAfter.",
         {{K::mermaid, "graph TD\n  A --> B"}, {K::text, "After."}}},
        {"in the middle",
         "Before.\n\n" + graph + "\n\nAfter.",
         {{K::text, "Before."}, {K::mermaid, "graph TD\n  A --> B"}, {K::text, "After."}}},
        {"at the end",
         "Before.\n" + graph,
         {{K::text, "Before."}, {K::mermaid, "graph TD\n  A --> B"}}},
        {"two blocks",
         graph + "\nBetween.\n~~~ Mermaid\nsequenceDiagram\n~~~",
         {{K::mermaid, "graph TD\n  A --> B"},
          {K::text, "Between."},
          {K::mermaid, "sequenceDiagram"}}},
        {"letter case and info after the language",
         "````MERMAID title\npie\n````",
         {{K::mermaid, "pie"}}},
        {"info after a tab", "```mermaid\ttitle\npie\n```", {{K::mermaid, "pie"}}},
        {"a shorter fence does not close a longer one",
         "````mermaid\npie\n```\nmore\n````",
         {{K::mermaid, "pie\n```\nmore"}}},
        {"not closed yet (still streaming)",
         "Before.\n```mermaid\ngraph TD\n  A -->",
         {{K::text, "Before.\n```mermaid\ngraph TD\n  A -->"}}},
        {"other languages untouched",
         "```cpp\nint x;\n```\n```\nplain\n```",
         {{K::text, "```cpp\nint x;\n```\n```\nplain\n```"}}},
        {"a language that only starts with mermaid",
         "```mermaidish\nx\n```",
         {{K::text, "```mermaidish\nx\n```"}}},
        {"inside another fence",
         "````markdown\n```mermaid\npie\n```\n````",
         {{K::text, "````markdown\n```mermaid\npie\n```\n````"}}},
        {"tilde fence closed by backticks is not closed",
         "~~~mermaid\npie\n```",
         {{K::text, "~~~mermaid\npie\n```"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageMarkup::segments(c.markdown), c.expected) << c.name;
}

TEST(MessageMarkup, AMermaidBlockInQuotesOrListItemsIsCutOutAtItsDepth) {
    using K = MessageMarkup::Segment::Kind;
    using Pieces = std::vector<MessageMarkup::Segment>;
    struct Case {
        const char* name;
        QString markdown;
        Pieces expected;
    };
    const Case cases[] = {
        {"numbered list: the item's own text after it stays in the item",
         "1. First\n2. Second:\n\n   ```mermaid\n   graph TD\n     A --> B\n   ```\n\n   Still "
         "second.\n3. Third",
         {{K::text, "1. First\n2. Second:"},
          {K::mermaid, "graph TD\n  A --> B", 1},
          {K::text, "Still second.", 1},
          {K::text, "3. Third"}}},
        {"bullet list, no blank lines",
         "- one\n- two\n  ```Mermaid\n  pie\n  ```\n- three",
         {{K::text, "- one\n- two"}, {K::mermaid, "pie", 1}, {K::text, "- three"}}},
        {"the fence on the item's own line",
         "1. ```mermaid\n   pie\n   ```\n2. Next",
         {{K::mermaid, "pie", 1}, {K::text, "2. Next"}}},
        {"quote, ended by a blank line",
         "> Before.\n>\n> ```mermaid\n> pie\n> ```\n> After.\n\nOutside.",
         {{K::text, "> Before.\n>"},
          {K::mermaid, "pie", 1},
          {K::text, "After.", 1},
          {K::text, "Outside."}}},
        {"two levels: the text leaves one level at a time",
         "1. Outer\n   - inner\n\n     ```mermaid\n     pie\n     ```\n   - inner two\n2. Outer "
         "two",
         {{K::text, "1. Outer\n   - inner"},
          {K::mermaid, "pie", 2},
          {K::text, "- inner two", 1},
          {K::text, "2. Outer two"}}},
        {"a quote in a list item",
         "- item\n  > ```mermaid\n  > pie\n  > ```\n  > quoted after",
         {{K::text, "- item"}, {K::mermaid, "pie", 2}, {K::text, "quoted after", 2}}},
        {"nested quotes",
         "> > ```mermaid\n> > pie\n> > ```\n> one level out",
         {{K::mermaid, "pie", 2}, {K::text, "one level out", 1}}},
        {"after a lazy line the item goes on",
         "- a\nlazy\n\n  ```mermaid\n  pie\n  ```",
         {{K::text, "- a\nlazy"}, {K::mermaid, "pie", 1}}},
        {"not indented to the item's text: at the top level",
         "1. a\n\n ```mermaid\n pie\n ```",
         {{K::text, "1. a"}, {K::mermaid, "pie"}}},
        {"another nested code block stays text",
         "- item\n\n  ```sh\n  make\n  ```\n- next",
         {{K::text, "- item\n\n  ```sh\n  make\n  ```\n- next"}}},
        {"a diagram inside a nested fence stays text",
         "- ````md\n  ```mermaid\n  pie\n  ```\n  ````",
         {{K::text, "- ````md\n  ```mermaid\n  pie\n  ```\n  ````"}}},
        {"not closed yet in a quote",
         "> ```mermaid\n> graph TD",
         {{K::text, "> ```mermaid\n> graph TD"}}},
        {"the quote ends before the fence closes",
         "> ```mermaid\n> pie\n\n```",
         {{K::text, "> ```mermaid\n> pie\n\n```"}}},
    };
    for (const auto& c : cases)
        for (const bool codeBlocks : {false, true})
            EXPECT_EQ(MessageMarkup::segments(c.markdown, codeBlocks), c.expected)
                << c.name << (codeBlocks ? " (with code pieces)" : "");
}

TEST(MessageMarkup, TextStartingInsideANumberedListKeepsItsNumbers) {
    windowtest::window_rig::ensureApplication();
    const MessageStyle style;
    struct Case {
        const char* markdown;
        QStringList lines;
        int listed; ///< blocks left in a list
    } cases[] = {
        {"3. Third\n4. Fourth\n\n   more of four\n5. Fifth",
         {"3. Third", "4. Fourth", "more of four", "5. Fifth"},
         0},
        {"12) Twelve\n    - sub", {"12) Twelve", "sub"}, 1},
        // Lists that start at one, or further down, are left to the parser.
        {"1. One\n2. Two", {"One", "Two"}, 2},
        {"Intro.\n\n3. Three", {"Intro.", "Three"}, 1},
        {"- bullet", {"bullet"}, 1},
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        MessageMarkup::render(doc, c.markdown, style, false);
        QStringList lines;
        int listed = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            lines << b.text();
            listed += b.textList() != nullptr;
        }
        EXPECT_EQ(lines, c.lines) << c.markdown;
        EXPECT_EQ(listed, c.listed) << c.markdown;
        // The numbered paragraphs stand where the list's text stood: at its indent, the number
        // hanging before it.
        if (c.listed == 0) {
            EXPECT_EQ(doc.begin().blockFormat().indent(), 1) << c.markdown;
            EXPECT_LT(doc.begin().blockFormat().textIndent(), 0) << c.markdown;
        }
        // The rich text the items of a row's pieces are made from says the same.
        QTextDocument html;
        MessageMarkup::fromHtml(html, MessageMarkup::html(c.markdown, style, false), style);
        EXPECT_EQ(html.begin().text(), c.lines.front()) << c.markdown;
    }
}

TEST(MessageMarkup, CutAtCodeBlocksEachClosedTopLevelFenceIsItsOwnPiece) {
    using K = MessageMarkup::Segment::Kind;
    using Pieces = std::vector<MessageMarkup::Segment>;
    struct Case {
        const char* name;
        QString markdown;
        Pieces expected;
    };
    const Case cases[] = {
        {"no block", "Plain `code`.", {{K::text, "Plain `code`."}}},
        {"between text, fences kept",
         "Before.\n\n```cpp\nint x;\n\nint y;\n```\n\nAfter.",
         {{K::text, "Before."}, {K::code, "```cpp\nint x;\n\nint y;\n```"}, {K::text, "After."}}},
        {"code and diagram",
         "~~~\nplain\n~~~\n```mermaid\npie\n```",
         {{K::code, "~~~\nplain\n~~~"}, {K::mermaid, "pie"}}},
        {"not closed yet (still streaming)",
         "Before.\n```sh\nmake",
         {{K::text, "Before.\n```sh\nmake"}}},
        {"inside a list item",
         "- item\n\n  ```sh\n  make\n  ```",
         {{K::text, "- item\n\n  ```sh\n  make\n  ```"}}},
        {"inside a quote", "> ```sh\n> make\n> ```", {{K::text, "> ```sh\n> make\n> ```"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageMarkup::segments(c.markdown, true), c.expected) << c.name;
}

TEST(MessageMarkup, ImagesBecomeTheirTextAndNothingIsLeftToLoad) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    struct Case {
        const char* markdown;
        const char* shown; // in the plain text
    };
    const Case cases[] = {
        {"See ![the chart](http://127.0.0.1:9/x.png) here.", "See the chart here."},
        // The reader makes no image of one without alt text.
        {"![](file:///etc/passwd)", ""},
        {"![x](y.png \"its title\")", "x"},
        {"| a |\n|---|\n| ![in a cell](http://h/c.png) |", "in a cell"},
        {"> quoted ![q](data:image/png;base64,AAAA)", "quoted q"},
        {"1. item ![one](a.png) ![two](b.png)", "item one two"},
        {"<img src=\"http://127.0.0.1:9/h.png\">", ""},
    };
    for (const Case& c : cases) {
        for (bool yours : {false, true}) {
            QTextDocument doc;
            MessageMarkup::render(doc, c.markdown, style, yours);
            const QString html = MessageMarkup::html(c.markdown, style, yours);
            EXPECT_FALSE(html.contains("<img", Qt::CaseInsensitive)) << c.markdown;
            EXPECT_TRUE(doc.toPlainText().contains(QString::fromUtf8(c.shown))) << c.markdown;
            for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << c.markdown;
            // The view's copy, read back from the rich text, has none either.
            QTextDocument shown;
            MessageMarkup::fromHtml(shown, html, style);
            EXPECT_FALSE(shown.toHtml().contains("<img", Qt::CaseInsensitive)) << c.markdown;
        }
    }
}

TEST(MessageMarkup, ACodePieceIsTheColouredCodeAloneWithoutFillOrPadding) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    style.palette = ThemeCatalog::resolve("one-dark");
    QTextDocument doc;
    MessageMarkup::renderCode(doc, "```cpp\nint parse();\nreturn 1;\n```", style);
    EXPECT_EQ(doc.toPlainText().toStdString(), "int parse();\nreturn 1;");
    EXPECT_EQ(doc.rootFrame()->frameFormat().margin(), 0);
    std::set<QRgb> colours;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat format = b.blockFormat();
        EXPECT_FALSE(format.hasProperty(QTextFormat::BackgroundBrush)) << b.text().toStdString();
        EXPECT_EQ(format.leftMargin() + format.rightMargin() + format.topMargin() +
                      format.bottomMargin(),
                  0);
        for (auto it = b.begin(); !it.atEnd(); ++it)
            colours.insert(it.fragment().charFormat().foreground().color().rgb());
    }
    // Highlighted: the keyword and the plain text differ.
    EXPECT_GE(colours.size(), 2u);
}

TEST(MessageMarkup, ADiagramIsDrawnAtItsNaturalSizeOrScaledDownToTheWidthAndCopiesAsItsBlock) {
    struct Case {
        double width, height, offered;
        QSizeF expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {200, 100, 400, {200, 100}}, // never enlarged
        {400, 100, 200, {200, 50}},  // scaled down uniformly
        {400, 100, 0, {400, 100}},   // no offered width: natural size
        {400, 100, -5, {400, 100}},  {400, 100, inf, {400, 100}},
        {400, 100, nan, {400, 100}}, {0, 100, 300, {}}, // nothing to draw
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageMarkup::diagramSize(c.width, c.height, c.offered), c.expected)
            << c.width << "x" << c.height << " in " << c.offered;
    EXPECT_EQ(MessageMarkup::diagramPlainText("  graph TD\n  A --> B\n\n"),
              "```mermaid\ngraph TD\n  A --> B\n```");
}

TEST(MessageMarkup, TheUsersBubbleStandsAsWideAsItsWidestLineSoThatNoLineWraps) {
    windowtest::window_rig::ensureApplication();
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    // The widest line is not always the one of the most characters: "WWWWWWWW" is wider than
    // "iiiiiiiiiii".
    const QString texts[] = {"",
                             "one line",
                             "short\nthe much longer line\nmid",
                             "WWWWWWWW\niiiiiiiiiii",
                             "iiiiiiiiiii\nWWWWWWWW",
                             "ends on its widest\n",
                             "\n\nlast line is the widest one"};
    for (const QString& text : texts) {
        const double width = MessageMarkup::widestLine(text, font);
        bool one = text.isEmpty() && width == 0;
        for (const QString& line : text.split('\n')) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << text.toStdString();
            one = one || metrics.horizontalAdvance(line) == width;
        }
        EXPECT_TRUE(one) << text.toStdString() << ": no line is " << width << " wide";
    }
}

TEST(MessageMarkup, ALongTextGoesInRunsOfWholeParagraphsThatRenderAsTheWholeDoes) {
    windowtest::window_rig::ensureApplication();
    using K = MessageMarkup::Segment::Kind;
    using Pieces = std::vector<MessageMarkup::Segment>;
    struct Case {
        const char* name;
        QString markdown;
        std::size_t run;
        Pieces expected;
    };
    const Case cases[] = {
        {"short: whole", "One.\n\nTwo.", 100, {{K::text, "One.\n\nTwo."}}},
        {"a run each once long enough",
         "First one here.\n\nSecond one here.\n\nThird.",
         10,
         {{K::text, "First one here."},
          {K::text, "Second one here.", 0, true},
          {K::text, "Third.", 0, true}}},
        {"short paragraphs gather",
         "A.\n\nB.\n\nC.\n\nD.",
         5,
         {{K::text, "A.\n\nB."}, {K::text, "C.\n\nD.", 0, true}}},
        // A list, a quote or a table is not ended by a blank line: never cut in or after one.
        {"lists stay whole",
         "Intro text.\n\n- one\n\n- two\n\nAfter the list.",
         5,
         {{K::text, "Intro text.\n\n- one\n\n- two\n\nAfter the list."}}},
        {"never inside an open fence",
         "Some text.\n\n```\nx\n\ny",
         5,
         {{K::text, "Some text."}, {K::text, "```\nx\n\ny", 0, true}}},
        // Byte lengths, not characters: each accented letter is two bytes.
        {"utf-8",
         "\u00e9\u00e9\u00e9.\n\nNext.\n\nLast.",
         8,
         {{K::text, "\u00e9\u00e9\u00e9."}, {K::text, "Next.\n\nLast.", 0, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageMarkup::inRuns(MessageMarkup::segments(c.markdown, true), c.run),
                  c.expected)
            << c.name;
    // Code blocks, diagrams and text in quotes are left as they are; the text after a code
    // block starts runs of its own.
    const Pieces cut = MessageMarkup::inRuns(
        MessageMarkup::segments(
            "Before it.\n\n```sh\nmake\n\nmake\n```\n\nAfter one.\n\nAfter two.", true),
        5);
    EXPECT_EQ(cut, (Pieces{{K::text, "Before it."},
                           {K::code, "```sh\nmake\n\nmake\n```"},
                           {K::text, "After one."},
                           {K::text, "After two.", 0, true}}));

    // Rendered one by one, the runs hold the blocks the whole renders, in order.
    MessageStyle style;
    QString markdown = "# Notes\n\n";
    for (int i = 0; i < 12; ++i)
        markdown +=
            QString("Paragraph %1 with **bold** text and `code`, then [a link](https://x.org).\n\n")
                .arg(i);
    markdown += "| a | b |\n|---|---|\n| 1 | 2 |\n";
    const auto blocks = [&](const QString& text) {
        QTextDocument doc;
        MessageMarkup::render(doc, text, style, false);
        QStringList out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text();
        return out;
    };
    QStringList pieced;
    const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), 200);
    ASSERT_GE(runs.size(), 3u);
    for (const auto& run : runs)
        pieced << blocks(run.text);
    EXPECT_EQ(pieced, blocks(markdown));
}

TEST(MessageMarkup, ALongTableGoesInRunsOfWholeRowsThatDrawAsOneTable) {
    windowtest::window_rig::ensureApplication();
    const auto table = [](int rows) {
        QString out = "| name | a much wider column | n |\n|---|:---:|--:|\n";
        for (int r = 0; r < rows; ++r)
            out += QString("| row%1 | some words in row %1 | %1 |\n").arg(r);
        return out;
    };
    const QString markdown = "Intro line.\n\n" + table(60) + "\nAfter the table.";
    const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), 200);
    ASSERT_GE(runs.size(), 5u);
    // The text before the table is a run of its own; the table starts the next.
    EXPECT_EQ(runs.front().text, "Intro line.");
    EXPECT_FALSE(runs.front().tableAfter);
    const QString head = "| name | a much wider column | n |\n|---|:---:|--:|\n";
    QStringList rows;
    // The table's runs hold nothing else: the text after it is a run of its own.
    const std::size_t last = runs.size() - 2;
    for (std::size_t i = 1; i <= last; ++i) {
        const auto& run = runs[i];
        EXPECT_EQ(run.tableBefore, i > 1) << i;
        EXPECT_EQ(run.tableAfter, i < last) << i;
        EXPECT_TRUE(run.table) << i;
        EXPECT_EQ(run.sizing, runs[1].sizing) << i;
        EXPECT_TRUE(run.text.startsWith(head)) << i;
        for (const QString& line : run.text.mid(head.size()).split('\n'))
            if (line.startsWith("| row"))
                rows << line;
    }
    // Every row once, in order; then the text after the table.
    ASSERT_EQ(rows.size(), 60);
    for (int r = 0; r < 60; ++r)
        EXPECT_TRUE(rows[r].startsWith(QString("| row%1 |").arg(r))) << r;
    EXPECT_EQ(runs.back().text, "After the table.");
    EXPECT_FALSE(runs.back().table || runs.back().tableBefore);
    // The columns take their widths from the whole table's widest words and cells, the same in
    // every run: the wide column far wider than the names, the numbers narrower; then the
    // table's width.
    MessageStyle style;
    ASSERT_FALSE(runs[1].sizing.isEmpty());
    const std::vector<double> widths = MessageMarkup::tableWidths(runs[1].sizing, style, false);
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_GT(widths[1], 2 * widths[0]);
    EXPECT_LT(widths[2], widths[0]);
    EXPECT_GE(widths[3], widths[0] + widths[1] + widths[2]);

    // Drawn run by run, the table's cells read as the whole table's: its header once, at the
    // top, then each row once; every run's table at the same column widths, and nothing below
    // a table the next run goes on with.
    const auto cells = [](const QTextDocument& doc) {
        QStringList out;
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(frame))
                for (int r = 0; r < t->rows(); ++r)
                    out << t->cellAt(r, 0).firstCursorPosition().block().text();
        return out;
    };
    QTextDocument whole;
    MessageMarkup::render(whole, markdown, style, false);
    QStringList pieced;
    for (const auto& run : runs) {
        QTextDocument doc;
        MessageMarkup::renderPiece(doc, run, style, false);
        pieced << cells(doc);
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(frame)) {
                const QTextTableFormat format = t->format();
                ASSERT_EQ(format.columnWidthConstraints().size(), 3);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(format.columnWidthConstraints()[c].type(), QTextLength::FixedLength);
                    EXPECT_NEAR(format.columnWidthConstraints()[c].rawValue(),
                                widths[static_cast<std::size_t>(c)], 1e-9);
                }
                if (run.tableAfter)
                    EXPECT_EQ(format.bottomMargin(), 0);
            }
    }
    EXPECT_EQ(pieced, cells(whole));
    EXPECT_EQ(pieced.count("name"), 1);

    // Tables that are not cut by rows: short ones, one glued to the paragraph above it, one
    // inside a fence or a list item; they stay in a run whole.
    const struct {
        const char* name;
        QString markdown;
    } whole_[] = {
        {"short", "Intro.\n\n" + table(2)},
        {"glued to its paragraph", "Intro.\n" + table(60)},
        {"in a fence", "Intro.\n\n```\n" + table(60) + "```\n"},
    };
    for (const auto& c : whole_) {
        const auto cut = MessageMarkup::inRuns(MessageMarkup::segments(c.markdown, false), 200);
        for (const auto& run : cut) {
            EXPECT_FALSE(run.tableBefore || run.tableAfter) << c.name;
            EXPECT_TRUE(run.sizing.isEmpty()) << c.name;
        }
    }
}

TEST(MessageMarkup, ALongTablesRunsShareTheirColumnWidthsAndNoneBreaksAWord) {
    windowtest::window_rig::ensureApplication();
    // The widest word of each column stands in one row only, far from the first run: a path, a
    // code span, a CJK name, a number; and a cell of words that wraps between them.
    QString markdown = "| path | call | 名前 | bytes | note |\n|---|---|---|---|---|\n";
    for (int r = 0; r < 90; ++r) {
        const bool widest = r == 70;
        markdown += QString("| %1 | %2 | %3 | %4 | %5 |\n")
                        .arg(widest ? "/home/user/projects/tolvan/src/app/conversation" : "/tmp")
                        .arg(widest ? "`renderPiece(doc, piece)`" : "`f()`")
                        .arg(widest ? "日本語のメモ日本語のメモ" : "メモ")
                        .arg(widest ? 1234567890123LL : r)
                        .arg(widest ? "waits for the other job to finish its build first" : "ok");
    }
    const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), 400);
    ASSERT_GE(runs.size(), 4u);
    MessageStyle style;
    const std::vector<double> widths = MessageMarkup::tableWidths(runs[0].sizing, style, false);
    ASSERT_EQ(widths.size(), 6u);
    // (A cell of words wraps once it is wider than 24 times the text's size.)
    EXPECT_LE(widths[4], 24 * style.textSize + 1);
    std::vector<std::vector<int>> starts;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        ASSERT_TRUE(runs[i].table);
        QTextDocument doc;
        MessageMarkup::renderPiece(doc, runs[i], style, false);
        // Far narrower than the table: the table keeps its width and stands past the room.
        MessageMarkup::laidOutHeight(doc, 200);
        EXPECT_GE(doc.size().width(), widths.back() - 1);
        QTextTable* table = nullptr;
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        std::vector<int> at;
        for (int column = 0; column < table->columns(); ++column)
            at.push_back(qRound(
                doc.documentLayout()
                    ->blockBoundingRect(table->cellAt(0, column).firstCursorPosition().block())
                    .x()));
        starts.push_back(at);
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
                if (!block.text().contains(' '))
                    EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
            }
    }
    for (const auto& at : starts)
        EXPECT_EQ(at, starts.front());
}

TEST(MessageMarkup, ALongBlockOfAnyNestingGoesInRunsThatReadAsTheWholeDoes) {
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 200;
    const auto table = [](int rows) {
        QString out = "| name | a much wider column | n |\n|---|:---:|--:|\n";
        for (int r = 0; r < rows; ++r)
            out += QString("| row%1 | some words in row %1 | %1 |\n").arg(r);
        return out;
    };
    // Each line of `text` behind `marks`.
    const auto under = [](const QString& marks, const QString& text) {
        QString out;
        for (const QString& line : text.split('\n'))
            out += line.isEmpty() ? QString("\n") : marks + line + '\n';
        return out;
    };
    QString prose;
    for (int i = 0; i < 80; ++i)
        prose += QString("line %1 of one paragraph that runs on\n").arg(i);
    QString list;
    for (int i = 0; i < 80; ++i)
        list += QString("- item %1 of a long list\n").arg(i);
    QString numbered;
    for (int i = 1; i <= 80; ++i)
        numbered += QString("%1. step %1 of the plan\n").arg(i);
    struct Case {
        const char* name;
        QString markdown;
        /// The depth of the table's or the text's runs, and whether they go on flush.
        int depth;
        bool table;
        bool flush;
    };
    const Case cases[] = {
        {"a table in a quote", "Intro.\n\n" + under("> ", table(80)) + "\nAfter.", 1, true, false},
        {"a table in a list item", "- item\n\n" + under("  ", table(80)) + "\nAfter.", 1, true,
         false},
        {"a table thirty quotes deep", under(QString("> ").repeated(30), table(80)), 30, true,
         false},
        {"a table in a quote in a list item", "- item\n\n" + under("  > ", table(80)), 2, true,
         false},
        // No blank line: the table's lines are the paragraph's, as Markdown reads them.
        {"a table glued to its paragraph", "Every run, as measured:\n" + table(80), 0, false, true},
        {"a long paragraph", prose, 0, false, true},
        {"a long paragraph in a quote", under("> ", prose), 1, false, true},
        {"a long list", list, 0, false, true},
        {"a long numbered list", numbered, 0, false, true},
    };
    MessageStyle style;
    // The words a document shows, in order (a table's cells read row by row; a list's numbers,
    // which a run that starts inside it writes as text, left out).
    const auto words = [](const QTextDocument& doc) {
        static const QRegularExpression number("^\\d+\\.$");
        QStringList out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (const QString& word :
                 b.text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                if (!number.match(word).hasMatch())
                    out << word;
        return out;
    };
    for (const Case& c : cases) {
        const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(c.markdown, true), run);
        ASSERT_GE(runs.size(), 4u) << c.name;
        QStringList pieced;
        int atDepth = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& piece = runs[i];
            // No run holds much more than a run's worth (before, one held all of it).
            EXPECT_LE(piece.text.toUtf8().size(), static_cast<qsizetype>(3 * run))
                << c.name << " run " << i;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, piece, style, false);
            pieced << words(doc);
            if (piece.depth != c.depth)
                continue;
            ++atDepth;
            // The runs of the block go on from one another as the kind of block asks.
            if (i + 1 < runs.size() && runs[i + 1].depth == c.depth &&
                (c.table ? runs[i + 1].tableBefore : true)) {
                EXPECT_EQ(piece.tableAfter, c.table) << c.name << " run " << i;
                EXPECT_EQ(piece.flushAfter, c.flush) << c.name << " run " << i;
            }
        }
        EXPECT_GE(atDepth, 3) << c.name;
        QTextDocument whole;
        MessageMarkup::render(whole, c.markdown, style, false);
        EXPECT_EQ(pieced.join(' ').toStdString(), words(whole).join(' ').toStdString()) << c.name;
    }
    // A list item of one long line goes in runs too (it was one, its line whole): the first
    // keeps its marker, the others go on flush at the item's depth.
    {
        const QString item = "- " + QString("word ").repeated(2'000) + "\n- next";
        const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(item, true), run);
        ASSERT_GE(runs.size(), 8u);
        QStringList pieced;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const bool last = i + 1 == runs.size();
            EXPECT_LE(runs[i].text.toUtf8().size(), static_cast<qsizetype>(4 * run + 16)) << i;
            EXPECT_EQ(runs[i].depth, i == 0 || last ? 0 : 1) << i;
            EXPECT_EQ(runs[i].flushAfter, i + 2 < runs.size()) << i;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, runs[i], style, false);
            EXPECT_EQ(doc.begin().textList() != nullptr, i == 0 || last) << i;
            pieced << words(doc);
        }
        QTextDocument whole;
        MessageMarkup::render(whole, item, style, false);
        EXPECT_EQ(pieced.join(' ').toStdString(), words(whole).join(' ').toStdString());
    }
    // A numbered list cut between its items keeps their numbers.
    const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(numbered, true), run);
    QTextDocument second;
    MessageMarkup::renderPiece(second, runs[1], style, false);
    const QString firstNumber = runs[1].text.section('.', 0, 0);
    EXPECT_TRUE(second.toPlainText().startsWith(firstNumber + ". step " + firstNumber))
        << second.toPlainText().left(40).toStdString();
    // A deep quote's runs stand in at most a quarter of the room, a shallow one 40 a level.
    EXPECT_EQ(MessageMarkup::indentOf(1, 600), 40);
    EXPECT_EQ(MessageMarkup::indentOf(3, 600), 120);
    EXPECT_LE(MessageMarkup::indentOf(2000, 600), 150);
    EXPECT_EQ(MessageMarkup::indentOf(2000, 60), 0);
}

TEST(MessageMarkup, AMessagesRunsReadFromItsUTF8AreTheRunsOfItsTextAsItIsParsed) {
    // The worker cuts a long message from the UTF-8 it is kept in; the runs must be those of
    // its text read as the views read it (its UTF-16 form, cut at its diagrams and code blocks).
    constexpr std::size_t run = 200;
    const std::string words = [] {
        std::string out;
        while (out.size() < 3'000)
            out += "Some words of a paragraph. ";
        return out;
    }();
    const std::string cases[] = {
        "",
        "\n\n  \n",
        "A short one.",
        "\n\nA short one between blank lines.\n \n\n",
        std::string(5'000, 'x'),
        "Here it is: " + std::string(3'000, 'y') + "\n\n" + words + "\n\n" + words,
        "Voilà: " + std::string(2'000, 'z') + "é€😀" + std::string(1'000, 'w'),
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n" + words,
        "> " + words + "\n\n- " + words + "\n- " + words,
        "# " + words + "\n\n" + words,
        "Code:\n\n```cpp\nint x;\n```\n\n" + words,
        "```mermaid\ngraph TD\nA-->B\n```\n" + words,
        "~~~\n" + words + "\n~~~\n",
    };
    for (const std::string& text : cases) {
        const QString markdown = QString::fromStdString(text);
        EXPECT_EQ(MessageMarkup::inRuns(text, run),
                  MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), run))
            << text.substr(0, 60);
    }
}

TEST(MessageMarkup, ALongCodeBlockGoesInRunsThatEachDrawAsTheSameBlockMetFlush) {
    // A long code block was one piece however long, laid out and coloured whole on the main
    // thread: a line of megabytes in it (a minified bundle, a base64 blob) for seconds.
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 2000;
    std::string lines;
    for (int i = 0; i < 20'000; ++i)
        lines += "    total += weigh(items[" + std::to_string(i) + "]);\n";
    std::string blob;
    while (blob.size() < (1u << 20))
        blob += "aGVsbG8gd29ybGQ+/=Zé€𝄞`~ ";
    // The same lines of code bare, in a quote and in a list item.
    std::string screen, quoted = "> ```js\n", listed = "  ```js\n";
    for (int i = 0; i < 600; ++i) {
        const std::string line = "const x" + std::to_string(i) + " = load(\"part\");\n";
        screen += line;
        quoted += "> " + line;
        listed += "  " + line;
    }
    const struct Case {
        const char* what;
        std::string markdown;
        /// The code as the block holds it, and how many quotes and list items deep it is.
        std::string code;
        int depth = 0;
    } cases[] = {
        {"twenty thousand lines", "Intro.\n\n```cpp\n" + lines + "```\n\nAfter.", lines},
        {"a line of a megabyte", "```\n" + blob + "\n```", blob},
        {"blank lines at the cuts", "~~~\n" + screen + "\n\n" + screen + "~~~\n",
         screen + "\n\n" + screen},
        {"in a quote", "Intro.\n\n" + quoted + "> ```\n\nAfter.", screen, 1},
        {"in a list item", "- Run this:\n\n" + listed + "  ```\n- Next.", screen, 1},
    };
    MessageStyle style;
    // The code a document draws: the text of its blocks on the code block's fill.
    const auto codeOf = [](const QTextDocument& doc) {
        QString out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            if (b.blockFormat().background().style() != Qt::NoBrush)
                out += b.text() + '\n';
        return out;
    };
    for (const Case& c : cases) {
        const auto runs = MessageMarkup::inRuns(
            MessageMarkup::segments(QString::fromStdString(c.markdown), true), run);
        std::vector<const MessageMarkup::Segment*> block;
        for (const auto& piece : runs) {
            EXPECT_NE(piece.kind, MessageMarkup::Segment::Kind::code) << c.what;
            if (piece.text.contains(u'`') || piece.text.contains(u'~') || piece.codeBefore)
                block.push_back(&piece);
        }
        ASSERT_GE(block.size(), 4u) << c.what;
        QString shown;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const auto& piece = *block[i];
            EXPECT_LE(static_cast<std::size_t>(piece.text.toUtf8().size()), 2 * run + 64)
                << c.what << " " << i;
            EXPECT_EQ(piece.codeBefore, i > 0) << c.what << " " << i;
            EXPECT_EQ(piece.flushAfter, i + 1 < block.size()) << c.what << " " << i;
            EXPECT_EQ(piece.depth, c.depth) << c.what << " " << i;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, piece, style, false);
            // Each run draws as the block: its code on the block's fill in the code's font,
            // met flush with the next.
            const QString code = codeOf(doc);
            EXPECT_FALSE(code.isEmpty()) << c.what << " " << i;
            const QTextBlock first = i == 0 ? doc.lastBlock() : doc.begin();
            EXPECT_NE(first.blockFormat().background().style(), Qt::NoBrush) << c.what << " " << i;
            ASSERT_FALSE(first.begin().atEnd()) << c.what << " " << i;
            EXPECT_EQ(first.begin().fragment().charFormat().font().family(), style.monoFont)
                << c.what << " " << i;
            if (i > 0)
                EXPECT_EQ(doc.begin().blockFormat().topMargin(), 0) << c.what << " " << i;
            if (i + 1 < block.size())
                EXPECT_EQ(doc.lastBlock().blockFormat().bottomMargin(), 0) << c.what << " " << i;
            shown += code;
        }
        // Its runs joined hold the block's code as written: a line cut inside goes on in the
        // next run's first line.
        QString written = QString::fromStdString(c.code);
        if (!written.endsWith(u'\n'))
            written += u'\n';
        // (Its blank lines too, where no line was cut inside.)
        if (c.code.size() < 4 * run || c.code.find('\n') < 4 * run)
            EXPECT_TRUE(shown == written) << c.what;
        EXPECT_TRUE(shown.remove(u'\n') == written.remove(u'\n')) << c.what;
        // The same from the message's UTF-8, as the worker cuts it.
        EXPECT_EQ(MessageMarkup::inRuns(c.markdown, run), runs) << c.what;
    }
}

TEST(MessageMarkup, ALongHeadingGoesInRunsThatEachDrawAsTheSameHeadingMetFlush) {
    // A heading of a megabyte (a title pasted with its blob) was one run, laid out whole.
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 200;
    std::string words;
    while (words.size() < 6'000)
        words += "a title that goes on ";
    const struct Case {
        const char* what;
        std::string marks, content;
    } cases[] = {
        {"without a break", "##", std::string(6'000, 'x')},
        {"of words", "#", words},
        {"six deep", "######", std::string(3'000, 'y') + " " + std::string(3'000, 'z')},
    };
    MessageStyle style;
    for (const Case& c : cases) {
        const std::string markdown = "Intro.\n\n" + c.marks + " " + c.content + "\n\nAfter it.";
        const auto runs = MessageMarkup::inRuns(
            MessageMarkup::segments(QString::fromStdString(markdown), true), run);
        std::vector<const MessageMarkup::Segment*> heading;
        for (const auto& piece : runs)
            if (piece.text.contains(QString::fromStdString(c.content.substr(0, 3))) ||
                piece.headingBefore)
                heading.push_back(&piece);
        ASSERT_GT(heading.size(), 3u) << c.what;
        QString shown;
        for (std::size_t i = 0; i < heading.size(); ++i) {
            const auto& piece = *heading[i];
            EXPECT_LE(static_cast<std::size_t>(piece.text.toUtf8().size()), 4 * run + 16)
                << c.what << " " << i;
            EXPECT_EQ(piece.headingBefore, i > 0) << c.what << " " << i;
            EXPECT_EQ(piece.flushAfter, i + 1 < heading.size()) << c.what << " " << i;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, piece, style, false);
            // Each run draws the heading at the level written (the first after the paragraph
            // before it), flush where it meets the next.
            const QTextBlock block = i == 0 ? doc.lastBlock() : doc.begin();
            EXPECT_EQ(block.blockFormat().headingLevel(), static_cast<int>(c.marks.size()))
                << c.what << " " << i;
            if (i > 0)
                EXPECT_EQ(block.blockFormat().topMargin(), 0) << c.what << " " << i;
            if (i + 1 < heading.size())
                EXPECT_EQ(doc.lastBlock().blockFormat().bottomMargin(), 0) << c.what << " " << i;
            for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
                if (b.blockFormat().headingLevel() > 0)
                    shown += b.text();
        }
        // (Cut after a space, a run's heading ends before it, at the end of its line.)
        QString content = QString::fromStdString(c.content);
        EXPECT_EQ(shown.remove(' '), content.remove(' ')) << c.what;
        // What follows the heading is no heading.
        QTextDocument after;
        MessageMarkup::renderPiece(after, runs.back(), style, false);
        EXPECT_EQ(after.toPlainText(), "After it.") << c.what;
        EXPECT_EQ(after.begin().blockFormat().headingLevel(), 0) << c.what;
    }
}

TEST(MessageMarkup, ATableCellOfMegabytesIsShownCutWithAnEllipsisAndTheTableKept) {
    // A cell of a megabyte was laid out and drawn whole in its table, however its rows were cut.
    windowtest::window_rig::ensureApplication();
    std::string words;
    while (words.size() < 1'000'000)
        words += "cell words ";
    const std::string blob(1'000'000, 'x');
    std::string rows;
    for (int r = 0; r < 40; ++r)
        rows += "| row" + std::to_string(r) + " | short | " + std::to_string(r) + " |\n";
    const std::string head = "| name | text | n |\n|---|---|--:|\n";
    const std::string mid(3'000, 'y');
    const struct Case {
        const char* what;
        std::string markdown;
        std::string big;
        std::size_t run;
    } cases[] = {
        {"one row, unbroken", "Intro.\n\n" + head + "| a | " + blob + " | 1 |\n\nAfter.", blob,
         2000},
        {"one row, of words", "Intro.\n\n" + head + "| a | " + words + " | 1 |\n\nAfter.", words,
         2000},
        {"among forty rows", "Intro.\n\n" + head + rows + "| a | " + blob + " | 1 |\n" + rows, blob,
         200},
        {"in a long quote",
         "> Intro.\n>\n> " + head.substr(0, 20) + "> " + head.substr(20) + "> | a | " + blob +
             " | 1 |\n",
         blob, 2000},
        {"its header cell", "Intro.\n\n| name | " + blob + " | n |\n|---|---|--:|\n| a | b | 1 |\n",
         blob, 2000},
        // Short enough that the quote or item is not cut out of its marks.
        {"in a short quote",
         "> Intro.\n>\n> " + head.substr(0, 20) + "> " + head.substr(20) + "> | a | " + mid +
             " | 1 |\n",
         mid, 2000},
        {"in a short list item",
         "- Intro.\n\n  " + head.substr(0, 20) + "  " + head.substr(20) + "  | a | " + mid +
             " | 1 |\n",
         mid, 2000},
        {"not cut in runs", "Intro.\n\n" + head + "| a | " + blob + " | 1 |\n", blob,
         std::numeric_limits<std::size_t>::max()},
    };
    MessageStyle style;
    const QString ellipsis = QString::fromUtf8("\u2026");
    for (const Case& c : cases) {
        const auto runs = MessageMarkup::inRuns(
            MessageMarkup::segments(QString::fromStdString(c.markdown), true), c.run);
        QStringList cells;
        std::size_t tables = 0;
        for (const auto& piece : runs) {
            // No run holds more than a few runs' worth, however long the cell.
            EXPECT_LE(static_cast<std::size_t>(piece.text.toUtf8().size()), 20'000u) << c.what;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, piece, style, false);
            QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
            for (int f = 0; f < frames.size(); ++f) {
                frames += frames[f]->childFrames();
                if (auto* t = qobject_cast<QTextTable*>(frames[f])) {
                    ++tables;
                    EXPECT_EQ(t->columns(), 3) << c.what;
                    for (int r = 0; r < t->rows(); ++r)
                        for (int k = 0; k < t->columns(); ++k) {
                            QTextCursor cell = t->cellAt(r, k).firstCursorPosition();
                            cell.setPosition(t->cellAt(r, k).lastCursorPosition().position(),
                                             QTextCursor::KeepAnchor);
                            cells << cell.selectedText();
                        }
                }
            }
        }
        EXPECT_GE(tables, 1u) << c.what;
        // The long cell shows its start, cut where a character starts and ended by "…"; the
        // table's other cells are whole.
        const auto cut = std::find_if(cells.begin(), cells.end(),
                                      [](const QString& cell) { return cell.size() > 100; });
        ASSERT_NE(cut, cells.end()) << c.what;
        EXPECT_TRUE(cut->endsWith(ellipsis)) << c.what << " " << cut->right(20).toStdString();
        EXPECT_LE(cut->size(), 2000) << c.what;
        const QString start = cut->left(cut->size() - 1).trimmed();
        EXPECT_TRUE(QString::fromStdString(c.big).startsWith(start)) << c.what;
        EXPECT_TRUE(cells.contains("1") || cells.contains("n")) << c.what;
        EXPECT_EQ(std::count_if(cells.begin(), cells.end(),
                                [&](const QString& cell) { return cell.endsWith(ellipsis); }),
                  1)
            << c.what;
    }
    // A cell of a long table no longer than that is left as written, and so is a line of pipes
    // glued to a paragraph (no table: the paragraph's text, shown whole).
    const std::string wide(1'500, 'w');
    const struct Kept {
        const char* what;
        std::string markdown, kept;
    } kept[] = {
        {"a cell of 1,500 bytes", "Intro.\n\n" + head + rows + "| a | " + wide + " | 1 |\n" + rows,
         "| a | " + wide + " | 1 |"},
        {"glued to its paragraph", "Intro.\n" + head + "| a | " + blob + " | 1 |\n", blob},
    };
    for (const Kept& c : kept) {
        std::string shown;
        for (const auto& piece : MessageMarkup::inRuns(
                 MessageMarkup::segments(QString::fromStdString(c.markdown), true), 200))
            shown += piece.text.toStdString();
        std::erase(shown, '\n');
        EXPECT_NE(shown.find(c.kept), std::string::npos) << c.what;
        EXPECT_EQ(shown.find("\u2026"), std::string::npos) << c.what;
    }
}

TEST(MessageMarkup, ALongLineWithoutABreakGoesInRunsThatReadAsTheLineDoes) {
    // A minified bundle, a base64 blob, a paragraph written as one line: laid out whole, a
    // megabyte of it held the main thread for seconds. Its runs meet flush, each a paragraph's
    // text of its own.
    windowtest::window_rig::ensureApplication();
    constexpr std::size_t run = 200;
    constexpr std::size_t longBlock = 4 * run;
    const auto repeated = [](const QString& unit, qsizetype bytes) {
        QString out;
        while (out.toUtf8().size() < bytes)
            out += unit;
        return out;
    };
    struct Case {
        const char* name;
        QString markdown;
        /// Whether the line has spaces to be cut at: its words then stay whole.
        bool words;
    };
    const Case cases[] = {
        {"one letter", repeated("x", 20'000), false},
        {"base64", repeated("QmFzZTY0IGJsb2Igb2YgYSBmaWxl+/=", 20'000), false},
        {"letters of two to four bytes", repeated(QString::fromUtf8("é€😀x"), 20'000), false},
        // What follows a cut between two characters would start a heading, a list or a quote
        // if cut there.
        {"marks that start blocks", repeated("a#-1.>+=|", 20'000), false},
        {"a paragraph as one line",
         repeated("Some words of a paragraph written on one line. ", 20'000), true},
        {"a line after a short one", "Before it.\n" + repeated("y", 20'000), false},
        // Seven marks or more, or marks glued to a word, start no heading: a paragraph.
        {"a line of seven marks", "####### " + repeated("Words after seven marks. ", 20'000), true},
        {"marks glued to a word", "#hashtag" + repeated("z", 20'000), false},
        // Words longer than a run (links, paths) but shorter than a long block stay whole.
        {"long links among words",
         repeated("See https://example.com/" + QString("p").repeated(500) + " and " +
                      QString("q").repeated(300) + " words. ",
                  20'000),
         true},
    };
    MessageStyle style;
    for (const Case& c : cases) {
        const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(c.markdown, true), run);
        ASSERT_GE(runs.size(), 10u) << c.name;
        QString joined;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& piece = runs[i];
            const QByteArray utf8 = piece.text.toUtf8();
            // No run holds more than a long block's worth and a few characters.
            EXPECT_LE(utf8.size(), static_cast<qsizetype>(longBlock + 64))
                << c.name << " run " << i;
            EXPECT_EQ(QString::fromUtf8(utf8), piece.text) << c.name << " run " << i;
            EXPECT_EQ(piece.flushAfter, i + 1 < runs.size()) << c.name << " run " << i;
            QTextDocument doc;
            MessageMarkup::renderPiece(doc, piece, style, false);
            // One paragraph of its text, nothing it holds read as marks.
            EXPECT_EQ(doc.blockCount(), 1) << c.name << " run " << i;
            EXPECT_EQ(doc.begin().blockFormat().headingLevel(), 0) << c.name << " run " << i;
            EXPECT_EQ(doc.begin().textList(), nullptr) << c.name << " run " << i;
            joined += doc.toPlainText();
            if (c.words)
                joined += ' ';
        }
        QTextDocument whole;
        MessageMarkup::render(whole, c.markdown, style, false);
        const QString expected = whole.toPlainText().replace('\n', QString());
        if (c.words)
            EXPECT_EQ(joined.simplified().toStdString(), expected.simplified().toStdString())
                << c.name;
        else
            EXPECT_EQ(joined.toStdString(), expected.toStdString()) << c.name;
    }
}

TEST(MessageMarkup, ATableIsAPieceOfItsOwnWhoseCellsBreakOnlyBetweenWords) {
    windowtest::window_rig::ensureApplication();
    using K = MessageMarkup::Segment::Kind;
    const QString table = "| id | state | path | note |\n|---|---|---|---|\n"
                          "| 12345 | waiting | /home/user/projects/tolvan | waits for the other "
                          "job |\n";
    const auto cut = MessageMarkup::inRuns(
        MessageMarkup::segments("Before it.\n\n" + table + "\nAfter it.", true), 2000);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].text, "Before it.");
    EXPECT_FALSE(cut[0].table);
    EXPECT_EQ(cut[1].kind, K::text);
    EXPECT_EQ(cut[1].text, table.trimmed());
    EXPECT_TRUE(cut[1].table);
    EXPECT_EQ(cut[2].text, "After it.");
    EXPECT_FALSE(cut[2].table);
    EXPECT_TRUE(MessageMarkup::holdsTable(table.toStdString()));
    EXPECT_FALSE(MessageMarkup::holdsTable("a | b, not a table\n\nNor this | one."));
    // Laid out far narrower than the table: each cell of one word stays on one line and the
    // table takes the width that needs; the cell of words wraps between them.
    MessageStyle style;
    QTextDocument doc;
    MessageMarkup::renderPiece(doc, cut[1], style, false);
    MessageMarkup::laidOutHeight(doc, 120);
    EXPECT_GT(doc.size().width(), 120);
    QTextTable* laid = nullptr;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        laid = laid ? laid : qobject_cast<QTextTable*>(frame);
    ASSERT_NE(laid, nullptr);
    for (int column = 0; column < 3; ++column) {
        const QTextBlock cell = laid->cellAt(1, column).firstCursorPosition().block();
        EXPECT_EQ(cell.layout()->lineCount(), 1) << cell.text().toStdString();
    }
    EXPECT_GT(laid->cellAt(1, 3).firstCursorPosition().block().layout()->lineCount(), 1);
    // A text piece that is no table wraps anywhere still, as before.
    QTextDocument prose;
    MessageMarkup::renderPiece(prose, cut[0], style, false);
    // Laid out first, on a line of its own: the size is only that of the width 40 afterwards.
    const double proseHeight = MessageMarkup::laidOutHeight(prose, 40);
    EXPECT_NEAR(proseHeight, prose.size().height(), 0.5);
    EXPECT_LE(prose.size().width(), 40.5);
}

TEST(MessageMarkup, ASourceShownRawGoesInRunsOfWholeLinesThatReadAsWritten) {
    constexpr std::size_t run = 100;
    std::string rows;
    for (int r = 0; r < 60; ++r)
        rows += "| r" + std::to_string(r) + "c0 | r" + std::to_string(r) + "c1 |\n";
    // A line of four runs and more, its letters of two bytes each: cut between its characters.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xc3\xa9";
    struct Case {
        const char* what;
        std::string source;
        std::size_t runs;
    };
    const Case cases[] = {
        {"shorter than a run", "one line\ntwo lines", 1},
        {"empty", "", 1},
        {"many short lines", rows, 0},
        {"ending with a line feed", rows + "\n", 0},
        {"a line longer than four runs", "before\n" + wide + "\nafter", 0},
    };
    for (const Case& c : cases) {
        const auto cut = MessageMarkup::rawRuns(c.source, run);
        ASSERT_FALSE(cut.empty()) << c.what;
        if (c.runs > 0)
            EXPECT_EQ(cut.size(), c.runs) << c.what;
        else
            EXPECT_GT(cut.size(), 2u) << c.what;
        // Read in order (a run cut inside a line goes on with the next, the others end a line)
        // they are the source.
        QString joined;
        for (std::size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].kind, MessageMarkup::Segment::Kind::text) << c.what;
            EXPECT_EQ(cut[i].continues, i > 0) << c.what << " run " << i;
            EXPECT_FALSE(cut[i].text.contains(QChar::ReplacementCharacter)) << c.what;
            joined += cut[i].text;
            const bool inLine =
                i + 1 < cut.size() && !QString::fromStdString(c.source).startsWith(joined + '\n');
            if (i + 1 < cut.size() && !inLine)
                joined += '\n';
            // Each run but the last holds a run's worth, at most four runs' worth of a line.
            if (i + 1 < cut.size())
                EXPECT_GE(cut[i].text.toUtf8().size(), static_cast<qsizetype>(run))
                    << c.what << " run " << i;
            EXPECT_LE(cut[i].text.toUtf8().size(), static_cast<qsizetype>(4 * run + 40))
                << c.what << " run " << i;
        }
        EXPECT_EQ(joined, QString::fromStdString(c.source)) << c.what;
    }
}

TEST(MessageMarkup, ATextsEstimatedHeightIsNearItsLaidOutHeight) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    const QString sentence =
        "The parser now skips blank lines and keeps the offsets of every token; ";
    struct Case {
        const char* name;
        QString markdown;
        double width;
    };
    QString long5;
    for (int p = 0; p < 5; ++p)
        long5 += sentence.repeated(12) + "\n\n";
    const Case cases[] = {
        {"one short line", "Done.", 700},
        {"paragraphs, wide", long5, 900},
        {"paragraphs, narrow", long5, 320},
        {"many short paragraphs", QString("A line of its own.\n\n").repeated(30), 600},
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        MessageMarkup::render(doc, c.markdown, style, false);
        doc.setTextWidth(c.width);
        const double laidOut = doc.size().height();
        const double estimate = MessageMarkup::estimatedHeight(c.markdown, style, c.width);
        EXPECT_NEAR(estimate, laidOut, 0.25 * laidOut) << c.name;
    }
    // A run of a source shown raw, in its monospaced lines: near enough that laying out the
    // runs a reader scrolls to moves the rest little.
    std::string rows;
    for (int r = 0; r < 14; ++r) {
        rows += "|";
        for (int c = 0; c < 20; ++c)
            rows += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
        rows += "\n";
    }
    for (const double width : {1100.0, 900.0, 400.0})
        for (const auto& run : MessageMarkup::rawRuns(rows + "\nThat is every run.", 2000)) {
            QTextDocument doc;
            MessageMarkup::renderRaw(doc, run.text, style);
            const double laidOut = MessageMarkup::laidOutHeight(doc, width);
            EXPECT_NEAR(MessageMarkup::estimatedRawHeight(run.text, style, width), laidOut,
                        0.05 * laidOut + 6)
                << "raw at " << width;
        }
}

TEST(MessageMarkup, ALongLineIsCutIntoRunsBetweenCharactersAsTheReaderSeesThem) {
    // Characters of several code points each, written without a space for far longer than a run:
    // each run of the line, rendered or raw, holds them whole.
    struct Case {
        const char* name;
        QString character;
    };
    const std::vector<Case> cases = {
        {"keycap", QString::fromUtf8("1\uFE0F\u20E3")},
        {"rainbow flag", QString::fromUtf8("\U0001F3F3\uFE0F\u200D\U0001F308")},
        {"family", QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")},
        {"country flag", QString::fromUtf8("\U0001F1EB\U0001F1F7")},
        {"skin tone", QString::fromUtf8("\U0001F44D\U0001F3FD")},
        {"accent mark", QString::fromUtf8("e\u0301")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = c.character.repeated(3000);
        const std::string utf8 = line.toStdString();
        const auto whole = [&](const QString& run) {
            return run.startsWith(c.character) && run.endsWith(c.character) &&
                   run.size() % c.character.size() == 0;
        };
        const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(line, true), 200);
        ASSERT_GE(runs.size(), 3u);
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_TRUE(whole(runs[i].text)) << "run " << i;
        const auto raw = MessageMarkup::rawRuns(utf8, 200);
        ASSERT_GE(raw.size(), 3u);
        for (std::size_t i = 0; i < raw.size(); ++i)
            EXPECT_TRUE(whole(raw[i].text)) << "raw run " << i;
        // The test itself, at every byte of the line's first characters.
        for (int k = 0; k < 4; ++k) {
            const std::size_t at = (c.character.repeated(k)).toStdString().size();
            EXPECT_TRUE(MessageMarkup::startsCharacter(utf8, at)) << at;
            for (std::size_t inside = at + 1; inside < at + c.character.toStdString().size();
                 ++inside)
                EXPECT_FALSE(MessageMarkup::startsCharacter(utf8, inside)) << inside;
        }
    }
}

} // namespace messagemarkuptest

#endif
