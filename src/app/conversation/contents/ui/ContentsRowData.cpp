/*
 * Turns conversation rows and tool results into the maps and lists that QML reads, keeping nothing
 * between calls. `rowContent` picks a builder by the type the row holds, and the face rules supply
 * wording and state while the builders choose the keys and convert to Qt types. Question history
 * takes two steps: `askedQuestionKeys` gathers from the attention queue what is still being asked,
 * and `askedContent` takes that set to build the summary and questions. `toolResultContent` works
 * apart from the rows, on a transcript step.
 */
#include "app/conversation/contents/ui/ContentsRowData.hpp"

#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/AttachmentsState.hpp"
#include "app/conversation/contents/ContentSymbols.hpp"
#include "app/conversation/contents/PeerFace.hpp"
#include "app/conversation/contents/QuestionHistory.hpp"
#include "app/conversation/contents/RecordEventFace.hpp"
#include "app/conversation/contents/ToolResultFace.hpp"
#include "app/conversation/contents/ui/ConversationStack.hpp"
#include "app/fleet/ui/QtText.hpp"

#include <QCoreApplication>

#include <QByteArray>
#include <QStringList>

namespace tolvan::ContentsRowData {

namespace {

using QtText::text;

QString glyph(std::string_view symbol) {
    return text(ContentSymbols::glyph(symbol));
}

// Fills the keys common to every layout first, then lets the layout's case add its own. Inserting
// a map replaces keys that are already there, so a case can also override a common value.
QVariantMap eventContent(const ConversationRows::Event& row, const Context& context) {
    namespace F = RecordEventFace;
    const RecordEvent& event = row.event;
    const F::Layout layout = F::layout(event.kind);
    // Only these three layouts listen to the user's toggle. For the others `open` stays false even
    // when `context.toggled` is set.
    const bool folds =
        layout == F::Layout::line || layout == F::Layout::compaction || layout == F::Layout::output;
    const bool open = folds && context.toggled;
    QVariantMap map{
        {"layout", F::layoutName(layout)}, {"open", open},
        {"glyph", glyph(event.symbol())},  {"tag", text(event.tag())},
        {"title", text(event.title)},      {"detail", QtText::optionalText(event.detail)},
        {"isError", row.isError},
    };
    // Without a renderer the Markdown source itself is shown as text. The slots keep the texts of
    // a row apart: 1 for a detail, 2 for an answer, 3 for a plan.
    const auto render = [&](const std::string& markdown, bool yours, int slot) {
        return context.render ? context.render(markdown, yours, slot) : text(markdown);
    };
    switch (layout) {
    case F::Layout::line: {
        // Only a goal event has a badge; for other kinds the key is still present, with an empty
        // text.
        const auto words =
            event.kind == RecordEvent::Kind::goal ? event.statusWords() : std::nullopt;
        const auto url = F::openable(event);
        // The glyph and `turns` come from the same accessory rule, so the chevron of a folding row
        // turns and the arrow of an opening row does not. `detailHtml` is filled only for a detail
        // that counts as a message; any other detail reaches the view through the plain `detail`
        // set above.
        map.insert({
            {"tone", F::toneName(F::tone(event, row.isError))},
            {"secondaryTitle", event.kind == RecordEvent::Kind::subagentStarted ||
                                   event.kind == RecordEvent::Kind::memory},
            {"titleLines", F::titleLines(event)},
            {"badge", words ? text(*words) : QString()},
            {"accessory", F::accessory(event) == F::Accessory::opens   ? glyph("arrow.up.right")
                          : F::accessory(event) == F::Accessory::folds ? glyph("chevron.right")
                                                                       : QString()},
            {"turns", F::accessory(event) == F::Accessory::folds},
            {"click", F::click(event) == F::Click::open   ? "open"
                      : F::click(event) == F::Click::fold ? "fold"
                                                          : "nothing"},
            {"url", url ? text(*url) : QString()},
            {"tooltip", text(F::tooltip(event))},
            {"label", text(F::lineLabel(event))},
            {"hint", text(F::lineHint(event, open))},
            {"detailHtml", event.detail && F::detailIsMessage(event)
                               ? render(*event.detail, false, 1)
                               : QString()},
        });
        break;
    }
    case F::Layout::compaction:
        // The chevron and the rendered text both depend on the detail, so a compaction without one
        // shows neither.
        map.insert({
            {"text", text(F::compactionText(event))},
            {"label", text(F::compactionText(event))},
            {"accessory", event.detail ? glyph("chevron.right") : QString()},
            {"detailHtml", event.detail ? render(*event.detail, false, 1) : QString()},
        });
        break;
    case F::Layout::command:
        map.insert({{"shell", event.kind == RecordEvent::Kind::shell},
                    {"label", text(F::commandLabel(event))}});
        break;
    case F::Layout::output: {
        // Takes the fold state, so the shown text and the button's wording come from one call and
        // agree with `open`.
        const F::Output out = F::output(event, open);
        map.insert(
            {{"shown", text(out.shown)}, {"button", text(out.button)}, {"label", text(out.label)}});
        break;
    }
    case F::Layout::answer:
        // Replaces the event's own glyph set above. The answer goes out twice, as plain text and
        // rendered as the user's own words (`yours` is true).
        map.insert({{"glyph", glyph("arrowshape.turn.up.left")},
                    {"answer", text(row.text.value_or(""))},
                    {"html", render(row.text.value_or(""), true, 2)}});
        break;
    case F::Layout::plan:
        map.insert({{"html", render(event.detail.value_or(""), false, 3)}});
        break;
    // Adds no keys here: the summary and questions come from `askedContent`, as a map of their
    // own.
    case F::Layout::questions:
        break;
    }
    return map;
}

QVariantMap peerContent(const ConversationRows::Peer& row, const Context& context) {
    const PeerMessage& message = row.message;
    // The toggle flips the starting state instead of setting it. A message that starts open and
    // was toggled gives true != true, so closed; one that starts closed gives false != true, so
    // open. Where the message does not toggle, the right side is false and the starting state
    // stands.
    const bool open =
        PeerFace::startsOpen(message) != (PeerFace::toggles(message) && context.toggled);
    // `open` is narrowed here to messages with a body, while the hint above it uses the unnarrowed
    // state. `bodyHtml` is empty for a signal or without a renderer, and `body` carries the plain
    // text in either case.
    return {
        {"glyph", glyph(PeerFace::symbol(message))},
        {"badge", text(message.tag())},
        {"sender", text(message.sender())},
        {"headline", text(PeerFace::headline(message))},
        {"help", text(PeerFace::help(message))},
        {"label", text(message.spoken())},
        {"hint", text(PeerFace::hint(message, open))},
        {"toggles", PeerFace::toggles(message)},
        {"open", open && PeerFace::hasBody(message)},
        {"signal", message.signal.has_value()},
        {"body", text(message.body)},
        {"bodyHtml",
         !message.signal && context.render ? context.render(message.body, false, 1) : QString()},
        {"tint", text(PeerFace::tint(message, context.accent, context.text, context.light))},
        {"chevron", PeerFace::toggles(message) ? glyph("chevron.right") : QString()},
    };
}

// The content views' own items are known to every engine the app makes.
void registerItems() {
    ConversationStack::registerTypes();
}
// Qt runs this while the QCoreApplication is being constructed, so nothing at startup has to call
// it by name.
Q_COREAPP_STARTUP_FUNCTION(registerItems)

} // namespace

QVariantMap rowContent(const ConversationRow& row, const Context& context) {
    if (const auto* event = std::get_if<ConversationRows::Event>(&row))
        return eventContent(*event, context);
    if (const auto* peer = std::get_if<ConversationRows::Peer>(&row))
        return peerContent(*peer, context);
    if (const auto* attachments = std::get_if<ConversationRows::Attachments>(&row)) {
        QVariantList list;
        for (const MessageAttachment& attachment : attachments->attachments)
            list.push_back(artifacts::attachmentMap(attachment));
        // `agentIsLocal` is given once for the whole list, not per attachment; the list keeps the
        // message's order.
        return {{"attachments", list}, {"agentIsLocal", context.agentIsLocal}};
    }
    return {};
}

QVariantMap askedContent(const ConversationRow& row, const std::set<std::string>& asked) {
    const auto* event = std::get_if<ConversationRows::Event>(&row);
    // The kind is checked before the rules are asked. A question event gets both keys even if its
    // list of questions is empty, so an empty map means the row is something else.
    if (!event || event->event.kind != RecordEvent::Kind::questionAsked)
        return {};
    QVariantList questions;
    for (const QuestionHistory::Item& item : QuestionHistory::items(event->event, asked)) {
        QStringList options;
        for (const std::string& option : item.options)
            options.push_back(text(option));
        questions.push_back(QVariantMap{{"text", text(item.text)},
                                        {"options", options},
                                        {"identifier", text(item.identifier)}});
    }
    return {{"summary", text(QuestionHistory::summary(event->event, asked))},
            {"questions", questions}};
}

// Collects into a set, so a key asked by two entries of the same agent appears once.
std::set<std::string> askedQuestionKeys(const std::vector<AttentionEntry>& queue,
                                        const AgentRef& ref) {
    std::set<std::string> keys;
    for (const AttentionEntry& entry : queue) {
        // Entries of other agents are passed over, and `pending` is tested here because the next
        // step dereferences it.
        if (!(entry.ref() == ref) || !entry.item.card.pending)
            continue;
        // Other kinds of pending request hold no questions and add nothing. A question for which
        // no key can be made is left out, so it never counts as asked.
        if (const auto* question = std::get_if<PendingQuestion>(&entry.item.card.pending->value))
            for (const Question& q : question->questions)
                if (const auto key = QuestionHistory::key(q))
                    keys.insert(*key);
    }
    return keys;
}

QVariantList toolResultContent(const TranscriptEntry& step, bool agentIsLocal) {
    QVariantList list;
    // A result without parts shows its output text as one text block, as a text part would.
    if (!step.toolResult)
        return list;
    const auto pieces = ToolResultFace::pieces(*step.toolResult);
    const auto& parts = step.toolResult->parts;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const ToolResultFace::Piece& piece = pieces[i];
        // These keys are set for every piece, whether or not a part stands behind it. A file gets
        // the document glyph and every other kind the link glyph.
        QVariantMap map{
            {"kind", ToolResultFace::kindName(piece.kind)},
            {"text", text(piece.text)},
            {"label", text(piece.label)},
            {"url", text(piece.url)},
            {"identifier", text(piece.identifier)},
            {"agentIsLocal", agentIsLocal},
            {"glyph", glyph(piece.kind == ToolResultFace::Piece::Kind::file ? "doc" : "link")},
        };
        // Pieces and parts are matched by index, so `pieces` must keep the order of the parts. The
        // bounds check covers pieces beyond them: with three pieces and two parts, the third has
        // only the keys above.
        if (parts && i < parts->size()) {
            const ToolResultPart& part = (*parts)[i];
            // Copied as raw bytes, zero bytes included, since image data is not text. The key is
            // missing when the part has no data.
            if (part.data)
                map.insert("data", QByteArray::fromStdString(*part.data));
            if (part.attachment)
                map.insert("attachment", artifacts::attachmentMap(*part.attachment));
            map.insert("partLabel", QtText::optionalText(part.label));
            // Tells a part with an empty label from one with no label, which the label's text
            // alone may not show.
            map.insert("hasPartLabel", part.label.has_value());
        }
        list.push_back(map);
    }
    return list;
}

} // namespace tolvan::ContentsRowData
