/*
 * Turns answer requests and outcomes into JSON and back, and sorts outcomes into applied,
 * unverified or failed. An outcome is an object whose single known member names its case, so
 * encoding visits the variant while decoding searches for that name. A duplicate carries another
 * outcome in a box, which makes the message, the predicates and both directions of the coding
 * recurse until they reach an outcome that is no duplicate. The two public outcome decoders enter
 * one depth-counted helper, so nested input cannot recurse without limit.
 */
#include "core/attention/AnswerRecords.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/ModelCoding.hpp"

#include <array>
#include <string_view>

namespace tolvan {

// ---- AnswerRequest ----

JSON AnswerRequest::encode() const {
    JSON::Object o{{"fingerprint", fingerprint.encode()}};
    coding::put(o, "choice", choice);
    coding::put(o, "text", text);
    coding::put(o, "idempotencyKey", idempotencyKey);
    if (selectionScope)
        o.insert_or_assign("selectionScope", std::string(menuSelectionScopeText(*selectionScope)));
    coding::put(o, "run", run);
    return o;
}

AnswerRequest AnswerRequest::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "answer request");
    AnswerRequest out;
    out.fingerprint = modelcoding::at(
        "fingerprint", [&] { return Fingerprint::decode(coding::required(o, "fingerprint")); });
    out.choice = coding::optionalString(o, "choice");
    out.text = coding::optionalString(o, "text");
    out.idempotencyKey = coding::optionalString(o, "idempotencyKey");
    if (const JSON* scope = coding::optional(o, "selectionScope"))
        out.selectionScope =
            modelcoding::at("selectionScope", [&] { return decodeMenuSelectionScope(*scope); });
    out.run = coding::optionalString(o, "run");
    return out;
}

// ---- AnswerOutcomeBox ----

AnswerOutcomeBox::AnswerOutcomeBox(AnswerOutcome outcome)
    : value(std::make_shared<const AnswerOutcome>(std::move(outcome))) {}

bool AnswerOutcomeBox::operator==(const AnswerOutcomeBox& other) const {
    // Copies of a box share one outcome, so equal pointers settle the matter without a walk.
    // Otherwise the outcomes are compared by value, which recurses when they are duplicates
    // themselves.
    return value == other.value || *value == *other.value;
}

namespace {

// A duplicate holds the first outcome, which is never itself a duplicate when the guard makes
// it; stored files may nest a few levels, but not without bound.
constexpr int maxDuplicateDepth = 16;

// Declared ahead because boxes and outcomes decode each other.
AnswerOutcome decodeOutcome(const JSON& json, int depth);

// Passes the depth on unchanged: only the duplicate case below raises it, so the depth counts
// outcomes and not the boxes between them.
AnswerOutcomeBox decodeBox(const JSON& json, int depth) {
    const JSON::Object& o = coding::object(json, "answer outcome box");
    return AnswerOutcomeBox(modelcoding::at(
        "value", [&] { return decodeOutcome(coding::required(o, "value"), depth); }));
}

// The outermost outcome has depth 0 and each duplicate adds one. Sixteen duplicates around an
// applied outcome put that outcome at depth 16, which is accepted; a seventeenth puts it at 17 and
// throws. The test comes before the object is looked into, so the recursion ends there whatever
// lies deeper.
AnswerOutcome decodeOutcome(const JSON& json, int depth) {
    if (depth > maxDuplicateDepth)
        throw JSONError("answer outcome nested too deeply");
    const JSON::Object& o = coding::object(json, "answer outcome");
    static constexpr std::array<std::string_view, 6> cases = {
        "applied", "unverified", "stale", "notFound", "failed", "duplicate"};
    const JSON* found = nullptr;
    std::string_view name;
    int count = 0;
    // Looks at all the names instead of stopping at the first hit, so that an object with both
    // "applied" and "failed" counts two and is refused, as is an empty one. Members with other
    // names are not counted and do no harm.
    for (std::string_view candidate : cases) {
        if (const JSON* member = o.find(candidate)) {
            ++count;
            found = member;
            name = candidate;
        }
    }
    if (count != 1)
        throw coding::wrongCaseCount();
    // Every case must carry an object, even "notFound", from which nothing is read.
    const JSON::Object& payload = coding::object(*found, name);
    if (name == "applied")
        return AnswerOutcome::applied(coding::requiredString(payload, "method"));
    if (name == "unverified")
        return AnswerOutcome::unverified(coding::requiredString(payload, "method"));
    // A missing "current" decodes to a stale outcome without a fingerprint, the counterpart of the
    // encoder leaving that member out.
    if (name == "stale") {
        std::optional<Fingerprint> current;
        if (const JSON* value = coding::optional(payload, "current"))
            current = modelcoding::at("current", [&] { return Fingerprint::decode(*value); });
        return AnswerOutcome::stale(std::move(current));
    }
    if (name == "notFound")
        return AnswerOutcome::notFound();
    if (name == "failed")
        return AnswerOutcome::failed(coding::requiredString(payload, "_0"));
    // Only "duplicate" is left here, because exactly one name of the list was found. A name added
    // to the list needs its own branch above, or it would be read as a duplicate. The value is
    // built directly since decodeBox already returns a box, while the factory function takes a
    // bare outcome.
    return AnswerOutcome{AnswerOutcome::Duplicate{modelcoding::at(
        "_0", [&] { return decodeBox(coding::required(payload, "_0"), depth + 1); })}};
}

} // namespace

