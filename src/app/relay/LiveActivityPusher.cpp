/*
 * Turns the fleet's activity state and routed notifications into push requests, remembering what
 * each device token was sent so that repeated calls stay quiet. update() and sendAlerts() both
 * look up the push key first; their helpers then build a body, a token URL and a bearer header and
 * pass them to the private send(), which calls the transport and records problems. Tokens the
 * service rejects go into `gone_`, which alerts and activity updates check before sending. The
 * live activity history is held in memory only, while delivered alerts are also written to the
 * defaults, if given.
 */
#include "app/relay/LiveActivityPusher.hpp"

#include "core/config/AttentionKind.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>

namespace tolvan {

namespace live_activity_pusher {

/// The body as text with every byte of a broken sequence shown as U+FFFD, and at most 2000 bytes
/// of it: the problem line is for diagnosis, not a copy of whatever a server sends.
std::string responseText(std::string_view bytes) {
    constexpr std::size_t limit = 2000;
    std::string_view kept = bytes.substr(0, limit);
    // The cut at 2000 bytes can split a multi-byte character; the text then fails this check too
    // and goes through the replacement below.
    if (text::isValidUTF8(kept))
        return std::string(kept);
    std::string text;
    // Replaces every byte from 0x80 up, also those of well-formed characters: a two-byte "é" in a
    // damaged body becomes two marks. A mark takes three bytes, so the result can be up to three
    // times as long as `kept`.
    for (unsigned char c : kept)
        text += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
    return text;
}

// The libcurl write callback, which may run several times for one response; `target` is the string
// set as CURLOPT_WRITEDATA.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    constexpr std::size_t limit = 1 << 20; // a push service answers in a few hundred bytes
    std::size_t bytes = size * count;
    // A return value other than the count offered makes libcurl abort with a write error, which
    // CurlPushTransport::send throws as a PushTransportError. A body of exactly 1048576 bytes
    // still fits.
    if (body->size() + bytes > limit)
        return 0;
    body->append(data, bytes);
    return bytes;
}

} // namespace live_activity_pusher

using namespace live_activity_pusher;

// Returns whatever HTTP status arrives, 4xx and 5xx included; a transfer that fails throws. Each
// call has its own handle, so no connection is reused between requests.
PushResponse CurlPushTransport::send(const PushRequest& request) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw PushTransportError("could not start an HTTP client");
    // curl_slist_append copies the string, so the temporary made for each header may go at once. A
    // name with nothing after its colon, as in the last two, removes libcurl's own header.
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // libcurl would add these on its own; the push service gets only the headers asked for.
    headers = curl_slist_append(headers, "Content-Type:");
    headers = curl_slist_append(headers, "Accept:");
    // libcurl keeps only the pointer to this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);
    PushResponse response;
    char error[CURL_ERROR_SIZE] = {};
    bool plain = request.url.rfind("http://", 0) == 0;
    curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
    // The base URL can come from Options::endpoint; this refuses libcurl's other schemes, such as
    // file.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION,
                     plain ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // The body is not copied: libcurl reads it from `request` during the transfer. The explicit
    // size below keeps it from measuring the body up to the first zero byte.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    // Zero would mean no limit to libcurl, hence the lower bound: 0.2 seconds gives 1000 ms, 60
    // gives 60000.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::clamp(request.timeoutSeconds, 1.0, 600.0) * 1000));
    // Keeps libcurl from using signals for time-outs, as they are unsuitable off the main thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back as its 3xx status, so the bearer header goes only to the host asked
    // for.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        throw PushTransportError(error[0] ? error : curl_easy_strerror(code));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

LiveActivityPusher::LiveActivityPusher(std::shared_ptr<PushTransport> transport,
                                       FleetDefaults* defaults, Options options)
    : transport_(std::move(transport)), defaults_(defaults), options_(std::move(options)) {
    if (defaults_) {
        std::set<std::string> delivered;
        JSON stored = defaults_->value(deliveredKey);
        if (const auto* items = stored.asArray())
            for (const JSON& item : *items)
                if (const auto* text = item.asString())
                    delivered.insert(std::string(*text));
        // A stored value that is not an array counts as an empty set, and items that are not
        // strings are skipped.
        deliveredAlerts_ = NotificationDeliveryTracker(delivered, now());
    }
}

Date LiveActivityPusher::now() const {
    return options_.now ? options_.now() : std::chrono::system_clock::now();
}

std::optional<PushKey> LiveActivityPusher::pushKey() const {
    return findPushKey(options_.pushFolder);
}

