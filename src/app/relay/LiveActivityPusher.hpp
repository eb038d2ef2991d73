#pragma once
// The app's only client of the platform push service: keeps the fleet live activity on every
// phone in step with the fleet, and sends one targeted alert per routed card, each delivered at
// most once, also across launches. Requests go through a PushTransport: libcurl over HTTP/2 in
// the app, a recording stand-in in tests.
//
// Threads: the owner's thread only (the relay's); requests of one call are strictly sequential.

#include "agentkit/JSON.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "app/relay/PushKey.hpp"
#include "app/relay/TolvanCloud.hpp"
#include "core/notifications/FleetActivity.hpp"
#include "core/notifications/NotificationRouting.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

/// One request to the push service.
struct PushRequest {
    std::string url;
    /// In the order they are sent; names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60;

    bool operator==(const PushRequest&) const = default;
};

/// The push service's answer: the HTTP status and the body bytes.
struct PushResponse {
    long status = 0;
    std::string body;
};

/// A request that failed before any response arrived.
class PushTransportError : public std::exception {
public:
    explicit PushTransportError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class PushTransport {
public:
    virtual ~PushTransport() = default;
    /// Sends the request and waits for the whole response, at most its time-out; throws
    /// PushTransportError when no response arrives.
    virtual PushResponse send(const PushRequest& request) = 0;
};

/// libcurl over HTTP/2 (TLS with ALPN for https, prior knowledge for plain http, so a local
/// test server can stand in for the push service). Connect and total time-outs always set.
class CurlPushTransport : public PushTransport {
public:
    static constexpr long connectTimeoutSeconds = 15;
    PushResponse send(const PushRequest& request) override;
};

class LiveActivityPusher {
public:
    static constexpr std::string_view developmentEndpoint = "https://api.sandbox.push.apple.com";
    static constexpr std::string_view productionEndpoint = "https://api.push.apple.com";
    static constexpr std::string_view liveActivityTopic =
        "com.ostrel.tolvan.phone.push-type.liveactivity";
    static constexpr std::string_view deliveredKey = "tolvan.deliveredTargetedNotifications.v1";
    static constexpr double resendSeconds = 600;
    static constexpr double staleAfterSeconds = 900;
    static constexpr std::size_t alertBodyCharacters = 200;

    struct Options {
        /// Where the push key is looked for.
        std::string pushFolder = pushDirectory();
        /// Sends every request to this base URL ("scheme://host[:port]") in place of the two
        /// push endpoints; empty: the endpoint of each token's environment.
        std::string endpoint;
        /// The clock; the system clock when empty.
        std::function<Date()> now;
    };

    /// `defaults` keeps the delivered alerts across launches (may be null: kept in memory).
    LiveActivityPusher(std::shared_ptr<PushTransport> transport, FleetDefaults* defaults,
                       Options options);

    /// The key in the push folder, read afresh.
    std::optional<PushKey> pushKey() const;
    /// Starts, updates or ends the live activity of each device as the state asks.
    void update(const FleetActivityState& state, const std::vector<CloudDevice>& devices,
                const std::string& teamID);
    /// Sends each routed alert whose event and card are known and that was not delivered yet.
    void sendAlerts(const std::vector<NotificationEvent>& events,
                    const std::vector<RoutedNotification>& routes,
                    const std::map<std::string, CloudCard>& cards, const std::string& teamID);

    /// The alert payload of a card for an event kind.
    static JSON alertPayload(AttentionKind kind, const CloudCard& card);
    /// The URL of a token in an environment; nothing when the token is not plain letters and
    /// digits (a token is device-written text and must not reach into the URL's structure).
    std::optional<std::string> url(const std::string& token, const std::string& environment) const;

    /// The last problem met; never holds key material or tokens of the provider.
    const std::optional<std::string>& problem() const { return problem_; }
    const std::set<std::string>& gone() const { return gone_; }
    const NotificationDeliveryTracker& deliveredAlerts() const { return deliveredAlerts_; }
    const ProviderToken& bearer() const { return bearer_; }

private:
    struct Sent {
        FleetActivityState state;
        Date at;
    };
    void sendLiveActivity(const FleetActivityState& state, FleetActivityPush::Event event,
                          const std::optional<FleetActivityPush::Alert>& alert,
                          const std::string& token, const std::string& environment,
                          const PushKey& key, const std::string& teamID);
    bool sendAlert(const NotificationEvent& event, const CloudCard& card,
                   const RoutedNotification& route, const std::string& collapseID,
                   const PushKey& key, const std::string& teamID);
    /// The provider token; nothing (with the problem recorded) when the key is damaged.
    std::optional<std::string> authorization(const PushKey& key, const std::string& teamID);
    /// Sends and reads the response; the status (0 when none arrived).
    long send(const PushRequest& request, const std::string& token);
    Date now() const;

    std::shared_ptr<PushTransport> transport_;
    FleetDefaults* defaults_;
    Options options_;
    std::map<std::string, Sent> sent_;
    std::map<std::string, Date> starts_;
    std::set<std::string> gone_;
    ProviderToken bearer_;
    std::optional<std::string> problem_;
    NotificationDeliveryTracker deliveredAlerts_;
};

} // namespace tolvan
