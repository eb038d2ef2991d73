// Where the reply streaming in is cut into the pieces the view draws, read on as it grows: the
// cuts after blank lines are StreamedText's, a long paragraph and a long line of one (a minified
// bundle, a base64 blob, the rows of an agent's screen), a long heading, a long quote or list
// item and a long code block are cut inside too, every cut once made stays, the growing end after
// the last cut stays a few runs long however long the line, and the pieces drawn one by one read
// as the whole does.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ui/StreamedRuns.hpp"
#include "app/conversation/rows/StreamedText.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace streamedrunstest {

using namespace tolvan;
using MessageMarkup::StreamedRuns;

constexpr std::size_t run = 2000;

std::vector<std::size_t> blankLineCuts(const std::vector<StreamedRuns::Cut>& cuts) {
    std::vector<std::size_t> out;
    for (const auto& cut : cuts)
        if (!cut.flush)
            out.push_back(cut.at);
    return out;
}

/// `text` read on in pieces of the given sizes, as the updates of a stream bring it; `seen`
/// gets every form's cuts.
std::vector<StreamedRuns::Cut> readGrowing(
    const std::string& text, const std::vector<std::size_t>& steps,
    const std::function<void(std::string_view, const std::vector<StreamedRuns::Cut>&)>& seen = {}) {
    StreamedRuns reading(run);
    std::size_t length = 0;
    std::vector<StreamedRuns::Cut> cuts;
    for (std::size_t i = 0; length < text.size(); ++i) {
        length = std::min(text.size(), length + steps[i % steps.size()]);
        const std::string_view form = std::string_view(text).substr(0, length);
        cuts = reading.read(form, length > 0);
        if (seen)
            seen(form, cuts);
    }
    return cuts;
}

TEST(StreamedRuns, ItsCutsAfterBlankLinesAreTheStreamedTextsAtEveryLength) {
    const std::string texts[] = {
        "First paragraph.\n\nSecond one",
        "A.\n\n## Title\n\nB.\n\n```\nx\n\ny\n```\n\nAfter the fence\n\nC",
        "````\n```\n\nz\n````\n\nEnd",
        "- one\n- two\n\nAfter\n\nLead.\n\n2. two\n\n> quoted\n\nAfter",
        "| a |\n|---|\n\nAfter\n\nLead.\n\n    code\n\nLead.\n\n<div>\n\nx",
        "A [x][1].\n\nB.\n\n[1]: http://e.com\n\nC",
        "A.\n  \nB\n\n\rC\n\nD",
    };
    for (const std::string& text : texts)
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            StreamedRuns reading(run);
            for (std::size_t length = 0; length <= text.size(); length += step) {
                const std::string_view form = std::string_view(text).substr(0, length);
                EXPECT_EQ(blankLineCuts(reading.read(form, true)), StreamedText::cuts(form))
                    << text << " at " << length << " by " << step;
            }
            // Read afresh, the same.
            StreamedRuns fresh(run);
            EXPECT_EQ(blankLineCuts(fresh.read(text, false)), StreamedText::cuts(text)) << text;
        }
}

