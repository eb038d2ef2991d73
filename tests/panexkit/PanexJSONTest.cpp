/*
 * Tests parsing, comparing, editing and writing JSON values, mostly by going from text to value
 * and back. Objects are written with their keys in sorted order, so results can be compared as
 * exact strings whatever order the members came in. Several tests sweep over lengths and
 * positions, because strings and keys are handled differently by size and a mistake may show at
 * one offset only. The later ones also check that values read in place from text equal those from
 * the ordinary parser.
 */
#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexDecoding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using panex::PanexJSON;

TEST(PanexJSON, NestedDocumentRoundTrips) {
    PanexJSON value = PanexJSON::parse(R"({"a":1,"b":[true,null,"x"],"c":{"d":2.5}})");
    ASSERT_EQ(value.kind(), PanexJSON::Kind::object);
    EXPECT_EQ(value.member("a")->kind(), PanexJSON::Kind::number);
    const PanexJSON* b = value.member("b");
    // Asserted, not just expected, because the pointer is dereferenced next.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->element(0)->kind(), PanexJSON::Kind::boolean);
    EXPECT_TRUE(b->element(1)->isNull());
    EXPECT_EQ(*b->element(2)->asString(), "x");
    EXPECT_EQ(value.member("c")->member("d")->asDouble(), 2.5);
    EXPECT_EQ(PanexJSON::parse(value.serialized()), value);
}

TEST(PanexJSON, KindsNeverConvert) {
    EXPECT_EQ(PanexJSON::parse("true").kind(), PanexJSON::Kind::boolean);
    EXPECT_EQ(PanexJSON::parse("1").kind(), PanexJSON::Kind::number);
    EXPECT_EQ(PanexJSON::parse("\"true\"").kind(), PanexJSON::Kind::string);
    // A mismatched kind gives an empty result, even where the content could be converted, as with
    // the string "2".
    EXPECT_FALSE(PanexJSON("2").asInt());
    EXPECT_FALSE(PanexJSON(1).asBool());
    EXPECT_FALSE(PanexJSON().asString());
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3. NaN gives 0 and values beyond 64
    // bits stop at the limit, where a plain cast would be undefined behaviour.
    EXPECT_EQ(PanexJSON(2.9).asInt(), 2);
    EXPECT_EQ(PanexJSON(-2.9).asInt(), -2);
    EXPECT_EQ(PanexJSON(std::nan("")).asInt(), 0);
    EXPECT_EQ(PanexJSON(1e300).asInt(), std::numeric_limits<std::int64_t>::max());
}

TEST(PanexJSON, SubscriptsOutsideTheValueAreAbsent) {
    PanexJSON array = PanexJSON::array({1, 2});
    // The index is signed, and a negative one is simply absent; it does not count from the end.
    EXPECT_EQ(array.element(-1), nullptr);
    EXPECT_EQ(array.element(2), nullptr);
    // Asking an array for a member, or an object for an element, gives null instead of throwing,
    // and "0" is not taken as an index.
    EXPECT_EQ(array.member("0"), nullptr);
    EXPECT_EQ(PanexJSON::object({{"k", 1}}).element(0), nullptr);
}

