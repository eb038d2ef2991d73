#pragma once
// What the conversation's content rows show, as the maps their views bind to: a record event
// (by its layout), a peer message, a message's attachments, and a tool step's result. Built from
// the headless rules each time the rows model is asked; rendered Markdown comes from the view's
// own renderer.
//
// Threads: the main thread only.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/ConversationRow.hpp"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::ContentsRowData {

struct Context {
    /// The user folded the row from how it starts (record events and peer messages).
    bool toggled = false;
    /// The pane's agent runs on this computer: the paths its record names can be read here.
    bool agentIsLocal = false;
    /// The theme's accent and text colours ("#rrggbb") and whether its palette is light.
    std::string accent;
    std::string text;
    bool light = false;
    /// Markdown as the conversation renders it; `slot` tells apart the texts of one row.
    std::function<QString(const std::string& markdown, bool yours, int slot)> render;
};

/// The map of an event, peer or attachments row; empty for every other row.
QVariantMap rowContent(const ConversationRow& row, const Context& context);

/// The question history of a follow-up questions event: its summary and, once no longer
/// asked, its questions; empty for every other row.
QVariantMap askedContent(const ConversationRow& row, const std::set<std::string>& asked);

/// The keys of the questions the pane's attention entries are asking.
std::set<std::string> askedQuestionKeys(const std::vector<AttentionEntry>& queue,
                                        const AgentRef& ref);

/// The pieces of a tool step's result that carries parts; an empty list for any other step.
QVariantList toolResultContent(const TranscriptEntry& step, bool agentIsLocal);

} // namespace tolvan::ContentsRowData
