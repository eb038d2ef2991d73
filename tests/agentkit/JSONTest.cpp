#include "agentkit/JSON.hpp"
#include "agentkit/RecordLines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using tolvan::Date;
using tolvan::JSON;

namespace {

struct Golden {
    const char* name;
    JSON value;
    const char* text;
};

// The writer's output is the basis of the command journal's digests: these bytes are frozen.
TEST(JSONWriter, WritesTheFrozenSortedCompactForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Golden cases[] = {
        {"null", nullptr, "null"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"integer literal", 3, "3"},
        {"whole double", 3.0, "3"},
        {"negative whole", -42.0, "-42"},
        {"negative zero", -0.0, "0"},
        {"fraction", 1.5, "1.5"},
        {"shortest round trip", 0.1, "0.1"},
        {"just below 2^53", 9007199254740991.0, "9007199254740991"},
        {"2^53 is not below 2^53", 9007199254740992.0, "9007199254740992"},
        {"large", 1e300, "1e+300"},
        {"tiny", 5e-324, "5e-324"},
        {"nan", nan, "null"},
        {"infinity", inf, "null"},
        {"non-finite inside makes all null", JSON::array({1, JSON::object({{"x", -inf}})}), "null"},
        {"slash unescaped", "a/b", "\"a/b\""},
        {"escapes", "q\"b\\n\nr\rt\tb\bf\f", "\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\""},
        {"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"non-ASCII as UTF-8", "h\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
         "\"h\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\""},
        {"ill-formed UTF-8 replaced",
         std::string("a\xFF"
                     "b\xC3",
                     4),
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\""},
        {"empty array", JSON::Array{}, "[]"},
        {"empty object", JSON::Object{}, "{}"},
        {"keys sorted", JSON::object({{"b", 1}, {"a", 2}, {"B", 3}, {"aa", 4}}),
         "{\"B\":3,\"a\":2,\"aa\":4,\"b\":1}"},
        {"nested sorted",
         JSON::object({{"z", JSON::array({JSON::object({{"y", 1}, {"x", nullptr}})})}, {"m", "/"}}),
         "{\"m\":\"/\",\"z\":[{\"x\":null,\"y\":1}]}"},
        {"keys by byte order", JSON::object({{"\xC3\xA9", 1}, {"z", 2}}),
         "{\"z\":2,\"\xC3\xA9\":1}"},
    };
    for (const Golden& c : cases) {
        EXPECT_EQ(c.value.serialized(), c.text) << c.name;
        EXPECT_EQ(c.value.serializedSize(), std::string(c.text).size()) << c.name;
    }
}

TEST(JSONWriter, EachEscapeIsFoundAtEveryPlaceOfALongText) {
    // Plain runs are skipped eight bytes at a time: a byte that needs an escape is found at every
    // offset within such a step, beside bytes of every kind that does not.
    const std::string plain = "abc~ \x7f\xC3\xA9xyz0123456789ABCDEFGH";
    const std::vector<std::pair<char, std::string>> escapes{
        {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\0', "\\u0000"}, {'\x1f', "\\u001f"}};
    for (const auto& [byte, escaped] : escapes)
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            if (at > 0 && plain[at - 1] == '\xC3')
                continue; // not inside the two bytes of the é
            std::string text = plain;
            text.insert(at, 1, byte);
            const std::string expected =
                "\"" + plain.substr(0, at) + escaped + plain.substr(at) + "\"";
            EXPECT_EQ(JSON(text).serialized(), expected) << "at " << at;
        }
}

TEST(JSONWriter, RepeatedKeyInLiteralKeepsTheLaterValue) {
    JSON value = JSON::object({{"k", 1}, {"k", 2}});
    EXPECT_EQ(value.serialized(), "{\"k\":2}");
}

TEST(JSONWriter, InsertionOrderDoesNotChangeBytesOrEquality) {
    JSON::Object first, second;
    first.insert_or_assign("b", 1);
    first.insert_or_assign("a", "x");
    second.insert_or_assign("a", "x");
    second.insert_or_assign("b", 1);
    EXPECT_EQ(JSON(first), JSON(second));
    EXPECT_EQ(JSON(first).serialized(), JSON(second).serialized());
    EXPECT_EQ(JSON(first).serialized(), "{\"a\":\"x\",\"b\":1}");
}

TEST(JSONWriter, SerializedSizeAndWritable) {
    JSON value = JSON::object({{"a", JSON::array({1, "x"})}});
    EXPECT_EQ(value.serializedSize(), value.serialized().size());
    EXPECT_TRUE(value.writable());
    JSON bad = JSON::array({std::nan("")});
    EXPECT_FALSE(bad.writable());
    EXPECT_EQ(bad.serializedSize(), 4u);
    // Every byte that is escaped, alone and in long texts whose escapes straddle the blocks the
    // size is counted in, and ill-formed UTF-8 (written repaired).
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(static_cast<char>(c));
    std::string longText;
    for (int i = 0; i < 20000; ++i)
        longText += i % 7 == 0 ? "\x01" : i % 5 == 0 ? "\"" : i % 3 == 0 ? "\\" : "ab";
    for (const std::string& text : {controls, std::string("\"\\/\x7f"), longText, longText + "\xFF",
                                    std::string(9000, '\n')}) {
        JSON texts = JSON::object({{text, text}});
        EXPECT_EQ(texts.serializedSize(), texts.serialized().size()) << text.size();
    }
}

struct ReadCase {
    const char* text;
    bool ok;
    JSON::Kind kind;
};

TEST(JSONReader, DecodesEachCaseOrRefuses) {
    const ReadCase cases[] = {
        {"null", true, JSON::Kind::null},        {"true", true, JSON::Kind::boolean},
        {"1", true, JSON::Kind::number},         {"\"1\"", true, JSON::Kind::string},
        {" [1, 2] ", true, JSON::Kind::array},   {"{\"a\":{}}", true, JSON::Kind::object},
        {"", false, JSON::Kind::null},           {"   ", false, JSON::Kind::null},
        {"{", false, JSON::Kind::null},          {"1 2", false, JSON::Kind::null},
        {"{} x", false, JSON::Kind::null},       {"[1] [2]", false, JSON::Kind::null},
        {"tru", false, JSON::Kind::null},        {"nul", false, JSON::Kind::null},
        {"{\"a\":1,}", false, JSON::Kind::null}, {"1e400", false, JSON::Kind::null},
        {"\"\xFF\"", false, JSON::Kind::null},
    };
    for (const ReadCase& c : cases) {
        auto value = JSON::parse(c.text, std::nothrow);
        EXPECT_EQ(value.has_value(), c.ok) << c.text;
        if (value && c.ok) {
            EXPECT_EQ(value->kind(), c.kind) << c.text;
        }
    }
    EXPECT_THROW(JSON::parse("{"), tolvan::JSONError);
}

TEST(JSONReader, NumbersAndDuplicateKeys) {
    EXPECT_EQ(JSON::parse("9007199254740993").asDouble(), 9007199254740992.0);
    EXPECT_EQ(JSON::parse("-0").serialized(), "0");
    EXPECT_EQ(JSON::parse("1.0e2").serialized(), "100");
    EXPECT_EQ(JSON::parse("123456789012345678901234567890").asDouble(), 1.2345678901234568e29);
    EXPECT_EQ(JSON::parse("{\"a\":1,\"a\":2}").serialized(), "{\"a\":2}");
    EXPECT_EQ(JSON::parse("\"a\\/b\\u00e9\"").serialized(), "\"a/b\xC3\xA9\"");
    // Texts inside containers, with and without escapes, followed by white space or not.
    JSON nested = JSON::parse(
        "{ \"k\" : [ \"plain\" , \"tab\\there\"\t,\"\"\n], \"q\":\"say \\\"hi\\\"\"  }");
    EXPECT_EQ(nested.serialized(),
              "{\"k\":[\"plain\",\"tab\\there\",\"\"],\"q\":\"say \\\"hi\\\"\"}");
    EXPECT_EQ(*nested.member("k")->element(1)->asString(), "tab\there");
}

// Sizes, offsets, revisions, sequence numbers and exit codes are 64-bit integers: each goes
// through text and back exactly, made in code or read from text, short or long (the two
// readers), alone or as a member; a double stays a double.
TEST(JSONReader, IntegersGoThroughTextExactly) {
    constexpr std::int64_t past53 = (std::int64_t{1} << 53) + 1;
    struct Case {
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {past53, "9007199254740993"},
        {-past53, "-9007199254740993"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max() - 1, "9223372036854775806"},
    };
    const std::string padding(70 * 1024, ' ');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSON(c.value).serialized(), c.text);
        EXPECT_EQ(JSON::object({{"size", c.value}}).serializedSize(),
                  std::string("{\"size\":").size() + std::strlen(c.text) + 1);
        for (const std::string& text :
             {std::string(c.text), std::string("{\"n\":") + c.text + "}" + padding}) {
            JSON read = JSON::parse(text);
            const JSON& number = read.member("n") ? *read.member("n") : read;
            EXPECT_EQ(number.asInt(), c.value);
            EXPECT_EQ(number, JSON(c.value));
            EXPECT_EQ(JSON::parse(read.serialized()), read);
            EXPECT_EQ(JSON::parse(read.serialized()).intMember("n").value_or(*number.asInt()),
                      c.value);
        }
        EXPECT_NE(JSON(c.value), JSON(c.value ^ 1));
    }
    // Integers that no int64 holds, and fractions, are read as doubles, as before.
    EXPECT_EQ(JSON::parse("18446744073709551615").asInt(), std::nullopt);
    EXPECT_FALSE(JSON::parse("2.5").isInteger());
    EXPECT_EQ(JSON::parse("1e2").serialized(), "100");
    EXPECT_EQ(JSON(std::uint64_t{18446744073709551615u}).asDouble(), 18446744073709551616.0);
}

