#pragma once
// The small values the app's fleet state is made of: a pane of the fleet, how a machine is
// reached, the machines of the multiplexer's machine list, the main window's screens, an entry of
// the fleet's attention queue and a line of the needs-you menu.

#include "core/attention/AttentionRecords.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvan {

/// One agent pane of the fleet.
struct AgentRef {
    std::string machine;
    std::string pane;

    bool operator==(const AgentRef&) const = default;
    auto operator<=>(const AgentRef&) const = default;
};

/// How the app reaches one machine's tolvand.
namespace Endpoints {
/// This computer's daemon socket, reached directly.
struct Local {
    std::string socket;
    bool operator==(const Local&) const = default;
};
/// Another machine whose daemon socket is forwarded by a system ssh tunnel to `localSocket`.
struct Ssh {
    std::string target;
    std::string remoteSocket;
    std::string localSocket;
    bool operator==(const Ssh&) const = default;
};
/// Another machine reached by an SSH client that runs the bridge verb there.
struct Bridge {
    std::string host;
    int port = 22;
    std::string user;
    std::string command;
    std::optional<std::string> hostKey;
    bool operator==(const Bridge&) const = default;
};
/// A machine reached through a system ssh process on the host `hub`; `link` names a hop beyond.
struct Hub {
    std::string hub;
    std::optional<std::string> link;
    bool operator==(const Hub&) const = default;
};
} // namespace Endpoints

struct Endpoint {
    std::variant<Endpoints::Local, Endpoints::Ssh, Endpoints::Bridge, Endpoints::Hub> value;

    bool operator==(const Endpoint&) const = default;

    static Endpoint local(std::string socket) { return {Endpoints::Local{std::move(socket)}}; }
    bool isLocal() const { return std::holds_alternative<Endpoints::Local>(value); }
    /// How the machine is reached, as device reports show it.
    std::string via() const;
    /// The socket (or what stands for it) the machine is reached on.
    std::string socketPath() const;
};

/// One machine of the multiplexer's machine list.
struct MachineLink {
    std::string id;
    std::string label;
    std::string target;
    std::string session;
    bool enabled = false;

    bool operator==(const MachineLink&) const = default;

    JSON encode() const;
    /// Throws JSONError when a member is missing or of another type.
    static MachineLink decode(const JSON& json);
    /// One link per line of the machine list's text (fields separated by tabs); lines with fewer
    /// than five non-empty fields are skipped.
    static std::vector<MachineLink> parse(std::string_view text);
};

/// What the main window shows.
enum class Screen { home, settings, overview };
std::string_view rawValue(Screen screen);
/// The screen of a raw text; nothing for any other text.
std::optional<Screen> screenFromRawValue(std::string_view text);

/// An entry of the fleet's attention queue: the item and the machine whose queue holds it.
struct AttentionEntry {
    std::string machine;
    AttentionItem item;

    bool operator==(const AttentionEntry&) const = default;

    /// The machine and the card's pane.
    AgentRef ref() const { return {machine, item.card.paneID}; }
    /// The fingerprint's description.
    std::string id() const { return item.fingerprint.description(); }
};

/// One line of the needs-you menu.
struct MenuLine {
    std::string id;
    std::string title;
    AgentRef ref;

    bool operator==(const MenuLine&) const = default;
};

/// The status-menu label of an attention kind ("Question", "Plan ready", ...).
std::string_view menuLabel(AttentionKind kind);

/// The identity of one waiting state of the fleet's queue, priority first (lower ranks first).
int attentionRank(const AttentionItem& item);

/// The navigation counters a deferred pane reveal was asked under.
struct NavigationStamp {
    long focus = 0;
    long context = 0;
    bool operator==(const NavigationStamp&) const = default;
};

/// A queue entry, confirmed while its machine is connected (else only its last snapshot shows
/// it).
struct QueueElement {
    AttentionEntry entry;
    bool confirmed = false;
};

/// The fleet's attention queue as it stood when asked for: a list nobody changes, shared by every
/// reader until a machine's snapshot or connection changes it, so that the dozen readers of one
/// change (the models, the pane index, the needs-you count) copy none of its entries. Holding one
/// keeps its list alive while the fleet moves on.
class QueueView {
public:
    using List = std::vector<AttentionEntry>;
    QueueView() : entries_(std::make_shared<const List>()) {}
    explicit QueueView(std::shared_ptr<const List> entries) : entries_(std::move(entries)) {}

    List::const_iterator begin() const { return entries_->begin(); }
    List::const_iterator end() const { return entries_->end(); }
    std::size_t size() const { return entries_->size(); }
    bool empty() const { return entries_->empty(); }
    const AttentionEntry& operator[](std::size_t i) const { return (*entries_)[i]; }
    const AttentionEntry& front() const { return entries_->front(); }
    const List& list() const { return *entries_; }
    operator const List&() const { return *entries_; }

private:
    std::shared_ptr<const List> entries_;
};

/// The outcome of the last answer: the pane, the fingerprint it answered (the newer one when the
/// answer came too late) and the outcome's text.
struct AnswerNote {
    AgentRef ref;
    Fingerprint fingerprint;
    std::string text;
    bool operator==(const AnswerNote&) const = default;
};

/// The last answer sent: the pane, its title and a number that grows with each send, so two
/// sends to the same pane are two changes.
struct SentNote {
    AgentRef ref;
    std::string title;
    long seq = 0;
    /// The answer was kept for its machine, which is away: it has not gone yet.
    bool kept = false;
    bool operator==(const SentNote&) const = default;
};

/// An answer the user gave that waits in the outbox for its machine to come back: the command's
/// identifier and what the answer says (the choice, else the typed text).
struct WaitingAnswer {
    std::string id;
    std::string text;
    bool operator==(const WaitingAnswer&) const = default;
};

} // namespace tolvan

template <> struct std::hash<tolvan::AgentRef> {
    std::size_t operator()(const tolvan::AgentRef& ref) const noexcept {
        return std::hash<std::string>()(ref.machine) * 31 + std::hash<std::string>()(ref.pane);
    }
};
