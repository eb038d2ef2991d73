/*
 * Converts saved prompts, excerpts and the records inside an excerpt to and from JSON, and answers
 * questions about an item without the caller knowing its kind. An item writes its kind beside a
 * payload member of the same name and leaves the payload to that struct's own encoder; decoding
 * walks the same path back. An excerpt in turn delegates to its provenance and attachments. A
 * member that cannot be read ends decoding with an exception, so no half-filled item is returned.
 */
#include "core/library/SavedLibraryItem.hpp"

#include "agentkit/JSONCoding.hpp"

namespace tolvan {

// These words are also stored in tombstones, remote records and record names, so changing one
// would make data already written unreadable.
std::string_view rawValue(SavedLibraryItemKind kind) {
    return kind == SavedLibraryItemKind::prompt ? "prompt" : "excerpt";
}

// The match is exact and case-sensitive, so "Prompt" gives nothing. A new kind needs a branch here
// and in rawValue, whose conditional would otherwise call it "excerpt".
std::optional<SavedLibraryItemKind> savedLibraryItemKind(std::string_view text) {
    if (text == "prompt")
        return SavedLibraryItemKind::prompt;
    if (text == "excerpt")
        return SavedLibraryItemKind::excerpt;
    return std::nullopt;
}

SavedLibraryItemKind decodeSavedLibraryItemKind(const JSON& json, std::string_view key) {
    auto kind = savedLibraryItemKind(coding::string(json, key));
    // Turns the empty result into an exception that names the member, so decoders can use the kind
    // without a check of their own.
    if (!kind)
        throw JSONError("unknown item kind in \"" + std::string(key) + "\"");
    return *kind;
}

namespace saved_library_item {

Date requiredDate(const JSON::Object& object, std::string_view key) {
    return coding::date(coding::required(object, key), key);
}

} // namespace saved_library_item

JSON SavedLibraryPrompt::encode() const {
    return JSON::object({{"id", id},
                         {"name", name},
                         {"text", text},
                         {"createdAt", isoDateText(createdAt)},
                         {"updatedAt", isoDateText(updatedAt)},
                         {"version", version}});
}

SavedLibraryPrompt SavedLibraryPrompt::decode(const JSON& json) {
    const auto& object = coding::object(json, "prompt");
    // The values fill the struct by position, in the order its fields are declared. The first
    // three are all strings, so swapping two of them would still compile and silently mix up the
    // data.
    return {coding::requiredString(object, "id"),
            coding::requiredString(object, "name"),
            coding::requiredString(object, "text"),
            saved_library_item::requiredDate(object, "createdAt"),
            saved_library_item::requiredDate(object, "updatedAt"),
            coding::requiredInt(object, "version")};
}

JSON SavedLibraryProvenance::encode() const {
    JSON::Object object;
    coding::put(object, "machine", machine);
    coding::put(object, "conversationID", conversationID);
    coding::put(object, "paneID", paneID);
    coding::put(object, "recordID", recordID);
    coding::put(object, "messageID", messageID);
    coding::put(object, "sourceTitle", sourceTitle);
    // The date is set directly because decode insists on it, while the six fields above may each
    // be missing when read back.
    object.insert_or_assign("capturedAt", isoDateText(capturedAt));
    return object;
}

SavedLibraryProvenance SavedLibraryProvenance::decode(const JSON& json) {
    const auto& object = coding::object(json, "provenance");
    return {coding::optionalString(object, "machine"),
            coding::optionalString(object, "conversationID"),
            coding::optionalString(object, "paneID"),
            coding::optionalString(object, "recordID"),
            coding::optionalString(object, "messageID"),
            coding::optionalString(object, "sourceTitle"),
            saved_library_item::requiredDate(object, "capturedAt")};
}

JSON SavedLibraryAttachmentReference::encode() const {
    JSON::Object object;
    object.insert_or_assign("identifier", identifier);
    coding::put(object, "filename", filename);
    coding::put(object, "contentType", contentType);
    coding::put(object, "byteCount", byteCount);
    return object;
}

SavedLibraryAttachmentReference SavedLibraryAttachmentReference::decode(const JSON& json) {
    const auto& object = coding::object(json, "attachment");
    return {
        coding::requiredString(object, "identifier"), coding::optionalString(object, "filename"),
        coding::optionalString(object, "contentType"), coding::optionalInt(object, "byteCount")};
}

JSON SavedLibraryExcerpt::encode() const {
    return JSON::object({{"id", id},
                         {"title", title},
                         {"text", text},
                         {"provenance", provenance.encode()},
                         {"attachments", coding::encodeList(attachments)},
                         {"createdAt", isoDateText(createdAt)},
                         {"updatedAt", isoDateText(updatedAt)},
                         {"version", version}});
}

SavedLibraryExcerpt SavedLibraryExcerpt::decode(const JSON& json) {
    const auto& object = coding::object(json, "excerpt");
    // The attachments member must be present even for an excerpt that has none: the encoder writes
    // an empty list then, and leaving it out would make the whole excerpt fail to decode.
    return {
        coding::requiredString(object, "id"),
        coding::requiredString(object, "title"),
        coding::requiredString(object, "text"),
        SavedLibraryProvenance::decode(coding::required(object, "provenance")),
        coding::list<SavedLibraryAttachmentReference>(coding::requiredArray(object, "attachments"),
                                                      SavedLibraryAttachmentReference::decode),
        saved_library_item::requiredDate(object, "createdAt"),
        saved_library_item::requiredDate(object, "updatedAt"),
        coding::requiredInt(object, "version")};
}

SavedLibraryItemKind SavedLibraryItem::kind() const {
    // The kind is worked out from the variant's active alternative rather than stored, so it
    // cannot disagree with the payload.
    return prompt() ? SavedLibraryItemKind::prompt : SavedLibraryItemKind::excerpt;
}

const std::string& SavedLibraryItem::id() const {
    // With two alternatives, not being a prompt means being an excerpt; a third would make
    // excerpt() return null here and in the accessors below. The returned reference points into
    // the item, so it must not outlive that payload.
    return prompt() ? prompt()->id : excerpt()->id;
}

std::int64_t SavedLibraryItem::version() const {
    return prompt() ? prompt()->version : excerpt()->version;
}

Date SavedLibraryItem::updatedAt() const {
    return prompt() ? prompt()->updatedAt : excerpt()->updatedAt;
}

std::string SavedLibraryItem::searchableText() const {
    if (const auto* p = prompt())
        return p->name + "\n" + p->text;
    const auto* e = excerpt();
    return e->title + "\n" + e->text + "\n" + e->provenance.sourceTitle.value_or("");
}

JSON SavedLibraryItem::encode() const {
    if (const auto* p = prompt())
        return JSON::object({{"kind", "prompt"}, {"prompt", p->encode()}});
    return JSON::object({{"kind", "excerpt"}, {"excerpt", excerpt()->encode()}});
}

SavedLibraryItem SavedLibraryItem::decode(const JSON& json) {
    const auto& object = coding::object(json, "item");
    auto kind = decodeSavedLibraryItemKind(coding::required(object, "kind"), "kind");
    if (kind == SavedLibraryItemKind::prompt)
        return {SavedLibraryPrompt::decode(coding::required(object, "prompt"))};
    return {SavedLibraryExcerpt::decode(coding::required(object, "excerpt"))};
}

} // namespace tolvan