TEST(PanexJSON, SerialisesNumbersAsIntegersWhenWhole) {
    // Whole doubles lose their fraction, so 5.0 is written as 5, and 1e15 is written out in full
    // while 1e300 keeps its exponent. One non-finite number turns the whole document into null:
    // the array holding 1 and NaN does not become [1,null]. A slash is left unescaped.
    struct Case {
        PanexJSON value;
        const char* text;
    } cases[] = {
        {5, "5"},
        {5.0, "5"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1e15, "1000000000000000"},
        {9007199254740993.0, "9007199254740992"}, // 2^53 + 1 arrives as 2^53
        {1e300, "1e+300"},
        {std::numeric_limits<double>::infinity(), "null"},
        {PanexJSON::array({1, std::nan("")}), "null"},
        {"a\"b\\c\n\x01/", R"("a\"b\\c\n\u0001/")"},
        {PanexJSON::object({{"b", nullptr}, {"a", false}}), R"({"a":false,"b":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.serialized(), c.text);
    // Numbers are equal by value, whether they were built from an integer or a double.
    EXPECT_EQ(PanexJSON(5), PanexJSON(5.0));
}

TEST(PanexJSON, StringsCompareByCanonicalEquivalence) {
    // The first string has é as the single code point U+00E9, the second as "e" followed by the
    // combining accent U+0301. The bytes differ, but the two are canonically equivalent.
    EXPECT_EQ(PanexJSON("caf\xC3\xA9"), PanexJSON("cafe\xCC\x81"));
    EXPECT_NE(PanexJSON("1"), PanexJSON(1));
    EXPECT_EQ(PanexJSON::parse(R"({"x":1,"y":2})"), PanexJSON::parse(R"({"y":2,"x":1})"));
    EXPECT_NE(PanexJSON::array({1, 2}), PanexJSON::array({2, 1}));
}

TEST(PanexJSON, ObjectFieldsFlattenOnlyObjects) {
    EXPECT_TRUE(PanexJSON::objectFields(PanexJSON::object({})).empty());
    // Values that are not objects give no fields instead of an error, so a caller cannot tell them
    // from an empty object.
    EXPECT_TRUE(PanexJSON::objectFields("text").empty());
    EXPECT_TRUE(PanexJSON::objectFields(3).empty());
    EXPECT_EQ(PanexJSON::objectFields(PanexJSON::object({{"a", 1}})).size(), 1u);
}

TEST(PanexJSON, InvalidTextIsAnError) {
    // The last text holds the byte 0xFF, which cannot occur in UTF-8.
    for (const char* text : {"", "{", "[1,]", "nul", "{\"a\" 1}", "\"\xFF\""})
        EXPECT_THROW(PanexJSON::parse(text), panex::PanexJSONSyntaxError) << text;
    // The brackets balance, so the nesting depth is the only thing to refuse here.
    EXPECT_THROW(PanexJSON::parse(std::string(5000, '[') + std::string(5000, ']')),
                 panex::PanexJSONSyntaxError);
}

TEST(PanexJSON, IntegersBeyondSixtyFourBitsReadAsTheNearestDouble) {
    PanexJSON value = PanexJSON::parse(
        R"({"big":18446744073709551616,"neg":[-123456789012345678901234567890],"s":"99999999999999999999","f":1.5})");
    // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit integer can
    // hold. It is a power of two, so the double is exact, while the longer negative number is
    // rounded.
    EXPECT_EQ(value.member("big")->asDouble(), 18446744073709551616.0);
    EXPECT_EQ(value.member("neg")->element(0)->asDouble(), -123456789012345678901234567890.0);
    EXPECT_EQ(*value.member("s")->asString(), "99999999999999999999"); // strings untouched
    EXPECT_EQ(value.member("f")->asDouble(), 1.5);
    // A number wrong in itself is still an error.
    for (const char* text : {"1e400", "[01]", "[-]", "[1.]"})
        EXPECT_THROW(PanexJSON::parse(text), panex::PanexJSONSyntaxError) << text;
}

TEST(PanexJSON, ObjectMembersBehaveLikeAMap) {
    PanexJSON::Object object{
        {"b", 1}, {"a", 2}, {"b", 3}}; // a repeated literal key keeps the first
    EXPECT_EQ(object.size(), 2u);
    EXPECT_EQ(object.at("b"), PanexJSON(1));
    EXPECT_FALSE(object.emplace("a", 9).second); // emplace never overwrites
    EXPECT_EQ(object.at("a"), PanexJSON(2));
    // False means only that no new member was added; the value has still been replaced, as the
    // next check shows.
    EXPECT_FALSE(object.insert_or_assign("a", 9).second);
    EXPECT_EQ(object.at("a"), PanexJSON(9));
    // Subscripting adds a missing key, so it must not be used just to look one up; at() throws
    // instead.
    object["c"] = "new";
    EXPECT_TRUE(object.contains("c"));
    EXPECT_EQ(object.count("zz"), 0u);
    EXPECT_THROW(object.at("zz"), std::out_of_range);
    EXPECT_EQ(object.erase("b"), 1u);
    EXPECT_EQ(object.erase("b"), 0u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(PanexJSON(object).serialized(), R"({"a":9,"c":"new"})");
}

TEST(PanexJSON, ParsedObjectsKeepTheLastOfARepeatedKey) {
    PanexJSON value = PanexJSON::parse(R"({"z":1,"a":2,"z":3,"m":{"y":1,"x":2}})");
    // The two "z" members are not adjacent in the text, so the later value must win after sorting
    // as well. The nested object is sorted too.
    EXPECT_EQ(value.serialized(), R"({"a":2,"m":{"x":2,"y":1},"z":3})");
    EXPECT_EQ(value.member("z")->asInt(), 3);
    // Keys already in order are taken as they are; anything else is sorted and deduplicated.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
        {R"({"ab":1,"aa":2})", R"({"aa":2,"ab":1})"},
        {"{\"\xC3\xA9\":1,\"z\":2}", "{\"z\":2,\"\xC3\xA9\":1}"},
        {R"({"":1,"a":2,"":3})", R"({"":3,"a":2})"},
    };
    // Keys are ordered by unsigned bytes: é starts with 0xC3 and so comes after "z", which is
    // 0x7A. The empty key comes first.
    for (const auto& [text, written] : cases)
        EXPECT_EQ(PanexJSON::parse(text).serialized(), written) << text;
}

TEST(PanexJSON, StringsNeedingEscapesRoundTripAtAnyPosition) {
    // Escapes before, inside and after the eight-byte runs the writer copies whole.
    const std::string specials[] = {"\"", "\\", "\n", "\x1f", "\x7f", "\xC3\xA9"};
    for (const std::string& special : specials) {
        // 17 is two runs of eight plus one, so the special piece falls on each offset of both runs
        // and also just behind them.
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text = std::string(at, 'x') + special + std::string(17 - at, 'y');
            std::string written = PanexJSON(text).serialized();
            EXPECT_EQ(*PanexJSON::parse(written).asString(), text) << written;
        }
    }
    // Short strings are checked and stored as whole words: every length below two words, with
    // the special byte at each position and without one.
    for (const std::string& special : specials) {
        for (std::size_t length = 1; length <= 16; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text(length, 'x');
                // When at equals length, the string is left without a special piece. The two-byte
                // é makes the text one byte longer than length.
                if (at < length)
                    text.replace(at, 1, special);
                std::string written = PanexJSON(text).serialized();
                EXPECT_EQ(*PanexJSON::parse(written).asString(), text) << written;
                // The same text is tried as a key, because keys are stored in their own way.
                std::string key = PanexJSON::object({{text, 1}}).serialized();
                EXPECT_EQ(PanexJSON::parse(key).asObject()->begin()->first, text) << key;
            }
        }
    }
    EXPECT_EQ(PanexJSON("").serialized(), "\"\"");
    EXPECT_EQ(PanexJSON("\x01").serialized(), "\"\\u0001\"");
    std::string appended = "prefix:";
    // Adds the quoted string to what is already there and does not clear the target.
    panex::appendJSONString(appended, "a\tb");
    EXPECT_EQ(appended, "prefix:\"a\\tb\"");
}

