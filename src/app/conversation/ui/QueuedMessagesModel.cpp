#include "app/conversation/ui/QueuedMessagesModel.hpp"

#include "app/conversation/QueuedMessageRow.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/fleet/ui/QtText.hpp"

#include <QStringList>

namespace tolvan {

namespace {
constexpr const char* notTypedWhileTheAgentAsks =
    "Not typed while the agent asks: it goes once that is answered";
} // namespace

QueuedMessagesModel::QueuedMessagesModel(Fleet& fleet, SendNow sendNow, QObject* parent)
    : RowsModel({"id", "text", "attachments", "queued", "sendNow", "note", "withdraw",
                 "withdrawHelp", "attachmentRow"},
                parent),
      fleet_(fleet), sendNow_(std::move(sendNow)) {}

void QueuedMessagesModel::refresh() {
    ref_ = pinned_ ? pinned_ : fleet_.selectedAgent();
    messages_.clear();
    if (ref_)
        if (auto found = fleet_.pendingMessages().find(*ref_);
            found != fleet_.pendingMessages().end())
            messages_ = found->second;
    std::vector<QVariantMap> rows;
    // The files of a message not yet delivered are still this computer's own.
    const bool local = true;
    for (const PendingMessage& message : messages_) {
        QueuedMessageRow line = QueuedMessageRow::of(message.status);
        QStringList attachments;
        // The attachments as the conversation's row will show them once the message arrives:
        // chips, previews and thumbnails.
        QVariantList chips;
        for (const MessageAttachment& attachment : message.attachments) {
            attachments << QtText::text(attachment.label);
            chips.push_back(artifacts::attachmentMap(attachment));
        }
        std::optional<std::string> note = fleet_.waitingNote(*ref_, message);
        // Held by the daemon while the agent waits on something: typed now, it would be that
        // wait's answer.
        const std::optional<AttentionEntry> open = fleet_.entry(*ref_);
        const bool waitsOnTheAgent = !note && message.status == CommandReply::Status::held &&
                                     open && open->item.kind != AttentionKind::finished;
        if (waitsOnTheAgent)
            note = std::string(notTypedWhileTheAgentAsks);
        rows.push_back(
            {{"id", QtText::text(message.id)},
             {"text", QtText::text(message.text)},
             {"attachments", attachments},
             {"queued", line.queued},
             {"sendNow", line.sendNow && !waitsOnTheAgent},
             {"note", QtText::text(note.value_or(""))},
             {"withdraw", note && fleet_.canWithdraw(*ref_, message.id)},
             {"withdrawHelp", QStringLiteral("Take the message back: it is not sent, and its "
                                             "text returns to the message box")},
             {"attachmentRow", QVariantMap{{"attachments", chips}, {"agentIsLocal", local}}}});
    }
    // Answers given while the machine is away: seen where the question was, with when they go.
    if (ref_)
        for (const WaitingAnswer& answer : fleet_.waitingAnswers(*ref_))
            rows.push_back({{"id", QtText::text(answer.id)},
                            {"text", QtText::text(answer.text)},
                            {"attachments", QStringList()},
                            {"queued", false},
                            {"sendNow", false},
                            {"note", QtText::text(Fleet::willSendWhenBack(ref_->machine))},
                            {"withdraw", fleet_.canWithdraw(*ref_, answer.id)},
                            {"withdrawHelp", QStringLiteral("Take the answer back: it is not "
                                                            "sent, and the question asks again")},
                            {"attachmentRow", QVariantMap()}});
    setRows(std::move(rows));
}

void QueuedMessagesModel::pin(const AgentRef& ref) {
    pinned_ = ref;
    refresh();
}

void QueuedMessagesModel::sendNow(int row) {
    if (!ref_ || row < 0 || row >= static_cast<int>(messages_.size()))
        return;
    // The row may have been drawn before the message left the held state: what counts is the
    // message as the fleet holds it now.
    const std::string& id = messages_[static_cast<std::size_t>(row)].id;
    auto found = fleet_.pendingMessages().find(*ref_);
    if (found == fleet_.pendingMessages().end())
        return;
    for (const PendingMessage& message : found->second)
        if (message.id == id) {
            if (QueuedMessageRow::of(message.status).sendNow)
                sendNow_(PendingMessage(message), *ref_);
            return;
        }
}

void QueuedMessagesModel::withdraw(const QString& id) {
    // The row may have been drawn before its machine took it: the fleet decides on what it holds
    // now, and says so when it went.
    if (ref_)
        fleet_.withdraw(*ref_, id.toStdString());
}

} // namespace tolvan

#include "moc_QueuedMessagesModel.cpp"
