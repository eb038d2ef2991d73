#pragma once
// The conversations one subscribed client follows, and how far it already has each of them.
// Knowing the record generation and end position a client holds lets a push carry only the
// entries it lacks ("append") instead of the whole window of newest entries ("full").
//
// Threads: every member function takes the object's own lock; callers may hold the daemon lock
// while calling (daemon lock first, then this one).

#include "agentkit/EntryList.hpp"
#include "agentkit/JSON.hpp"
#include "agentkit/Transcript.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tolvan {

class JSONWriter;

/// What a client already has of a conversation: the record generation its entries come from
/// and the position just after its last entry.
struct ConversationHave {
    std::string generation;
    std::int64_t end = 0;

    bool operator==(const ConversationHave&) const = default;

    /// Present only for an object whose "generation" is text and whose "end" is a number (a
    /// fraction is cut toward zero; a number beyond the 64-bit range is refused).
    static std::optional<ConversationHave> decode(const JSON* value);
};

/// One conversation as pushed to a client.
struct ConversationPush {
    enum class Kind { full, append };

    std::string pane;
    Kind kind = Kind::full;
    Transcript transcript;

    bool operator==(const ConversationPush&) const = default;

    /// The "conversation" event object.
    JSON event() const;
    /// Writes event()'s text without making it (see Transcript::write).
    void write(JSONWriter& out) const;
    /// The push an event carries; nothing for anything else or a transcript that does not
    /// decode.
    static std::optional<ConversationPush> decode(const JSON& event);
};

class ConversationWatches {
public:
    /// What a watch remembers of a long text it pushed instead of the text: holding the text
    /// would keep a message's older form alive while its newest is read, beside it.
    struct Fingerprint {
        std::size_t hash = 0;
        std::size_t bytes = 0;
        bool operator==(const Fingerprint&) const = default;

        static Fingerprint of(std::string_view text);
        /// Of the entry's wire form, taken as it is written, without making it.
        static Fingerprint of(const TranscriptEntry& entry);
    };

    struct Watch {
        std::int64_t limit = 1;
        std::optional<std::string> generation;
        /// Absent: nothing known of the client, the next push is full.
        std::optional<std::int64_t> end;
        /// The last summary pushed (a transcript without entries), its last message left out:
        /// that is remembered by its fingerprint (lastMessage).
        std::optional<Transcript> summary;
        std::optional<Fingerprint> lastMessage;
        /// The last entry pushed, by its fingerprint: a message written again replaces it, and
        /// the client's copy is then stale.
        std::optional<Fingerprint> lastSent;
    };

    /// Follows a pane afresh: the newest `limit` entries (at least one) per full push, starting
    /// from what the client says it has.
    void watch(const std::string& pane, std::int64_t limit,
               const std::optional<ConversationHave>& have);
    /// False when the pane was not watched.
    bool unwatch(const std::string& pane);
    bool watches(const std::string& pane);
    std::set<std::string> panes();
    std::size_t count();

    /// The push that brings the client up to date with `entries` (the reading's entries, the
    /// first at record position `base`, `usersBefore` user entries before it) and `summary`;
    /// nothing when the client already has all of it or no longer watches the pane. Remembers
    /// what was pushed.
    std::optional<ConversationPush> push(const std::string& pane,
                                         const std::optional<std::string>& generation,
                                         std::int64_t base, const EntryList& entries,
                                         std::int64_t usersBefore, const Transcript& summary);

private:
    std::mutex lock_;
    std::map<std::string, Watch> watches_; // lock_
};

} // namespace tolvan
