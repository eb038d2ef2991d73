#pragma once
// The conversations of the panes the user looked at most recently, kept across launches: one JSON
// file per pane in a folder ("conversations" beside the configuration file), named by a hash of
// the machine name and pane id so that no name the daemons report ever forms a path. Each file
// holds the pane's log as a transcript, its epoch, and the remembered heights of its rows.
//
// Files are untrusted when read: anything that does not read back as a whole version 1 record
// (damaged, another version, wrong types, not a plain file) is deleted and costs only that pane's
// restored conversation. Writes are atomic and private (0600 files in a 0700 folder): the
// conversations hold what the agents show. No failure is reported.
//
// Threads: main thread only; reads and writes are synchronous.

#include "agentkit/Transcript.hpp"
#include "app/fleet/conversations/RowHeightStore.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class ConversationArchive {
public:
    /// One saved conversation.
    struct Saved {
        std::int64_t version = 1;
        std::string machine;
        std::string pane;
        std::int64_t epoch = 0;
        Transcript transcript;
        std::vector<RowHeightStore::Saved> heights;

        bool operator==(const Saved&) const = default;
        /// The file's text (keys sorted; fingerprints as exact integers); nothing when a value
        /// cannot be written (a number that is not finite).
        std::optional<std::string> encode() const;
        /// Nothing unless every member is there with its type, the transcript decodes, and the
        /// epoch, the transcript's start and its users before are whole numbers from 0 to 2^53.
        static std::optional<Saved> decode(std::string_view text);
    };

    explicit ConversationArchive(std::string folder) : folder_(std::move(folder)) {}
    /// The folder "conversations" beside the configuration file `configPath`.
    static ConversationArchive beside(const std::string& configPath);

    const std::string& folder() const { return folder_; }
    /// The file name of a pane: the lower-case hexadecimal 64-bit FNV-1a hash of the machine
    /// name, 0xFF, the pane id and 0xFF, with ".json".
    static std::string fileName(std::string_view machine, std::string_view pane);

    /// Writes each record (one that cannot be encoded is skipped, leaving an earlier file) and
    /// removes every other entry of the folder.
    void save(const std::vector<Saved>& saved) const;
    /// Writes the records that changed alone and removes every entry of the folder that is
    /// neither theirs nor named in `kept` (the file names of the panes whose files stay as they
    /// are). Returns the file names written.
    std::set<std::string> save(const std::vector<Saved>& changed, std::set<std::string> kept) const;
    /// The version 1 records of the folder, in listing order; every other entry is deleted.
    std::vector<Saved> load() const;

private:
    std::string folder_;
};

} // namespace tolvan
