// Encoding and decoding of the generated multiplexer types, family by family, and the decoding
// errors with their paths.

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace panex {
namespace {

PanexJSON json(std::string_view text) {
    return PanexJSON::parse(text);
}

// The error table runs twice: through a PanexJSON, and straight from the text.
bool textRoad = false;

// The road is looked up when the call runs, not when the table is built, so one stored lambda can
// serve both passes. Whoever calls this sets textRoad first: false goes through the parsed tree,
// true straight through the text.
template <typename T> T decodeEither(std::string_view text) {
    return textRoad ? decodeValueFromText<T>(text) : decodeValue<T>(json(text));
}

// ---- encoding ---------------------------------------------------------------------------------

struct EncodeCase {
    const char* name;
    // A function instead of a finished value, so that the encoding runs inside the loop, under the
    // trace that names its case.
    std::function<PanexJSON()> encoded;
    // JSON text that is parsed before the comparison, so member order and line breaks in it do not
    // matter, while a surplus or missing member does.
    const char* expected;
};

TEST(SchemaCoding, EncodesEachFamilyExactly) {
    // The braces zero the fields not set below, which is where "focused":false and "revision":0 in
    // the expected text come from. One case captures this object by reference, so it has to live
    // as long as the table.
    AgentInfo agent{};
    agent.agentStatus = AgentStatus::Case::working;
    agent.paneId = "p1";
    agent.tabId = "t1";
    agent.terminalId = "term";
    agent.workspaceId = "w1";

    const std::vector<EncodeCase> cases = {
        {"record leaves absent optionals out",
         [] {
             // Lines, format and the ANSI option stay unset and must not appear in the output, not
             // even as null.
             PaneReadParams params{};
             params.paneId = "p1";
             params.source = ReadSource::Case::recentUnwrapped;
             return encode(params);
         },
         R"({"pane_id":"p1","source":"recent_unwrapped"})"},
        {"required false and zero are written", [&] { return encode(agent); },
         R"({"agent_status":"working","focused":false,"pane_id":"p1","revision":0,"tab_id":"t1",
             "terminal_id":"term","workspace_id":"w1"})"},
        {"present but empty nested record is an empty object",
         [] {
             AgentPromptParams params{};
             params.target = "a";
             params.text = "hi";
             // Assigning an empty record makes the member present, so "wait":{} is written. Its
             // own unset "until" is left out in turn.
             params.wait = AgentPromptWaitOptions{};
             return encode(params);
         },
         R"({"target":"a","text":"hi","wait":{}})"},
        {"array of enumerations",
         [] {
             AgentPromptWaitOptions options{};
             options.until =
                 std::vector<AgentStatus>{AgentStatus::Case::blocked, AgentStatus::Case::done};
             return encode(options);
         },
         R"({"until":["blocked","done"]})"},
        {"map of optional strings writes null",
         [] {
             WorkspaceReportMetadataParams params{};
             params.source = "me";
             params.workspaceId = "w";
             // Inside a map an empty optional is written as null, because the key itself carries
             // meaning. An empty optional that is a record's member is left out together with its
             // key.
             params.tokens = {{"a", "1"}, {"b", std::nullopt}};
             return encode(params);
         },
         R"({"source":"me","tokens":{"a":"1","b":null},"workspace_id":"w"})"},
        {"catch-all enumeration writes its text back",
         [] { return encode(PaneZoomMode::fromText("Off")); }, R"("Off")"},
        {"hyphenated enumeration text",
         [] { return encode(ToastPanexPosition(ToastPanexPosition::Case::topLeft)); },
         R"("top-left")"},
        {"tagged union adds its tag, which wins over the payload",
         [] { return encode(OutputMatch(RegexOutputMatch{"a+"})); },
         R"({"type":"regex","value":"a+"})"},
        {"tagged union with op tag, nested",
         [] {
             // Built from the inside out: the comparison goes into an "all" with one child, and
             // that into a "not". Each wrapping in AgentViewFilter is what contributes the "op" at
             // that level.
             EqAgentViewFilter eq{
                 AgentViewField(AgentViewBuiltinField(AgentViewBuiltinField::Case::status)),
                 AgentViewValue(std::string("blocked"))};
             NotAgentViewFilter negated{AgentViewFilter(AllAgentViewFilter{{AgentViewFilter(eq)}})};
             return encode(AgentViewFilter(negated));
         },
         R"({"op":"not","filter":{"op":"all","filters":[{"op":"eq","field":"status","value":"blocked"}]}})"},
        {"catch-all union writes its value unchanged",
         [] { return encode(AgentViewFilter(AgentViewFilterUnknown{PanexJSON("bare")})); },
         R"("bare")"},
        {"one-of union writes the bare value",
         [] {
             // Encoded as the bare record, not wrapped in AgentViewFilter, so the expected text
             // has no "op": the tag belongs to the union, not to its payload.
             EqAgentViewFilter eq{AgentViewField(AgentViewFieldVariant1{"x"}),
                                  AgentViewValue(std::int64_t{3})};
             return encode(eq);
         },
         R"({"field":{"token":"x"},"value":3})"},
        {"one-of context value",
         [] {
             // The context alternative is a record of its own, so it is written as an object with
             // a "context" key, where the string, boolean and integer alternatives are bare
             // values.
             return encode(AgentViewValue(
                 AgentViewValueVariant3{AgentViewContext::Case::currentWorkspaceId}));
         },
         R"({"context":"current_workspace_id"})"},
        {"records without fields", [] { return encode(EmptyParams{}); }, "{}"},
        {"ping parameters", [] { return encode(PingParams{}); }, "{}"},
        {"error body writes empty strings",
         [] {
             // Required strings are written even when empty; emptiness is not treated as absence.
             return encode(ErrorBody{"", ""});
         },
         R"({"code":"","message":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable so that a failure can print the text actually produced next to the
        // parsed values.
        const PanexJSON encoded = c.encoded();
        EXPECT_EQ(encoded, json(c.expected)) << encoded.serialized();
    }
}

TEST(SchemaCoding, PaneMoveDestinationEncodesLikeTheWire) {
    TabPaneMoveDestination tab{};
    tab.split = SplitDirection::Case::right;
    tab.tabId = "t2";
    // Filled by position, so this line depends on the declared field order: destination, an
    // optional member, then the pane id. The empty optional in the middle leaves no key in the
    // expected text.
    PaneMoveParams params{PaneMoveDestination(tab), std::nullopt, "p1"};
    EXPECT_EQ(
        encode(params),
        json(R"({"destination":{"type":"tab","split":"right","tab_id":"t2"},"pane_id":"p1"})"));
}

// ---- decoding ---------------------------------------------------------------------------------

TEST(SchemaCoding, DecodesRecordsByTheirKeys) {
    // One input for several rules: 2.0 is accepted for an integer as it has no fraction, a null
    // optional reads as absent just like a missing one, and the undeclared "extra" is ignored.
    const auto params = decodeValue<PaneReadParams>(
        json(R"({"pane_id":"p","source":"visible","lines":2.0,"strip_ansi":null,"extra":[1]})"));
    EXPECT_EQ(params.paneId, "p");
    EXPECT_EQ(params.source, ReadSource(ReadSource::Case::visible));
    EXPECT_EQ(params.lines, std::optional<std::int64_t>(2));
    EXPECT_FALSE(params.stripAnsi.has_value());
    EXPECT_FALSE(params.format.has_value());

    // An empty object is a valid record when no field is required; compare the missing-key rows in
    // the error table below.
    const auto allOptional = decodeValue<LayoutExportParams>(json("{}"));
    EXPECT_FALSE(allOptional.paneId || allOptional.tabId);
}

TEST(SchemaCoding, MapsReadFromTextMatchTheParsedTreeWhateverTheKeyOrder) {
    // The text road takes the members as they come when their keys are in order; the tree holds
    // them sorted with the last of a repeated key. Keys that share a prefix, end where another
    // goes on, or differ only in a late or a high byte must be ordered alike.
    const char* maps[] = {
        R"({"a":"1","b":"2"})",
        R"({"b":"2","a":"1"})",
        R"({"token_1":"x","token_2":"y"})",
        R"({"token_2":"x","token_1":"y"})",
        R"({"abcdefgh1":"x","abcdefgh2":"y"})",
        R"({"abcdefgh2":"x","abcdefgh1":"y"})",
        R"({"abcdefghij":"x","abcdefghik":"y"})",
        R"({"abcdefghik":"x","abcdefghij":"y"})",
        R"({"abcdefgh_12_a":"x","abcdefgh_12_b":"y"})",
        R"({"abcdefgh_12_b":"x","abcdefgh_12_a":"y"})",
        R"({"abc":"x","abd":"y"})",
        R"({"abd":"x","abc":"y"})",
        // The first differing byte decides, not a later one of the same word.
        R"({"ab":"x","ba":"y"})",
        R"({"ba":"x","ab":"y"})",
        R"({"xbac":"x","xabc":"y"})",
        R"({"token_ba":"x","token_ab":"y"})",
        R"({"a":"x","ab":"y"})",
        R"({"ab":"x","a":"y"})",
        R"({"z":"x","é":"y"})",
        R"({"é":"x","z":"y"})",
        R"({"a":"first","a":"last"})",
    };
    for (const char* map : maps) {
        SCOPED_TRACE(map);
        // The map is tested as the "env" member of a record, so the key comparison runs where the
        // record decoder uses it.
        const std::string text = std::string(R"({"env":)") + map + "}";
        const auto fromText = decodeValueFromText<TabCreateParams>(text).env;
        const auto fromTree = decodeValue<TabCreateParams>(json(text)).env;
        // Both optionals are dereferenced below, so the test has to stop here if either road lost
        // the map.
        ASSERT_TRUE(fromText && fromTree);
        // This is also what catches a repeated key kept twice, since the order check below accepts
        // equal neighbours.
        EXPECT_EQ(*fromText, *fromTree);
        // Checks the order itself, which two equally wrong roads would pass above. std::string
        // compares bytes as unsigned, so "é", whose first UTF-8 byte is 0xC3, follows "z" at 0x7A.
        // Keys compared a word at a time need care too: read as little-endian numbers "ab" is
        // 0x6261 and "ba" is 0x6162, which would put them the wrong way round.
        EXPECT_TRUE(std::is_sorted(fromText->begin(), fromText->end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
    }
}

TEST(SchemaCoding, EnumerationsKeepUnknownTexts) {
    // Here "unknown" is a real status on the wire, so it has a case of its own, and the catch-all
    // of this enumeration is called unrecognized instead.
    EXPECT_EQ(decodeValue<AgentStatus>(json(R"("unknown")")).kind, AgentStatus::Case::unknown);
    const auto other = decodeValue<AgentStatus>(json(R"("Working")"));
    EXPECT_EQ(other.kind, AgentStatus::Case::unrecognized);
    // Matching is case-sensitive, and the text that failed to match is kept, so it can be written
    // back as it came.
    EXPECT_EQ(other.text(), "Working");
    // For ReadSource and EventKind the case named unknown is the catch-all, so the name of the
    // case to test for depends on the enumeration. An empty string is an unknown text as well, not
    // an error.
    EXPECT_EQ(decodeValue<ReadSource>(json(R"("")")).kind, ReadSource::Case::unknown);
    EXPECT_EQ(decodeValue<EventKind>(json(R"("pane.closed")")).kind, EventKind::Case::unknown);
    EXPECT_EQ(decodeValue<PaneRightClickTarget>(json(R"("panex")")).kind,
              PaneRightClickTarget::Case::panex);
}

TEST(SchemaCoding, TaggedUnionsChooseByTag) {
    // The two children are nodes of the same union: one of a known kind, one with a tag this
    // client does not have.
    const auto node =
        decodeValue<LayoutNode>(json(R"({"type":"split","direction":"down","ratio":0.5,
        "first":{"type":"pane","pane_id":"a"},"second":{"type":"future","x":1}})"));
    const auto* split = std::get_if<SplitLayoutNode>(&node);
    // Needs to be an ASSERT, as the pointer is dereferenced from the next line on.
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->direction.kind, SplitDirection::Case::down);
    EXPECT_EQ(std::get<PaneLayoutNode>(*split->first).paneId, std::optional<std::string>("a"));
    // An unknown child becomes a catch-all in its own place and keeps its whole object; the split
    // around it still decodes as a known case.
    const auto& unknown = std::get<LayoutNodeUnknown>(*split->second);
    EXPECT_EQ(unknown.raw, json(R"({"type":"future","x":1})"));

    // This union is tagged by "op". The "type" member names a valid filter kind but has no say, so
    // the unknown "op" leads to the catch-all.
    const auto filter = decodeValue<AgentViewFilter>(json(R"({"op":"frobnicate","type":"eq"})"));
    EXPECT_TRUE(std::holds_alternative<AgentViewFilterUnknown>(filter));
}

TEST(SchemaCoding, OneOfUnionsTryAlternativesInOrder) {
    struct Case {
        const char* text;
        std::size_t index;
    };
    // string, bool, integer, context record, unknown
    for (const Case& c : std::vector<Case>{{R"("3")", 0},
                                           {"false", 1},
                                           {"3", 2},
                                           {"3.0", 2},
                                           {"2.5", 4},
                                           {R"({"context":"current_tab_id"})", 3},
                                           {"null", 4},
                                           {R"({"token":"t"})", 4}}) {
        SCOPED_TRACE(c.text);
        const auto value = decodeValue<AgentViewValue>(json(c.text));
        EXPECT_EQ(value.index(), c.index);
        // For 3.0 this holds because JSON numbers compare by value: the integer 3 that is written
        // equals the 3.0 that was read.
        EXPECT_EQ(encode(value), json(c.text));
    }
    EXPECT_EQ(decodeValue<PopupSize>(json("14")).index(), 0u);
    EXPECT_EQ(decodeValue<PopupSize>(json(R"("70%")")).index(), 1u);
    EXPECT_EQ(decodeValue<PopupSize>(json("true")).index(), 2u);
    // The built-in field enumeration takes every string before the token record is tried.
    EXPECT_EQ(decodeValue<AgentViewField>(json(R"("whatever")")).index(), 0u);
    // An object is not a string, so the enumeration refuses it and the token record gets its turn.
    EXPECT_EQ(decodeValue<AgentViewField>(json(R"({"token":"t"})")).index(), 1u);
}

// With no field to look up, the value's kind is not checked either, so arrays, null and scalars
// pass. A record with fields refuses them: see the PaneTarget rows given [] and null below.
TEST(SchemaCoding, RecordsWithoutFieldsReadAnything) {
    for (const char* text : {"{}", R"({"a":1})", "[1,2]", "null", "3", R"("x")"}) {
        EXPECT_NO_THROW(decodeValue<EmptyParams>(json(text))) << text;
        EXPECT_NO_THROW(decodeValue<PingParams>(json(text))) << text;
    }
    EXPECT_EQ(EmptyParams{}, EmptyParams{});
}

// ---- decoding errors ----------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    // Returns nothing, since only the error thrown by the decoding is of interest.
    std::function<void()> decode;
    PanexDecodingError::Reason reason;
    // The steps from the root to the failing value, with array positions as "[2]". Empty means the
    // root itself.
    std::vector<std::string> path;
    // Set only in rows about a missing key, where the path ends at the object lacking it. The
    // other rows expect it to be empty.
    const char* missingKey = "";
};

TEST(SchemaCoding, ErrorsCarryReasonAndPath) {
    using R = PanexDecodingError::Reason;
    // Several rows fix which of two faults is reported. With {"source":3,"lines":"x"} both members
    // are bad and "source" comes first in the text, yet "lines" is reported, as it comes first in
    // field order. Likewise "a" is reported before "z" in a map. In {"A":1,"A":"1","B":{}} the bad
    // first "A" is replaced by a good one, so the error is at "B". The text road therefore cannot
    // simply throw at the first bad value it meets.
    const std::vector<ErrorCase> cases = {
        {"missing required key names the first in field order",
         [] { decodeEither<PaneReadParams>((R"({"lines":1})")); },
         R::missingKey,
         {},
         "pane_id"},
        {"second required key missing",
         [] { decodeEither<PaneReadParams>((R"({"pane_id":"p"})")); },
         R::missingKey,
         {},
         "source"},
        {"first failing member in field order wins",
         [] { decodeEither<PaneReadParams>((R"({"source":3,"lines":"x","pane_id":"p"})")); },
         R::wrongKind,
         {"lines"}},
        {"required null",
         [] { decodeEither<PaneTarget>((R"({"pane_id":null})")); },
         R::null,
         {"pane_id"}},
        {"optional of the wrong kind never falls back to absent",
         [] {
             decodeEither<PaneReadParams>((R"({"pane_id":"p","source":"visible","lines":"5"})"));
         },
         R::wrongKind,
         {"lines"}},
        {"fraction",
         [] { decodeEither<TabMoveParams>((R"({"insert_index":2.5,"tab_id":"t"})")); },
         R::numberNotRepresentable,
         {"insert_index"}},
        {"out of range",
         [] { decodeEither<TabMoveParams>((R"({"insert_index":1e300,"tab_id":"t"})")); },
         R::numberNotRepresentable,
         {"insert_index"}},
        {"boolean given a number",
         [] { decodeEither<ClientShellSurfaceSetParams>((R"({"active":1})")); },
         R::wrongKind,
         {"active"}},
        {"integer given a boolean",
         [] { decodeEither<TabMoveParams>((R"({"insert_index":true,"tab_id":"t"})")); },
         R::wrongKind,
         {"insert_index"}},
        {"bad array element",
         [] { decodeEither<PaneSendKeysParams>((R"({"keys":["a","b",3],"pane_id":"p"})")); },
         R::wrongKind,
         {"keys", "[2]"}},
        {"record given an array", [] { decodeEither<PaneTarget>(("[]")); }, R::wrongKind, {}},
        {"record given null", [] { decodeEither<PaneTarget>(("null")); }, R::null, {}},
        {"enumeration given a number", [] { decodeEither<ReadSource>(("1")); }, R::wrongKind, {}},
        {"map value not a string",
         [] { decodeEither<TabCreateParams>((R"({"env":{"A":"1","B":2}})")); },
         R::wrongKind,
         {"env", "B"}},
        {"repeated key: the last value counts, on both roads",
         [] { decodeEither<TabCreateParams>((R"({"env":{"A":1,"A":"1","B":{}}})")); },
         R::wrongKind,
         {"env", "B"}},
        {"map members fail in key order, whatever the text's order",
         [] { decodeEither<TabCreateParams>((R"({"env":{"z":1,"a":2}})")); },
         R::wrongKind,
         {"env", "a"}},
        {"map of optional strings refuses numbers",
         [] {
             // Calls decodeValue directly, so this row goes through the parsed tree in both
             // passes, as do the two further rows written this way.
             decodeValue<WorkspaceReportMetadataParams>(
                 json(R"({"source":"s","workspace_id":"w","tokens":{"a":1}})"));
         },
         R::wrongKind,
         {"tokens", "a"}},
        {"union without its tag",
         [] { decodeEither<OutputMatch>((R"({"value":"x"})")); },
         R::missingKey,
         {},
         "type"},
        {"union tag not a string",
         [] { decodeEither<OutputMatch>((R"({"type":1,"value":"x"})")); },
         R::wrongKind,
         {"type"}},
        {"known tag with a bad payload",
         [] { decodeEither<OutputMatch>((R"({"type":"regex"})")); },
         R::missingKey,
         {},
         "value"},
        {"agent-view filter without op",
         [] { decodeEither<AgentViewFilter>((R"({"type":"eq"})")); },
         R::missingKey,
         {},
         "op"},
        {"missing key deep inside",
         [] {
             // The tag "tab" selects its payload, which then lacks "split". The path stops at
             // "destination": choosing a union case adds no step of its own.
             decodeValue<PaneMoveParams>(
                 json(R"({"pane_id":"p","destination":{"type":"tab","tab_id":"t"}})"));
         },
         R::missingKey,
         {"destination"},
         "split"},
        {"union missing its tag inside a record",
         [] {
             decodeValue<PaneWaitForOutputParams>(
                 json(R"({"pane_id":"p","source":"visible","match":{}})"));
         },
         R::missingKey,
         {"match"},
         "type"},
        {"path through arrays and unions",
         [] {
             // Traced from the root: the "any" filter's list, its second element [1] (a "not"),
             // that one's inner filter, and there "values", which is 1 instead of an array. The
             // "exists" element before it decodes without error.
             decodeEither<AgentViewSetParams>((
                 R"({"source":"s","filter":{"op":"any","filters":[{"op":"exists","field":"seen"},{"op":"not","filter":{"op":"in","field":"seen","values":1}}]}})"));
         },
         R::wrongKind,
         {"filter", "filters", "[1]", "filter", "values"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the flag set to true, so it has to be reset for every case before
        // the tree pass.
        textRoad = false;
        try {
            c.decode();
            // Reached only if nothing was thrown; without it, a decoding that wrongly succeeds
            // would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const PanexDecodingError& error) {
            EXPECT_EQ(error.reason, c.reason) << error.what();
            EXPECT_EQ(error.path, c.path) << error.what();
            EXPECT_EQ(error.missingKey, c.missingKey);
        }
        // The same error when decoding straight from the text.
        textRoad = true;
        try {
            c.decode();
            ADD_FAILURE() << "decoded";
        } catch (const PanexDecodingError& error) {
            EXPECT_EQ(error.reason, c.reason) << error.what();
            EXPECT_EQ(error.path, c.path) << error.what();
            EXPECT_EQ(error.missingKey, c.missingKey);
            // Checked in this pass only: the error also says what was expected, and its message
            // contains the path in text form, such as "$.protocol".
            EXPECT_FALSE(error.expected.empty());
            EXPECT_NE(std::string(error.what()).find(error.pathText()), std::string::npos);
        }
    }
}

TEST(SchemaCoding, DeepRecursionIsAnErrorNotACrash) {
    // Built in code, so no parser limit applies.
    const auto nest = [](int levels) {
        // Starts from a valid innermost filter and wraps it in "not" once per level, so nest(2) is
        // a "not" around a "not" around the "exists". The only thing that can be refused is the
        // depth.
        PanexJSON value = json(R"({"op":"exists","field":"seen"})");
        for (int i = 0; i < levels; ++i) {
            PanexJSON::Object wrapper;
            wrapper.emplace("op", "not");
            // Moved, because copying would duplicate the whole tree built so far at each level.
            // The moved-from value is assigned anew on the next line before it is read again.
            wrapper.emplace("filter", std::move(value));
            value = PanexJSON(std::move(wrapper));
        }
        return value;
    };
    // Goes past the decoder's own limit by a margin, and follows it if the constant changes.
    const PanexJSON deep = nest(decoding::maximumDepth + 100);
    EXPECT_THROW(decodeValue<AgentViewFilter>(deep), PanexDecodingError);

    const PanexJSON shallow = nest(50);
    // Runs after the failed decoding on purpose: a depth count left over from the exception would
    // make this harmless filter fail. The call after it repeats the check following a success.
    EXPECT_NO_THROW(decodeValue<AgentViewFilter>(shallow));
    // The guard unwinds: a later decoding on this thread starts from depth zero again.
    EXPECT_NO_THROW(decodeValue<AgentViewFilter>(shallow));
}

// ---- methods ------------------------------------------------------------------------------------

TEST(SchemaMethods, ParsesExactWireNamesOnly) {
    EXPECT_EQ(panexMethodFromRawValue("pane.list"), PanexMethod::paneList);
    EXPECT_EQ(panexMethodFromRawValue("server.ssh_agent.register"),
              PanexMethod::serverSshAgentRegister);
    EXPECT_EQ(panexMethodFromRawValue("client_shell.surface.set"),
              PanexMethod::clientShellSurfaceSet);
    // Near misses in letter case, surrounding blanks, a trailing newline and a mere prefix: the
    // lookup neither trims nor folds, and reports no match as an empty optional instead of
    // throwing.
    for (const char* text :
         {"Pane.list", "PANE.LIST", " pane.list", "pane.list ", "", "pane", "pane.list\n"})
        EXPECT_EQ(panexMethodFromRawValue(text), std::nullopt) << text;

    const auto& all = allPanexMethods();
    // An ASSERT, since front() and back() below need a non-empty list. The count has to be changed
    // here whenever a method is added or removed.
    ASSERT_EQ(all.size(), 102u);
    EXPECT_EQ(rawValue(all.front()), "agent.explain");
    EXPECT_EQ(rawValue(all.back()), "worktree.remove");
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Ties the two directions together, so a method whose name is written one way and parsed
        // another is found.
        EXPECT_EQ(panexMethodFromRawValue(rawValue(all[i])), all[i]);
        if (i > 0) {
            // Strictly less, so the list is sorted by wire name and also free of duplicates.
            EXPECT_LT(rawValue(all[i - 1]), rawValue(all[i]));
        }
    }
    // These pin the constants of the generated header, so generating it from another schema means
    // updating them here.
    EXPECT_EQ(PanexProtocol::version, 22);
    EXPECT_EQ(PanexProtocol::schemaVersion, 1);
    EXPECT_EQ(PanexProtocol::panexVersion, "0.9.5");
    EXPECT_EQ(PanexProtocol::channel, "stable");
}

TEST(SchemaMethods, RequestsBindParamsAndResults) {
    // Checked at compile time: a wrong binding stops this file from building instead of failing
    // when the test runs.
    static_assert(std::is_same_v<PaneSendKeysRequest::Params, PaneSendKeysParams>);
    static_assert(std::is_same_v<PaneSendKeysRequest::Result, OkResult>);
    static_assert(PaneSendKeysRequest::method == PanexMethod::paneSendKeys);
    // Parameter types can be named after a different method than the request that uses them, so
    // the binding cannot be derived from the name.
    static_assert(std::is_same_v<PaneLinkResolveRequest::Params, PaneLinkActivateParams>);
    // This request is bound to the whole result union, so its caller has to look at which case
    // came back, unlike the request above with its fixed OkResult.
    static_assert(std::is_same_v<CommandInvokeRequest::Result, ResponseResult>);
    static_assert(std::is_same_v<AgentListRequest::Params, EmptyParams>);
    static_assert(PanexRequest<PaneSendKeysRequest> && PanexRequest<CommandInvokeRequest>);
    // The negative check shows that the concept really tells requests from other types and is not
    // met by everything.
    static_assert(!PanexRequest<PaneSendKeysParams>);
    AgentListRequest request{};
    // A method without parameters still sends an object, not null.
    EXPECT_EQ(encode(request.params), json("{}"));
}

TEST(SchemaCoding, IntegersBeyondSixtyFourBitsFailAlikeOnBothRoads) {
    // The text parses on both roads; the integer member cannot hold the number.
    const std::string text = R"({"protocol":18446744073709551616,"version":"1"})";
    for (bool fromText : {false, true}) {
        try {
            if (fromText)
                decodeValueFromText<PongResult>(text);
            else
                decodeValue<PongResult>(PanexJSON::parse(text));
            ADD_FAILURE() << "decoded, from text: " << fromText;
        } catch (const PanexDecodingError& error) {
            // The same reason as for a fraction or 1e300 in the table above: the value is a
            // number, but not one the field can hold.
            EXPECT_EQ(error.reason, PanexDecodingError::Reason::numberNotRepresentable);
            EXPECT_EQ(error.pathText(), "$.protocol");
        }
    }
}

TEST(SchemaCoding, IntegersNearTheLimitsOfADoubleDecodeAlikeOnBothRoads) {
    // Every number goes through a double: beyond 2^53 the nearest one is what both roads give,
    // and 2^63 and beyond is not a 64-bit integer.
    const char* numbers[] = {"9007199254740991",
                             "9007199254740992",
                             "9007199254740993",
                             "-9007199254740993",
                             "9223372036854775807",
                             "-9223372036854775808",
                             "-9223372036854776833",
                             "12.0",
                             "-0"};
    for (const char* number : numbers) {
        const std::string text = std::string(R"({"protocol":)") + number + R"(,"version":"1"})";
        // Stay empty if the decoding throws, which turns a refusal into a value that can be
        // compared.
        std::optional<std::int64_t> fromTree, fromText;
        try {
            fromTree = decodeValue<PongResult>(PanexJSON::parse(text)).protocol;
        } catch (const PanexDecodingError&) {
        }
        try {
            fromText = decodeValueFromText<PongResult>(text).protocol;
        } catch (const PanexDecodingError&) {
        }
        // Also holds when both are empty, that is, when both roads refuse the number.
        EXPECT_EQ(fromText, fromTree) << number;
        // An independent reference for the expected value, so that two roads sharing one mistake
        // do not pass.
        const double nearest = std::stod(number);
        // The lower bound is included and the upper is not, because -2^63 is a 64-bit integer and
        // 2^63 is not. The test must come before the cast, as converting a double outside the
        // range is undefined.
        if (nearest >= -9223372036854775808.0 && nearest < 9223372036854775808.0)
            EXPECT_EQ(fromText, static_cast<std::int64_t>(nearest)) << number;
        else
            EXPECT_FALSE(fromText) << number;
    }
}

} // namespace
} // namespace panex
