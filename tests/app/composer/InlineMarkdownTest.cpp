// A question's text in the reply strip: its inline Markdown drawn, while what would make blocks
// of a message (a numbered line, a dash, a heading's "#") stays the text the agent wrote, with
// its lines and runs of spaces, and nothing in it writes markup of its own.

#include "app/composer/InlineMarkdown.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace {

std::string inner(const std::string& html) {
    const std::string open = "<span style=\"white-space: pre-wrap\">";
    const std::string close = "</span>";
    if (html.rfind(open, 0) != 0 || html.size() < open.size() + close.size() ||
        html.compare(html.size() - close.size(), close.size(), close) != 0)
        return "not kept in one span: " + html;
    return html.substr(open.size(), html.size() - open.size() - close.size());
}

} // namespace

TEST(InlineMarkdown, DrawsInlineSyntaxAndKeepsBlocksAndWhiteSpaceAsWritten) {
    struct Case {
        std::string markdown;
        std::string html;
    };
    for (const Case& c : std::vector<Case>{
             {"Which database should the **notes service** use?",
              "Which database should the <b>notes service</b> use?"},
             {"*one* _two_ ***three*** ~~gone~~",
              "<i>one</i> <i>two</i> <b><i>three</i></b> <s>gone</s>"},
             {"Run `make  test` first", "Run <code>make  test</code> first"},
             {"``a ` b``", "<code>a ` b</code>"},
             // No list, no heading: the characters stay, and so do the line breaks and spaces.
             {"1. Postgres\n2. SQLite", "1. Postgres<br/>2. SQLite"},
             {"- one\n\n# two", "- one<br/><br/># two"},
             {"a    b", "a    b"},
             {"a\r\nb\rc", "a<br/>b<br/>c"},
             // Delimiters that open or close nothing stay as typed.
             {"2 * 3 * 4", "2 * 3 * 4"},
             {"snake_case_name", "snake_case_name"},
             {"**unclosed", "**unclosed"},
             {"\\*not em\\*", "*not em*"},
             // Links: written, angled and bare; only web and mail addresses open.
             {"See [the docs](https://example.com/d).",
              "See <a href=\"https://example.com/d\">the docs</a>."},
             {"<https://example.com>", "<a href=\"https://example.com\">https://example.com</a>"},
             {"at https://example.com/a, then",
              "at <a href=\"https://example.com/a\">https://example.com/a</a>, then"},
             {"[run](javascript:alert(1))", "[run](javascript:alert(1))"},
             {"[file](/etc/passwd)", "[file](/etc/passwd)"},
             // Markup in the text is text.
             {"<b>x</b> & \"y\"", "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;"},
             {"[x](https://e.com/\"onclick=a)", "<a href=\"https://e.com/&quot;onclick=a\">x</a>"},
         }) {
        SCOPED_TRACE(c.markdown);
        EXPECT_EQ(inner(InlineMarkdown::html(c.markdown)), c.html);
    }
}
