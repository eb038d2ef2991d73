/*
 * Runs the effects that the attachments' state machine asks for and publishes its state as maps
 * for the view. Clicks, retries and reopening each ask the state for an effect and pass it to
 * apply, which starts fetches, opens files and signals the change. A fetch's answer goes back into
 * the state, and the effect of that runs through apply again. Replacing the attachments starts a
 * new generation, which separates late answers from the current row.
 */
#include "app/conversation/contents/ui/AttachmentsRowModel.hpp"

#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/ContentSymbols.hpp"
#include "app/conversation/contents/ui/ContentsFetch.hpp"
#include "app/conversation/contents/ui/ContentsFleet.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"
#include "app/conversation/contents/ui/ToolResultPartModel.hpp"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QUrl>

namespace tolvan {

namespace {

// The enumerator's number is the index into the array, so the names must stay in the enum's order.
// The same holds for expansionName.
const char* accessoryName(AttachmentsState::Accessory accessory) {
    static const char* names[] = {"none", "progress", "chevron", "arrow"};
    return names[static_cast<int>(accessory)];
}

const char* expansionName(AttachmentsState::Expansion expansion) {
    static const char* names[] = {"none", "text", "preview", "error"};
    return names[static_cast<int>(expansion)];
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

AttachmentsRowModel::AttachmentsRowModel(QObject* parent)
    : QObject(parent),
      state_(std::make_unique<AttachmentsState>(std::vector<MessageAttachment>{})) {}

void AttachmentsRowModel::setAttachments(const QVariantList& attachments) {
    // Equal attachments keep the present state, so a view that assigns the same list again neither
    // folds an opened chip nor orphans a running fetch.
    if (attachments == attachments_)
        return;
    attachments_ = attachments;
    std::vector<MessageAttachment> list;
    for (const QVariant& item : attachments)
        list.push_back(artifacts::attachmentFrom(item.toMap()));
    // Other attachments are another row: it starts with nothing local, loading or opened.
    state_ = std::make_unique<AttachmentsState>(std::move(list));
    ++generation_;
    images_.clear();
    // Cleared before reopen, which does nothing while this flag is set: a click in the previous
    // attachments must not hold back the chip to reopen in these.
    clicked_ = false;
    reopen();
    emit changed();
}

void AttachmentsRowModel::setReopened(int index) {
    if (index == reopened_)
        return;
    // After a click the index is only remembered; it takes effect when other attachments arrive
    // and reset clicked_.
    reopened_ = index;
    reopen();
    emit changed();
}

void AttachmentsRowModel::componentComplete() {
    complete_ = true;
    reopen();
    emit changed();
}

void AttachmentsRowModel::reopen() {
    // The sign is tested before the casts, since -1 as an unsigned index would be huge. A chip
    // already opened or loading is left alone because this goes through the same click as the
    // reader's, and a second one could undo or repeat the first. The index may also arrive before
    // its attachments; setAttachments then tries again.
    if (!complete_ || clicked_ || reopened_ < 0 ||
        static_cast<std::size_t>(reopened_) >= state_->size() ||
        state_->opened() == static_cast<std::size_t>(reopened_) ||
        state_->loading(static_cast<std::size_t>(reopened_)))
        return;
    apply(static_cast<std::size_t>(reopened_), state_->click(static_cast<std::size_t>(reopened_)));
}

QVariantList AttachmentsRowModel::chips() const {
    QVariantList chips;
    for (std::size_t i = 0; i < state_->size(); ++i) {
        const MessageAttachment& attachment = state_->attachments()[i];
        // Images are kept by chip index, and only once a fetch has delivered one. Until then the
        // chip carries an empty source.
        const auto image = images_.find(i);
        chips.push_back(QVariantMap{
            {"glyph", text(ContentSymbols::glyph(AttachmentFiles::symbol(attachment)))},
            {"chevron", text(ContentSymbols::glyph("chevron.right"))},
            {"arrow", text(ContentSymbols::glyph("arrow.up.right"))},
            {"label", text(attachment.label)},
            {"tooltip", text(AttachmentFiles::tooltip(attachment))},
            {"accessory", accessoryName(state_->accessory(i))},
            {"turned", state_->isOpened(i)},
            {"expansion", expansionName(state_->expansion(i))},
            {"text", text(attachment.text.value_or(""))},
            {"error", text(state_->error(i).value_or(""))},
            // What the preview card is given: the attachment, its local copy and, for an image,
            // the decoder's source named by its bytes' digest.
            {"attachment", artifacts::attachmentMap(attachment)},
            {"path", text(state_->localPath(i).value_or(""))},
            {"image", attachment.kind == MessageAttachment::Kind::image && image != images_.end()
                          ? image->second
                          : QString()},
        });
    }
    return chips;
}

void AttachmentsRowModel::click(int index) {
    // Set even for a negative index, and before the state is asked, so that no later reopening
    // overrides what the reader did.
    clicked_ = true;
    if (index >= 0)
        apply(static_cast<std::size_t>(index), state_->click(static_cast<std::size_t>(index)));
}

void AttachmentsRowModel::retryPreview(int index) {
    if (index >= 0)
        apply(static_cast<std::size_t>(index), state_->fetchAgain(static_cast<std::size_t>(index)));
}

void AttachmentsRowModel::retryError(int index) {
    if (index >= 0)
        apply(static_cast<std::size_t>(index), state_->open(static_cast<std::size_t>(index)));
}

// Carries out one effect in a fixed order: the folding signal goes out before the changed one, so
// the view can prepare for a new height before it reads the chips again. The index must belong to
// the current attachments.
void AttachmentsRowModel::apply(std::size_t index, const AttachmentsState::Effect& effect) {
    if (effect.toggled)
        emit folding();
    if (effect.fetch) {
        ContentsImages::ensureProvider(qmlEngine(this));
        // A copy, because the row may be given other attachments while the fetch is still running.
        const MessageAttachment attachment = state_->attachments()[index];
        const bool image = attachment.kind == MessageAttachment::Kind::image;
        // The fetch answers the state it started in; a row given other attachments meanwhile
        // has a new state, and the answer is dropped.
        const std::uint64_t started = generation_;
        // An unset object, or one of another type, casts to null. The fetch then answers an
        // attachment that names an artifact with neither path nor error, which reaches the state
        // as a fetch without a file.
        const auto* fleet = qobject_cast<const ContentsFleet*>(fleet_.data());
        const ContentsFetch::Place place{agentIsLocal_, fleet ? fleet->fleet() : nullptr,
                                         machine_.toStdString()};
        ContentsFetch::fetch(
            this, attachment, place, image, {},
            [this, index, started](const ContentsFetch::Answer& answer) {
                // The index alone would not do: chip 0 of the old row and chip 0 of the new one
                // share it. An answer started in generation 4 is dropped once the counter reads 5.
                // The fetch itself skips this call if the model has been deleted.
                if (generation_ != started)
                    return;
                // Stored before apply, whose changed signal makes the view read the chips, so the
                // source is there when the preview first shows.
                if (!answer.image.isEmpty())
                    images_[index] = answer.image;
                apply(index,
                      answer.error
                          ? state_->failed(index, answer.error->toStdString())
                          : state_->fetched(index, answer.path
                                                       ? std::optional(answer.path->toStdString())
                                                       : std::nullopt));
            });
    }
    if (effect.open) {
        const QString path = QString::fromStdString(*effect.open);
        emit opened(path);
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    // Sent even when the effect is empty, since the state may have changed without asking for
    // anything, as when an error is recorded.
    emit changed();
}

} // namespace tolvan

#include "moc_AttachmentsRowModel.cpp"
