/*
 * Holds, combines, sizes and stores the outcome of a tool call. Display text comes from the first
 * source that has any, in a fixed order, with raw JSON content as the last resort. Two results of
 * one call merge field by field, while an error, once seen, sticks. Encoding and decoding mirror
 * each other key by key, so a change to one needs the same change in the other.
 */
#include "agentkit/tools/ToolResult.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"

#include <array>

namespace tolvan {
namespace {

// Indexed by the numeric value of Kind, as is the title table below, so both must follow the
// enum's order. These spellings are also the stored form, and decoding rejects others.
constexpr std::array<std::string_view, 5> partKindTexts{"text", "image", "link", "file",
                                                        "unsupported"};
constexpr std::array<std::string_view, 5> partKindTitles{"Text", "Image", "Link", "File",
                                                         "Unsupported"};

// An absent string and an empty one both count as 0.
std::int64_t lengthOf(const std::optional<std::string>& s) {
    return s ? static_cast<std::int64_t>(s->size()) : 0;
}

// Only the exact text "failed" counts; an absent status or exit code is no sign of failure.
bool failedBy(const std::optional<std::string>& status, const std::optional<std::int64_t>& code) {
    return (status && *status == "failed") || (code && *code != 0);
}

// A text part ignores its label and shows an empty string when it has no text. For other kinds a
// label that is present wins even when empty.
std::string partDisplay(const ToolResultPart& part) {
    if (part.kind == ToolResultPart::Kind::text)
        return part.text.value_or("");
    if (part.label)
        return *part.label;
    return std::string(partKindTitles[static_cast<std::size_t>(part.kind)]);
}

} // namespace

std::string ToolResultPart::summary() const {
    return partDisplay(*this);
}

std::int64_t ToolResultPart::bytes() const {
    // Data counts at its raw size, not its longer Base64 form, and an attachment adds nothing.
    return lengthOf(text) + lengthOf(label) + lengthOf(uri) + lengthOf(mimeType) + lengthOf(data);
}

JSON ToolResultPart::encode() const {
    JSON::Object o;
    o.insert_or_assign("kind", partKindTexts[static_cast<std::size_t>(kind)]);
    coding::put(o, "text", text);
    coding::put(o, "label", label);
    coding::put(o, "uri", uri);
    coding::put(o, "mimeType", mimeType);
    if (data)
        o.insert_or_assign("data", base64Encode(*data));
    if (attachment)
        o.insert_or_assign("attachment", attachment->encode());
    return o;
}

ToolResultPart ToolResultPart::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a tool result part");
    ToolResultPart part;
    std::string kind = coding::requiredString(o, "kind");
    bool known = false;
    for (std::size_t i = 0; i < partKindTexts.size(); ++i)
        if (partKindTexts[i] == kind) {
            // The position in the table is the enum value, the reverse of the lookup done when
            // encoding.
            part.kind = static_cast<Kind>(i);
            known = true;
        }
    if (!known)
        throw JSONError("unknown tool result part kind \"" + kind + "\"");
    part.text = coding::optionalString(o, "text");
    part.label = coding::optionalString(o, "label");
    part.uri = coding::optionalString(o, "uri");
    part.mimeType = coding::optionalString(o, "mimeType");
    if (auto data = coding::optionalString(o, "data")) {
        // A failed decode yields no value, which is reported here instead of passing as a part
        // without data.
        part.data = base64Decode(*data);
        if (!part.data)
            throw JSONError("the value of \"data\" is not Base64");
    }
    if (const JSON* attachment = coding::optional(o, "attachment"))
        part.attachment = MessageAttachment::decode(*attachment);
    return part;
}

ToolResult::ToolResult(std::optional<std::string> status, std::optional<std::int64_t> exitCode,
                       std::optional<std::string> stdoutText, std::optional<std::string> stderrText,
                       std::optional<std::string> aggregatedOutput, JSON content, bool isError,
                       std::optional<bool> truncated,
                       std::optional<std::vector<ToolResultPart>> parts)
    : status(std::move(status)), exitCode(exitCode), stdoutText(std::move(stdoutText)),
      stderrText(std::move(stderrText)), aggregatedOutput(std::move(aggregatedOutput)),
      content(std::move(content)), truncated(truncated), parts(std::move(parts)) {
    // The parameters share the members' names and status has been moved from by now, so the test
    // must read the members through this.
    this->isError = isError || failedBy(this->status, this->exitCode);
}

// Status "failed", exit code 2 and a set truncated flag give "failed · Exit code 2 · Output
// shortened". A truncated flag of false adds nothing, while an exit code of 0 is still shown.
std::string ToolResult::summary() const {
    std::string out;
    auto add = [&](const std::string& piece) {
        if (!out.empty())
            out += " \u00b7 ";
        out += piece;
    };
    if (status)
        add(*status);
    if (exitCode)
        add("Exit code " + std::to_string(*exitCode));
    if (truncated && *truncated)
        add("Output shortened");
    return out;
}

