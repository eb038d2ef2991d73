// How a file's diff reads: counts and their spoken label, the header's path and kind, each line's
// marker, text and label, the preview's footer, the words that changed inside a replaced line,
// and the rows of the side-by-side form.

#include "app/conversation/diffs/DiffLines.hpp"

#include <gtest/gtest.h>

namespace difflinestest {

using namespace tolvan;
using namespace tolvan::diffs;

// Runs the text functions behind the diff views on small hand-made diffs and compares exact
// strings, spans and indices, without a window. A stored line carries its kind in its first
// character, and the functions for markers, labels, pairing and width all build on that. Pairs and
// side-by-side rows are indices into the same list of lines. The helper here makes a diff of added
// lines only, where the added count includes the hidden ones: 30 lines with 5 hidden give 35.
FileDiff diffOf(std::size_t lines, std::int64_t hidden = 0) {
    FileDiff diff;
    diff.path = "/src/a.c";
    for (std::size_t i = 0; i < lines; ++i)
        diff.lines.push_back("+line " + std::to_string(i));
    diff.added = static_cast<std::int64_t>(lines) + hidden;
    diff.hidden = hidden;
    return diff;
}

TEST(DiffLines, CountsShowOnlyWhatChangedButAlwaysSayBoth) {
    FileDiff a, b;
    a.added = 2;
    b.added = 1;
    b.removed = 0;
    // The counts of several files are summed, here 2 + 1 added; a removed count nobody set adds
    // nothing.
    EXPECT_EQ(counts({a, b}), (Counts{3, 0}));
    // A zero count gives an empty text, but the label still says it. The minus is the sign U+2212,
    // not the hyphen that marks a removed line in the stored diff.
    struct Case {
        Counts counts;
        std::string added, removed, label;
    } cases[] = {
        {{0, 3}, "", "\u22123", "0 lines added, 3 removed"},
        {{1, 1}, "+1", "\u22121", "1 lines added, 1 removed"},
        {{0, 0}, "", "", "0 lines added, 0 removed"},
        {{12, 0}, "+12", "", "12 lines added, 0 removed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addedText(c.counts), c.added);
        EXPECT_EQ(removedText(c.counts), c.removed);
        EXPECT_EQ(countsLabel(c.counts), c.label);
    }
}

TEST(DiffLines, HeaderShortensTheHomeFolderAndNamesTheKind) {
    const std::string home = "/home/ada";
    EXPECT_EQ(displayPath("/home/ada/src/a.c", home), "~/src/a.c");
    // Only paths below the home folder are shortened, not the folder itself.
    EXPECT_EQ(displayPath("/home/ada", home), "/home/ada");
    // The path begins with the same letters as the home folder, so a bare prefix test would give
    // ~m/x; the match has to end at a slash.
    EXPECT_EQ(displayPath("/home/adam/x", home), "/home/adam/x"); // another user's folder
    // An empty home is a prefix of every path and must switch the shortening off, or this would
    // read ~/home/ada/x.
    EXPECT_EQ(displayPath("/home/ada/x", ""), "/home/ada/x");

    FileDiff diff;
    // A diff whose kind was never set gets no label at all.
    EXPECT_EQ(kindLabel(diff, home), std::nullopt);
    diff.kind = FileDiff::Kind::created;
    EXPECT_EQ(kindLabel(diff, home), (KindLabel{"new", KindLabel::Colour::faint}));
    diff.kind = FileDiff::Kind::deleted;
    diff.movedTo = "/elsewhere"; // a deleted file names no destination
    EXPECT_EQ(kindLabel(diff, home), (KindLabel{"deleted", KindLabel::Colour::blocked}));
    diff.kind = FileDiff::Kind::moved;
    diff.movedTo = "/home/ada/b.c";
    // The destination is shortened by the same home folder as the header's path.
    EXPECT_EQ(kindLabel(diff, home), (KindLabel{"\u2192 ~/b.c", KindLabel::Colour::secondary}));
}

TEST(DiffLines, EachLineHasItsMarkerTextAndSpokenLabel) {
    // Only a line that is exactly @@ is a gap. With more text after it, the line counts as context
    // and loses just its first character, which becomes the marker. An empty line has no first
    // character and is taken as blank context.
    struct Case {
        std::string line;
        LineKind kind;
        std::string marker, text, spoken;
    } cases[] = {
        {"@@", LineKind::gap, " ", "\u22ef", "Lines skipped"},
        {"-x", LineKind::removed, "\u2212", "x", "Removed: x"},
        {"+int a;", LineKind::added, "+", "int a;", "Added: int a;"},
        {" same", LineKind::context, " ", "same", "same"},
        {"", LineKind::context, " ", "", ""},
        {"-", LineKind::removed, "\u2212", "", "Removed: "},
        {"@@ -1,2 +1,2 @@", LineKind::context, "@", "@ -1,2 +1,2 @@", "@ -1,2 +1,2 @@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(lineKind(c.line), c.kind);
        EXPECT_EQ(marker(c.line), c.marker);
        EXPECT_EQ(text(c.line), c.text);
        EXPECT_EQ(spokenLabel(c.line), c.spoken);
    }
}

TEST(DiffLines, ThePreviewShowsTwelveLinesThenOffersTheRestThenTellsWhatWasCut) {
    // The flag in a footer is true when it offers more lines. The hidden count waits until no
    // listed line is left to show: 30 lines with 5 hidden first offer 30 - 12 = 18, and only the
    // whole view mentions the 5. With no lines at all, the hidden count shows at once.
    struct Case {
        std::size_t lines;
        std::int64_t hidden;
        bool whole;
        std::size_t shown;
        std::optional<Footer> footer;
    } cases[] = {
        {12, 0, false, 12, std::nullopt},
        {13, 0, false, 12, Footer{"Show 1 more line", true}},
        {30, 5, false, 12, Footer{"Show 18 more lines", true}},
        {30, 5, true, 30, Footer{"5 more changed lines not shown", false}},
        {0, 1, false, 0, Footer{"1 more changed line not shown", false}},
        {0, 0, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.whole ? " whole" : " preview"));
        const FileDiff diff = diffOf(c.lines, c.hidden);
        EXPECT_EQ(shownLines(diff.lines.size(), c.whole), c.shown);
        EXPECT_EQ(footer(diff, c.whole), c.footer);
    }
}

/// The changed words of a span list, joined by '|'.
std::string changed(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    std::size_t at = 0;
    for (const Span& span : spans) {
        // The spans must cover the text from 0 without gaps, unchanged stretches included. The
        // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(span.begin, at) << "spans leave a gap in " << text;
        at = span.end;
        if (span.changed)
            out += (out.empty() ? "" : "|") +
                   std::string(text.substr(span.begin, span.end - span.begin));
    }
    // An empty text passes with no spans, since both sides are then 0.
    EXPECT_EQ(at, text.size()) << "spans do not reach the end of " << text;
    return out;
}

TEST(DiffLines, WordChangesMarkOnlyTheWordsThatDiffer) {
    // Whole words are marked, so café against cafés marks both entirely although one letter
    // differs. The b shared by the second pair splits its added side into two changes, the minus
    // and the part after b. A pure insertion marks nothing on the removed side.
    struct Case {
        std::string removed, added, removedWords, addedWords;
    } cases[] = {
        {"int count = 0;", "int total = 0;", "count", "total"},
        {"return a + b;", "return a - b * c;", "+", "-| * c"},
        {"same", "same", "", ""},
        {"", "new text", "", "new text"},
        {"old", "", "old", ""},
        {"naïve café", "naïve cafés", "café", "cafés"},
        {"f(x)", "f(x, y)", "", ", y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed + " -> " + c.added);
        const WordChanges words = wordChanges(c.removed, c.added);
        EXPECT_EQ(changed(c.removed, words.removed), c.removedWords);
        EXPECT_EQ(changed(c.added, words.added), c.addedWords);
    }
}

TEST(DiffLines, VeryLongLinesAreComparedByTheirEndsWithoutSplittingACharacter) {
    std::string head(3000, 'a');
    std::string removed = head, added = head;
    for (int i = 0; i < 400; ++i) {
        removed += " w" + std::to_string(i);
        added += " w" + std::to_string(i);
    }
    // In UTF-8 é and è share their first byte and differ in the second. A common start measured in
    // bytes would end inside the character, so the change has to be widened to the whole of it.
    removed += " é tail";
    added += " è tail";
    const WordChanges words = wordChanges(removed, added);
    EXPECT_EQ(changed(removed, words.removed), "é");
    EXPECT_EQ(changed(added, words.added), "è");
}

TEST(DiffLines, ReplacedLinesPairUpForWordsAndSideBySide) {
    const std::vector<std::string> lines = {" a", "-b", "-c", "+B", "@@", "+new", "-gone", " z"};
    const auto pairs = partners(lines);
    // Partners point at each other: 1 names 3 and 3 names 1. Removed lines pair in order with the
    // added lines right after them, so -c is left over when +B is used up. An addition followed by
    // a removal, as +new and -gone, is no replacement.
    const std::vector<std::optional<std::size_t>> expected = {
        std::nullopt, 3, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(pairs, expected);
    // Context lines and the gap stand on both sides with the same index; an unpaired line leaves
    // the other side empty. The one pair shares a row, so eight lines make seven rows.
    const std::vector<SideRow> rows = {
        {0, 0}, {1, 3}, {2, std::nullopt}, {4, 4}, {std::nullopt, 5}, {6, std::nullopt}, {7, 7}};
    EXPECT_EQ(sideBySide(lines), rows);
}

TEST(DiffLines, TheWidestLineCountsCharactersNotBytes) {
    // The marker is not counted and a tab counts as four, so the last line gives 4 + 1 = 5.
    EXPECT_EQ(widestLine({"+ab", "-éé", "@@", " \tx"}), 5u);
    EXPECT_EQ(widestLine({}), 0u);
    // Lines longer than the eight bytes read at once, with characters and tabs across the steps.
    struct Case {
        // A tab adds four wherever it stands and does not run to a tab stop: seven letters, a tab,
        // three letters and a tab give 7 + 4 + 3 + 4 = 18.
        std::string line;
        std::size_t width;
    } cases[] = {
        {"+" + std::string(20, 'a'), 20},
        {"+éééééééééééééééééééé", 20},
        {" abcdefg\thij\t", 18},
        {"+日本語テキスト", 7},
        {"-xxxxxxx€\t", 12},
        {"-\t\t\t\t\t\t\t\t\t", 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widestLine({c.line}), c.width) << c.line;
}

} // namespace difflinestest
