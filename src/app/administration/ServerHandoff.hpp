#pragma once
// Replacing a machine's running multiplexer server by another installed executable while the
// pane processes keep running. Two steps: a review checks the input and pins the machine state
// and its connection; the confirmation re-checks that pin and sends the request. A confirmation
// serves once; a reconnect in between asks for a new review, so the user never confirms one
// connection and replaces the server of another.
//
// What the answer means: "ok" is a confirmed hand-off; the multiplexer's "handoff_failed" and
// "unknown_method" mean nothing was replaced; anything else (a time-out, a broken channel, a
// machine replaced meanwhile) leaves it uncertain, and the text says to check the server.
//
// Threads: the fleet's main thread; the request waits off it and its outcome comes back there.

#include "app/fleet/machines/FleetCall.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolvan {

class Fleet;

/// The request's parameters as the multiplexer takes them; absent members are left out.
struct HandoffParams {
    std::optional<std::uint32_t> expectedProtocol;
    std::optional<std::string> expectedVersion;
    std::optional<std::string> importExe;
    JSON::Object json() const;
    bool operator==(const HandoffParams&) const = default;
};

/// The outcome shown under the hand-off's fields.
struct HandoffPhase {
    enum class Kind { idle, running, confirmed, refused, uncertain };
    Kind kind = Kind::idle;
    std::string text; // refused and uncertain only
    bool operator==(const HandoffPhase&) const = default;
};

inline constexpr const char* kHandoffNul =
    "Remove the null character from the executable or version.";
inline constexpr const char* kHandoffProtocol =
    "Expected protocol must be a whole number from 0 to 4294967295.";
inline constexpr const char* kHandoffConnectionChanged =
    "The machine connection changed. Review the handoff again.";
inline constexpr const char* kHandoffMachineChanged =
    "The machine changed while the handoff was running. Check its running server before trying "
    "again.";
inline constexpr const char* kHandoffUnreadable =
    "panex's answer could not be read. Check the running server before trying again.";
inline constexpr const char* kHandoffNoResult =
    "No confirmed result. Check the running server before trying again. ";

/// An expected protocol typed by the user, trimmed: nothing for an empty text; a number from 0
/// to 4294967295 with at most one leading "+" (a "-" only before zeros); else an error.
std::variant<std::optional<std::uint32_t>, std::monostate>
parseExpectedProtocol(std::string_view trimmed);
/// The parameters for three typed texts, or the refusal's text.
std::variant<HandoffParams, std::string> handoffParams(const std::string& executable,
                                                       const std::string& version,
                                                       const std::string& protocol);
/// The phase a finished request gives.
HandoffPhase handoffOutcome(const CallResult& result);

class ServerHandoff : public std::enable_shared_from_this<ServerHandoff> {
public:
    struct Confirmation {
        int id = 0; // new for every successful review
        std::string instance;
        std::string connection;
        HandoffParams params;
    };

    explicit ServerHandoff(std::string machine) : machine_(std::move(machine)) {}

    const std::string& machine() const { return machine_; }
    /// Stored as typed; trimmed only when used.
    std::string executable;
    std::string expectedVersion;
    std::string expectedProtocol;
    std::optional<Confirmation> confirmation;
    HandoffPhase phase;
    std::function<void()> changed;

    /// The machine is connected, its recorded ping reports live hand-off, and none runs.
    bool canReview(const Fleet& fleet) const;
    /// Why the review is unavailable, for the note under the button; empty when it is.
    std::string availabilityNote(const Fleet& fleet) const;
    /// Refuses bad input in `phase`, or pins a new confirmation; nothing without canReview.
    void review(const Fleet& fleet);
    /// Sends the confirmed hand-off; the outcome arrives later in `phase`.
    void confirm(Fleet& fleet);
    /// Withdraws the confirmation.
    void cancel();

private:
    void notify() const {
        if (changed)
            changed();
    }
    std::string machine_;
    int reviews_ = 0;
};

} // namespace tolvan
