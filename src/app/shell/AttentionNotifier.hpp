#pragma once
// Desktop notifications for the attention queue: one notification when an item enters the queue
// (if its kind's switch is on, it is not quiet hours and its machine or pane is not muted on
// this device), withdrawn when the item leaves; the
// user's response opens the agent's pane or answers it with a chosen reply or typed text, but
// only while the pane still waits on that same item.
//
// The rules live here without any toolkit; a NotificationCenter delivers (the desktop's
// notification service, or the tray's message as a fallback, DesktopNotifications.hpp).
//
// Threads: the main thread only.

#include "agentkit/JSON.hpp"
#include "core/config/AttentionKind.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class Fleet;
struct AgentRef;
struct AttentionEntry;

class NotificationCenter {
public:
    struct Action {
        std::string identifier;
        std::string title;
        bool destructive = false;
        bool foreground = false;
        /// A text-input action, with its button title and placeholder.
        bool textInput = false;
        std::string buttonTitle;
        std::string placeholder;
        bool operator==(const Action&) const = default;
    };
    struct Category {
        std::string identifier;
        std::vector<Action> actions;
        bool operator==(const Category&) const = default;
    };
    struct Request {
        std::string identifier;
        std::string title;
        std::string subtitle;
        std::string body;
        std::string category;
        std::string thread;
        /// Passive notifications do not interrupt.
        bool timeSensitive = true;
        bool sound = false;
        JSON userInfo;
    };
    /// A response: the action's identifier (`AttentionNotifier::defaultAction` for a click on
    /// the notification), the typed text of a text-input action, the request's identifier and
    /// the user info it was posted with.
    using Response =
        std::function<void(const JSON& userInfo, const std::string& action,
                           const std::optional<std::string>& text, const std::string& request)>;

    virtual ~NotificationCenter() = default;
    virtual void setCategories(const std::vector<Category>& categories) = 0;
    virtual void add(const Request& request) = 0;
    virtual void removeDelivered(const std::vector<std::string>& identifiers) = 0;
};

class AttentionNotifier {
public:
    static constexpr std::string_view replyAction = "TOLVAN_REPLY";
    static constexpr std::string_view openAction = "TOLVAN_OPEN";
    static constexpr std::string_view choicePrefix = "TOLVAN_CHOICE_";
    /// A click on the notification itself.
    static constexpr std::string_view defaultAction = "default";
    /// The most categories kept.
    static constexpr std::size_t categoryLimit = 40;

    AttentionNotifier(Fleet& fleet, std::shared_ptr<NotificationCenter> center);

    /// Withdraws the notifications of items that left the queue and posts those of items that
    /// entered it; an item that takes the place of one of the same wait (pane and state, or the
    /// same question, plan or permission read again in the pane's next state) updates that
    /// item's notification in place, without sounding again.
    void queueChanged(const std::vector<AttentionEntry>& before,
                      const std::vector<AttentionEntry>& after);
    /// Handles the user's response to a notification (see NotificationCenter::Response).
    void respond(const JSON& userInfo, const std::string& action,
                 const std::optional<std::string>& text, const std::string& request);
    /// Runs after a notification was opened.
    std::function<void(const AgentRef&)> onOpen;
    /// The hour of the day now (0 to 23), replaceable for tests.
    std::function<int()> hourNow;

    /// Whether the hour lies in a quiet-hours text such as "23-6".
    static bool isQuietNow(std::string_view quietHours, int hour);
    bool shouldNotify(AttentionKind kind) const;
    /// "tolvan.item." and the hash of the choices joined with "|".
    static std::string categoryIdentifier(const std::vector<std::string>& choices);
    const std::map<std::string, NotificationCenter::Category>& categories() const {
        return categories_;
    }
    const std::set<std::string>& posted() const { return posted_; }

private:
    /// Posts the entry's notification; with `replacing`, in place of that request, quietly.
    void post(const AttentionEntry& entry, const std::optional<std::string>& replacing);
    /// The wait an entry tells of: its machine, pane and the state it was read in.
    static std::string waitOf(const AttentionEntry& entry);

    Fleet& fleet_;
    std::shared_ptr<NotificationCenter> center_;
    std::map<std::string, NotificationCenter::Category> categories_;
    std::set<std::string> posted_;
    /// The request each posted item's notification went out as (a later item of the same wait
    /// takes over its request).
    std::map<std::string, std::string> postings_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
