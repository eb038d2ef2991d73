// Each pane's conversation: pushed by its daemon, merged into the pane's log, and kept in the
// conversation archive for the panes shown most recently.

#include "app/fleet/Fleet.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <limits>

namespace tolvan {

namespace {

/// How many panes' conversations the archive keeps.
constexpr std::size_t keptConversations = 30;

std::int64_t conversationCapacity(std::int64_t maxEntries) {
    if (maxEntries > std::numeric_limits<std::int64_t>::max() / 2)
        return std::numeric_limits<std::int64_t>::max();
    return std::max<std::int64_t>(400, 2 * maxEntries);
}

} // namespace

std::int64_t Fleet::conversationMaxEntries() const {
    std::optional<double> value = config_["conversation.max_entries"].asDouble();
    return value ? clampToInteger<std::int64_t>(*value) : 0;
}

void Fleet::keepConversations(const std::optional<std::string>& folder) {
    conversationArchive_ =
        folder ? ConversationArchive(*folder) : ConversationArchive::beside(config_.path);
    ConversationLog::ToolMode mode =
        ConversationLog::toolModeSetting(config_["conversation.tool_calls"]);
    std::int64_t capacity = conversationCapacity(conversationMaxEntries());
    for (const ConversationArchive::Saved& saved : conversationArchive_->load()) {
        AgentRef ref{saved.machine, saved.pane};
        // A pane whose conversation arrived before the archive was read keeps it.
        if (!conversations.box(ref).log)
            conversations.setLog(ConversationLog(saved.transcript, saved.epoch, mode, capacity),
                                 ref);
        rowHeights.restore(saved.heights);
        conversationShownAt[ref] = Date::min();
    }
    savedConversationChanges_ = -1;
    scheduleConversationSaver(++conversationSaver_);
}

void Fleet::scheduleConversationSaver(long saver) {
    std::weak_ptr<bool> alive = alive_;
    main_->postAfter(conversationSaveInterval, [this, alive, saver] {
        if (!alive.lock() || saver != conversationSaver_)
            return;
        saveChangedConversations();
        scheduleConversationSaver(saver);
    });
}

void Fleet::saveChangedConversations() {
    std::int64_t changes = conversations.changes();
    if (changes != savedConversationChanges_)
        saveConversations();
    savedConversationChanges_ = changes;
}

void Fleet::saveConversations() {
    drafts.flush();
    if (!conversationArchive_)
        return;
    std::vector<std::pair<AgentRef, Date>> shown(conversationShownAt.begin(),
                                                 conversationShownAt.end());
    // Newest first; equal times keep the map's order so the same panes are kept every time.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (shown.size() > keptConversations)
        shown.resize(keptConversations);
    std::vector<ConversationArchive::Saved> saved;
    for (const auto& [ref, at] : shown) {
        const std::optional<ConversationLog>& log = conversations.box(ref).log;
        if (!log)
            continue;
        saved.push_back({1, ref.machine, ref.pane, log->epoch, log->transcript(),
                         rowHeights.selection(log->fingerprints)});
    }
    conversationArchive_->save(saved);
}

void Fleet::showConversation(const AgentRef& ref) {
    conversationShownAt[ref] = std::chrono::system_clock::now();
    watchConversation(ref);
}

void Fleet::watchConversation(const AgentRef& ref) {
    conversationWatches.insert(ref);
    MachineState* state = machine(ref.machine);
    if (state == nullptr || !state->link || !state->link->takesConversations())
        return;
    std::optional<ConversationHave> have;
    const std::optional<ConversationLog>& log = conversations.box(ref).log;
    if (log && log->generation)
        have = ConversationHave{*log->generation,
                                log->base + static_cast<std::int64_t>(log->entries.size())};
    try {
        state->link->watchConversation(ref.pane, have, conversationMaxEntries());
    } catch (const std::exception&) {
        // A closed link: the next link watches the pane again.
    }
}

void Fleet::receiveConversation(const ConversationPush& push, const std::string& machineName) {
    AgentRef ref{machineName, push.pane};
    ConversationLog::ToolMode mode =
        ConversationLog::toolModeSetting(config_["conversation.tool_calls"]);
    std::int64_t capacity = conversationCapacity(conversationMaxEntries());
    const std::optional<ConversationLog>& held = conversations.box(ref).log;
    if (push.kind == ConversationPush::Kind::append &&
        (!held || !held->continues(push.transcript))) {
        // A tail of something the app does not hold: ask for the whole conversation.
        MachineState* state = machine(machineName);
        if (state != nullptr && state->link)
            try {
                state->link->watchConversation(push.pane, std::nullopt, conversationMaxEntries());
            } catch (const std::exception&) {
            }
        return;
    }
    if (held && held->mode == mode && held->capacity == std::max<std::int64_t>(capacity, 1) &&
        held->alreadyHolds(push.transcript))
        return;
    if (!held) {
        conversations.setLog(ConversationLog(push.transcript, 0, mode, capacity), ref);
        return;
    }
    ConversationLog next = *held;
    next.configure(mode, capacity);
    next.merge(push.transcript);
    conversations.setLog(std::move(next), ref);
}

} // namespace tolvan
