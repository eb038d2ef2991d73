// The rules that turn typed hand-off input into a request and a failure into the text shown.

#include "app/administration/AdminTexts.hpp"
#include "app/administration/ServerHandoff.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(AdminTexts, MultiplexerErrorsShowTheirMessageAndKeepTheirCode) {
    struct Case {
        std::string text;
        std::optional<std::string> code;
        std::string shown;
    };
    const Case cases[] = {
        {"panex not_found: no plugin \"x\"", "not_found", "no plugin \"x\""},
        {"panex handoff_failed: protocol 21: too old", "handoff_failed", "protocol 21: too old"},
        {"panex f\xC3\xA4hler: kaputt", "f\xC3\xA4hler", "kaputt"}, // letters of any script
        {"panex : empty code", std::nullopt, "panex : empty code"},
        {"panex bad-code: dash", std::nullopt, "panex bad-code: dash"},
        {"panex code2: digit", std::nullopt, "panex code2: digit"},
        // Punctuation outside ASCII is no letter: the whole text stands.
        {"panex a\u00B7b: dot", std::nullopt, "panex a\u00B7b: dot"},
        {"panex \u2014: dash", std::nullopt, "panex \u2014: dash"},
        {"panex \xFF: not UTF-8", std::nullopt, "panex \xFF: not UTF-8"},
        {"panex no colon here", std::nullopt, "panex no colon here"},
        {"studio is not connected", std::nullopt, "studio is not connected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panexErrorCode(c.text), c.code) << c.text;
        EXPECT_EQ(panexErrorText(c.text), c.shown) << c.text;
    }
    EXPECT_EQ(failureText({"", "timeout"}), "timeout");
}

TEST(HandoffRules, ExpectedProtocolTakesUnsignedDecimalsOnly) {
    struct Case {
        std::string text;
        bool valid;
        std::optional<std::uint32_t> value;
    };
    const Case cases[] = {
        {"", true, std::nullopt},  {"22", true, 22},
        {"+22", true, 22},         {"4294967295", true, 4294967295u},
        {"-0", true, 0},           {"-000", true, 0},
        {"4294967296", false, {}}, {"99999999999999999999", false, {}},
        {"-1", false, {}},         {"+", false, {}},
        {"-", false, {}},          {"++1", false, {}},
        {"2 2", false, {}},        {"2.0", false, {}},
        {"0x16", false, {}},       {"v22", false, {}},
    };
    for (const auto& c : cases) {
        auto parsed = parseExpectedProtocol(c.text);
        ASSERT_EQ(!std::holds_alternative<std::monostate>(parsed), c.valid) << c.text;
        if (c.valid)
            EXPECT_EQ(std::get<0>(parsed), c.value) << c.text;
    }
}

TEST(HandoffRules, TypedTextsBecomeParametersOrARefusal) {
    using P = HandoffParams;
    struct Case {
        std::string exe, version, protocol;
        std::variant<HandoffParams, std::string> expected;
    };
    const std::string nul("1.0\0x", 5);
    const Case cases[] = {
        {"", "", "", P{}},
        {"   ", "", "  \t", P{}},
        {" /opt/panex ", " 1.2 ", " +23 ", P{23u, "1.2", "/opt/panex"}},
        // White space of any kind at the ends: no-break, ideographic, line separator, NEL.
        {"\u00A0/opt/panex\u2028", "\u30001.2\u0085", "\u00A0 22\u2003",
         P{22u, "1.2", "/opt/panex"}},
        {"\u00A0", "\u3000", "\u2028", P{}},
        {"", nul, "bad", std::string(kHandoffNul)}, // the NUL wins over the bad protocol
        {"", "", "4294967296", std::string(kHandoffProtocol)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handoffParams(c.exe, c.version, c.protocol), c.expected)
            << c.exe << "|" << c.version << "|" << c.protocol;
    EXPECT_EQ(handoffParams(std::string("/opt/\0x", 7), "", ""),
              (std::variant<HandoffParams, std::string>(std::string(kHandoffNul))));
    EXPECT_EQ(JSON(P{}.json()).serialized(), "{}");
    EXPECT_EQ(JSON(P{0u, "1", "/x"}.json()).serialized(),
              R"({"expected_protocol":0,"expected_version":"1","import_exe":"/x"})");
}

TEST(HandoffRules, OnlyTheMultiplexersOwnRefusalsMeanNothingWasReplaced) {
    using K = HandoffPhase::Kind;
    const std::string prefix = kHandoffNoResult;
    struct Case {
        CallResult result;
        HandoffPhase expected;
    };
    const Case cases[] = {
        {JSON(JSON::Object{{"type", "ok"}}), {K::confirmed, ""}},
        {JSON(JSON::Object{{"type", "pong"}}), {K::uncertain, kHandoffUnreadable}},
        {JSON(JSON::Object{{"type", 1.0}}), {K::uncertain, kHandoffUnreadable}},
        {JSON(JSON::Object{}), {K::uncertain, kHandoffUnreadable}},
        {PanexCallFailure{"panex handoff_failed: version differs", "failed"},
         {K::refused, "version differs"}},
        {PanexCallFailure{"panex unknown_method: server.live_handoff", "failed"},
         {K::refused, "server.live_handoff"}},
        {PanexCallFailure{"panex timeout: no answer", "failed"},
         {K::uncertain, prefix + "no answer"}},
        {PanexCallFailure{"", "busy"}, {K::uncertain, prefix + "busy"}},
        {PanexCallFailure{"", "handoff_failed"}, {K::refused, "handoff_failed"}},
        {PanexCallFailure{"timed out after 25 s", std::nullopt},
         {K::uncertain, prefix + "timed out after 25 s"}},
        {PanexCallFailure{"studio changed while the request was running", "machine_changed"},
         {K::uncertain, kHandoffMachineChanged}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handoffOutcome(c.result), c.expected) << c.expected.text;
}
