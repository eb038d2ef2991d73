#pragma once
// What the conversation view-model's files share: the limits of what it keeps rendered, and the
// few conversions its rows, its pieces and its scrolling all make of a row.

#include "app/conversation/ToolStepFace.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"

#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::conversationview {

/// Rendered messages kept per view; the list builds only the rows near the visible part, so
/// this holds several screens' worth.
inline constexpr int renderedLimit = 600;
/// Rendered documents kept for the rows shown lately: a row scrolled back into view copies its
/// text instead of parsing its Markdown again.
inline constexpr std::size_t documentLimit = 96;

/// Taken as a view: a message's text is shared with its transcript entry, and a reference to a
/// std::string would copy all of it for each call.
inline QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline double millis(const Date& date) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

inline const char* kindName(const ConversationRow& row) {
    static const char* names[] = {"user", "assistant", "tool",        "system", "task",
                                  "peer", "event",     "attachments", "time"};
    return names[row.index()];
}

/// The text a row shows where it has no view of its own yet (events, peers, attachments).
inline std::string plainText(const ConversationRow& row) {
    using namespace ConversationRows;
    if (auto* user = std::get_if<User>(&row))
        return user->text.str();
    if (auto* assistant = std::get_if<Assistant>(&row))
        return assistant->text.str();
    if (auto* system = std::get_if<System>(&row))
        return system->text.str();
    if (auto* task = std::get_if<Task>(&row))
        return task->notice.title;
    if (auto* peer = std::get_if<Peer>(&row)) {
        std::string from = peer->message.from ? *peer->message.from + ": " : std::string();
        return from + peer->message.body;
    }
    if (auto* event = std::get_if<Event>(&row)) {
        std::string text = event->event.title;
        if (event->event.detail)
            text += "\n" + *event->event.detail;
        if (event->text)
            text = *event->text;
        return text;
    }
    if (auto* attachments = std::get_if<Attachments>(&row)) {
        std::string text;
        for (const auto& a : attachments->attachments)
            text += (text.empty() ? "" : ", ") + a.label;
        return text;
    }
    if (auto* tool = std::get_if<Tool>(&row))
        return tool->group.title;
    return {};
}

inline bool stepFailed(const TranscriptEntry& step) {
    return ToolStepFace::inError(step);
}

/// The text a message row's text item shows (its entry's own), and whether it is the user's.
inline std::optional<std::pair<const SharedString*, bool>> messageText(const ConversationRow* row) {
    if (row == nullptr)
        return std::nullopt;
    if (const auto* user = std::get_if<ConversationRows::User>(row))
        return std::pair(&user->text, true);
    if (const auto* assistant = std::get_if<ConversationRows::Assistant>(row))
        return std::pair(&assistant->text, false);
    return std::nullopt;
}

/// The natural size each diagram of a message was prepared at in this run, by its source, for
/// every view: its layout does not hang on the colours it is drawn in. 0 x 0 for one not prepared
/// yet. A table of a few hundred, emptied when it would hold more, as the prepared diagrams'
/// own. Main thread.
QSizeF preparedDiagram(const QString& source);
void diagramPrepared(const QString& source, QSizeF natural);

} // namespace tolvan::conversationview
