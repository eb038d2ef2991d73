#pragma once
// The hub's link to the user's phone, watch and headset apps through the private cloud database:
// every pass publishes machine records, reads the devices, decides the delivery routes, syncs the
// attention cards, pushes alerts and the live activity, applies the answers the devices left,
// publishes the fleet glance and authorises device keys; then it rests three seconds.
//
// Threads: the relay runs its passes on a thread of its own, so that database and push requests
// (each with a time-out) never stall the app's main thread; it reaches the fleet only through a
// RelayFleet, whose app implementation hops to the fleet's main queue for each read and answer.
// An answer waits on its own: its outcome comes back on whatever thread the fleet delivers it and
// is left in `cycle_` (shared with that callback, so a late outcome never reaches a relay that is
// gone), where the relay's thread takes it up at once, in its pause or at its next pass. Every
// other field below is touched by the relay's thread only, apart from `authorized_`, which other
// threads read under `authorizedMutex_`.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/machines/FleetArchive.hpp"
#include "app/relay/LiveActivityPusher.hpp"
#include "app/relay/TolvanCloud.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/notifications/FleetGlance.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvan {

namespace CloudRelayText {
/// Whether the text holds a control character: C0 (but a line feed or a tab, when lines are
/// allowed), DEL, or C1 (U+0080 to U+009F, which terminals also take as commands). Such text
/// would reach an agent's terminal as key presses.
bool hasControl(std::string_view text, bool allowLines);
} // namespace CloudRelayText

class Fleet;

/// What the relay reads of and does to the fleet.
class RelayFleet {
public:
    virtual ~RelayFleet() = default;
    /// A setting's value (its schema default when unset; null when unknown).
    virtual JSON setting(const std::string& key) = 0;
    virtual std::vector<AttentionEntry> queue() = 0;
    virtual FleetActivityState activityState() = 0;
    virtual FleetGlance glance() = 0;
    virtual void setCloudStatus(const std::string& status) = 0;
    /// Called with an answer's outcome, on any thread; nothing when none will come (the app
    /// stopping).
    using AnswerDone = std::function<void(std::optional<AnswerOutcome>)>;
    /// Answers the entry and returns without waiting: `done` gets the outcome once the fleet has
    /// it, which for a machine that is away is when it is back.
    virtual void answer(const AttentionEntry& entry, const std::optional<std::string>& choice,
                        const std::optional<std::string>& text,
                        const std::optional<MenuSelectionScope>& scope, AnswerDone done) = 0;
    /// The machine links the fleet remembers (how a device reaches each machine's tolvand).
    virtual std::vector<CloudMachine> machineLinks() { return {}; }
    /// The relay is this device's notification sender: each pass takes the mutes the user
    /// changed here into effect and clears their pending marks, so the menus stop reading
    /// "(Syncing)".
    virtual void acknowledgeThisDevicesMutes() {}
    /// Wakes every wait so the relay thread can end.
    virtual void cancel() {}
};

/// The app's fleet on its main queue. Each call posts to the queue and waits for the result, but
/// an answer, which posts and returns: its outcome comes from the fleet's main queue when the
/// machine has replied, however long that takes.
/// cancel() is called on the main queue's thread (the app's quit), so no posted call is running
/// while it marks the rest void; a call posted before it then returns without touching the fleet.
class MainQueueRelayFleet : public RelayFleet {
public:
    explicit MainQueueRelayFleet(Fleet& fleet);
    JSON setting(const std::string& key) override;
    std::vector<AttentionEntry> queue() override;
    FleetActivityState activityState() override;
    FleetGlance glance() override;
    void setCloudStatus(const std::string& status) override;
    void answer(const AttentionEntry& entry, const std::optional<std::string>& choice,
                const std::optional<std::string>& text,
                const std::optional<MenuSelectionScope>& scope, AnswerDone done) override;
    std::vector<CloudMachine> machineLinks() override;
    void acknowledgeThisDevicesMutes() override;
    void cancel() override;

private:
    struct Waiter;
    /// Runs `work` on the main queue and waits for it to call back; false when cancelled.
    bool onMain(const std::function<void(std::function<void()> done)>& work);

    Fleet& fleet_;
    std::shared_ptr<Waiter> waiter_;
};

/// Why an answer read from the cloud is not applied; nothing for a well-formed answer.
std::optional<std::string> answerProblem(const CloudAnswer& answer);

class CloudRelay {
public:
    static constexpr double machinesInterval = 300;
    static constexpr double deviceReadInterval = 10;
    static constexpr double deviceCheckInterval = 30;
    static constexpr double glanceChangedInterval = 15;
    static constexpr double glanceSameInterval = 600;
    static constexpr double pauseSeconds = 3;
    static constexpr std::size_t rememberedAnswers = 4096;