TEST(PanexJSON, EmplaceWithAHintKeepsKeysSortedAndUnique) {
    PanexJSON::Object object;
    // The end is the wrong place for "b", which belongs before "c", and the second "c" is a
    // duplicate. The hint may therefore only speed up the search and never decide the position.
    for (const char* key : {"a", "c", "b", "c"})
        object.emplace_hint(object.end(), key, key);
    EXPECT_EQ(PanexJSON(object).serialized(), R"({"a":"a","b":"b","c":"c"})");
}

TEST(PanexJSON, SendingANonFiniteNumberIsAnError) {
    PanexJSON value = PanexJSON::object({{"x", std::numeric_limits<double>::infinity()}});
    // The same value gives "null" here and an exception below, so code that must not lose data
    // silently has to use serializedForSending().
    EXPECT_EQ(value.serialized(), "null");
    EXPECT_THROW(value.serializedForSending(), panex::PanexJSONEncodingError);
    EXPECT_EQ(PanexJSON::object({{"x", 1}}).serializedForSending(), R"({"x":1})");
}

TEST(PanexJSON, ValuesReadStraightFromTextMaterialiseAsParsed) {
    // Every kind, the three number forms, escapes, empty and nested containers, repeated keys.
    const char* texts[] = {
        "null",
        "true",
        "-0.5",
        "[]",
        "{}",
        R"("a \"quoted\" \u00e9 line\n")",
        R"([1,-9223372036854775808,18446744073709551615,2.5e-3,[[]],{"a":[null,false]}])",
        R"({"z":1,"a":{"y":[1,{"x":"deep"}],"b":{}},"z":[true],"":"empty key"})",
        R"({"big":123456789012345678901234567890,"list":[-1e300,0]})",
    };
    // Reused for all the texts, so anything left over from an earlier parse would show up in a
    // later one.
    panex::PanexParsedText parsed;
    for (const char* text : texts) {
        const PanexJSON expected = PanexJSON::parse(text);
        const PanexJSON fromText = parsed.parse(std::string_view(text)).materialized();
        // The written text is compared as well as the value, since equality ignores differences
        // such as canonically equivalent strings.
        EXPECT_EQ(fromText.serialized(), expected.serialized()) << text;
        EXPECT_EQ(fromText, expected) << text;
        // A string with room after its bytes is read in place; what that room holds (here the
        // rest of a longer text that was cut off) must not be read as part of the value.
        std::string held =
            std::string(text) + R"(,"x":"]}]}" 12345 [[[[{{{{)" + std::string(80, '"');
        // Shrinking a string keeps its storage, so the cut-off tail remains behind the new
        // terminator for a parser that reads too far to trip over.
        held.resize(std::strlen(text));
        EXPECT_EQ(parsed.parse(held).materialized(), expected) << text;
    }
}

