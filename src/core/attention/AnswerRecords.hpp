#pragma once
// The two values that cross the wire when a user answers an attention item: the request naming
// the item as the user saw it, and the outcome the answer guard reports. The answer state file
// stores outcomes in the same JSON form.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "core/attention/AttentionRecords.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolvan {

/// An answer to an attention item.
struct AnswerRequest {
    Fingerprint fingerprint;
    std::optional<std::string> choice;
    std::optional<std::string> text;
    /// Absent: no protection against repeats.
    std::optional<std::string> idempotencyKey;
    std::optional<MenuSelectionScope> selectionScope;
    /// The run of its pane the item was seen in (`AttentionItem::run`): an agent that started
    /// over since asks anew, even at the same place, and the answer is refused as stale there.
    /// Absent (a client that does not tell it): the fingerprint alone decides.
    std::optional<std::string> run;

    bool operator==(const AnswerRequest&) const = default;

    JSON encode() const;
    /// Requires "fingerprint"; a "selectionScope" other than "default" or "session" fails.
    static AnswerRequest decode(const JSON& json);
};

struct AnswerOutcome;

/// Holds the first answer's outcome inside a duplicate; compared by value.
struct AnswerOutcomeBox {
    std::shared_ptr<const AnswerOutcome> value;

    explicit AnswerOutcomeBox(AnswerOutcome outcome);
    const AnswerOutcome& get() const { return *value; }
    bool operator==(const AnswerOutcomeBox& other) const;

    /// {"value": outcome}.
    JSON encode() const;
    static AnswerOutcomeBox decode(const JSON& json);
};

/// What became of an answer.
struct AnswerOutcome {
    /// Delivered, and the pane was seen to move on.
    struct Applied {
        std::string method;
        bool operator==(const Applied&) const = default;
    };
    /// Delivered, but no change was seen in time, or a record of it could not be stored.
    struct Unverified {
        std::string method;
        bool operator==(const Unverified&) const = default;
    };
    /// The item no longer matches; `current` is the pane's first item now.
    struct Stale {
        std::optional<Fingerprint> current;
        bool operator==(const Stale&) const = default;
    };
    /// The multiplexer could not list its agents, or no agent runs in the pane.
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    /// Not delivered; `reason` says why.
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    /// The key was answered before; holds the first outcome.
    struct Duplicate {
        AnswerOutcomeBox first;
        bool operator==(const Duplicate&) const = default;
    };

    std::variant<Applied, Unverified, Stale, NotFound, Failed, Duplicate> value;

    static AnswerOutcome applied(std::string method) { return {Applied{std::move(method)}}; }
    static AnswerOutcome unverified(std::string method) { return {Unverified{std::move(method)}}; }
    static AnswerOutcome stale(std::optional<Fingerprint> current) {
        return {Stale{std::move(current)}};
    }
    static AnswerOutcome notFound() { return {NotFound{}}; }
    static AnswerOutcome failed(std::string reason) { return {Failed{std::move(reason)}}; }
    static AnswerOutcome duplicate(AnswerOutcome first) {
        return {Duplicate{AnswerOutcomeBox(std::move(first))}};
    }

    bool operator==(const AnswerOutcome&) const = default;

    /// The sentence shown to the user.
    std::string message() const;
    /// Stale, not found and failed; a duplicate as its first outcome.
    bool isFailure() const;
    /// Applied; a duplicate as its first outcome.
    bool succeeded() const;
    /// Unverified; a duplicate as its first outcome.
    bool isUnverified() const;

    /// An object with exactly one member named after the case.
    JSON encode() const;
    /// Throws JSONError("Invalid number of keys found, expected one.") unless exactly one case
    /// member is present; nesting of duplicates is limited.
    static AnswerOutcome decode(const JSON& json);
};

} // namespace tolvan
