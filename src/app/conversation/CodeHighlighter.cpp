/*
 * Turns one code block into coloured spans with a single left-to-right scan. The language hint is
 * first reduced to a family, which decides the comment syntax, the keyword set and whether the
 * text is scanned at all. At each position the scan tries comments, then strings, numbers and
 * words; the first match consumes its whole extent, which is what keeps the spans ordered and free
 * of overlap. Text that matches nothing gets no token. The only lasting state is constant lookup
 * sets, built on first use.
 */
#include "app/conversation/CodeHighlighter.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>

namespace tolvan::CodeHighlighter {

namespace {

enum class Family { cLike, hash, shell, markup };

// Lower-cases the hint before the lookups, so "Python" and "python" agree; entries added to these
// sets must therefore be lower case.
Family familyOf(std::string_view language) {
    std::string lower(language);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::unordered_set<std::string> hash{
        "python", "py",    "ruby", "rb",       "yaml",       "yml", "toml", "perl",
        "r",      "cmake", "make", "makefile", "dockerfile", "ini", "conf"};
    static const std::unordered_set<std::string> shell{"sh",      "bash", "zsh",         "shell",
                                                       "console", "fish", "shellsession"};
    static const std::unordered_set<std::string> markup{
        "html", "xml", "svg", "markdown", "md", "text", "txt", "plain", "diff", "patch"};
    if (hash.contains(lower))
        return Family::hash;
    if (shell.contains(lower))
        return Family::shell;
    if (markup.contains(lower))
        return Family::markup;
    return Family::cLike;
}

// Returns a reference to a function-local static, so the caller may hold it without copying. The
// views in the sets point at string literals, which live as long as the program; a view of a
// temporary string would dangle here.
const std::unordered_set<std::string_view>& keywords(Family family) {
    static const std::unordered_set<std::string_view> cLike{
        "auto",     "break",   "case",    "catch",     "class",    "const",     "constexpr",
        "continue", "default", "delete",  "do",        "else",     "enum",      "export",
        "extends",  "extern",  "final",   "fn",        "for",      "func",      "function",
        "go",       "if",      "impl",    "import",    "in",       "inline",    "interface",
        "let",      "match",   "mod",     "module",    "mut",      "namespace", "new",
        "override", "package", "private", "protected", "pub",      "public",    "return",
        "static",   "struct",  "switch",  "template",  "this",     "throw",     "trait",
        "try",      "type",    "typedef", "typename",  "union",    "unsafe",    "use",
        "using",    "var",     "virtual", "void",      "volatile", "where",     "while",
        "async",    "await",   "yield",   "def",       "defer",    "select",    "chan",
        "from",     "as",      "self",    "super",     "int",      "char",      "bool",
        "float",    "double",  "long",    "short",     "unsigned", "signed",    "string",
        "val"};
    static const std::unordered_set<std::string_view> hash{
        "and",      "as",     "assert",  "async",  "await",    "begin",  "break",  "class",
        "continue", "def",    "del",     "do",     "elif",     "else",   "elsif",  "end",
        "ensure",   "except", "finally", "for",    "from",     "global", "if",     "import",
        "in",       "is",     "lambda",  "module", "nonlocal", "not",    "or",     "pass",
        "raise",    "rescue", "return",  "self",   "then",     "try",    "unless", "until",
        "when",     "while",  "with",    "yield"};
    static const std::unordered_set<std::string_view> shell{
        "case",     "do",    "done", "elif",  "else",     "esac",   "export", "fi",  "for",
        "function", "if",    "in",   "local", "readonly", "return", "select", "set", "then",
        "until",    "while", "cd",   "echo",  "exit",     "source", "unset"};
    // Gives markup something to refer to, since the function returns a reference.
    static const std::unordered_set<std::string_view> none;
    switch (family) {
    case Family::cLike:
        return cLike;
    case Family::hash:
        return hash;
    case Family::shell:
        return shell;
    case Family::markup:
        break;
    }
    return none;
}

// Shared by all scanned families, and case-sensitive: both "None" and "nil" match whatever the
// language.
bool isConstant(std::string_view word) {
    static const std::unordered_set<std::string_view> constants{
        "true", "false", "null", "nullptr", "nil", "None", "True", "False", "undefined", "NULL"};
    return constants.contains(word);
}

// The cast matters here and in wordPart: passing a negative char, as a UTF-8 byte can be, to the
// <cctype> functions is undefined.
bool wordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool wordPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

// For "int x = 42;" in the C-like family this yields {0, 3, keyword} and {8, 2, number}; x is
// consumed without a token.
std::vector<Token> tokens(std::string_view code, std::string_view language) {
    const Family family = familyOf(language);
    std::vector<Token> out;
    if (family == Family::markup)
        return out;
    // Markup has already returned, so this is true for exactly hash and shell.
    const bool hashComments = family != Family::cLike;
    const auto& words = keywords(family);
    std::size_t i = 0;
    const std::size_t n = code.size();
    // Takes an exclusive end and stores a length.
    auto add = [&](std::size_t start, std::size_t end, Kind kind) {
        out.push_back({start, end - start, kind});
    };
    // Every branch must leave i beyond where it started, or the loop would not end.
    while (i < n) {
        const char c = code[i];
        if (family == Family::cLike && c == '/' && i + 1 < n && code[i + 1] == '/') {
            // find returns npos on a last line without a newline; min turns that into n. The
            // newline itself stays outside the token.
            const auto end = std::min(code.find('\n', i), n);
            add(i, end, Kind::comment);
            i = end;
        } else if (family == Family::cLike && c == '/' && i + 1 < n && code[i + 1] == '*') {
            auto end = code.find("*/", i + 2);
            end = end == std::string_view::npos ? n : end + 2;
            add(i, end, Kind::comment);
            i = end;
        } else if (hashComments && c == '#' &&
                   (i == 0 || std::isspace(static_cast<unsigned char>(code[i - 1])))) {
            // A # counts only at the start or after whitespace, so the one in a shell's "${#name}"
            // opens no comment.
            const auto end = std::min(code.find('\n', i), n);
            add(i, end, Kind::comment);
            i = end;
        } else if (c == '"' || c == '\'' || c == '`') {
            std::size_t j = i + 1;
            while (j < n && code[j] != c && code[j] != '\n') {
                // Steps over the escaped character, so \" does not close the string. The bound
                // check keeps j from passing n when the code ends in a backslash.
                if (code[j] == '\\' && j + 1 < n)
                    ++j;
                ++j;
            }
            // Includes the closing quote if there is one; an unclosed string stops before the
            // newline or at the end of the code.
            const std::size_t end = j < n && code[j] == c ? j + 1 : j;
            add(i, end, Kind::string);
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) &&
                   (i == 0 || !wordPart(code[i - 1]))) {
            std::size_t j = i + 1;
            // Deliberately loose, so 0xFF, 3.14 and 1'000 are one token each. A sign is not
            // included: 1e-5 gives the numbers 1e and 5 with the minus uncoloured.
            while (j < n && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '.' ||
                             code[j] == '_' || code[j] == '\''))
                ++j;
            add(i, j, Kind::number);
            i = j;
        } else if (wordStart(c)) {
            std::size_t j = i + 1;
            while (j < n && wordPart(code[j]))
                ++j;
            const std::string_view word = code.substr(i, j - i);
            // The order settles ambiguous words: "if(" stays a keyword because the list is asked
            // before the parenthesis, and "Foo(" is a function rather than a type. A single
            // capital such as T is left plain.
            if (isConstant(word))
                add(i, j, Kind::constant);
            else if (words.contains(word))
                add(i, j, Kind::keyword);
            else if (j < n && code[j] == '(')
                add(i, j, Kind::function);
            else if (std::isupper(static_cast<unsigned char>(word[0])) && word.size() > 1 &&
                     family == Family::cLike)
                add(i, j, Kind::type);
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace tolvan::CodeHighlighter
