/*
 * Turns an attachment into a path in the local cache in two steps. `source` reads the fleet and
 * packs machine, identifier and opener into a plain value; `fetch` then works from that value
 * alone, so its worker thread never touches the fleet.
 */
#include "app/conversation/contents/ArtifactFetch.hpp"

#include "app/fleet/Fleet.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/ArtifactCache.hpp"

#include <exception>

namespace tolvan::ArtifactFetch {

std::variant<Source, LocalFiles::Refused>
source(const Fleet& fleet, const MessageAttachment& attachment, const std::string& paneMachine) {
    std::string machine = attachment.machine.value_or("");
    if (machine.empty())
        machine = paneMachine;
    if (machine.empty())
        return LocalFiles::Refused{"The artifact has no source machine"};
    Source found{machine, attachment.artifactID.value_or(""), nullptr};
    const MachineState* state = fleet.machine(machine);
    // Lacking the grant is no refusal yet: the opener stays null, and `fetch` refuses only if a
    // download turns out to be needed.
    if (state && state->link && state->link->takesArtifacts())
        found.opener = state->opener();
    return found;
}

std::variant<std::string, LocalFiles::Refused> fetch(const Source& source) {
    try {
        if (auto cached = Attachments::cachePath(source.machine, source.artifactID))
            return *cached;
        if (!source.opener)
            return LocalFiles::Refused{"Update this machine’s Tolvan to fetch artifacts"};
        return DaemonClient(source.opener)
            .cacheArtifact(source.artifactID, source.machine, kChunkBytes);
    } catch (const std::exception& error) {
        // Exceptions from the cache lookup and the download both end here, so callers handle one
        // form of failure.
        return LocalFiles::Refused{error.what()};
    }
}

} // namespace tolvan::ArtifactFetch
