#pragma once
// Makes an artifact local: an attachment known by its identifier lives on the machine where the
// agent ran, and is read here only from this device's verified cache, into which the machine's
// daemon sends it in pieces (each copy checked against its digest when written and when looked
// up, so a damaged copy is fetched anew). Where it comes from is read from the fleet on the main
// thread; the cache and the download block and run on a worker.
//
// Threads: `source` on the fleet's main thread; `fetch` on any thread but the main one.

#include "agentkit/RecordEvent.hpp"
#include "app/conversation/contents/LocalFiles.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace tolvan {
class Fleet;
class LineChannelOpener;
} // namespace tolvan

namespace tolvan::ArtifactFetch {

/// The size of each piece asked of the daemon: 4 MiB.
inline constexpr std::int64_t kChunkBytes = 4'194'304;

/// Where one artifact comes from.
struct Source {
    std::string machine;
    std::string artifactID;
    /// The machine's opener when its link grants artifacts; null otherwise (a cached copy is
    /// still used).
    std::shared_ptr<const LineChannelOpener> opener;
};

/// The source of an attachment with an artifact identifier: its own machine, else the pane's
/// (`paneMachine`, empty for none); refused when there is neither.
std::variant<Source, LocalFiles::Refused>
source(const Fleet& fleet, const MessageAttachment& attachment, const std::string& paneMachine);

/// The cached copy's path, downloaded first when there is none; refused with the reason.
std::variant<std::string, LocalFiles::Refused> fetch(const Source& source);

} // namespace tolvan::ArtifactFetch
