/*
 * Turns attachment transfer records into JSON and back, and transfer errors into readable
 * sentences. Encoding leaves out optional fields that aren't set; decoding treats a missing key
 * and a null alike for those, and throws JSONError for everything else that is missing or of the
 * wrong type. The small helpers hold these rules, so the encode and decode pairs are little more
 * than lists of keys. Each pair has to use the same keys, as does any data written earlier.
 */
#include "core/records/AttachmentTypes.hpp"

#include "platform/Numbers.hpp"

#include <fmt/format.h>

namespace tolvan {

namespace {

// Picks the sentence by the type of the case held. The last branch takes whatever isn't named
// above it and needs a reason field, so a new case without one fails to compile until it gets its
// own branch, while one with a reason silently gets the general sentence.
std::string describe(const AttachmentTransferError::Case& value) {
    using E = AttachmentTransferError;
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, E::TooLarge>)
                return fmt::format("file is {} bytes; Tolvan accepts up to {} bytes", c.bytes,
                                   AttachmentLimits::maxFileBytes);
            else if constexpr (std::is_same_v<T, E::TooManyFiles>)
                return fmt::format("{} files selected; Tolvan sends at most {} at once", c.files,
                                   AttachmentLimits::maxFilesPerSend);
            else if constexpr (std::is_same_v<T, E::StagingBudgetExceeded>)
                return fmt::format(
                    "staged files would use {} bytes; Tolvan keeps at most {} bytes staged",
                    c.bytes, AttachmentLimits::maxStagedBytes);
            else if constexpr (std::is_same_v<T, E::BadOffset>)
                return fmt::format("upload offset {} does not match acknowledged offset {}", c.got,
                                   c.expected);
            else if constexpr (std::is_same_v<T, E::MissingUpload>)
                return "no staged upload " + c.id;
            else if constexpr (std::is_same_v<T, E::DigestMismatch>)
                return fmt::format("file digest mismatch: expected {}, got {}", c.expected, c.got);
            else if constexpr (std::is_same_v<T, E::Cancelled>)
                return "upload " + c.id + " was cancelled";
            else
                return "invalid attachment transfer: " + c.reason;
        },
        value);
}

// Returns a reference into json, so it is valid only as long as json is. A null value counts as
// present here, and the callers then report it as having the wrong type.
const JSON& required(const JSON& json, std::string_view key) {
    const JSON* value = json.member(key);
    if (!value)
        throw JSONError("missing key \"" + std::string(key) + "\"");
    return *value;
}

std::string requiredString(const JSON& json, std::string_view key) {
    const auto* text = required(json, key).asString();
    if (!text)
        throw JSONError("\"" + std::string(key) + "\" is not a string");
    return *text;
}

// JSON numbers are read as double first. Something that isn't a number and a number that
// exactInteger turns down end in the same error.
std::int64_t requiredInteger(const JSON& json, std::string_view key) {
    std::optional<double> number = required(json, key).asDouble();
    std::optional<std::int64_t> value = number ? exactInteger<std::int64_t>(*number) : std::nullopt;
    if (!value)
        throw JSONError("\"" + std::string(key) + "\" is not an integer");
    return *value;
}

// Only a missing key or a null means "not set". A value of another type, such as 5, is an error,
// and an empty string is returned as a set value.
std::optional<std::string> optionalString(const JSON& json, std::string_view key) {
    const JSON* value = json.member(key);
    if (!value || value->isNull())
        return std::nullopt;
    const auto* text = value->asString();
    if (!text)
        throw JSONError("\"" + std::string(key) + "\" is not a string");
    return *text;
}

// Text that isn't a date and a value that isn't text give different messages, as the second is
// caught in requiredString.
Date requiredDate(const JSON& json, std::string_view key) {
    std::optional<Date> date = parseISODate(requiredString(json, key));
    if (!date)
        throw JSONError("\"" + std::string(key) + "\" is not a date");
    return *date;
}

// Leaves the key out instead of writing null, which optionalString reads back as not set.
void putOptional(JSONObject& object, std::string key, const std::optional<std::string>& value) {
    if (value)
        object.insert_or_assign(std::move(key), *value);
}

} // namespace