TEST(JSONReader, EscapedKeysAreUnescaped) {
    JSON value = JSON::parse("{\"a\\\"b\":1,\"k\\u00e9\":2,\"plain\":3}");
    EXPECT_EQ(value.intMember("a\"b"), 1);
    EXPECT_EQ(value.intMember("k\xC3\xA9"), 2);
    EXPECT_EQ(value.intMember("plain"), 3);
}

// Short texts are read through the parser's document, long ones (and what the document refuses)
// by the general reader: padded with white space past the document's limit, every text must read
// the same, or be refused by both.
TEST(JSONReader, ShortAndLongTextsReadAlike) {
    auto nested = [](int levels, const char* inner) {
        return std::string(static_cast<std::size_t>(levels), '[') + inner +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    const std::string texts[] = {
        "{\"b\":1,\"a\":{\"z\":[true,false,null],\"y\":\"t\\u00e9\\n\"},\"b\":3}",
        "{\"k\\\"q\":1,\"k\":2,\"\":3,\"ka\":4,\"k\":5}",
        "[1,-2,2.5,-0,9007199254740993,9223372036854775807,-9223372036854775808]",
        "[18446744073709551615,18446744073709551616,123456789012345678901234567890]",
        "[1e308,1e400]",
        "\"only a text\"",
        "{\"a\":[{\"c\":1,\"b\":2},{\"b\":3}],\"a\":[]}",
        "{\"a\":1 \"b\":2}",
        nested(511, "1"),
        nested(512, "1"),
        nested(512, ""),
        nested(513, ""),
    };
    const std::string padding(70 * 1024, ' ');
    for (const std::string& text : texts) {
        std::optional<JSON> shortRead = JSON::parse(text, std::nothrow);
        std::optional<JSON> longRead = JSON::parse(text + padding, std::nothrow);
        ASSERT_EQ(shortRead.has_value(), longRead.has_value()) << text.substr(0, 80);
        if (shortRead) {
            EXPECT_EQ(*shortRead, *longRead) << text.substr(0, 80);
            EXPECT_EQ(shortRead->serialized(), longRead->serialized()) << text.substr(0, 80);
        }
    }
}

// A long text with escapes is unescaped where it is kept rather than by the parser: every escape
// reads as the parser reads it, at the text's start, middle and end, and what the parser refuses
// (an unknown letter, bad hex digits, a lone or broken surrogate) is refused still.
TEST(JSONReader, LongEscapedTextsReadAsShortOnes) {
    struct Case {
        const char* escaped;
        std::optional<std::string> text; // nothing: refused
    };
    const Case cases[] = {
        {R"(\n)", "\n"},
        {R"(\")", "\""},
        {R"(\\)", "\\"},
        {R"(\/)", "/"},
        {R"(\b\f\r\t)", "\b\f\r\t"},
        {R"(\u0041)", "A"},
        {R"(\u0000)", std::string(1, '\0')},
        {R"(\u00e9\u00C9)", "\xC3\xA9\xC3\x89"},
        {R"(\u20ac)", "\xE2\x82\xAC"},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
        {R"(\\n)", "\\n"},
        {R"(\x)", std::nullopt},
        {R"(\u12g4)", std::nullopt},
        {R"(\u12)", std::nullopt},
        {R"(\ud83d)", std::nullopt},
        {R"(\ud83dx)", std::nullopt},
        {R"(\ude00)", std::nullopt},
        {R"(\ud83d\u0041)", std::nullopt},
    };
    const std::string filler(70 * 1024, 'x');
    for (const Case& c : cases) {
        for (int at = 0; at < 3; ++at) {
            SCOPED_TRACE(std::string(c.escaped) + (at == 0   ? " first"
                                                   : at == 1 ? " within"
                                                             : " last"));
            const std::string before = at == 0 ? "" : filler, after = at == 2 ? "" : filler;
            // Once as the whole line and once as a member, as a record holds it.
            for (const bool member : {false, true}) {
                const std::string line = member
                                             ? "{\"text\":\"" + before + c.escaped + after + "\"}"
                                             : "\"" + before + c.escaped + after + "\"";
                const std::optional<JSON> read = JSON::parse(line, std::nothrow);
                ASSERT_EQ(read.has_value(), c.text.has_value()) << (member ? "member" : "line");
                if (!read)
                    continue;
                const SharedString* text = member ? read->stringMember("text") : read->asString();
                ASSERT_TRUE(text);
                EXPECT_TRUE(*text == before + *c.text + after);
                EXPECT_EQ(text->c_str()[text->size()], '\0');
            }
        }
    }
}

// The same on texts of random escapes, valid and not: a long text read as a member (unescaped
// where it is kept) and as the whole line (by the parser) read alike, or are refused alike.
TEST(JSONReader, LongTextsOfRandomEscapesReadAsTheParserReadsThem) {
    const char* pieces[] = {"a",         "\xC3\xA9",       "\xF0\x9F\x98\x80",
                            R"(\n)",     R"(\")",          R"(\\)",
                            R"(\/)",     R"(\t)",          R"(\u0041)",
                            R"(\u00e9)", R"(\uFFFF)",      R"(\ud83d\ude00)",
                            R"(\ud83d)", R"(\ude00)",      R"(\u12)",
                            R"(\q)",     R"(\uD800\uD800)"};
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 60; ++round) {
        // Valid pieces; every other text has one the parser refuses somewhere among them.
        std::string body;
        std::size_t refused = round % 2 ? next() % (70 * 1024) : std::string::npos;
        while (body.size() < 70 * 1024) {
            const bool odd = body.size() >= refused && refused != std::string::npos;
            body += pieces[odd ? 12 + next() % 5 : next() % 12];
            if (odd)
                refused = std::string::npos;
        }
        SCOPED_TRACE(round);
        const std::optional<JSON> asLine = JSON::parse("\"" + body + "\"", std::nothrow);
        const std::optional<JSON> asMember = JSON::parse("{\"t\":\"" + body + "\"}", std::nothrow);
        ASSERT_EQ(asLine.has_value(), asMember.has_value());
        EXPECT_EQ(asLine.has_value(), round % 2 == 0);
        if (asLine)
            EXPECT_TRUE(*asMember->stringMember("t") == *asLine->asString());
    }
}

