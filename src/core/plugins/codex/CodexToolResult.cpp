/*
 * Converts the JSON of a tool outcome into a ToolResult without keeping any state between calls.
 * For a tool call, output decodes the value, turns each content block into a displayable part, and
 * stores a sanitized copy as the raw content; command instead copies the fields of a finished
 * command item. A block that cannot be shown becomes an unsupported part with a label, so one bad
 * block neither fails the result nor shifts the others.
 */
#include "core/plugins/codex/CodexToolResult.hpp"

#include "core/plugins/JSONMembers.hpp"
#include "core/plugins/pi/PiReader.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tolvan::CodexToolResult {

namespace {

using JSONMembers::stringOf;

ToolResultPart makePart(ToolResultPart::Kind kind, std::optional<std::string> label) {
    ToolResultPart part;
    part.kind = kind;
    part.label = std::move(label);
    return part;
}

ToolResultPart unsupported(std::string label) {
    return makePart(ToolResultPart::Kind::unsupported, std::move(label));
}

// Accepts only a data URL with base64 content. In "data:image/png;base64,AAAA" the marker is found
// at 14, so the type is the 9 characters from 5 and the payload starts at 22. A remote URL,
// another encoding, or a payload that decodes to nothing gives the unavailable part.
ToolResultPart imageFromURL(const JSON& block) {
    const auto* url = block.stringMember("image_url");
    static constexpr std::string_view marker = ";base64,";
    if (url && url->starts_with("data:")) {
        std::size_t at = url->find(marker);
        if (at != std::string::npos) {
            std::string mime = url->substr(5, at - 5);
            std::optional<std::string> bytes =
                piBase64Decode(std::string_view(*url).substr(at + marker.size()));
            if (bytes && !bytes->empty()) {
                ToolResultPart part = makePart(ToolResultPart::Kind::image, "Image");
                part.mimeType = std::move(mime);
                part.data = std::move(bytes);
                return part;
            }
        }
    }
    return unsupported("Image unavailable");
}

// Text wins when a resource carries both text and a blob, and is labelled with its URI. A missing
// "resource" member is replaced by a null value, so both lookups find nothing and the unavailable
// part is returned.
ToolResultPart resourcePart(const JSON& block) {
    static const JSON null;
    const JSON* found = block.member("resource");
    const JSON& resource = found ? *found : null;
    if (const auto* text = resource.stringMember("text")) {
        ToolResultPart part = makePart(ToolResultPart::Kind::text, stringOf(resource, "uri"));
        part.text = *text;
        part.mimeType = stringOf(resource, "mimeType");
        return part;
    }
    if (const auto* blob = resource.stringMember("blob")) {
        if (std::optional<std::string> bytes = piBase64Decode(*blob)) {
            std::optional<std::string> mime = stringOf(resource, "mimeType");
            // A blob without a type, or with one outside "image/", is kept as a file.
            bool image = mime && mime->starts_with("image/");
            ToolResultPart part = makePart(
                image ? ToolResultPart::Kind::image : ToolResultPart::Kind::file, "Resource");
            part.uri = stringOf(resource, "uri");
            part.mimeType = std::move(mime);
            part.data = std::move(bytes);
            return part;
        }
    }
    return unsupported("Resource unavailable");
}

} // namespace

// A bare string is a text part of its own. Anything else must be an object with a string "type";
// an unknown type is named in the label, so "audio" gives "audio unavailable".
ToolResultPart part(const JSON& block) {
    if (const auto* text = block.asString()) {
        ToolResultPart part = makePart(ToolResultPart::Kind::text, std::nullopt);
        part.text = *text;
        return part;
    }
    const auto* type = block.asObject() ? block.stringMember("type") : nullptr;
    if (!type)
        return unsupported("Content unavailable");
    if (*type == "text" || *type == "input_text" || *type == "output_text") {
        ToolResultPart part = makePart(ToolResultPart::Kind::text, std::nullopt);
        part.text = stringOf(block, "text").value_or("");
        return part;
    }
    if (*type == "image") {
        if (const auto* data = block.stringMember("data")) {
            std::optional<std::string> bytes = piBase64Decode(*data);
            // An empty image counts as undecodable, whereas resourcePart accepts an empty blob.
            if (bytes && !bytes->empty()) {
                ToolResultPart part = makePart(ToolResultPart::Kind::image, "Image");
                part.mimeType = stringOf(block, "mimeType");
                part.data = std::move(bytes);
                return part;
            }
        }
        return unsupported("Image unavailable");
    }
    if (*type == "input_image" || *type == "output_image")
        return imageFromURL(block);
    if (*type == "resource_link") {
        // The label is the title, then the name, then the fixed word "Resource".
        std::optional<std::string> label = stringOf(block, "title");
        if (!label)
            label = stringOf(block, "name");
        ToolResultPart part =
            makePart(ToolResultPart::Kind::link, label ? std::move(label) : "Resource");
        part.text = stringOf(block, "description");
        part.uri = stringOf(block, "uri");
        part.mimeType = stringOf(block, "mimeType");
        return part;
    }
    if (*type == "resource")
        return resourcePart(block);
    return unsupported(*type + " unavailable");
}

