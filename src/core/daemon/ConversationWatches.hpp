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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

/// A push as it is written, made once and written to every watcher of the pane that is owed the
/// same bytes. Its long texts (an entry's text, the last message) are kept apart from the rest
/// and copied out a piece at a time as the line is written, so that while a slow watcher takes
/// the line a newer form of the message that begins with the same bytes can stand in for the
/// form it replaced: the line's bytes stay those of the push as made, and the older form is let
/// go rather than held for that watcher alone.
///
/// Threads: written on any number of feeds' threads at once, moved onto newer forms (chase) on
/// any other; each long text has a lock of its own, held only to copy a piece or to swap it.
class SharedConversationPush {
public:
    /// A text at least this long is kept apart (and may be moved onto a newer form).
    static constexpr std::size_t longText = 256u << 10;

    explicit SharedConversationPush(ConversationPush push);
    SharedConversationPush(const SharedConversationPush&) = delete;
    SharedConversationPush& operator=(const SharedConversationPush&) = delete;

    /// The same bytes as the push's own write().
    void write(JSONWriter& out) const;
    /// Whether `other` writes the same bytes.
    bool sameAs(const SharedConversationPush& other) const;
    bool holdsLongTexts() const { return !texts_.empty(); }
    /// Moves each long text onto the newer form that begins with all of it, among the texts of
    /// a newer reading (its entries from record position `base`, and its last message); the
    /// form moved off is let go here. How many moved.
    std::size_t chase(std::int64_t base, const EntryList& entries,
                      const std::optional<SharedString>& lastMessage);
    /// Whether a long text is held in `block` (the test's view of what a push keeps).
    bool holds(const SharedString& text) const;

private:
    struct Text {
        /// The entry's record position; nothing for the last message.
        std::optional<std::int64_t> position;
        std::size_t size = 0;
        mutable std::mutex lock;
        SharedString bytes; // lock; at least `size` bytes, the first `size` the push's text
    };
    const Text* textAt(std::optional<std::int64_t> position) const;
    void writeText(JSONWriter& out, const Text& text) const;

    ConversationPush push_; // its long texts left empty
    std::vector<std::unique_ptr<Text>> texts_;
};

/// The pushes of each pane being written now, so that a watcher owed the same bytes as another
/// shares its push, and a newer form read for one moves every push still written onto it.
///
/// Threads: any; its own lock, never held while a push is written or chased.
class ConversationPushShelf {
public:
    /// The push being written that writes the same bytes as `push`, else `push`'s own, which
    /// is remembered (weakly) while it is written.
    std::shared_ptr<const SharedConversationPush> share(const std::string& pane,
                                                        ConversationPush push, bool* shared);
    /// Whether a push of the pane being written holds a long text.
    bool holdsLongTexts(const std::string& pane);
    /// Chases every push of the pane being written (SharedConversationPush::chase).
    std::size_t chase(const std::string& pane, std::int64_t base, const EntryList& entries,
                      const std::optional<SharedString>& lastMessage);
    /// The pushes of the pane being written.
    std::vector<std::shared_ptr<SharedConversationPush>> writing(const std::string& pane);

private:
    std::mutex lock_;
    std::map<std::string, std::vector<std::weak_ptr<SharedConversationPush>>> writing_; // lock_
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
