#include "app/shell/AttentionNotifier.hpp"

#include "app/composer/ReplyStripRules.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/notifications/NotificationsController.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace tolvan {

namespace AttentionNotifierParts {

int localHour() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_hour;
}

struct KindRule {
    const char* setting;
    const char* label;
    bool followUps;
    bool timeSensitive;
};

KindRule rule(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return {"notifications.questions", "Question", false, true};
    case AttentionKind::plan:
        return {"notifications.plans", "Plan ready", false, true};
    case AttentionKind::permission:
        return {"notifications.permissions", "Permission", false, true};
    case AttentionKind::blocked:
        return {"notifications.questions", "Blocked", false, true};
    case AttentionKind::asking:
        return {"notifications.questions", "Asking", false, true};
    case AttentionKind::finished:
        return {"notifications.finished", "Turn finished", true, false};
    case AttentionKind::error:
        return {"notifications.finished", "Stopped", true, true};
    }
    return {"notifications.questions", "Question", false, true};
}

/// The first `count` characters (code points) of UTF-8 text.
std::string prefix(const std::string& text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                break;
            ++seen;
        }
    }
    return text.substr(0, i);
}

bool destructive(const std::string& choice) {
    std::string lower;
    for (char c : choice)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("no") || lower.starts_with("deny");
}

} // namespace AttentionNotifierParts

AttentionNotifier::AttentionNotifier(Fleet& fleet, std::shared_ptr<NotificationCenter> center)
    : hourNow(AttentionNotifierParts::localHour), fleet_(fleet), center_(std::move(center)) {}

bool AttentionNotifier::isQuietNow(std::string_view quietHours, int hour) {
    std::vector<long> numbers;
    std::size_t start = 0;
    while (start <= quietHours.size()) {
        std::size_t end = quietHours.find('-', start);
        if (end == std::string_view::npos)
            end = quietHours.size();
        std::string_view piece = quietHours.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (!piece.empty() && piece.front() == '+')
            piece.remove_prefix(1);
        long value = 0;
        auto [at, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && at == piece.data() + piece.size() && !piece.empty())
            numbers.push_back(value);
    }
    if (numbers.size() != 2)
        return false;
    long from = numbers[0], to = numbers[1];
    if (to < from)
        return hour >= from || hour < to;
    return hour >= from && hour < to;
}

bool AttentionNotifier::shouldNotify(AttentionKind kind) const {
    const TolvanConfig& config = fleet_.config();
    if (isQuietNow(config.stringValue("notifications.quiet_hours"), hourNow()))
        return false;
    return config.boolValue(AttentionNotifierParts::rule(kind).setting);
}

std::string AttentionNotifier::categoryIdentifier(const std::vector<std::string>& choices) {
    std::string joined;
    for (std::size_t i = 0; i < choices.size(); ++i)
        joined += (i ? "|" : "") + choices[i];
    return "tolvan.item." + fingerprintHash(joined);
}