// Works on a copy and descends through arrays and objects, so payloads nested at any depth are
// found. A member is removed only where the object's own "type" calls for it: "data" goes from an
// image or audio object but stays in an object of another type.
JSON sanitized(const JSON& value) {
    if (const JSON::Array* array = value.asArray()) {
        JSON::Array out;
        out.reserve(array->size());
        for (const JSON& element : *array)
            out.push_back(sanitized(element));
        return out;
    }
    const JSON::Object* object = value.asObject();
    if (!object)
        return value;
    const auto* type = value.stringMember("type");
    std::string_view dropped;
    if (type && (*type == "image" || *type == "audio"))
        dropped = "data";
    else if (type && (*type == "input_image" || *type == "output_image"))
        dropped = "image_url";
    std::vector<JSON::Object::value_type> members;
    members.reserve(object->size());
    for (const auto& [key, member] : *object) {
        // Without the empty test, an object with nothing to drop would still lose a member whose
        // key is the empty string.
        if (!dropped.empty() && key == dropped)
            continue;
        members.emplace_back(key, sanitized(member));
    }
    JSON::Object out = JSON::Object::fromUnsorted(std::move(members));
    // Only the blob goes; the URI, type and text of the resource stay in the raw content.
    if (type && *type == "resource") {
        if (JSON* resource = out.find("resource"))
            if (JSON::Object* inner = resource->asObject())
                inner->erase("blob");
    }
    return out;
}

// A string that is not valid JSON stays a string and becomes the raw content as it is. One that
// does parse is treated as the decoded value, so the text "[]" gives an empty list of parts, while
// plain words give no list at all.
ToolResult output(const JSON& output, const std::optional<std::string>& status) {
    JSON value = output;
    if (const auto* text = output.asString())
        if (std::optional<JSON> decoded = JSON::parse(*text, std::nothrow))
            value = std::move(*decoded);

    std::optional<std::vector<ToolResultPart>> parts;
    // A "content" array is preferred, otherwise the value itself may be the array. `blocks` points
    // into `value`, which must therefore stay unchanged until the parts are built.
    const JSON::Array* blocks = value.arrayMember("content");
    if (!blocks)
        blocks = value.asArray();
    if (blocks) {
        parts.emplace();
        parts->reserve(blocks->size());
        for (const JSON& block : *blocks)
            parts->push_back(part(block));
    }
    bool isError = value.boolMember("isError").value_or(false);
    return ToolResult(status, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      sanitized(value), isError, std::nullopt, std::move(parts));
}

// The error flag stays false whatever the exit code, so a failed command shows only through its
// status and code. The raw content is left null.
ToolResult command(const JSON& item) {
    std::optional<std::int64_t> exitCode;
    // Read as a double first so that a fraction can be told apart: 1.0 gives exit code 1, while
    // 1.5 leaves it unset.
    if (std::optional<double> code = item.doubleMember("exit_code")) {
        // Whole and inside the signed 64-bit range (2^63 itself is not).
        if (std::isfinite(*code) && std::trunc(*code) == *code && *code >= -0x1p63 &&
            *code < 0x1p63)
            exitCode = item.intMember("exit_code");
    }
    // The formatted output is used only when the item has no aggregated one.
    std::optional<std::string> aggregated = stringOf(item, "aggregated_output");
    if (!aggregated)
        aggregated = stringOf(item, "formatted_output");
    return ToolResult(stringOf(item, "status"), exitCode, stringOf(item, "stdout"),
                      stringOf(item, "stderr"), std::move(aggregated), JSON(), false);
}

} // namespace tolvan::CodexToolResult
