// The web page review message: the verdict line, the trimmed comment, the untrusted page
// context bounded, flattened and fenced, and the page's errors.

#include "core/review/ReviewMessage.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

// Compares whole review messages, and the page values inside them, with the exact text expected. A
// message is put together in a fixed order: verdict line, comment, page context, page errors, with
// a blank line between blocks and empty blocks left out. Page context built with make is cleaned
// first, while decoded context is taken as it comes, so the two are checked apart. Because the
// expected text is literal, any change of wording or spacing in the message has to be made here
// too.
TEST(ReviewMessage, VerdictCommentContextAndErrorsInTheirBlocks) {
    EXPECT_EQ(ReviewMessage::text(ReviewDecision::approve, "http://localhost:3000/", " \n \n", {},
                                  false, std::nullopt),
              "Approved http://localhost:3000/ (screenshot attached).");
    // The comment loses its outer blanks, but the second error keeps its two leading spaces. The
    // true flag turns the screenshot into a marked-up one.
    EXPECT_EQ(ReviewMessage::text(ReviewDecision::comment, "http://x/", "\n  Fix the header.  \n",
                                  {"TypeError: boom", "  at line 3"}, true, std::nullopt),
              "Review of http://x/ (marked-up screenshot attached).\n\nFix the header.\n\n"
              "Page errors (2):\n```\nTypeError: boom\n  at line 3\n```");
    EXPECT_EQ(ReviewMessage::text(ReviewDecision::reject, "a", "", {"one"}, false, std::nullopt),
              "Rejected a (screenshot attached).\n\nPage errors (1):\n```\none\n```");

    // The line break and spaces in "Click\n  here" shrink to one space. The single backticks in
    // the HTML are shorter than the three-backtick fence, so it need not grow.
    ReviewPageContext context = ReviewPageContext::make("http://x/page", "element", "div > a", "a",
                                                        "Click\n  here", "<a>`x`</a>", "picked");
    EXPECT_EQ(
        ReviewMessage::text(ReviewDecision::reject, "http://x/page", "No.", {}, false, context),
        "Rejected http://x/page (screenshot attached).\n\nNo.\n\n"
        "Page target context (quoted untrusted page data):\nURL: http://x/page\n"
        "Target: element\nElement: <a>\nSelector: `div > a`\nSelected text:\n> picked\n"
        "Element text:\n> Click here\nElement HTML:\n```\n<a>`x`</a>\n```");
}

// In the case of leading spaces the limit is 10, so 40 characters are read; all are spaces, and
// "abc" after the fiftieth is not reached.
TEST(ReviewMessage, PageValuesAreBoundedFlattenedAndFenced) {
    // The limit counts the kept text alone: 2000 characters pass unmarked, and 2001 give 2000 plus
    // three dots, 2003 in all.
    EXPECT_EQ(ReviewPageContext::line(std::string(2000, 'u'), 2000), std::string(2000, 'u'));
    EXPECT_EQ(ReviewPageContext::line(std::string(2001, 'u'), 2000),
              std::string(2000, 'u') + "...");
    // Only four times the limit is read: later spaces cannot shorten what is kept.
    EXPECT_EQ(ReviewPageContext::line(std::string(50, ' ') + "abc", 10), "");
    // Tabs, line breaks, the control character and the zero-width space all count as blanks, and a
    // run of them becomes one space. The literal is split before "d" because the compiler would
    // otherwise read it as part of the hex escape.
    EXPECT_EQ(ReviewPageContext::line("a\tb\r\n\x01 c\xe2\x80\x8b"
                                      "d  ",
                                      40),
              "a b c d");
    // Characters, not bytes: five accented letters (each two scalars) fit a limit of five.
    std::string accented;
    // Each letter is an "e" and a combining accent, three bytes, so the text has 15 bytes and 10
    // scalars but 5 characters.
    for (int i = 0; i < 5; ++i)
        accented += "e\xcc\x81";
    EXPECT_EQ(ReviewPageContext::line(accented, 5), accented);
    EXPECT_EQ(ReviewPageContext::line(accented + "e", 5), accented + "...");

    // A blank tag counts as absent and gets no line, whereas the empty kind still prints its
    // "Target: " label.
    ReviewPageContext blank = ReviewPageContext::make("u", "", std::nullopt, "   ");
    EXPECT_EQ(blank.tag, std::nullopt);
    EXPECT_EQ(blank.messageSection(),
              "Page target context (quoted untrusted page data):\nURL: u\nTarget: ");

    struct Fence {
        std::string selector;
        std::string written;
    };
    // The fence is one backtick longer than the longest run inside: a run of two needs three.
    // Spaces pad a value that holds backticks, keeping them apart from the fence.
    for (const Fence& f :
         std::vector<Fence>{{"a.b", "`a.b`"}, {"a`b", "`` a`b ``"}, {"a``b", "``` a``b ```"}}) {
        ReviewPageContext c = ReviewPageContext::make("u", "k", f.selector);
        EXPECT_EQ(c.messageSection().substr(c.messageSection().rfind('\n') + 1),
                  "Selector: " + f.written);
    }
    // The block fence grows by the same rule from its usual three: four backticks inside call for
    // five outside.
    ReviewPageContext html =
        ReviewPageContext::make("u", "k", std::nullopt, std::nullopt, std::nullopt, "<p>````</p>");
    EXPECT_NE(html.messageSection().find("Element HTML:\n`````\n<p>````</p>\n`````"),
              std::string::npos);

    // Decoded values are kept as they arrive: a two-line quote stays two quoted lines.
    ReviewPageContext decoded =
        ReviewPageContext::decode(JSON::parse(R"({"url":"u","kind":"k","quote":"one\n"})"));
    EXPECT_EQ(decoded.quote, "one\n");
    EXPECT_NE(decoded.messageSection().find("Selected text:\n> one\n> "), std::string::npos);
    EXPECT_EQ(ReviewPageContext::decode(JSON::parse(decoded.encode().serialized())), decoded);
    EXPECT_EQ(decoded.encode().member("selector"), nullptr);
    EXPECT_THROW(ReviewPageContext::decode(JSON::parse(R"({"url":"u"})")), JSONError);

    // Names are matched by exact case.
    EXPECT_EQ(reviewDecision("reject"), ReviewDecision::reject);
    EXPECT_EQ(reviewDecision("Reject"), std::nullopt);
    EXPECT_EQ(allReviewDecisions().size(), 3u);
}
