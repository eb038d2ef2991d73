/*
 * Turns inline Markdown into HTML in one pass from left to right, after making the line ends
 * uniform in a copy of the input. At each position the pass either writes a whole construct and
 * jumps past it, or writes the delimiters or one character as text and moves on, so unfinished
 * syntax still comes out as typed. The text inside emphasis and the words of a link go through the
 * same pass again, while code spans and addresses are only escaped.
 */
#include "app/composer/InlineMarkdown.hpp"

#include <cctype>

namespace tolvan::InlineMarkdown {

namespace {

// The quote is escaped too because addresses are written inside a quoted href, which a bare quote
// would end.
void escapeInto(std::string& out, char c) {
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    case '\n':
        out += "<br/>";
        break;
    default:
        out += c;
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text)
        escapeInto(out, c);
    return out;
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The cast matters here and below: the ctype functions are undefined for negative values other
// than EOF, which a plain char can hold for a byte of UTF-8 text.
bool punctuation(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0;
}

bool alphanumeric(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Only addresses a reader expects to open become links: a script or a file of the machine the
// app runs on stays text.
bool openable(std::string_view url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 ||
           url.rfind("mailto:", 0) == 0;
}

std::size_t runLength(std::string_view text, std::size_t at, char c) {
    std::size_t end = at;
    while (end < text.size() && text[end] == c)
        ++end;
    return end - at;
}

std::string render(std::string_view text);

// A closing run of `run` delimiters `c` after `from`, one that has no space before it and, for
// underscores, no letter or digit after it; npos when there is none.
std::size_t closing(std::string_view text, std::size_t from, char c, std::size_t run) {
    // `from` lies just after the opening run, so there is a character before `at` to look at
    // below.
    for (std::size_t at = from; at < text.size(); ++at) {
        // An escaped delimiter cannot close: in "*a\*b*" the star at 3 is passed over and the one
        // at 5 closes.
        if (text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == '`') {
            // A code span inside holds its delimiters.
            const std::size_t ticks = runLength(text, at, '`');
            const std::size_t end = text.find(std::string(ticks, '`'), at + ticks);
            // Ticks without a partner are passed over alone, so delimiters after them can still
            // close.
            if (end != std::string_view::npos)
                at = end + ticks - 1;
            else
                at += ticks - 1;
            continue;
        }
        if (text[at] != c)
            continue;
        const std::size_t length = runLength(text, at, c);
        const bool spaced = space(text[at - 1]);
        const bool after = at + length < text.size() && alphanumeric(text[at + length]);
        // Runs are compared whole: for the pair opening "**a*b**", the lone star at 3 is skipped
        // and the run at 5 closes. The underscore test makes "_a_b_" close at 4, not at 2.
        if (length == run && !spaced && !(c == '_' && after))
            return at;
        at += length - 1;
    }
    return std::string_view::npos;
}

std::string render(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Only punctuation loses its backslash: "\*" shows a star, while "C:\temp" stays as typed.
        if (c == '\\' && at + 1 < text.size() && punctuation(text[at + 1])) {
            escapeInto(out, text[at + 1]);
            at += 2;
            continue;
        }
        if (c == '`') {
            const std::size_t ticks = runLength(text, at, '`');
            // Looks for as many ticks as opened the span, so "``a`b``" is code holding a single
            // tick.
            const std::size_t end = text.find(std::string(ticks, '`'), at + ticks);
            if (end == std::string_view::npos) {
                out += std::string(ticks, '`');
                at += ticks;
                continue;
            }
            out += "<code>" + escaped(text.substr(at + ticks, end - at - ticks)) + "</code>";
            at = end + ticks;
            continue;
        }
        if (c == '*' || c == '_' || c == '~') {
            const std::size_t length = runLength(text, at, c);
            const bool before = at > 0 && alphanumeric(text[at - 1]);
            // The star in "2 * 3" has a space after it and the underscore in "snake_case" a letter
            // before it, so both stay text, as do a single tilde and runs longer than three.
            const bool opens = at + length < text.size() && !space(text[at + length]) &&
                               !(c == '_' && before) && (c != '~' || length == 2) && length <= 3;
            const std::size_t end =
                opens ? closing(text, at + length, c, length) : std::string_view::npos;
            if (end == std::string_view::npos) {
                // The run is written whole; going on from its second character would try the rest
                // as a shorter opening.
                out += std::string(length, c);
                at += length;
                continue;
            }
            // Emphasis nests this way: "**a *b* c**" comes out bold with an italic b. The inner
            // text is shorter than `text`, so the recursion ends.
            const std::string inner = render(text.substr(at + length, end - at - length));
            if (c == '~')
                out += "<s>" + inner + "</s>";
            else if (length == 1)
                out += "<i>" + inner + "</i>";
            else if (length == 2)
                out += "<b>" + inner + "</b>";
            else
                out += "<b><i>" + inner + "</i></b>";
            at = end + length;
            continue;
        }
        if (c == '[') {
            // [words](address), the words drawn as a link to the address.
            const std::size_t close = text.find("](", at + 1);
            const std::size_t end =
                close == std::string_view::npos ? close : text.find(')', close + 2);
            if (end != std::string_view::npos &&
                text.substr(at + 1, close - at - 1).find('\n') == std::string_view::npos) {
                const std::string_view url = text.substr(close + 2, end - close - 2);
                // An address that fails this test writes nothing here: the bracket goes out as
                // text at the end of the loop, and the words after it are read as usual.
                if (openable(url) && url.find_first_of(" \n\t") == std::string_view::npos) {
                    out += "<a href=\"" + escaped(url) + "\">" +
                           render(text.substr(at + 1, close - at - 1)) + "</a>";
                    at = end + 1;
                    continue;
                }
            }
        }
        if (c == '<') {
            // <https://...>, an address as its own link.
            const std::size_t end = text.find('>', at + 1);
            if (end != std::string_view::npos) {
                const std::string_view url = text.substr(at + 1, end - at - 1);
                if (openable(url) && url.find_first_of(" \n\t") == std::string_view::npos) {
                    out += "<a href=\"" + escaped(url) + "\">" + escaped(url) + "</a>";
                    at = end + 1;
                    continue;
                }
            }
        }
        // An address starts only where no letter or digit stands before it, not in the middle of a
        // word.
        if ((c == 'h') && (at == 0 || !alphanumeric(text[at - 1])) &&
            (text.substr(at, 7) == "http://" || text.substr(at, 8) == "https://")) {
            // A bare address, up to white space, less its closing punctuation.
            std::size_t end = at;
            while (end < text.size() && !space(text[end]) && text[end] != '<' && text[end] != '>' &&
                   text[end] != '"' && text[end] != '`')
                ++end;
            // Punctuation at the end is taken as the sentence's: with an address in parentheses
            // before a full stop, both ")" and "." are left for the next turns of the loop.
            while (end > at &&
                   std::string_view(".,;:!?*_)]'").find(text[end - 1]) != std::string_view::npos)
                --end;
            const std::string_view url = text.substr(at, end - at);
            if (url.size() > 8) {
                out += "<a href=\"" + escaped(url) + "\">" + escaped(url) + "</a>";
                at = end;
                continue;
            }
        }
        // Reached by ordinary characters and by openings that came to nothing; the step of one
        // keeps the loop moving.
        escapeInto(out, c);
        ++at;
    }
    return out;
}

} // namespace

std::string html(std::string_view markdown) {
    std::string text(markdown);
    // A carriage return ends a line as a line feed does.
    for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos;)
        if (at + 1 < text.size() && text[at + 1] == '\n')
            text.erase(at, 1);
        else
            text[at++] = '\n';
    // Line feeds have become break tags by now; pre-wrap is there for the runs of spaces, which
    // HTML would otherwise collapse.
    return "<span style=\"white-space: pre-wrap\">" + render(text) + "</span>";
}

} // namespace tolvan::InlineMarkdown
