// Files between a client and this machine: pasted attachments, chunked uploads, artifacts read
// by offset and the cache of other machines' artifacts. The attachment store confines every
// name a client gives to its own folders and bounds every size; this file only reads the
// parameters and shapes the replies.

#include "core/daemon/DaemonMethods.hpp"

#include "core/daemon/DaemonParams.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/records/ArtifactCache.hpp"
#include "core/records/Attachments.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"

namespace tolvan::DaemonMethods {

// "attach", "cache.put" and "cache.get" carry a whole file in one line: the largest file the
// limits allow, as Base64, must fit a line with a megabyte to spare for the rest of the message.
static_assert(LineSocket::maxLineBytes >=
              static_cast<std::size_t>((AttachmentLimits::maxFileBytes + 2) / 3 * 4 + (1 << 20)));

// Each entry joins a method name to a handler that reads its parameters, calls Attachments and
// shapes the reply. The handlers keep nothing between calls, so a later request finds earlier work
// only by the id, or by the machine and artifact id, that it names. The five that save something
// pass the engine's clock along; "artifact.get" and "cache.get" only read and leave the daemon
// unused.
void addTransferMethods(DaemonMethodTable& table) {
    using namespace DaemonParams;
    // The whole file arrives in one request, with no id to follow up on. answer() returns the
    // entry it adds, so the assignment at the end of this statement marks "attach" alone as
    // traced.
    table
        .answer("attach",
                [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                    std::string data = bytes(params, "data", "data");
                    const auto* type = params.stringMember("type");
                    // A missing type means "png" here but "bin" in "attachment.begin", so a client
                    // that leaves it out gets a different type by each route.
                    std::string path =
                        Attachments::save(data, type ? *type : "png", optional(params, "name"),
                                          daemon.engine().now());
                    return JSON::Object{{"path", path}};
                },
                {"files"})
        .traced = true;
    // First step of a chunked upload: begin, then chunks, then finalize. The two later steps find
    // the upload by its id.
    table.answer("attachment.begin",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     const auto* name = params.stringMember("name");
                     // This check stops only an absent name; an empty one goes on to beginUpload.
                     // The message names size as well, the same list that integer() is given
                     // below.
                     if (name == nullptr)
                         throw DaemonError::missing("name, size");
                     std::int64_t size = integer(params, "size", "name, size");
                     const auto* type = params.stringMember("type");
                     // The id, digest, pane and working directory may all be left out. The digest
                     // can also be given at finalize.
                     return Attachments::beginUpload(
                                optional(params, "id"), *name, type ? *type : "bin", size,
                                optional(params, "sha256"), optional(params, "destination_pane"),
                                optional(params, "working_directory"), daemon.engine().now())
                         .encode();
                 },
                 {"files"});
    // Carries one piece of an upload. Progress is not tracked here: the id, offset and bytes of
    // each request go straight to appendChunk.
    table.answer(
        "attachment.chunk",
        [](TolvanDaemon& daemon, const JSON& params) -> JSON {
            const auto* id = params.stringMember("id");
            if (id == nullptr)
                throw DaemonError::missing("id, offset, data");
            std::int64_t offset = integer(params, "offset", "id, offset, data");
            std::string data = bytes(params, "data", "id, offset, data");
            return Attachments::appendChunk(*id, offset, data, daemon.engine().now()).encode();
        },
        {"files"});
    // Last step of an upload. It takes the id and, if the client sends one, a digest, but no file
    // data.
    table.answer("attachment.finalize",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     return Attachments::finalizeUpload(required(params, "id"),
                                                        optional(params, "sha256"),
                                                        daemon.engine().now())
                         .encode();
                 },
                 {"files"});
    table.answer(
        "artifact.get",
        [](TolvanDaemon&, const JSON& params) -> JSON {
            std::string id = required(params, "id");
            std::int64_t offset = optionalInteger(params, "offset").value_or(0);
            // With no length given, a read asks for the largest transfer chunk; with no offset it
            // starts at 0.
            std::int64_t length =
                optionalInteger(params, "length").value_or(AttachmentLimits::maxTransferChunkBytes);
            Attachments::ArtifactChunk chunk = Attachments::artifactChunk(id, offset, length);
            // The reply repeats the requested id and offset, so a client can match it to its
            // request. The size comes from the chunk's own field and is not counted from the data,
            // which Base64 makes a third longer.
            return JSON::Object{{"data", base64Encode(chunk.data)},
                                {"id", id},
                                {"offset", offset},
                                {"size", chunk.size}};
        },
        {"artifacts"});
    table.answer("cache.put",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     const auto* machine = params.stringMember("machine");
                     const auto* artifact = params.stringMember("artifact_id");
                     if (machine == nullptr || artifact == nullptr)
                         throw DaemonError::missing("machine, artifact_id, data");
                     std::string data = bytes(params, "data", "machine, artifact_id, data");
                     // The path is worked out while the reply is built, so a cacheStore that
                     // throws leaves no reply claiming "cached".
                     return JSON::Object{{"cached", true},
                                         {"path", Attachments::cacheStore(*machine, *artifact, data,
                                                                          daemon.engine().now())}};
                 },
                 {"files"});
    // Looks a file up by the same machine and artifact id pair that "cache.put" stores under.
    table.answer("cache.get",
                 [](TolvanDaemon&, const JSON& params) -> JSON {
                     const auto* machine = params.stringMember("machine");
                     const auto* artifact = params.stringMember("artifact_id");
                     if (machine == nullptr || artifact == nullptr)
                         throw DaemonError::missing("machine, artifact_id");
                     // A file that is not in the cache is an ordinary answer, a null reply, while
                     // a missing parameter is an error.
                     std::optional<std::string> path = Attachments::cachePath(*machine, *artifact);
                     if (!path)
                         return JSON();
                     // Only a file the cache itself could have stored goes out: anything larger
                     // would make a reply line no client can read.
                     if (std::int64_t size = Attachments::fileSize(*path);
                         size > AttachmentLimits::maxFileBytes)
                         throw AttachmentTransferError(AttachmentTransferError::TooLarge{size});
                     return JSON::Object{{"data", base64Encode(readFile(*path))}};
                 },
                 {"files"});
}

} // namespace tolvan::DaemonMethods