// These words are the stored form of a state, and decodeTransferState compares against them, so
// changing one makes JSON written earlier unreadable.
std::string_view transferStateText(AttachmentTransferState state) {
    switch (state) {
    case AttachmentTransferState::waiting:
        return "waiting";
    case AttachmentTransferState::uploading:
        return "uploading";
    case AttachmentTransferState::ready:
        return "ready";
    case AttachmentTransferState::failed:
        return "failed";
    case AttachmentTransferState::cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumeration, for instance one made by a cast.
    return "failed";
}

// Reuses transferStateText, so the words exist in one place. A new state must be added to this
// list too, or its own encoded text is rejected. The match is exact: "Ready" throws, and so does
// anything that isn't a string.
AttachmentTransferState decodeTransferState(const JSON& json) {
    const auto* text = json.asString();
    for (AttachmentTransferState state :
         {AttachmentTransferState::waiting, AttachmentTransferState::uploading,
          AttachmentTransferState::ready, AttachmentTransferState::failed,
          AttachmentTransferState::cancelled})
        if (text && *text == transferStateText(state))
            return state;
    throw JSONError("unknown transfer state");
}

// The description is built from value_, since the parameter has been moved from by then. Members
// are initialized in the order of their declaration, so value_ has to be declared before
// description_.
AttachmentTransferError::AttachmentTransferError(Case value)
    : value_(std::move(value)), description_(describe(value_)) {}

// The snapshot functions write this form to the ".json" file beside an artifact.
JSON StagedAttachmentReference::encode() const {
    JSONObject o{{"id", id},         {"artifactID", artifactID},
                 {"path", path},     {"name", name},
                 {"type", type},     {"size", size},
                 {"sha256", sha256}, {"state", transferStateText(state)}};
    putOptional(o, "destinationPane", destinationPane);
    putOptional(o, "workingDirectory", workingDirectory);
    return o;
}

// Stops at the first field that fails, so a caller gets a complete reference or an exception,
// never a half-filled one.
StagedAttachmentReference StagedAttachmentReference::decode(const JSON& json) {
    StagedAttachmentReference r;
    r.id = requiredString(json, "id");
    r.artifactID = requiredString(json, "artifactID");
    r.path = requiredString(json, "path");
    r.name = requiredString(json, "name");
    r.type = requiredString(json, "type");
    r.size = requiredInteger(json, "size");
    r.sha256 = requiredString(json, "sha256");
    r.destinationPane = optionalString(json, "destinationPane");
    r.workingDirectory = optionalString(json, "workingDirectory");
    r.state = decodeTransferState(required(json, "state"));
    return r;
}

JSON AttachmentUploadReceipt::encode() const {
    JSONObject o{{"id", id},
                 {"acknowledgedBytes", acknowledgedBytes},
                 {"size", size},
                 {"state", transferStateText(state)}};
    putOptional(o, "destinationPane", destinationPane);
    putOptional(o, "workingDirectory", workingDirectory);
    return o;
}

// Checks each field's type but not how the fields relate: nothing here compares acknowledgedBytes
// with size.
AttachmentUploadReceipt AttachmentUploadReceipt::decode(const JSON& json) {
    AttachmentUploadReceipt r;
    r.id = requiredString(json, "id");
    r.acknowledgedBytes = requiredInteger(json, "acknowledgedBytes");
    r.size = requiredInteger(json, "size");
    r.state = decodeTransferState(required(json, "state"));
    r.destinationPane = optionalString(json, "destinationPane");
    r.workingDirectory = optionalString(json, "workingDirectory");
    return r;
}

// Dates are written as ISO text, the form requiredDate parses. Unlike in a staged reference,
// sha256 is optional here and its key may be absent.
JSON AttachmentUploadMetadata::encode() const {
    JSONObject o{{"id", id},
                 {"name", name},
                 {"type", type},
                 {"size", size},
                 {"state", transferStateText(state)},
                 {"createdAt", isoDateText(createdAt)},
                 {"updatedAt", isoDateText(updatedAt)}};
    putOptional(o, "sha256", sha256);
    putOptional(o, "destinationPane", destinationPane);
    putOptional(o, "workingDirectory", workingDirectory);
    return o;
}

// Both dates are required, so metadata without either one is rejected as a whole instead of
// getting a default time.
AttachmentUploadMetadata AttachmentUploadMetadata::decode(const JSON& json) {
    AttachmentUploadMetadata m;
    m.id = requiredString(json, "id");
    m.name = requiredString(json, "name");
    m.type = requiredString(json, "type");
    m.size = requiredInteger(json, "size");
    m.sha256 = optionalString(json, "sha256");
    m.destinationPane = optionalString(json, "destinationPane");
    m.workingDirectory = optionalString(json, "workingDirectory");
    m.state = decodeTransferState(required(json, "state"));
    m.createdAt = requiredDate(json, "createdAt");
    m.updatedAt = requiredDate(json, "updatedAt");
    return m;
}

} // namespace tolvan
