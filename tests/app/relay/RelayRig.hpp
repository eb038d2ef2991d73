#pragma once
// Stand-ins the relay and push tests share: a fleet that answers from a script, a push transport
// that records requests and answers from a queue of responses, in-memory defaults, a clock the
// test moves, and a fresh P-256 key.

#include "app/fleet/FleetDefaults.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/relay/LiveActivityPusher.hpp"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace apptest {

class FakeRelayFleet : public tolvan::RelayFleet {
public:
    std::map<std::string, tolvan::JSON> settings;
    std::vector<tolvan::AttentionEntry> entries;
    tolvan::FleetActivityState state;
    tolvan::FleetGlance shown = tolvan::FleetGlance::empty();
    std::vector<std::string> statuses;
    struct Answered {
        std::string fingerprint;
        std::optional<std::string> choice;
        std::optional<std::string> text;
        std::optional<tolvan::MenuSelectionScope> scope;
    };
    std::vector<Answered> answered;
    tolvan::AnswerOutcome outcome = tolvan::AnswerOutcome::applied("keys");
    /// An answer takes its entry out of the queue, as a pane that moved on does.
    bool answerRemovesEntry = false;
    /// Machines that are away: their answers wait for release(), as the outbox keeps them until
    /// the machine is back.
    std::set<std::string> away;
    /// The machine is back: its waiting answers get `outcome`.
    void release(const std::string& machine);
    /// Answers still waiting.
    std::size_t waiting() const { return held.size(); }

    tolvan::JSON setting(const std::string& key) override;
    std::vector<tolvan::AttentionEntry> queue() override { return entries; }
    tolvan::FleetActivityState activityState() override { return state; }
    tolvan::FleetGlance glance() override { return shown; }
    void setCloudStatus(const std::string& status) override { statuses.push_back(status); }
    void answer(const tolvan::AttentionEntry& entry, const std::optional<std::string>& choice,
                const std::optional<std::string>& text,
                const std::optional<tolvan::MenuSelectionScope>& scope, AnswerDone done) override;
    std::string status() const { return statuses.empty() ? "" : statuses.back(); }
    int muteAcknowledgements = 0;
    void acknowledgeThisDevicesMutes() override { ++muteAcknowledgements; }

private:
    std::vector<std::pair<std::string, AnswerDone>> held;
};

class RecordingTransport : public tolvan::PushTransport {
public:
    std::vector<tolvan::PushRequest> requests;
    /// Answered in order; 200 with an empty body once they run out.
    std::deque<tolvan::PushResponse> responses;
    /// When set, every request fails before a response with this text.
    std::optional<std::string> failure;

    tolvan::PushResponse send(const tolvan::PushRequest& request) override;
    std::string header(std::size_t index, const std::string& name) const;
};

class MemoryDefaults : public tolvan::FleetDefaults {
public:
    tolvan::JSON value(std::string_view key) const override;
    bool set(std::string_view key, tolvan::JSON value) override;

private:
    std::map<std::string, tolvan::JSON, std::less<>> values_;
};

/// A clock that moves only when told.
struct ManualClock {
    tolvan::Date now = tolvan::Date(std::chrono::seconds(1'800'000'000));
    std::function<tolvan::Date()> function() {
        return [this] { return now; };
    }
    void advance(double seconds) {
        now += std::chrono::duration_cast<tolvan::Date::duration>(
            std::chrono::duration<double>(seconds));
    }
};

/// A new P-256 private key as PKCS#8 PEM text.
std::string newP256Pem();
/// Whether `signature` (raw r‖s) verifies over `input` with the public half of the PEM key.
bool verifiesES256(const std::string& pem, std::string_view input, std::string_view signature);
/// The bytes of unpadded Base64url text.
std::string fromBase64URL(std::string text);

/// A queue entry for a question on the machine's pane.
tolvan::AttentionEntry questionEntry(const std::string& machine, const std::string& pane,
                                     std::int64_t seq = 7);

} // namespace apptest