TEST(JSONReader, RefusesDeepNestingWithoutOverflow) {
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(JSON::parse(deep, std::nothrow));
    std::string ok(400, '[');
    ok += std::string(400, ']');
    EXPECT_TRUE(JSON::parse(ok, std::nothrow));
}

TEST(JSONAccess, AbsentInsteadOfErrors) {
    JSON array = JSON::array({1, 2});
    EXPECT_EQ(array.element(-1), nullptr);
    EXPECT_EQ(array.element(2), nullptr);
    EXPECT_EQ(array.member("a"), nullptr);
    EXPECT_EQ(JSON(2.9).asInt(), 2);
    EXPECT_EQ(JSON(-2.9).asInt(), -2);
    EXPECT_EQ(JSON("1").asInt(), std::nullopt);
    EXPECT_EQ(JSON(1e19).asInt(), std::nullopt);
    EXPECT_EQ(JSON(std::nan("")).asInt(), std::nullopt);
    EXPECT_EQ(JSON(-9223372036854775808.0).asInt(), INT64_MIN);
    JSON object = JSON::object({{"s", "x"}, {"n", 4}});
    EXPECT_EQ(*object.stringMember("s"), "x");
    EXPECT_EQ(object.stringMember("n"), nullptr);
    EXPECT_EQ(object.intMember("n"), 4);
}

