/*
 * Checks a reader and writer for a subset of TOML, first apart and then together. Reading goes by
 * line: a comment is stripped, a header or key path picks the place, and the value is parsed, with
 * arrays split at their top-level commas. Writing goes from a document through serialize, which
 * uses the same value form as render. The round-trip tests at the end join both halves, since
 * quoting in the writer must match what the reader undoes. Several cases pin behaviour that is
 * looser than full TOML, so they describe this reader and not the standard.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/config/TOML.hpp"

namespace tolvan {
namespace {

JSON doc(const char* text) {
    return JSON(TOML::parse(text));
}

struct ReadCase {
    const char* name;
    const char* text;
    JSON expected;
};

TEST(TOMLParse, ReadsTheSubset) {
    const ReadCase cases[] = {
        {"empty", "", JSON::object({})},
        {"comments and blanks", "# one\n\n   # two\n\t\n", JSON::object({})},
        {"top-level values", "a = 1\nb = true\nc = \"x\"",
         JSON::object({{"a", 1}, {"b", true}, {"c", "x"}})},
        {"hash inside a string, comment after", "k = \"a # b\" # note",
         JSON::object({{"k", "a # b"}})},
        {"underscores and hex", "a = 1_000\nb = 0x10", JSON::object({{"a", 1000}, {"b", 16}})},
        {"fractions and exponents", "a = 0.6\nb = -3\nc = 1e+15\nd = +2.5",
         JSON::object({{"a", 0.6}, {"b", -3}, {"c", 1e15}, {"d", 2.5}})},
        {"literal string kept as is", "k = 'a\\nb'", JSON::object({{"k", "a\\nb"}})},
        {"array with nesting, comma in string, trailing comma", "k = [1, [2, 3], \"a,b\",]",
         JSON::object({{"k", JSON::array({1, JSON::array({2, 3}), "a,b"})}})},
        {"empty array and doubled comma", "a = []\nb = [1,,2]",
         JSON::object({{"a", JSON::array({})}, {"b", JSON::array({1, 2})}})},
        {"headers", "[a]\nb = 1\n[c]\nd = 2",
         JSON::object({{"a", JSON::object({{"b", 1}})}, {"c", JSON::object({{"d", 2}})}})},
        {"dotted key, header and quoted header agree", "a.b = 1\n[\"a\"]\nc = 2\n[a]\nd = 3",
         JSON::object({{"a", JSON::object({{"b", 1}, {"c", 2}, {"d", 3}})}})},
        {"empty header returns to the top", "[a]\nx = 1\n[]\ny = 2",
         JSON::object({{"a", JSON::object({{"x", 1}})}, {"y", 2}})},
        {"value holding =", "k = \"a=b\"", JSON::object({{"k", "a=b"}})},
        {"second of two wins", "k = 1\nk = 2", JSON::object({{"k", 2}})},
        {"scalar replaces a table", "[t]\nx = 1\n[]\nt = 5", JSON::object({{"t", 5}})},
        {"unicode spaces trimmed", "\u3000k\u00a0=\u2003 7 \t", JSON::object({{"k", 7}})},
        {"quoted key trimmed of quotes", "\"a b\" = 1", JSON::object({{"a b", 1}})},
        {"escapes", R"(k = "q\"n\nb\\t\x")", JSON::object({{"k", "q\"n\nb\\t\\x"}})},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(doc(c.text), c.expected) << c.name;
}

TEST(TOMLParse, SpecialNumbers) {
    // These stand apart from the table of cases because NaN is unequal to itself and could not be
    // compared with an expected document.
    const TOMLDocument d = TOML::parse("a = inf\nb = -Infinity\nc = NaN");
    EXPECT_EQ(*d.find("a")->asDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*d.find("b")->asDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*d.find("c")->asDouble()));
}

struct ErrorCase {
    const char* text;
    std::int64_t line;
    const char* message;
};

TEST(TOMLParse, StopsAtTheFirstBadLine) {
    const ErrorCase cases[] = {
        {"[[a]]", 1, "unsupported table header"},
        {"ok = 1\n[a", 2, "unsupported table header"},
        {"a = 1\n\n\nword", 4, "expected key = value"},
        {"k = 'a#b'", 1, "cannot read value for k"},
        {"k = bare", 1, "cannot read value for k"},
        {"k = \"open", 1, "cannot read value for k"},
        {"k = 2024-01-01", 1, "cannot read value for k"},
        {"k = {a = 1}", 1, "cannot read value for k"},
        {"k = [1, bare]", 1, "cannot read value for k"},
        {"\"my key\" = ", 1, "cannot read value for my key"},
        {"k = 1 2", 1, "cannot read value for k"},
        {"k = 1,5", 1, "cannot read value for k"},
    };
    for (const ErrorCase& c : cases) {
        try {
            TOML::parse(c.text);
            // Reached only if parse returned normally; it records a failure without throwing, so
            // the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const TOMLError& error) {
            EXPECT_EQ(error.line(), c.line) << c.text;
            EXPECT_EQ(error.message(), c.message) << c.text;
            EXPECT_EQ(std::string(error.what()),
                      "config line " + std::to_string(c.line) + ": " + c.message);
        }
    }
}

TEST(TOMLParse, DeepNestingIsAnErrorNotACrash) {
    // Nesting depth comes from the input, so it has to be limited: a caller can catch TOMLError
    // but not a stack overflow. Nested arrays and dotted keys are tested separately, because each
    // builds depth in its own way.
    std::string deepArray = "k = " + std::string(5000, '[') + std::string(5000, ']');
    EXPECT_THROW(TOML::parse(deepArray), TOMLError);
    std::string deepKey = "k";
    for (int i = 0; i < 5000; ++i)
        deepKey += ".k";
    EXPECT_THROW(TOML::parse(deepKey + " = 1"), TOMLError);
}

TEST(TOMLParse, NumbersIgnoreTheEnvironmentLocale) {
    // A locale with a decimal comma must change neither reading nor writing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(*TOML::parseValue("0.35"), JSON(0.35));
    EXPECT_FALSE(TOML::parseValue("0,35"));
    EXPECT_EQ(TOML::render(JSON(0.35)), "0.35");
    // The locale belongs to the whole process, so it is set back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

TEST(TOMLStripComment, CutsOutsideDoubleQuotesOnly) {
    // Backslashes decide where a string ends: \" keeps it open, so a # after it stays, while an
    // escaped backslash before a quote lets that quote close it. The space before a cut comment
    // remains. Single quotes do not protect a #.
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1 # c", "a = 1 "},
        {"a = \"x#y\" # c", "a = \"x#y\" "},
        {"a = 'x#y'", "a = 'x"},
        {"a = \"x\\\"#\" # c", "a = \"x\\\"#\" "},
        {"a = [\"x\\\\\", \"#\"] # c", "a = [\"x\\\\\", \"#\"] "},
        {"no comment", "no comment"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(TOML::stripComment(line), expected);
}

TEST(TOMLSplitArray, SplitsAtTopLevelCommas) {
    using Pieces = std::vector<std::string>;
    // Pieces keep their spaces and a trailing comma leaves an empty last piece, so trimming and
    // skipping are left to the caller. Commas inside quotes or inner brackets do not split.
    EXPECT_EQ(TOML::splitArray("1, 2,"), (Pieces{"1", " 2", ""}));
    EXPECT_EQ(TOML::splitArray(""), (Pieces{""}));
    EXPECT_EQ(TOML::splitArray("\"a,b\", [1, 2]"), (Pieces{"\"a,b\"", " [1, 2]"}));
    EXPECT_EQ(TOML::splitArray(R"("a\"b", "c")"), (Pieces{R"("a\"b")", R"( "c")"}));
}

TEST(TOMLRender, WritesValuesInTheirRightHandSideForm) {
    // Numbers switch to exponent form at 1e15, while 999999999999999 is still written out in full.
    // An object gives "{}" whatever it holds, since tables are written by serialize, and null
    // becomes an empty text, so neither reads back as it was.
    const std::pair<JSON, const char*> cases[] = {
        {JSON(0.6), "0.6"},
        {JSON(120), "120"},
        {JSON(1e15), "1e+15"},
        {JSON(-3), "-3"},
        {JSON(0), "0"},
        {JSON(0.35), "0.35"},
        {JSON(1e-05), "1e-05"},
        {JSON(999999999999999.0), "999999999999999"},
        {JSON(std::numeric_limits<double>::infinity()), "inf"},
        {JSON(-std::numeric_limits<double>::infinity()), "-inf"},
        {JSON(true), "true"},
        {JSON("a\"b"), R"("a\"b")"},
        {JSON("back\\slash\nline"), R"("back\\slash\nline")"},
        {JSON::array({1, "x", JSON::array({})}), R"([1, "x", []])"},
        {JSON::object({{"a", 1}}), "{}"},
        {JSON(nullptr), "\"\""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(TOML::render(value), expected);
    EXPECT_EQ(TOML::render(JSON(std::nan(""))), "nan");
}

TEST(TOMLSerialize, WritesValuesThenTablesInKeyOrder) {
    TOMLDocument d = TOML::parse("[c]\nd = 2\n[a]\nb = 1");
    // A blank line goes before each table header, even at the very start, which is why this text
    // begins with a line break.
    EXPECT_EQ(TOML::serialize(d), "\n[a]\nb = 1\n\n[c]\nd = 2\n");

    TOMLDocument mixed;
    TOML::set(mixed, {"z"}, JSON(1));
    TOML::set(mixed, {"t", "y"}, JSON("v"));
    TOML::set(mixed, {"t", "inner", "q"}, JSON(true));
    TOML::set(mixed, {"b"}, JSON::array({}));
    // Keys come out sorted, not in the order they were set, and values precede tables at each
    // level. That order is needed: a value written after [t] would be read back as a member of t.
    EXPECT_EQ(TOML::serialize(mixed), "b = []\nz = 1\n\n[t]\ny = \"v\"\n\n[t.inner]\nq = true\n");
    // The second argument is the path of the table being written, so headers inside it carry the
    // full name, as in [t.inner].
    EXPECT_EQ(TOML::serializeTable(*mixed.find("t")->asObject(), {"t"}),
              "\n[t]\ny = \"v\"\n\n[t.inner]\nq = true\n");
}

TEST(TOMLSet, CreatesAndReplacesTables) {
    TOMLDocument d;
    // An empty path names no place to store the value, so the document stays unchanged.
    TOML::set(d, {}, JSON(1));
    EXPECT_TRUE(d.empty());
    TOML::set(d, {"a"}, JSON(1));
    TOML::set(d, {"a", "b"}, JSON(2)); // the scalar gives way to a table
    EXPECT_EQ(JSON(d), JSON::object({{"a", JSON::object({{"b", 2}})}}));
}

// Texts that must survive a write and a read unchanged.
TEST(TOMLRoundTrip, StringsReadBackExactly) {
    // The hard cases are a backslash followed by n, which must not come back as a line break, and
    // a text ending in a backslash, which must not escape the closing quote.
    const char* texts[] = {"back\\nslash", "a\\", "\\\"",  "q\"#x", "line\nfeed",
                           "tab\\t",       "#",   "\\\\n", "",      "ünï ✓"};
    for (const char* text : texts) {
        TOMLDocument d;
        TOML::set(d, {"s", "k"}, JSON(text));
        // Placing the text before and after "#" shows damage to neighbours: a string left open by
        // a wrong escape would upset the comment cut or the comma split of the whole line.
        TOML::set(d, {"list"}, JSON::array({JSON(text), JSON("#"), JSON(text)}));
        EXPECT_EQ(JSON(TOML::parse(TOML::serialize(d))), JSON(d)) << text;
    }
}

TEST(TOMLRoundTrip, KeysThatCannotBeWrittenBareAreQuoted) {
    // These keys hold characters that mean something else when bare: outer spaces, a comment sign,
    // an opening bracket. The line "[ [y]" is read as a plain header, because the space keeps it
    // from being the refused "[[" form.
    const TOMLDocument d = TOML::parse("[\" spaced \"]\n\"a#b\" = 1\n\"[x\" = 2\n"
                                       "a\"b\" = \"v # w\"\n[ [y]\nk = 3\n[\"\"]\ne = 4");
    const std::string text = TOML::serialize(d);
    EXPECT_EQ(JSON(TOML::parse(text)), JSON(d)) << text;
    EXPECT_NE(text.find("[\" spaced \"]"), std::string::npos) << text;
}

TEST(TOMLRoundTrip, AKeyNoFormCarriesNeverCostsItsNeighbours) {
    // A lone quote as a key (only a dotted key line can make one) cannot be written back; it
    // must not come back empty, which would put its value in place of the whole table.
    TOMLDocument d;
    TOML::set(d, {"t", "a"}, JSON(1));
    TOML::set(d, {"t", "\""}, JSON(2));
    const TOMLDocument reread = TOML::parse(TOML::serialize(d));
    const JSON* table = reread.find("t");
    // The checks below go through this pointer, so the test must end here if the table is gone or
    // was replaced by a value.
    ASSERT_TRUE(table && table->asObject());
    EXPECT_EQ(*table->member("a"), JSON(1));
    // Two entries show that the value under the quote key was kept beside a; the name it came back
    // under is not checked.
    EXPECT_EQ(table->asObject()->size(), 2u);
}

} // namespace
} // namespace tolvan
