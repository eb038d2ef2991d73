#pragma once
// Every multiplexer request the user may run by hand, as a form per method, built once per
// process from the request schema the client ships (PanexSchema). Coping with whatever that
// document holds is part of the job: a missing or odd document gives a shorter or empty list,
// never an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agentkit/JSON.hpp"
#include "core/overview/PanexCommandSpec.hpp"
#include "panexkit/generated/PanexMethod.hpp"

namespace tolvan {

struct PanexCatalog {
    /// The specs of the bundled schema, built on first use (thread-safe) and shared read-only.
    static const std::vector<PanexCommandSpec>& commands();
    /// The first spec whose method is exactly `method`; nullptr when there is none.
    static const PanexCommandSpec* command(std::string_view method);
    /// Builds the specs from the bundled schema; empty when it is missing or unusable.
    static std::vector<PanexCommandSpec> load();
    /// Builds the specs from a schema document's bytes; empty without bytes or for bytes that
    /// are not a usable document.
    static std::vector<PanexCommandSpec> load(std::optional<std::string_view> document);

    /// The schema with its "$ref" followed through `defs` (by the reference's last piece);
    /// unchanged when it has no reference or names no definition.
    static JSON resolve(const JSON& schema, const JSON& defs);
    /// The single non-null alternative of an "anyOf" (else "oneOf"); JSON null when there is
    /// not exactly one; nothing when the schema has neither.
    static std::optional<JSON> nonNull(const JSON& schema);
    /// The form kind of a property schema; a list of enumerated strings extends `note` with them.
    static PanexField::Kind kind(const JSON& schema, const JSON& defs,
                                 std::optional<std::string>& note);
    /// A sample value showing what a schema needs (required members only); null past depth 5.
    static JSON sample(const JSON& schema, const JSON& defs, int depth);
    /// The value as indented text with sorted keys; "{}" when it cannot be written.
    static std::string pretty(const JSON& value);
    /// What the selection supplies to a parameter of this name, if anything.
    static std::optional<PanexField::Fill> fill(std::string_view name);
    /// The JSON text with every empty-string member whose name takes a counting selection value
    /// filled with it; the text unchanged when it is not JSON.
    static std::string filling(std::string_view text, const PanexSelection& selection);

    // The constant tables, built once each.
    /// Methods never offered as forms: streams and connections, not one-off requests.
    static const std::unordered_map<panex::PanexMethod, std::string_view>& notCommands();
    static const std::unordered_set<panex::PanexMethod>& readingMethods();
    static const std::unordered_set<panex::PanexMethod>& confirmedMethods();
    /// The wait, in milliseconds, that a waiting method's "timeout_ms" defaults to.
    static const std::unordered_map<panex::PanexMethod, std::int64_t>& waitingMethods();
    /// Keyed by the first component of a method name; any other component is "panex".
    static const std::unordered_map<std::string_view, std::string_view>& groups();
    static const std::unordered_map<panex::PanexMethod, std::string_view>& titles();
    /// The JSON template that replaces a field's kind, for a method and field name.
    static std::optional<JSON> templateFor(panex::PanexMethod method, std::string_view field);
};

} // namespace tolvan