std::optional<std::string> LiveActivityPusher::url(const std::string& token,
                                                   const std::string& environment) const {
    // 512 characters pass and 513 do not. The lambda takes unsigned char because isalnum is
    // undefined for negative values.
    if (token.empty() || token.size() > 512 ||
        !std::all_of(token.begin(), token.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
        return std::nullopt;
    // A configured endpoint wins over the environment; without one, any environment but
    // "development" goes to production. Token "ab12" then ends the URL as "/3/device/ab12".
    std::string base = !options_.endpoint.empty()     ? options_.endpoint
                       : environment == "development" ? std::string(developmentEndpoint)
                                                      : std::string(productionEndpoint);
    return base + "/3/device/" + token;
}

std::optional<std::string> LiveActivityPusher::authorization(const PushKey& key,
                                                             const std::string& teamID) {
    try {
        return "bearer " + bearer_.token(key, teamID, now());
    } catch (const PushKeyError& error) {
        // Reported (the text names the file, never its content) and left in place: the user's
        // key is never replaced or removed behind their back.
        problem_ = error.what();
        return std::nullopt;
    }
}

long LiveActivityPusher::send(const PushRequest& request, const std::string& token) {
    PushResponse response;
    try {
        response = transport_->send(request);
    } catch (const PushTransportError& error) {
        problem_ = std::string("Apple push: ") + error.what();
        return 0;
    }
    std::string body = responseText(response.body);
    // Searches the raw body, not the shortened text. A token put here stays for the pusher's
    // lifetime.
    if (response.status == 410 || response.body.find("BadDeviceToken") != std::string::npos)
        gone_.insert(token);
    if (response.status != 200)
        problem_ = "Apple push " + std::to_string(response.status) + ": " + body;
    return response.status;
}

void LiveActivityPusher::update(const FleetActivityState& state,
                                const std::vector<CloudDevice>& devices,
                                const std::string& teamID) {
    auto key = pushKey();
    if (!key) {
        problem_ = "no Apple push key in " + options_.pushFolder;
        return;
    }
    // Cleared only here, so a problem met in sendAlerts() remains readable until the next update()
    // that finds a key.
    problem_.reset();
    Date time = now();
    bool empty = state.isQuiet();
    for (const auto& device : devices) {
        if (!device.live)
            continue;
        const LiveTokens& live = *device.live;
        // A device whose activity token is gone falls through to the start branch and may get a
        // new activity.
        if (live.activity && !gone_.contains(*live.activity)) {
            const std::string& token = *live.activity;
            auto previous = sent_.find(token);
            bool known = previous != sent_.end();
            if (!empty) {
                // An unchanged state is sent again once 600 seconds have passed, ahead of the 900
                // given to the body as its stale time.
                if (known && previous->second.state == state &&
                    secondsBetween(previous->second.at, time) < resendSeconds)
                    continue;
                std::optional<FleetActivityPush::Alert> alert;
                // Compares only the card, so new text on the same top card updates silently, while
                // a different card, or the first push to a token, may alert.
                bool sameTop = known && previous->second.state.top && state.top &&
                               previous->second.state.top->card == state.top->card;
                if (state.top && !sameTop &&
                    device.notificationPreferences.allows(state.top->machine, state.top->pane))
                    alert = FleetActivityPush::Alert{state.top->agent + " · " + state.top->kind,
                                                     state.top->text};
                sendLiveActivity(state, FleetActivityPush::Event::update, alert, token,
                                 live.environment, *key, teamID);
            } else {
                // A quiet state is sent once per token. After a launch `sent_` is empty, so even
                // an already quiet fleet sends one end.
                if (known && previous->second.state.isQuiet())
                    continue;
                sendLiveActivity(state, FleetActivityPush::Event::end, std::nullopt, token,
                                 live.environment, *key, teamID);
            }
            sent_[token] = Sent{state, time};
            continue;
        }
        if (!live.start || empty)
            continue;
        auto last = starts_.find(*live.start);
        // At exactly 600 seconds a start is still held back, whereas an update would go out. The
        // time is noted before sending, so the wait counts from the attempt.
        if (last != starts_.end() && secondsBetween(last->second, time) <= resendSeconds)
            continue;
        starts_[*live.start] = time;
        sendLiveActivity(state, FleetActivityPush::Event::start, std::nullopt, *live.start,
                         live.environment, *key, teamID);
    }
}

void LiveActivityPusher::sendLiveActivity(const FleetActivityState& state,
                                          FleetActivityPush::Event event,
                                          const std::optional<FleetActivityPush::Alert>& alert,
                                          const std::string& token, const std::string& environment,
                                          const PushKey& key, const std::string& teamID) {
    auto address = url(token, environment);
    if (!address)
        return;
    std::string body;
    try {
        body = FleetActivityPush::body(state, event, now(), staleAfterSeconds, alert);
    } catch (const std::exception&) {
        return;
    }
    auto bearer = authorization(key, teamID);
    if (!bearer)
        return;
    // Starts and alerting updates go at priority 10, for immediate delivery; silent updates and
    // ends at 5, which lets the device save power.
    bool urgent = event == FleetActivityPush::Event::start ||
                  (event == FleetActivityPush::Event::update && alert);
    PushRequest request{*address,
                        {{"authorization", *bearer},
                         {"apns-push-type", "liveactivity"},
                         {"apns-topic", std::string(liveActivityTopic)},
                         {"apns-priority", urgent ? "10" : "5"}},
                        std::move(body),
                        60};
    send(request, token);
}

JSON LiveActivityPusher::alertPayload(AttentionKind kind, const CloudCard& card) {
    const Card& shown = card.item.card;
    // Takes the first text present: question, last message, what was asked, else nothing. A
    // present but empty text still ends the search.
    std::string body =
        card.item.questionText().value_or(shown.lastMessage.value_or(shown.asked.value_or("")));
    JSON::Object alert;
    alert.insert_or_assign("title",
                           JSON(shown.agentDisplayName + " · " + std::string(title(kind))));
    alert.insert_or_assign("subtitle",
                           JSON(card.machine + " · " + shown.space + " · " + shown.title));
    alert.insert_or_assign("body", JSON(text::graphemePrefix(body, alertBodyCharacters)));
    JSON::Object aps;
    aps.insert_or_assign("alert", JSON(std::move(alert)));
    aps.insert_or_assign("category", JSON(std::string(CloudSchema::cardCategory)));
    // Lets a notification service extension in the receiving app change the alert before it is
    // shown.
    aps.insert_or_assign("mutable-content", JSON(1));
    aps.insert_or_assign("sound", JSON("default"));
    JSON::Object payload;
    payload.insert_or_assign("aps", JSON(std::move(aps)));
    payload.insert_or_assign("tolvanCard", JSON(card.recordName));
    return payload;
}

void LiveActivityPusher::sendAlerts(const std::vector<NotificationEvent>& events,
                                    const std::vector<RoutedNotification>& routes,
                                    const std::map<std::string, CloudCard>& cards,
                                    const std::string& teamID) {
    auto key = pushKey();
    if (!key) {
        problem_ = "no Apple push key in " + options_.pushFolder;
        return;
    }
    for (const auto& route : routes) {
        auto card = cards.find(route.eventID);
        if (card == cards.end())
            continue;
        auto event = std::find_if(events.begin(), events.end(),
                                  [&](const auto& event) { return event.id == route.eventID; });
        // Checked per route because send() can add to `gone_` during this loop: when one route's
        // token gets a 410, a later route with that token is skipped.
        if (event == events.end() || gone_.contains(route.token) ||
            !deliveredAlerts_.shouldAttempt(route))
            continue;
        // Only a 200 marks the route delivered; after any other result its identity is not
        // recorded.
        if (!sendAlert(*event, card->second, route, route.deliveryIdentity(), *key, teamID))
            continue;
        deliveredAlerts_.markDelivered(route, now());
        // Written after each delivery, not after the loop, so a later failure cannot lose the
        // earlier identities.
        if (defaults_) {
            JSON::Array delivered; // a std::set: already ascending
            for (const auto& identity : deliveredAlerts_.deliveredIdentities())
                delivered.push_back(JSON(identity));
            defaults_->set(deliveredKey, JSON(std::move(delivered)));
        }
    }
}

// True only when the service answered 200; an unusable token, an unwritable payload or a damaged
// key returns false before any request.
bool LiveActivityPusher::sendAlert(const NotificationEvent& event, const CloudCard& card,
                                   const RoutedNotification& route, const std::string& collapseID,
                                   const PushKey& key, const std::string& teamID) {
    JSON payload = alertPayload(event.kind, card);
    auto address = url(route.token, route.environment);
    if (!address || !payload.writable())
        return false;
    auto bearer = authorization(key, teamID);
    if (!bearer)
        return false;
    // The service shows notifications with the same collapse identifier as one, so a repeat under
    // this route's delivery identity replaces the earlier alert.
    PushRequest request{*address,
                        {{"authorization", *bearer},
                         {"apns-push-type", "alert"},
                         {"apns-topic", route.topic},
                         {"apns-priority", "10"},
                         {"apns-collapse-id", collapseID}},
                        payload.serialized(),
                        60};
    return send(request, route.token) == 200;
}

} // namespace tolvan