void AttentionNotifier::queueChanged(const std::vector<AttentionEntry>& before,
                                     const std::vector<AttentionEntry>& after) {
    std::set<std::string> old;
    for (const AttentionEntry& entry : before)
        old.insert(entry.id());
    std::set<std::string> now;
    for (const AttentionEntry& entry : after)
        now.insert(entry.id());
    std::vector<std::string> gone;
    for (const std::string& id : old)
        if (!now.contains(id))
            gone.push_back(id);
    // What was posted and is not in the queue we are told came before left without a change
    // reaching us (an answer's prediction took it out, and the daemon's snapshot agreed): it is
    // withdrawn and forgotten too, so the same item coming back (after the multiplexer
    // restarted, say) is new again.
    for (const std::string& id : posted_)
        if (!old.contains(id))
            gone.push_back(id);
    // A new item for a wait whose notification is up (the same pane in the same state, read
    // again a moment later as another kind, say a plan and then the menu that asks about it)
    // takes that notification over in place: one wait, one notification.
    // A pane this app moved to another space is named anew there, its agent still at the same
    // wait (the state it was read in is the one it carried over): the item under the new name
    // takes over the old one's notification too.
    struct Left {
        const AttentionEntry* entry;
        std::string request;
    };
    std::vector<Left> left; // posted items that left, with their requests
    for (const AttentionEntry& entry : before)
        if (!now.contains(entry.id()))
            if (auto posting = postings_.find(entry.id()); posting != postings_.end())
                left.push_back({&entry, posting->second});
    // The pane's state may move on while the agent still shows the wait it showed (its status
    // and its screen reach the daemon apart: a plan answered on its menu can be read once more,
    // idle now, from a screen that still showed the menu). The same wait read in the next state,
    // of the same kind and content, is the one already told of; a turn's end is always new.
    auto sameContent = [](const AttentionEntry& gone, const AttentionEntry& arrived) {
        const Fingerprint& was = gone.item.fingerprint;
        const Fingerprint& is = arrived.item.fingerprint;
        return gone.machine == arrived.machine && was.paneID == is.paneID && was.kind == is.kind &&
               was.contentHash == is.contentHash && is.kind != AttentionKind::finished &&
               is.kind != AttentionKind::error;
    };
    const PaneMoveTrail& moves = fleet_.commands.paneMoves;
    auto carried = [&](const AttentionEntry& gone, const AttentionEntry& arrived) {
        const Card& was = gone.item.card;
        const Card& is = arrived.item.card;
        return gone.machine == arrived.machine && was.paneID != is.paneID &&
               gone.item.fingerprint.stateChangeSeq == arrived.item.fingerprint.stateChangeSeq &&
               moves.carried(gone.machine, was.paneID, is.paneID);
    };
    std::map<std::string, std::string> takeovers; // new item → the request it takes over
    std::set<std::string> takenOver;
    for (const AttentionEntry& entry : after) {
        const std::string id = entry.id();
        if (old.contains(id) || posted_.contains(id) || takeovers.contains(id))
            continue;
        // The same pane's wait first, then the same wait read again in a later state of the
        // pane, then one carried here by a move.
        auto match = std::find_if(left.begin(), left.end(),
                                  [&](const Left& l) { return waitOf(*l.entry) == waitOf(entry); });
        if (match == left.end())
            match = std::find_if(left.begin(), left.end(),
                                 [&](const Left& l) { return sameContent(*l.entry, entry); });
        if (match == left.end())
            match = std::find_if(left.begin(), left.end(),
                                 [&](const Left& l) { return carried(*l.entry, entry); });
        if (match == left.end())
            continue;
        takeovers.emplace(id, match->request);
        takenOver.insert(match->request);
        left.erase(match);
    }
    if (!gone.empty()) {
        std::vector<std::string> requests;
        for (const std::string& id : gone) {
            auto posting = postings_.find(id);
            std::string request = posting != postings_.end() ? posting->second : "tolvan:" + id;
            if (!takenOver.contains(request))
                requests.push_back(std::move(request));
            posted_.erase(id);
            postings_.erase(id);
        }
        if (!requests.empty())
            center_->removeDelivered(requests);
    }
    NotificationsController mutes(fleet_);
    for (const AttentionEntry& entry : after) {
        std::string id = entry.id();
        if (old.contains(id) || posted_.contains(id))
            continue;
        auto takeover = takeovers.find(id);
        // A machine or pane the user muted on this device does not alert either.
        if (shouldNotify(entry.item.kind) &&
            !mutes.notificationsMuted(entry.machine, entry.item.card.paneID))
            post(entry, takeover != takeovers.end() ? std::optional<std::string>(takeover->second)
                                                    : std::nullopt);
        else if (takeover != takeovers.end())
            center_->removeDelivered({takeover->second});
    }
}

std::string AttentionNotifier::waitOf(const AttentionEntry& entry) {
    return entry.machine + "\n" + entry.item.card.paneID + "\n" +
           std::to_string(entry.item.fingerprint.stateChangeSeq);
}