    struct Options {
        /// The developer team identifier the push tokens name.
        std::string teamID;
        /// Builds this computer's and the reachable machines' records, leaving out the labels
        /// given; when empty, the fleet's remembered machine links less those labels.
        std::function<std::vector<CloudMachine>(const std::set<std::string>& excluded)>
            machineRecords;
        /// Authorises a device key (key, comment); true on success. None: no key is authorised.
        std::function<bool(const std::string& publicKey, const std::string& comment)>
            authorizeDevice;
        /// The clock; the system clock when empty.
        std::function<Date()> now;
        /// Where the glance failures and skipped records are printed; standard output when
        /// empty.
        std::function<void(const std::string& line)> print;
        /// Why the store cannot be trusted now; checked before each pass, which stops there
        /// (and says so in the cloud status) while it has a problem. None: never checked.
        std::function<std::optional<std::string>()> health;
    };

    CloudRelay(std::shared_ptr<RelayFleet> fleet, std::shared_ptr<CloudDatabase> database,
               std::unique_ptr<LiveActivityPusher> live, Options options);
    /// The app's relay over the fleet: the local cloud store in the data folder's "cloud" folder
    /// (0700; signed in as this user when nobody is), the delivered alerts in a private file
    /// beside it, and from the environment the push endpoint (TOLVAN_PUSH_ENDPOINT) and the
    /// team identifier (TOLVAN_PUSH_TEAM_ID) unless `options` names one. Throws CloudError when
    /// the store cannot be opened.
    static std::unique_ptr<CloudRelay> forApp(Fleet& fleet, Options options);
    ~CloudRelay();
    CloudRelay(const CloudRelay&) = delete;
    CloudRelay& operator=(const CloudRelay&) = delete;

    /// Prepares the zone ("connected" or "Cloud store unavailable: ...") and runs passes on the
    /// relay's thread until stop().
    void start();
    /// Ends the cycle after the current pass and waits for the thread.
    void stop();

    /// Prepares the zone and reports it in the cloud status.
    void connect();
    /// One pass; never throws.
    void step();
    /// Applies one answer read from the cloud; never throws. It does not wait for the answer's
    /// outcome: the record is closed when that comes (at once when the fleet has it at once).
    /// While it waits, the same answer read again is left for it, and another answer to the same
    /// item waits behind it, to be matched against the queue once the first has its outcome.
    void apply(const CloudAnswer& answer);
    /// The answers given to the fleet whose outcome has not come yet.
    std::size_t waitingAnswers() const;
    /// The glance step.
    void publishGlance();
    /// The kinds the notification toggles enable.
    std::set<AttentionKind> enabledKinds();

    TolvanCloud& cloud() { return cloud_; }
    LiveActivityPusher& live() { return *live_; }
    const std::set<std::string>& authorized() const { return authorized_; }
    /// The keys authorised in this run, as of now; any thread (the phone-arrival watch reads it
    /// from the main thread while passes run).
    std::set<std::string> authorizedKeys() const;
    /// The store the relay works on, for readers on other threads (its calls are thread-safe).
    const std::shared_ptr<CloudDatabase>& database() const { return database_; }
    const std::vector<CloudDevice>& devices() const { return devices_; }

    /// "description [domain code]" of a cloud failure.
    static std::string describeCloudError(const std::exception& error);

private:
    Date now() const;
    /// Prints a line where the options say.
    void say(const std::string& line);
    void finish(const CloudAnswer& answer, const std::string& outcome);
    void remember(const std::string& key, const std::string& outcome);
    /// Closes the records of the answers whose outcome has come.
    void closeAnswered();
    /// Rests between passes, closing answers as their outcomes come; false once stopping.
    bool pause();

    std::shared_ptr<RelayFleet> fleet_;
    std::shared_ptr<CloudDatabase> database_;
    TolvanCloud cloud_;
    std::unique_ptr<LiveActivityPusher> live_;
    Options options_;
    std::set<std::string> authorized_; // written under authorizedMutex_
    mutable std::mutex authorizedMutex_;
    Date lastMachinesPublish_{};
    Date lastDeviceCheck_{};
    std::vector<CloudDevice> devices_;
    Date lastDeviceRead_{};
    std::optional<FleetGlance> publishedGlance_;
    Date lastGlancePublish_{};
    std::optional<std::string> glanceProblem_;
    /// The store's problem the last pass found.
    std::optional<std::string> healthProblem_;
    /// The outcome of each applied answer by its idempotency key, oldest first out: an answer
    /// seen again (its record could not be closed, or the device wrote it twice) is closed with
    /// the first outcome and never typed a second time.
    std::map<std::string, std::string> applied_;
    std::deque<std::string> appliedOrder_;
    /// Keeps the pusher's delivered alerts when the relay made its own store (forApp).
    std::shared_ptr<FleetDefaults> ownDefaults_;

    /// What the relay's thread shares with the outcomes' callbacks and with stop().
    struct Cycle {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false; // guarded by mutex
        struct Waiting {
            CloudAnswer answer;
            /// Set once the fleet has the outcome.
            std::optional<AnswerOutcome> outcome;
        };
        /// The answers handed to the fleet, by idempotency key; guarded by mutex.
        std::map<std::string, Waiting> answers;
        bool anyAnswered() const; // mutex held
    };
    std::shared_ptr<Cycle> cycle_ = std::make_shared<Cycle>();
    std::thread thread_;
};

} // namespace tolvan
