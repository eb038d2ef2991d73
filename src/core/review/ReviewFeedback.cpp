/*
 * Converts review feedback to and from JSON, tests whether an agent row is still the one a target
 * names, and joins a draft's comments into one text. Encoding and decoding nest: a draft hands
 * work to its target, comments and attachments, and a comment to its repository context. An error
 * thrown at an inner level therefore ends the whole decode, and no partial draft comes back. The
 * key names are repeated in each encode and decode pair, so a change to one side needs the same
 * change on the other.
 */
#include "core/review/ReviewFeedback.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/PanexAgent.hpp"
#include "platform/Base64.hpp"

namespace tolvan {

// An absent shell or launchPending flag counts as false, so a row without them can still match.
// The agent's optional session is tested before it is dereferenced, and that order must stay.
bool matches(const ReviewTarget& target, const PanexAgent& agent) {
    // An empty session names no agent: two rows that both lack one are not the same agent.
    return !target.sessionID.empty() && !agent.shell.value_or(false) &&
           !agent.launchPending.value_or(false) && agent.paneID == target.pane && agent.sessionID &&
           *agent.sessionID == target.sessionID && agent.agent == target.agent;
}

JSON ReviewRepositoryContext::encode() const {
    JSON::Object o{
        {"snapshotID", snapshotID}, {"fingerprint", fingerprint}, {"scope", rawValue(scope)}};
    coding::put(o, "base", base);
    coding::put(o, "head", head);
    return o;
}

ReviewRepositoryContext ReviewRepositoryContext::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review repository context");
    std::string scopeText = coding::requiredString(o, "scope");
    auto scope = repositoryReviewScope(scopeText);
    if (!scope)
        throw JSONError("unknown review scope \"" + scopeText + "\"");
    // The values fill the struct by position, so this order must follow the field order; swapping
    // two string fields there would still compile but mix up their contents.
    return {coding::requiredString(o, "snapshotID"), coding::requiredString(o, "fingerprint"),
            *scope, coding::optionalString(o, "base"), coding::optionalString(o, "head")};
}

JSON ReviewComment::encode() const {
    JSON::Object o{{"id", id}, {"context", context}, {"quote", quote}, {"text", text}};
    if (repository)
        o.insert_or_assign("repository", repository->encode());
    return o;
}

ReviewComment ReviewComment::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review comment");
    ReviewComment out{coding::requiredString(o, "id"), coding::requiredString(o, "context"),
                      coding::requiredString(o, "quote"), coding::requiredString(o, "text"),
                      std::nullopt};
    // A comment without this member keeps nullopt; one that has it must decode fully, so an
    // unknown scope rejects the comment too.
    if (const JSON* repository = coding::optional(o, "repository"))
        out.repository = ReviewRepositoryContext::decode(*repository);
    return out;
}

JSON ReviewFeedbackAttachment::encode() const {
    return JSON::Object{{"name", name}, {"data", base64Encode(data)}};
}

ReviewFeedbackAttachment ReviewFeedbackAttachment::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review feedback attachment");
    auto bytes = base64Decode(coding::requiredString(o, "data"));
    if (!bytes)
        throw JSONError("a review feedback attachment's data is not Base64");
    return {coding::requiredString(o, "name"), std::move(*bytes)};
}

JSON ReviewFeedbackDraft::encode() const {
    JSON::Object o{{"id", id},
                   {"machine", machine},
                   {"target", target.encode()},
                   {"comments", coding::encodeList(comments)},
                   {"attachments", coding::encodeList(attachments)}};
    coding::put(o, "state", state);
    coding::put(o, "allowsStaleRepositoryContext", allowsStaleRepositoryContext);
    return o;
}

ReviewFeedbackDraft ReviewFeedbackDraft::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review feedback draft");
    ReviewFeedbackDraft out;
    out.id = coding::requiredString(o, "id");
    out.machine = coding::requiredString(o, "machine");
    out.target = ReviewTarget::decode(coding::required(o, "target"));
    out.comments =
        coding::list<ReviewComment>(coding::requiredArray(o, "comments"), ReviewComment::decode);
    if (const JSON::Array* attachments = coding::optionalArray(o, "attachments"))
        out.attachments =
            coding::list<ReviewFeedbackAttachment>(*attachments, ReviewFeedbackAttachment::decode);
    out.state = coding::optionalString(o, "state");
    out.allowsStaleRepositoryContext = coding::optionalBool(o, "allowsStaleRepositoryContext");
    return out;
}

// Only comments contribute to the text; attachments and the target are left out.
std::string ReviewFeedbackDraft::message() const {
    std::string out;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const ReviewComment& comment = comments[i];
        // Written before every comment but the first, so two comments get one separator and a
        // single comment none.
        if (i > 0)
            out += "\n\n---\n\n";
        out += comment.context;
        out += "\n\n> ";
        // The prefix follows each line feed: "a\nb" becomes "> a\n> b". An empty quote still
        // leaves a bare "> ", and a quote ending in a line feed ends with one.
        for (char c : comment.quote) {
            out += c;
            if (c == '\n')
                out += "> ";
        }
        out += "\n\n";
        out += comment.text;
    }
    return out;
}

} // namespace tolvan