void AttentionNotifier::post(const AttentionEntry& entry,
                             const std::optional<std::string>& replacing) {
    using AttentionNotifierParts::rule;
    const AttentionItem& item = entry.item;
    const Card& card = item.card;
    std::vector<std::string> choices =
        rule(item.kind).followUps ? item.followUps(fleet_.config().list("quick_replies.finished"))
                                  : item.choices;
    if (choices.size() > 4)
        choices.resize(4);
    std::string category = categoryIdentifier(choices);
    if (!categories_.contains(category)) {
        NotificationCenter::Category made{category, {}};
        for (std::size_t i = 0; i < choices.size(); ++i)
            made.actions.push_back(
                {std::string(choicePrefix) + std::to_string(i), ReplyStrip::choiceLabel(choices[i]),
                 AttentionNotifierParts::destructive(choices[i]), false, false, "", ""});
        made.actions.push_back(
            {std::string(replyAction), "Reply", false, false, true, "Send", "Reply to the agent"});
        made.actions.push_back({std::string(openAction), "Open", false, true, false, "", ""});
        categories_.emplace(category, std::move(made));
        if (categories_.size() > categoryLimit)
            categories_.erase(categories_.begin());
        std::vector<NotificationCenter::Category> all;
        for (const auto& [id, value] : categories_)
            all.push_back(value);
        center_->setCategories(all);
    }
    const std::string id = item.id();
    JSON::Array choiceList;
    for (const std::string& choice : choices)
        choiceList.push_back(JSON(choice));
    NotificationCenter::Request request;
    request.identifier = replacing.value_or("tolvan:" + id);
    request.title = card.agentDisplayName + " · " + rule(item.kind).label;
    request.subtitle = entry.machine + " · " + card.space + " · " + card.title;
    if (std::optional<std::string> question = item.questionText())
        request.body = *question;
    else if (card.lastMessage)
        request.body = AttentionNotifierParts::prefix(*card.lastMessage, 240);
    else if (card.asked)
        request.body = *card.asked;
    request.category = category;
    request.thread = entry.machine + "/" + card.paneID;
    request.timeSensitive = rule(item.kind).timeSensitive;
    // Taking over a wait's notification changes what it says without sounding again.
    request.sound = !replacing && fleet_.config()["notifications.sound"] == JSON(true);
    request.userInfo = JSON::Object{{"tolvan", JSON::Object{{"machine", entry.machine},
                                                            {"pane", card.paneID},
                                                            {"fingerprint", id},
                                                            {"itemID", id},
                                                            {"choices", choiceList}}}};
    center_->add(request);
    posted_.insert(id);
    postings_.insert_or_assign(id, request.identifier);
}

void AttentionNotifier::respond(const JSON& userInfo, const std::string& action,
                                const std::optional<std::string>& text,
                                const std::string& request) {
    const JSON* info = userInfo.member("tolvan");
    const auto* machine = info ? info->stringMember("machine") : nullptr;
    const auto* pane = info ? info->stringMember("pane") : nullptr;
    if (!machine || !pane)
        return;
    AgentRef ref{std::string(*machine), std::string(*pane)};
    fleet_.holdLaunchJump();
    if (action == defaultAction || action == openAction) {
        fleet_.open(ref);
        if (onOpen)
            onOpen(ref);
        return;
    }
    std::optional<AttentionEntry> current = fleet_.entry(ref);
    const auto* itemID = info->stringMember("itemID");
    if (!current || !itemID || std::string(*itemID) != current->id())
        return;
    std::vector<std::string> choices;
    if (const JSON::Array* list = info->arrayMember("choices"))
        for (const JSON& choice : *list)
            if (const auto* textChoice = choice.asString())
                choices.push_back(std::string(*textChoice));
    std::optional<std::string> choice;
    if (action.starts_with(choicePrefix)) {
        std::string_view digits = std::string_view(action).substr(choicePrefix.size());
        std::size_t index = 0;
        auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (error == std::errc() && at == digits.data() + digits.size() && !digits.empty() &&
            index < choices.size())
            choice = choices[index];
    }
    std::weak_ptr<bool> alive = alive_;
    fleet_.answer(*current, choice, text, {}, std::nullopt,
                  [this, alive, request](const AnswerOutcome& outcome) {
                      if (!alive.lock())
                          return;
                      if (outcome.succeeded() ||
                          std::holds_alternative<AnswerOutcome::Unverified>(outcome.value))
                          center_->removeDelivered({request});
                  });
}

} // namespace tolvan