// Tries the aggregated output, then stdout followed by stderr, then the parts, then the raw
// content. Empty output strings count as absent and fall through, but a present, empty parts list
// ends the search with an empty text.
std::string ToolResult::outputText() const {
    if (aggregatedOutput && !aggregatedOutput->empty())
        return *aggregatedOutput;
    std::string joined;
    bool any = false;
    for (const auto* piece : {&stdoutText, &stderrText})
        if (*piece && !(*piece)->empty()) {
            if (any)
                joined.push_back('\n');
            joined += **piece;
            any = true;
        }
    if (any)
        return joined;
    if (!parts)
        return textOfJSON(content);
    std::string out;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        // The separator does not depend on the part's text, so an empty part leaves a blank line.
        if (i > 0)
            out.push_back('\n');
        out += partDisplay((*parts)[i]);
    }
    return out;
}

// Presence decides, not content: a later empty string still replaces earlier text, and a later
// null content keeps the earlier one.
ToolResult ToolResult::merging(const ToolResult& later) const {
    ToolResult merged;
    merged.status = later.status ? later.status : status;
    merged.exitCode = later.exitCode ? later.exitCode : exitCode;
    merged.stdoutText = later.stdoutText ? later.stdoutText : stdoutText;
    merged.stderrText = later.stderrText ? later.stderrText : stderrText;
    merged.aggregatedOutput = later.aggregatedOutput ? later.aggregatedOutput : aggregatedOutput;
    merged.truncated = later.truncated ? later.truncated : truncated;
    merged.parts = later.parts ? later.parts : parts;
    merged.content = later.content.isNull() ? content : later.content;
    // Neither side's error flag can be cleared by the other. The merged fields are tested too, so
    // a status of "failed" kept from the earlier result marks the outcome as an error even when
    // the later one brings exit code 0.
    merged.isError = isError || later.isError || failedBy(merged.status, merged.exitCode);
    return merged;
}

std::int64_t ToolResult::bytes() const {
    std::int64_t total = lengthOf(status) + lengthOf(stdoutText) + lengthOf(stderrText) +
                         lengthOf(aggregatedOutput) +
                         static_cast<std::int64_t>(content.serializedSize());
    if (parts)
        for (const ToolResultPart& part : *parts)
            total += part.bytes();
    return total;
}

JSON ToolResult::encode() const {
    JSON::Object o;
    coding::put(o, "status", status);
    coding::put(o, "exitCode", exitCode);
    coding::put(o, "stdout", stdoutText);
    coding::put(o, "stderr", stderrText);
    coding::put(o, "aggregatedOutput", aggregatedOutput);
    // Content and isError are written unconditionally because decoding throws without them.
    o.insert_or_assign("content", content);
    o.insert_or_assign("isError", isError);
    coding::put(o, "truncated", truncated);
    if (parts)
        o.insert_or_assign("parts", coding::encodeList(*parts));
    return o;
}

ToolResult ToolResult::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a tool result");
    ToolResult r;
    r.status = coding::optionalString(o, "status");
    r.exitCode = coding::optionalInt(o, "exitCode");
    r.stdoutText = coding::optionalString(o, "stdout");
    r.stderrText = coding::optionalString(o, "stderr");
    r.aggregatedOutput = coding::optionalString(o, "aggregatedOutput");
    // Looked up directly so that a missing key can be told from a stored null, which is accepted.
    const JSON* content = o.find("content");
    if (!content)
        throw JSONError("missing key \"content\"");
    r.content = *content;
    // Filling a default-constructed result bypasses the constructor's failure test, so a stored
    // false stays false even beside a status of "failed".
    r.isError = coding::requiredBool(o, "isError"); // taken as stored
    r.truncated = coding::optionalBool(o, "truncated");
    if (const JSON::Array* parts = coding::optionalArray(o, "parts"))
        r.parts = coding::list<ToolResultPart>(*parts, ToolResultPart::decode);
    return r;
}

// Recurses through arrays and through an object's content array. Items without text are skipped
// along with their separator, so ["a", null, {"text": "b"}] gives "a" and "b" on two lines.
std::string textOfJSON(const JSON& value) {
    if (const auto* s = value.asString())
        return *s;
    if (value.isNull())
        return {};
    if (const JSON::Array* items = value.asArray()) {
        std::string out;
        bool any = false;
        for (const JSON& item : *items) {
            std::string text = textOfJSON(item);
            if (text.empty())
                continue;
            if (any)
                out.push_back('\n');
            out += text;
            any = true;
        }
        return out;
    }
    if (const auto* text = value.stringMember("text"))
        return *text;
    // Only an array is followed here; an object whose content is anything else is shown in
    // serialized form.
    if (const JSON* content = value.member("content"); content && content->asArray())
        return textOfJSON(*content);
    return value.serialized();
}

} // namespace tolvan