TEST(StreamedRuns, ALongBlockOfAnyShapeIsCutInsideAndTheGrowingEndStaysShort) {
    std::mt19937 random(7);
    const auto words = [&](std::size_t bytes) {
        static const char* pool[] = {"the",     "parser", "keeps",          "its", "offsets",
                                     "between", "frames", "reconciliation", "of",  "a"};
        std::string out;
        while (out.size() < bytes)
            out += std::string(pool[random() % 10]) + ' ';
        return out;
    };
    std::string rows;
    for (int i = 0; i < 3000; ++i)
        rows += std::string(78, static_cast<char>('a' + i % 26)) + "\n";
    std::string accented;
    for (int i = 0; i < 60'000; ++i)
        accented += "é";
    // Each line of `text` behind `marks`.
    const auto under = [](const std::string& marks, const std::string& text) {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            out += marks + text.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return out;
    };
    std::string lines;
    for (int i = 0; i < 600; ++i)
        lines += "line " + std::to_string(i) + " of a long text that runs on\n";
    // A minified bundle's or a base64 blob's one line, its characters of one to four bytes.
    std::string blob;
    while (blob.size() < (5u << 20))
        blob += "aGVsbG8gd29ybGQ+/=Zé€𝄞`~";
    std::string code;
    for (int i = 0; i < 800; ++i)
        code += "    total += weigh(items[" + std::to_string(i) + "]); // and so on\n";
    const struct Case {
        const char* what;
        std::string text;
        /// Whether a cut is made inside: none inside a fence, a list item or a short paragraph.
        bool cut;
        /// The level of the heading the cuts inside are in (0: a paragraph).
        std::size_t heading = 0;
        /// How many quotes and list items deep the deepest piece is drawn, and whether pieces
        /// go on with a code block.
        std::size_t depth = 0;
        bool code = false;
        /// It ends with a paragraph after the block, which the last piece draws at the top level.
        bool after = false;
        /// What the whole reads, when rendering it whole would take minutes (a line of
        /// megabytes coloured as code): its text without white space.
        std::string reads = {};
    } cases[] = {
        {"one line without a break", "Here it is: " + std::string(200'000, 'x'), true},
        {"two bytes a character", "Voilà: " + accented, true},
        {"words", words(120'000), true},
        {"a link among words stays whole",
         words(9'000) + "https://example.com/" + std::string(1'500, 'p') + " " + words(20'000),
         true},
        {"the rows of a screen, one paragraph", rows, true},
        {"after a paragraph and a heading", "Intro.\n\n# Output\n" + std::string(50'000, 'z'),
         true},
        {"a heading without a break", "Intro.\n\n## " + std::string(50'000, 'h') + "\n\nAfter.",
         true, 2},
        {"a heading of words, still growing", "# " + words(30'000), true, 1},
        {"a heading six deep, a line after it", "Intro.\n\n###### " + words(20'000) + "\nNext.",
         true, 6},
        {"a line of seven marks, a paragraph", "Intro.\n\n####### " + words(30'000), true},
        {"marks glued to a word, a paragraph", "#define " + words(30'000), true},
        {"one line of a fence", "```\n" + std::string(50'000, 'c') + "\n```\n", true, 0, 0, true},
        {"a fence with a line of five megabytes", "Intro.\n\n```js\n" + blob + "\n```\n\nAfter.\n",
         true, 0, 0, true, false, "Intro." + blob + "After."},
        {"a fence's long line of words between short ones, still growing",
         "```\nshort\n" + words(30'000) + "\nshort\n" + words(20'000), true, 0, 0, true},
        {"a list item's line without a break", "- " + std::string(50'000, 'l'), true, 0, 1},
        {"a list item of words", "Intro.\n\n- " + words(30'000), true, 0, 1},
        {"a list item's lines, the next item and a paragraph after",
         "1. First.\n" + under("   ", lines) + "2. Next item.\n\nAfter the list.\n", true, 0, 1,
         false, true},
        {"a quote's lines, a paragraph after", "Intro.\n\n" + under("> ", lines) + "\nAfter.\n",
         true, 0, 1, false, true},
        // (A reply's last line never ends.)
        {"a list item's lines, a last line after", "- First.\n" + under("  ", lines) + "\nAfter.",
         true, 0, 1, false, true},
        {"a quote's lines, a last line after", under("> ", lines) + "\nAfter.", true, 0, 1, false,
         true},
        {"a quote of one line of words", "> " + words(30'000), true, 0, 1},
        {"a quote in a quote", under("> > ", lines), true, 0, 2},
        {"a quote's paragraphs", under("> ", lines + "\n" + lines), true, 0, 1},
        {"a fenced code block", "Intro.\n\n```cpp\n" + code + "```\n\nAfter.\n", true, 0, 0, true},
        {"a code block still open", "~~~\n" + code, true, 0, 0, true},
        {"a fence in a quote, a paragraph after",
         "Intro.\n\n" + under("> ", "```cpp\n" + code + "```") + "\nAfter.\n", true, 0, 1, true,
         true},
        {"a fence in a list item, a paragraph after",
         "- Run this:\n\n" + under("  ", "```cpp\n" + code + "```") + "\nAfter.\n", true, 0, 1,
         true, true},
        {"a fence's line without a break in a quote",
         under("> ", "```\n" + std::string(50'000, 'b') + "\n```"), true, 0, 1, true},
        {"a paragraph of four runs", std::string(4 * run, 'q'), false},
        {"a quote of four runs", "> " + std::string(4 * run - 8, 'q'), false},
        {"a code block of four runs", "```\n" + code.substr(0, 4 * run - 12) + "```\n", false},
    };
    windowtest::window_rig::ensureApplication();
    // What a piece of Markdown reads, without its white space (a line cut inside breaks no
    // word the reader sees) and without the number of a list's item (which a piece that starts
    // inside the list writes as text).
    const auto read = [](const std::string& markdown) {
        static const QRegularExpression number("^\\d+\\.\\s");
        static const QRegularExpression space("\\s");
        QTextDocument doc;
        MessageMarkup::render(doc, QString::fromStdString(markdown), MessageStyle{}, false);
        std::string out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            out += b.text().remove(number).remove(space).toStdString();
        return out;
    };
    // Where two readings first differ, to show.
    const auto apart = [](const std::string& a, const std::string& b) {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
            a.begin());
        return std::to_string(at) + ": \"" + a.substr(at, 40) + "\" / \"" + b.substr(at, 40) + "\"";
    };
    for (const Case& c : cases) {
        StreamedRuns whole(run);
        const std::vector<StreamedRuns::Cut> all = whole.read(c.text, false);
        EXPECT_EQ(std::any_of(all.begin(), all.end(), [](const auto& cut) { return cut.flush; }),
                  c.cut)
            << c.what;
        std::set<std::pair<std::size_t, bool>> kept;
        for (const auto& cut : all)
            kept.insert({cut.at, cut.flush});
        // Read on in steps of every size, the cuts are the same, and every cut a form had stays.
        for (const std::vector<std::size_t>& steps :
             {std::vector<std::size_t>{1'000}, std::vector<std::size_t>{37, 4'096, 1, 613},
              std::vector<std::size_t>{25'000}}) {
            std::size_t longestEnd = 0;
            const auto grown = readGrowing(
                c.text, steps,
                [&](std::string_view form, const std::vector<StreamedRuns::Cut>& cuts) {
                    for (const auto& cut : cuts)
                        EXPECT_TRUE(kept.count({cut.at, cut.flush}))
                            << c.what << ": a cut at " << cut.at << " of " << form.size()
                            << " bytes moved";
                    if (c.cut)
                        longestEnd =
                            std::max(longestEnd, form.size() - (cuts.empty() ? 0 : cuts.back().at));
                });
            EXPECT_EQ(grown, all) << c.what;
            // The growing end: what the last step brought beside a few runs.
            const std::size_t step = *std::max_element(steps.begin(), steps.end());
            if (c.cut && c.text.size() > 2 * step)
                EXPECT_LE(longestEnd, step + 4 * run + 16) << c.what;
        }
        // Pieces a few runs long at most, each starting at a character and the paragraph's text
        // (without the marks of the quotes and items it is drawn in), and drawn one by one they
        // read as the whole does.
        std::size_t from = 0;
        std::size_t depth = 0;
        bool code = false;
        std::string pieced;
        StreamedRuns::Cut opened;
        for (const auto& cut : all) {
            EXPECT_LE(cut.at - from, 4 * run + 16) << c.what << " at " << cut.at;
            EXPECT_NE(static_cast<unsigned char>(c.text[cut.at]) & 0xC0, 0x80) << c.what;
            pieced += read(StreamedRuns::pieceText(c.text, from, cut.at, opened));
            opened = cut;
            depth = std::max(depth, cut.inside.size());
            code = code || cut.fenceTo > cut.fenceFrom;
            StreamedRuns::Cut bare = cut;
            bare.heading = 0;
            bare.fenceFrom = bare.fenceTo = 0;
            const std::string own =
                StreamedRuns::pieceText(c.text, cut.at, std::min(c.text.size(), cut.at + 16), bare);
            if (cut.flush && cut.fenceTo == 0) {
                ASSERT_FALSE(own.empty()) << c.what << " at " << cut.at;
                EXPECT_EQ(std::string_view(" #-*+>|`").find(own.front()), std::string_view::npos)
                    << c.what << " at " << cut.at << ": " << own;
                EXPECT_EQ(cut.heading, c.heading) << c.what << " at " << cut.at;
            } else {
                EXPECT_EQ(cut.heading, 0u) << c.what << " at " << cut.at;
            }
            // Inside a code block's line, never where the block's indent or a closing fence
            // would take what follows; elsewhere between characters only inside a stretch of a
            // run or more without a space.
            if (cut.fenceTo > cut.fenceFrom && c.text[cut.at - 1] != '\n') {
                EXPECT_EQ(std::string_view(" \t`~").find(c.text[cut.at]), std::string_view::npos)
                    << c.what << " at " << cut.at;
                EXPECT_TRUE(MessageMarkup::startsCharacter(c.text, cut.at))
                    << c.what << " at " << cut.at;
            } else if (cut.fenceTo == 0 && cut.flush && c.text[cut.at - 1] != ' ' &&
                       c.text[cut.at - 1] != '\n') {
                const std::size_t before = c.text.find_last_of(" \n", cut.at);
                const std::size_t after = c.text.find_first_of(" \n", cut.at);
                EXPECT_GE((after == std::string::npos ? c.text.size() : after) -
                              (before == std::string::npos ? 0 : before + 1),
                          run)
                    << c.what << ": a word cut at " << cut.at;
            }
            from = cut.at;
        }
        pieced += read(StreamedRuns::pieceText(c.text, from, c.text.size(), opened));
        const std::string reading = c.reads.empty() ? read(c.text) : c.reads;
        EXPECT_TRUE(pieced == reading) << c.what << " differs at " << apart(pieced, reading);
        EXPECT_EQ(depth, c.depth) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        if (c.after)
            EXPECT_TRUE(!all.empty() && all.back().inside.empty()) << c.what;
        if (c.cut)
            EXPECT_LE(c.text.size() - from, 4 * run + 16) << c.what;
    }
}

} // namespace streamedrunstest

#endif
