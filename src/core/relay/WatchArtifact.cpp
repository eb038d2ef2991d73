/*
 * Checks and converts the request for one byte range of an artifact and the chunk that answers it.
 * encode and decode only translate to and from JSON, so a decoded value has unchecked ranges until
 * validate is called on it.
 */
#include "core/relay/WatchArtifact.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/records/AttachmentTypes.hpp"
#include "core/relay/RelayJSON.hpp"

namespace tolvan {

namespace watch_artifact {

[[noreturn]] void fail(const char* message) {
    throw AttachmentTransferError(AttachmentTransferError::InvalidTransfer{message});
}

// Upper-case digits are refused, so one digest has a single accepted spelling.
bool isArtifactID(const std::string& id) {
    if (id.size() != 64)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace watch_artifact

void WatchArtifactRequest::validate() const {
    if (machine.empty() || !watch_artifact::isArtifactID(artifactID) || offset < 0 || length < 1 ||
        length > WatchArtifactTransfer::chunkBytes)
        watch_artifact::fail("invalid Watch artifact request");
}

JSON WatchArtifactRequest::encode() const {
    return JSON::object(
        {{"machine", machine}, {"artifactID", artifactID}, {"offset", offset}, {"length", length}});
}

WatchArtifactRequest WatchArtifactRequest::decode(const JSON& json) {
    const auto& object = coding::object(json, "artifact request");
    return {coding::requiredString(object, "machine"), coding::requiredString(object, "artifactID"),
            coding::requiredInt(object, "offset"), coding::requiredInt(object, "length")};
}

void WatchArtifactChunk::validate(const WatchArtifactRequest& request) const {
    // Runs first because the checks below lean on it: once the offsets match, the chunk's offset
    // is known not to be negative either.
    request.validate();
    const auto bytes = static_cast<std::int64_t>(data.size());
    // size >= offset is tested before size - offset is used. With size 40000, offset 32768 and
    // length 32768, at most 7232 bytes are accepted. Fewer bytes than possible also pass, so a
    // reader has to advance by the bytes received. An empty chunk passes only at offset == size,
    // which keeps a reader from looping without progress.
    bool answers = machine == request.machine && artifactID == request.artifactID &&
                   offset == request.offset && size >= offset &&
                   size <= WatchArtifactTransfer::maxArtifactBytes && bytes <= request.length &&
                   bytes <= size - offset && (bytes > 0 || offset == size);
    if (!answers)
        watch_artifact::fail("invalid Watch artifact reply");
}

JSON WatchArtifactChunk::encode() const {
    return JSON::object({{"machine", machine},
                         {"artifactID", artifactID},
                         {"offset", offset},
                         {"size", size},
                         {"data", relay::bytes(data)}});
}

WatchArtifactChunk WatchArtifactChunk::decode(const JSON& json) {
    const auto& object = coding::object(json, "artifact chunk");
    return {coding::requiredString(object, "machine"), coding::requiredString(object, "artifactID"),
            coding::requiredInt(object, "offset"), coding::requiredInt(object, "size"),
            relay::bytes(coding::required(object, "data"), "data")};
}

} // namespace tolvan
