#pragma once
// What the conversation view-model's files share: the limits of what it keeps rendered, and the
// few conversions its rows, its pieces and its scrolling all make of a row, and the runs a long
// message is cut into.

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

/// The reply streaming in, drawn as pieces that an update leaves alone but for its end: a text
/// item lays all of its text out and builds all of its glyphs again on any change, so one text
/// would make every update cost the whole reply. The settled text goes in runs of whole
/// paragraphs of at least this many bytes, each closed once it is that long; then the open run,
/// then the text still growing.
inline constexpr std::size_t streamedRun = 2000;
/// A settled message's text goes in runs of paragraphs as long, so that the view lays out only
/// the runs near what it shows: a long answer coming into view costs the runs it shows, not the
/// whole answer at once.
inline constexpr std::size_t settledRun = streamedRun;
/// A settled message longer than this is cut on a worker, and its bubble stands in until the
/// worker has measured and rendered the runs at its end too (cutDone), so that the frame that
/// shows it lays out only the runs in sight, from documents made ahead. Cut at once, every run
/// within reach of the shown part was rendered and laid out on the main thread at an estimated
/// height, each moving the others: a table of 2,500 to 18,000 rows (0.5 to 3.9 MB) at the top
/// level, in a quote or under a list item held it 110-230 ms on its switch and again in the frames
/// after, and the cut of 120,000 rows (28 MB) alone 600 ms. A message of a few runs is cut at
/// once: it is laid out whole in the frame that shows it either way.
inline constexpr std::size_t cutAside = 4 * settledRun;

/// What a piece shown raw is kept under: not its rendered form's key (its heights and documents
/// are other).
inline std::uint64_t rawKey(std::uint64_t fingerprint) {
    return fingerprint == 0 ? 0 : fingerprint ^ 0x9e3779b97f4a7c15ULL;
}

/// The one run a message waiting for its cut stands in with.
inline const std::vector<MessageMarkup::Segment>& standInCut() {
    static const std::vector<MessageMarkup::Segment> standIn{MessageMarkup::Segment{}};
    return standIn;
}

/// The natural size each diagram of a message was prepared at in this run, by its source, for
/// every view: its layout does not hang on the colours it is drawn in. 0 x 0 for one not prepared
/// yet. A table of a few hundred, emptied when it would hold more, as the prepared diagrams'
/// own. Main thread.
QSizeF preparedDiagram(const QString& source);
void diagramPrepared(const QString& source, QSizeF natural);

} // namespace tolvan::conversationview
