#pragma once
// The message each pane's user is writing: its text and attachments, kept per pane until sent or
// cleared, and stored under "tolvan.drafts" in the user defaults so it survives a restart. A
// burst of edits is written once, half a second after the last. The fleet owns the one store: the
// composer edits it, the message road takes a draft from it and gives a failed one back.
//
// Threads: main thread only (the MainQueue's thread).

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/drafts/Attachment.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class MainQueue;
class UserDefaults;

struct Draft {
    std::string text;
    std::vector<Attachment> attachments;

    /// Texts compare byte for byte (no normalisation).
    bool operator==(const Draft&) const = default;
    /// Only white space and no attachments.
    bool isEmpty() const;
};

class DraftStore {
public:
    /// The user-defaults key of the stored drafts.
    static constexpr const char* key = "tolvan.drafts";

    /// One pane's draft; `exists` is false until a draft is set.
    struct Box {
        bool exists = false;
        std::string text;
        std::vector<Attachment> attachments;
        std::optional<Draft> draft() const;
    };

    /// Reads the stored drafts: keys "<machine>\x1f<pane>" (leading separators skipped, the
    /// pane may hold more separators); values the stored draft objects, or, in the older form,
    /// plain texts. Attachments without a staged reference whose file is gone are dropped;
    /// entries that do not decode are skipped; mixed forms load nothing.
    static std::map<AgentRef, Draft> load(const UserDefaults& defaults);
    /// Writes every non-empty draft, replacing what was stored.
    static void save(UserDefaults& defaults, const std::map<AgentRef, Draft>& drafts);

    /// A store of the given drafts that saves into `defaults`; without defaults (a fleet with no
    /// window, tests) the drafts live in memory only.
    DraftStore(std::map<AgentRef, Draft> drafts, std::shared_ptr<UserDefaults> defaults,
               std::shared_ptr<MainQueue> main);
    /// Takes the drafts stored in `defaults` (a pane that has a draft already keeps it) and
    /// saves there from now on.
    void restore(std::shared_ptr<UserDefaults> defaults);
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    /// The pane's box, made empty on first use.
    Box& box(const AgentRef& ref);
    std::optional<Draft> get(const AgentRef& ref) { return box(ref).draft(); }
    /// Stores the draft (none clears it) and schedules a save; nothing when it is unchanged.
    void set(const AgentRef& ref, const std::optional<Draft>& draft);
    const std::string& text(const AgentRef& ref) { return box(ref).text; }
    const std::vector<Attachment>& attachments(const AgentRef& ref) { return box(ref).attachments; }
    /// The text becomes the draft's text, keeping its attachments.
    void setText(const AgentRef& ref, const std::string& text);

    /// A save half a second from now, replacing one already scheduled.
    void scheduleSave();
    /// Saves now and drops a scheduled save.
    void flush();
    bool savePending() const { return pending_; }

    /// Told of every pane whose box changed; the fleet forwards it as its drafts property.
    std::function<void(const AgentRef&)> onChange;

private:
    std::map<AgentRef, Box> boxes_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    long saveGeneration_ = 0;
    bool pending_ = false;
};

} // namespace tolvan
