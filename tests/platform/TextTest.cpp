/*
 * Pins down the text helpers and the double-to-integer conversions with literal inputs and
 * expected results. The text tests write non-ASCII characters as UTF-8 byte escapes, so the exact
 * bytes are visible. The number tests centre on the edges of the integer types, where a plain cast
 * of a double is undefined. No test shares state with another.
 */
#include "platform/Text.hpp"
#include "platform/Numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tolvan;

TEST(Text, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    const std::string composed = "caf\xC3\xA9";    // é as one code point
    const std::string decomposed = "cafe\xCC\x81"; // e + combining acute
    EXPECT_TRUE(text::canonicallyEqual(composed, decomposed));
    EXPECT_EQ(text::canonicalHash(composed), text::canonicalHash(decomposed));
    EXPECT_FALSE(text::canonicallyEqual("cafe", composed));
    EXPECT_FALSE(text::canonicallyEqual("a", "b"));
}

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t graphemes;
        // Code units, not code points: the thumbs up and its skin tone both lie above U+FFFF, so
        // each takes a surrogate pair, 4 in all.
        std::size_t utf16;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"a\r\nb", 3, 4},
        {"cafe\xCC\x81", 4, 5},                     // combining mark joins its base
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1, 4}, // thumbs up with skin tone
        {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA", 1, 4}, // a flag: two regional indicators
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text), c.graphemes) << c.text;
        EXPECT_EQ(text::utf16Length(c.text), c.utf16) << c.text;
    }
    EXPECT_EQ(text::graphemePrefix("cafe\xCC\x81s", 4), "cafe\xCC\x81");
    EXPECT_EQ(text::graphemePrefix("ab", 5), "ab");
    // The ASCII road agrees with the clusters: CR LF is one, a lone CR is one.
    EXPECT_EQ(text::graphemePrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(text::graphemePrefix("a\rb", 2), "a\r");
    EXPECT_EQ(text::graphemePrefix("abc", 0), "");
    // The é makes this text non-ASCII, yet CR LF must still count as one character.
    EXPECT_EQ(text::graphemePrefix("a\r\nb\xC3\xA9", 2), "a\r\n");
}

TEST(Text, ValidatesAndTrims) {
    EXPECT_TRUE(text::isValidUTF8("plain \xC3\xA9"));
    // C3 opens a two-byte sequence that ends here; FF below occurs nowhere in UTF-8.
    EXPECT_FALSE(text::isValidUTF8("\xC3"));
    EXPECT_FALSE(text::isValidUTF8("\xFF"));
    EXPECT_EQ(text::trimmed(" \t\xC2\xA0x y\n"), "x y");
    // The literal is split because \x9Fe would be read as one hex escape. Folding turns the single
    // letter ß into two.
    EXPECT_EQ(text::caseFold("Stra\xC3\x9F"
                             "e"),
              "strasse");
}

TEST(Numbers, ClampNeverReachesAPlainCastOutOfRange) {
    EXPECT_EQ(clampToInteger<std::int64_t>(7.9), 7);
    EXPECT_EQ(clampToInteger<std::int64_t>(-7.9), -7);
    EXPECT_EQ(clampToInteger<std::int64_t>(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clampToInteger<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(clampToInteger<std::int64_t>(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(clampToInteger<std::int32_t>(2147483647.0), 2147483647);
    EXPECT_EQ(clampToInteger<std::int32_t>(2147483648.0), 2147483647);
    EXPECT_EQ(clampToInteger<std::uint8_t>(-3.0), 0);
}

TEST(Numbers, ExactIntegerRefusesFractionsAndOverflow) {
    EXPECT_EQ(exactInteger<std::int64_t>(3.0), 3);
    EXPECT_FALSE(exactInteger<std::int64_t>(2.5));
    // The int64 maximum, 2^63 - 1, has no exact double and rounds up to 2^63, so a range check
    // against the converted maximum must exclude equality. The minimum, -2^63, is exact and in
    // range.
    EXPECT_FALSE(exactInteger<std::int64_t>(9223372036854775808.0)); // 2^63
    EXPECT_EQ(exactInteger<std::int64_t>(-9223372036854775808.0),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(exactInteger<std::int32_t>(2147483647.0), 2147483647);
    EXPECT_FALSE(exactInteger<std::int32_t>(2147483648.0));
    EXPECT_FALSE(exactInteger<std::int64_t>(std::numeric_limits<double>::infinity()));
}
