#pragma once
// Small JSON fixtures and helpers shared by the event, subscription and result decoding tests.

#include "panexkit/PanexDecoding.hpp"
#include "panexkit/PanexJSON.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace panex::testing {

// Minimal valid records of the model types that events and results carry.
inline constexpr std::string_view kPane =
    R"({"agent_status":"working","focused":true,"pane_id":"p1","revision":4,"tab_id":"t1",)"
    R"("terminal_id":"term-1","workspace_id":"w1"})";
inline constexpr std::string_view kTab =
    R"({"agent_status":"idle","focused":false,"label":"main","number":1,"pane_count":2,)"
    R"("tab_id":"t1","workspace_id":"w1"})";
inline constexpr std::string_view kWorkspace =
    R"({"active_tab_id":"t1","agent_status":"done","focused":true,"label":"repo","number":1,)"
    R"("pane_count":2,"tab_count":1,"workspace_id":"w1"})";
inline constexpr std::string_view kWorktree =
    R"({"is_bare":false,"is_detached":false,"is_linked_worktree":true,"is_prunable":false,)"
    R"("label":"feature","path":"/src/feature"})";
inline constexpr std::string_view kLayout =
    R"({"area":{"height":40,"width":120,"x":0,"y":0},"focused_pane_id":"p1","panes":[)"
    R"({"focused":true,"pane_id":"p1","rect":{"height":40,"width":120,"x":0,"y":0}}],)"
    R"("splits":[],"tab_id":"t1","workspace_id":"w1","zoomed":false})";
inline constexpr std::string_view kRead =
    R"({"format":"text","pane_id":"p1","revision":9,"source":"visible","tab_id":"t1",)"
    R"("text":"$ ls\n","truncated":false,"workspace_id":"w1"})";

/// A JSON string literal for `text` (quotes included).
inline std::string quoted(std::string_view text) {
    std::string out;
    appendJSONString(out, text);
    return out;
}

/// A JSON object text from members whose values are JSON texts already:
/// object({{"type", quoted("pane_closed")}, {"pane", kPane}}).
inline std::string
object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1)
            out += ',';
        appendJSONString(out, key);
        out += ':';
        out += value;
    }
    return out + "}";
}

/// Parses a JSON text written in a test; a syntax error there is the test's own fault.
inline PanexJSON json(std::string_view text) {
    return PanexJSON::parse(text);
}

/// The position of the alternative `T` in the variant a union derives from.
template <typename Union, typename T, std::size_t I = 0> constexpr std::size_t caseIndex() {
    using Base = typename Union::Base;
    static_assert(I < std::variant_size_v<Base>, "not a case of this union");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Base>, T>)
        return I;
    else
        return caseIndex<Union, T, I + 1>();
}

/// The decoding error `text` raises as a `T`, or nothing when it decodes.
template <typename T> std::optional<PanexDecodingError> failureOf(std::string_view text) {
    try {
        (void)decodeValue<T>(json(text));
    } catch (const PanexDecodingError& error) {
        return error;
    }
    return std::nullopt;
}

/// A decoding that must fail: the reason, the path to the failing place ("$.event.data") and,
/// for a missing key, the key.
struct ExpectedFailure {
    PanexDecodingError::Reason reason;
    std::string path;
    std::string missingKey = {};
};

template <typename T>
void expectFailure(std::string_view text, const ExpectedFailure& expected, std::string_view label) {
    SCOPED_TRACE(std::string(label));
    std::optional<PanexDecodingError> error = failureOf<T>(text);
    ASSERT_TRUE(error.has_value()) << "decoded without error: " << text;
    EXPECT_EQ(error->reason, expected.reason) << error->what();
    EXPECT_EQ(error->pathText(), expected.path) << error->what();
    EXPECT_EQ(error->missingKey, expected.missingKey) << error->what();
}

using Reason = PanexDecodingError::Reason;

} // namespace panex::testing