TEST(PanexJSON, KeysOfAnyLengthSurviveCopiesMovesAndSorting) {
    // Keys up to fifteen bytes are held inline and longer ones apart: lengths around the border,
    // a NUL inside a key, and bytes above 0x7F that must sort after ASCII.
    const std::string keys[] = {
        "",
        "a",
        "abc",
        "abcd",
        "abcdefg",
        "abcdefgh",
        std::string("nul\0inside", 10),
        "fifteen-bytes-k",
        "sixteen-bytes-ke",
        std::string(40, 'x'),
        "\xC3\xA9t\xC3\xA9",
        "~",
    };
    PanexJSON::Object object;
    // Each value is the length of its key, so a lookup can show that the value moved along with
    // the right key.
    for (const std::string& key : keys)
        object.emplace(key, key.size());
    ASSERT_EQ(object.size(), std::size(keys));
    std::string previous;
    bool first = true;
    for (const auto& [key, value] : object) {
        // Read at size() and not at the first NUL, since one key contains a NUL itself. Inline
        // keys of the full fifteen bytes need their terminator too.
        EXPECT_EQ(key.c_str()[key.size()], '\0') << key;
        EXPECT_EQ(value.asInt(), static_cast<std::int64_t>(key.size())) << key;
        // std::string compares bytes as unsigned, so this also proves that the key starting with
        // 0xC3 sorts after "~". Strictly less means no duplicates.
        if (!first)
            EXPECT_LT(previous, std::string(key)) << key;
        previous = key;
        first = false;
    }
    const PanexJSON whole(object);
    PanexJSON copied = whole;
    PanexJSON moved = std::move(copied);
    copied = moved; // a moved-from value takes a copy again
    PanexJSON reparsed = PanexJSON::parse(whole.serialized());
    // Covers three ways to obtain the value: by move, by copying into a moved-from value, and by
    // parsing its text.
    for (const PanexJSON* value : {&moved, &copied, &reparsed}) {
        EXPECT_EQ(*value, whole);
        for (const std::string& key : keys)
            EXPECT_EQ(value->member(key)->asInt(), static_cast<std::int64_t>(key.size())) << key;
    }
    // Replacing and erasing members shifts keys of both forms within the storage.
    object.insert_or_assign(std::string(40, 'x'), "long");
    // "abcd" is held inline and the forty-character key apart, so both forms are erased from
    // between other members.
    EXPECT_EQ(object.erase("abcd"), 1u);
    EXPECT_EQ(object.erase(std::string(40, 'x')), 1u);
    // Only the two erased keys are gone, as the replacement above added no member.
    EXPECT_EQ(object.size(), std::size(keys) - 2);
    EXPECT_EQ(object.at("sixteen-bytes-ke"), PanexJSON(16));
}