TEST(JSONEquality, CasesNumbersAndCanonicalText) {
    EXPECT_EQ(JSON(3), JSON(3.0));
    EXPECT_NE(JSON(1), JSON(true));
    EXPECT_NE(JSON("1"), JSON(1));
    EXPECT_EQ(JSON("\xC3\xA9"), JSON("e\xCC\x81")); // precomposed and decomposed e-acute
    EXPECT_NE(JSON::array({1, 2}), JSON::array({2, 1}));
    EXPECT_EQ(JSON(nullptr), JSON());
}

TEST(JSONDates, WholeSecondsInUTCAndStrictReading) {
    using namespace std::chrono;
    Date date =
        sys_days(year{2024} / 5 / 1) + hours(12) + minutes(34) + seconds(56) + milliseconds(789);
    EXPECT_EQ(tolvan::isoDateText(date), "2024-05-01T12:34:56Z");
    EXPECT_EQ(tolvan::isoDateText(Date{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(tolvan::isoDateText(Date{} - milliseconds(1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(tolvan::jsonValue(date), JSON("2024-05-01T12:34:56Z"));
    auto back = tolvan::parseISODate("2024-05-01T12:34:56Z");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, floor<seconds>(date));
    EXPECT_EQ(tolvan::parseISODate("2024-05-01T14:34:56+02:00"), back);
    EXPECT_FALSE(tolvan::parseISODate("2024-05-01T12:34:56.5Z"));
    EXPECT_FALSE(tolvan::parseISODate("2024-05-01"));
    EXPECT_FALSE(tolvan::parseISODate("2024-02-30T00:00:00Z"));
    EXPECT_FALSE(tolvan::parseISODate("2024-05-01T12:34:56"));
    EXPECT_FALSE(tolvan::parseISODate("4050-01-02T03:04:05Z")); // beyond what a Date holds
    EXPECT_TRUE(tolvan::parseISODate("2200-01-02T03:04:05Z"));
}

struct WithNumber {
    double number;
    JSON encode() const { return JSON::object({{"n", number}}); }
};

TEST(JSONValue, UnwritableValueGivesNull) {
    EXPECT_EQ(tolvan::jsonValue(WithNumber{2}).serialized(), "{\"n\":2}");
    EXPECT_TRUE(tolvan::jsonValue(WithNumber{std::nan("")}).isNull());
}

// Parsed values take their texts and containers from shared arena chunks. Each part must still
// behave as a plain value: kept after the rest of its window is freed, changed and grown without
// touching the copies it was taken from, and freed on any thread (the sanitizers report a chunk
// freed too early, twice, or never).
std::string windowOfLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "{\"type\":\"tool_use\",\"id\":\"call-" + std::to_string(i) +
                "\",\"input\":{\"command\":\"make test with a text long enough to matter " +
                std::to_string(i) + "\",\"tags\":[\"a\",\"b\\n\",{\"k\":" + std::to_string(i) +
                "}]}}\n";
    return text;
}

TEST(JSONArena, PartsOfAParsedWindowStayPlainValues) {
    JSON input, tags;
    tolvan::SharedString id;
    {
        tolvan::CompleteLines window = tolvan::completeLines(windowOfLines(300));
        ASSERT_EQ(window.lines.size(), 300u);
        input = *window.lines[150].member("input");
        tags = *input.member("tags");
        id = *window.lines[299].stringMember("id");
        JSON whole = JSON::parse(window.lines[7].serialized());
        EXPECT_EQ(whole, window.lines[7]);
    } // the window and every other line are freed here
    EXPECT_EQ(id, "call-299");
    EXPECT_EQ(input.serialized(), "{\"command\":\"make test with a text long enough to matter "
                                  "150\",\"tags\":[\"a\",\"b\\n\",{\"k\":150}]}");

    // Changing and growing a copy leaves the value it was copied from as it was.
    JSON changed = input;
    changed.asObject()->insert_or_assign("command", "other");
    (*changed.asObject())["added"] = JSON::array({1, 2});
    JSON::Array* items = changed.asObject()->find("tags")->asArray();
    for (int i = 0; i < 100; ++i)
        items->push_back(JSON("grown " + std::to_string(i)));
    items->erase(items->begin());
    EXPECT_TRUE(changed.asObject()->erase("added"));
    EXPECT_EQ(*changed.stringMember("command"), "other");
    EXPECT_EQ(*changed.member("tags")->element(101)->asString(), "grown 99");
    EXPECT_EQ(*input.stringMember("command"), "make test with a text long enough to matter 150");
    EXPECT_EQ(*input.member("tags"), tags);
    EXPECT_EQ(tags.asArray()->size(), 3u);

    // Moved out and assigned over: the value that was there is freed, the moved one lives on.
    JSON moved = std::move(changed);
    moved = *moved.member("tags");
    EXPECT_EQ(moved.asArray()->size(), 102u);
    EXPECT_EQ(moved.element(0)->serialized(), "\"b\\n\"");
}

TEST(JSONArena, ValuesParsedOnOneThreadAreSharedAndFreedOnOthers) {
    std::vector<JSON> lines = tolvan::completeLines(windowOfLines(400)).lines;
    ASSERT_EQ(lines.size(), 400u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets copies of a hundred lines to change and free and of all the lines to
        // read, while this thread frees the originals.
        std::vector<JSON> own(lines.begin() + t * 100, lines.begin() + (t + 1) * 100);
        threads.emplace_back([own = std::move(own), all = lines, t]() mutable {
            for (std::size_t i = 0; i < own.size(); ++i) {
                const JSON* k = own[i].member("input")->member("tags")->element(2);
                EXPECT_EQ(k->intMember("k"), t * 100 + static_cast<int>(i));
                // Parsed under this thread's own arena and joined to values from the other's.
                own[i].asObject()->insert_or_assign("again", JSON::parse(all[i].serialized()));
            }
            EXPECT_EQ(*own[99].member("again")->stringMember("id"), "call-99");
            own.clear();
            all.clear();
        });
    }
    lines.clear();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