JSON AnswerOutcomeBox::encode() const {
    return JSON::object({{"value", value->encode()}});
}

AnswerOutcomeBox AnswerOutcomeBox::decode(const JSON& json) {
    return decodeBox(json, 0);
}

// ---- AnswerOutcome ----

std::string AnswerOutcome::message() const {
    // There is no catch-all overload, so a case added to the variant does not compile until it has
    // a sentence here.
    struct Visitor {
        std::string operator()(const Applied&) const { return "Answered"; }
        std::string operator()(const Unverified&) const {
            return "Sent \xE2\x80\x94 awaiting confirmation";
        }
        std::string operator()(const Stale&) const {
            return "The question changed. Review it before answering.";
        }
        std::string operator()(const NotFound&) const { return "That agent is gone"; }
        std::string operator()(const Failed& failed) const {
            return "Couldn't answer: " + failed.reason;
        }
        std::string operator()(const Duplicate& duplicate) const {
            return duplicate.first.get().message();
        }
    };
    return std::visit(Visitor{}, value);
}

// For any outcome exactly one of isFailure, succeeded and isUnverified is true, since each case is
// named in one of them and a duplicate asks its first outcome. A duplicate of a failed answer is
// therefore a failure too.
bool AnswerOutcome::isFailure() const {
    if (const auto* duplicate = std::get_if<Duplicate>(&value))
        return duplicate->first.get().isFailure();
    return std::holds_alternative<Stale>(value) || std::holds_alternative<NotFound>(value) ||
           std::holds_alternative<Failed>(value);
}

bool AnswerOutcome::succeeded() const {
    if (const auto* duplicate = std::get_if<Duplicate>(&value))
        return duplicate->first.get().succeeded();
    return std::holds_alternative<Applied>(value);
}

bool AnswerOutcome::isUnverified() const {
    if (const auto* duplicate = std::get_if<Duplicate>(&value))
        return duplicate->first.get().isUnverified();
    return std::holds_alternative<Unverified>(value);
}

JSON AnswerOutcome::encode() const {
    struct Visitor {
        JSON operator()(const Applied& applied) const {
            return JSON::object({{"applied", JSON::object({{"method", applied.method}})}});
        }
        JSON operator()(const Unverified& unverified) const {
            return JSON::object({{"unverified", JSON::object({{"method", unverified.method}})}});
        }
        JSON operator()(const Stale& stale) const {
            JSON::Object payload;
            if (stale.current)
                payload.insert_or_assign("current", stale.current->encode());
            return JSON::object({{"stale", std::move(payload)}});
        }
        JSON operator()(const NotFound&) const {
            // The empty object is needed: the decoder insists on an object as payload.
            return JSON::object({{"notFound", JSON::Object{}}});
        }
        JSON operator()(const Failed& failed) const {
            return JSON::object({{"failed", JSON::object({{"_0", failed.reason}})}});
        }
        JSON operator()(const Duplicate& duplicate) const {
            // The box adds its own "value" level. A duplicate of an answer applied by method "m"
            // becomes {"duplicate":{"_0":{"value":{"applied":{"method":"m"}}}}}.
            return JSON::object({{"duplicate", JSON::object({{"_0", duplicate.first.encode()}})}});
        }
    };
    return std::visit(Visitor{}, value);
}

AnswerOutcome AnswerOutcome::decode(const JSON& json) {
    return decodeOutcome(json, 0);
}

} // namespace tolvan
