/*
 * Lets the user draw marks on a page's screenshot and sends the result to an agent as review
 * feedback. openWith loads the picture and resets all state of the previous opening, so it comes
 * before anything else. Pointer and toolbar calls then go to one ScreenshotEditor and end in
 * changed, on which MarkedImageItem paints again from the same model. submit renders the picture
 * and its marks to a PNG, wraps it in a draft, stores the draft and hands it to send, where the
 * reply decides whether it is kept for another try. Both steps answer through callbacks, which
 * hold a QPointer because the model may be gone by then.
 */
#include "app/review/ui/ScreenshotReviewModel.hpp"

#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewController.hpp"
#include "app/review/ui/MarkedImage.hpp"
#include "platform/Random.hpp"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>

// Written by the build for the module of MarkedImageItem.
void qml_register_types_Tolvan_Review();

namespace tolvan {

ScreenshotReviewModel::ScreenshotReviewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent)
    : QObject(parent), fleet_(fleet), store_(defaults), editor_([] { return randomUUID(); }) {}

// The machine and target must be set before the recipient is chosen, since offeredRecipients and
// recipientIndex both read machine_.
void ScreenshotReviewModel::openWith(QImage image, std::string address,
                                     std::vector<std::string> errors, std::string machine,
                                     ReviewTarget target, std::string recipientTitle,
                                     std::optional<ReviewPageContext> pageContext) {
    image_ = std::move(image);
    // Made once per opening and only borrowed by paint, so a repaint during a drag doesn't
    // pixelate the whole picture again. It reads image_, as the parameter has been moved from.
    pixelated_ = MarkedImage::pixelatedCopy(image_);
    address_ = std::move(address);
    errors_ = std::move(errors);
    machine_ = std::move(machine);
    target_ = std::move(target);
    recipientTitle_ = std::move(recipientTitle);
    pageContext_ = std::move(pageContext);
    includeErrors_ = true;
    // Preselected when the editor opens: the page's agent, else the selected one, else the
    // first offered.
    recipient_ = defaultRecipient(offeredRecipients(), AgentRef{machine_, target_.pane}, target_,
                                  fleet_.selectedAgent(),
                                  machine_.empty() ? std::nullopt : std::optional(machine_));
    // Not offered any more (its pane moved on, say): still the page's agent, by the name the
    // opener knows it under.
    if (recipient_ && recipientIndex() < 0 && !recipientTitle_.empty())
        recipient_->title = recipientTitle_;
    // Drops the callback of an earlier opening. An opener that wants to hear of the delivery must
    // therefore set finished after this call, not before.
    finished = nullptr;
    // Every opening starts with no marks and empty stacks.
    editor_ = ScreenshotEditor([] { return randomUUID(); });
    dragStart_.reset();
    comment_.clear();
    sending_ = false;
    deliveryState_.reset();
    submission_.reset();
    emit changed();
}

// With the image null, the repaint that changed sets off draws nothing. The callback goes too, so
// a reply that comes later can't report to an opener whose editor was closed.
void ScreenshotReviewModel::close() {
    image_ = QImage();
    finished = nullptr;
    emit changed();
}

// A name markTool doesn't know is ignored, and so is the tool already in use, which leaves the
// editor untouched.
void ScreenshotReviewModel::setTool(const QString& raw) {
    if (auto tool = markTool(raw.toStdString()); tool && *tool != editor_.tool()) {
        editor_.chooseTool(*tool);
        emit changed();
    }
}

// Unchanged text emits nothing, so a text field bound both ways doesn't set off another round by
// writing back what it just read.
void ScreenshotReviewModel::setComment(const QString& text) {
    if (text.toStdString() == comment_)
        return;
    comment_ = text.toStdString();
    emit changed();
}

// The model learns nothing from the editor by itself: whatever alters editor_ has to emit changed
// afterwards, or the views and the painted item keep showing the old state.
void ScreenshotReviewModel::setColour(const QString& colour) {
    editor_.setColour(colour.toStdString());
    emit changed();
}

void ScreenshotReviewModel::setStrokeWidth(double width) {
    editor_.setWidth(width);
    emit changed();
}

void ScreenshotReviewModel::setFontSize(double size) {
    editor_.setFontSize(size);
    emit changed();
}

QVariantList ScreenshotReviewModel::colours() {
    QVariantList all;
    for (const auto& c : ScreenshotEditor::colours())
        all.push_back(QVariantMap{{"name", c.name}, {"value", c.value}});
    return all;
}

QVariantList ScreenshotReviewModel::widths() {
    QVariantList all;
    for (const auto& w : ScreenshotEditor::widths())
        all.push_back(QVariantMap{{"name", w.name}, {"value", w.value}});
    return all;
}

QVariantList ScreenshotReviewModel::textSizes() {
    QVariantList all;
    for (double size : ScreenshotEditor::textSizes())
        all.push_back(size);
    return all;
}

QVariantList ScreenshotReviewModel::tools() {
    QVariantList all;
    for (MarkTool tool : allMarkTools()) {
        // Only data() is passed on, without a length, so the strings behind symbol, rawValue and
        // title must end in a zero byte.
        const QString symbolName = QString::fromUtf8(symbol(tool).data());
        all.push_back(QVariantMap{{"raw", QString::fromUtf8(rawValue(tool).data())},
                                  {"title", QString::fromUtf8(title(tool).data())},
                                  {"symbol", symbolName},
                                  {"glyph", glyph(symbolName)}});
    }
    return all;
}

// The table is built on the first call and shared from then on. A symbol missing from it gives an
// empty string, so a new tool's symbol needs an entry here to show anything.
QString ScreenshotReviewModel::glyph(const QString& symbol) {
    static const QHash<QString, QString> glyphs{
        {"cursorarrow", "↖"},
        {"hand.draw", "✋"},
        {"arrow.up.right", "↗"},
        {"rectangle", "▭"},
        {"line.diagonal", "╱"},
        {"circle", "○"},
        {"highlighter", "🖍"},
        {"drop.halffull", "◐"},
        {"textformat", "Aa"},
        {"1.circle.fill", "➊"},
        {"crop", "⛶"},
        {"scribble", "∿"},
        {"arrow.uturn.backward", "↶"},
        {"arrow.uturn.forward", "↷"},
        {"trash", "🗑"},
        {"magnifyingglass", "⌕"},
        {"slider.horizontal.3", "☰"},
        {"checkmark.circle.fill", "✔"},
        {"circle.fill", "●"},
        {"lineweight", "≡"},
        {"textformat.size", "Aa"},
        {"checkmark", "✓"},
        {"xmark", "✕"},
        {"bubble.left", "🗨"},
    };
    return glyphs.value(symbol);
}

bool ScreenshotReviewModel::compactToolbar(double available, bool withDelete,
                                           double zoomLabelWidth) {
    return toolbar::variant(available, withDelete, zoomLabelWidth) == ToolbarVariant::compact;
}

// One mark is enough, even without text. Without marks the comment needs a character other than
// white space: " \n" finds none and gives false, while " ok" finds one at index 1 and gives true.
bool ScreenshotReviewModel::canComment() const {
    return !editor_.marks().empty() ||
           comment_.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

void ScreenshotReviewModel::press(double x, double y) {
    // The drag's first step comes with the first movement or with the release.
    dragStart_ = MarkPoint{x, y};
}

// Movement without a press before it, such as a hover, has no start point and is ignored.
void ScreenshotReviewModel::drag(double x, double y) {
    if (!dragStart_)
        return;
    editor_.dragChanged(*dragStart_, {x, y});
    emit changed();
}

void ScreenshotReviewModel::release(double x, double y) {
    if (!dragStart_)
        return;
    // Repeated here so that a plain click, with no movement between press and release, still gives
    // the editor its first step before the end. A press and release at (10, 10) becomes
    // dragChanged from (10, 10) to (10, 10), then dragEnded.
    editor_.dragChanged(*dragStart_, {x, y});
    editor_.dragEnded({x, y});
    dragStart_.reset();
    emit changed();
}

void ScreenshotReviewModel::undo() {
    editor_.undo();
    emit changed();
}

void ScreenshotReviewModel::redo() {
    editor_.redo();
    emit changed();
}

void ScreenshotReviewModel::deleteSelected() {
    editor_.deleteSelected();
    emit changed();
}

void ScreenshotReviewModel::setZoom(double zoom) {
    editor_.setZoom(zoom);
    emit changed();
}

void ScreenshotReviewModel::stepZoom() {
    editor_.stepZoom();
    emit changed();
}

void ScreenshotReviewModel::addText(const QString& text) {
    editor_.addText(text.toStdString());
    emit changed();
}

void ScreenshotReviewModel::cancelText() {
    editor_.cancelText();
    emit changed();
}

// Worked out afresh on each call from the fleet's present state, so a row number holds only until
// the fleet changes. A machine without a snapshot is passed as a null pointer; the other pointers
// are borrowed from the fleet for this call. An empty machine_ is passed as no machine at all.
std::vector<ReviewRecipient> ScreenshotReviewModel::offeredRecipients() const {
    RecipientMachines machines;
    for (const auto& m : fleet_.machines())
        machines.emplace_back(m->name(), m->snapshot() ? &*m->snapshot() : nullptr);
    return reviewRecipients(machines, machine_.empty() ? std::nullopt : std::optional(machine_));
}

std::optional<ReviewRecipient> ScreenshotReviewModel::effectiveRecipient() const {
    return recipient_;
}

QString ScreenshotReviewModel::recipient() const {
    return recipient_ ? QString::fromStdString(recipient_->title)
                      : QStringLiteral("Choose an agent");
}

QStringList ScreenshotReviewModel::recipients() const {
    QStringList texts;
    for (const ReviewRecipient& r : offeredRecipients())
        texts.push_back(QString::fromStdString(r.menuText()));
    return texts;
}

// Matches by ref, not by title, so a renamed agent is still found. The result is -1 both when
// nobody is chosen and when the chosen agent is no longer offered.
int ScreenshotReviewModel::recipientIndex() const {
    if (!recipient_)
        return -1;
    const auto offered = offeredRecipients();
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].ref == recipient_->ref)
            return static_cast<int>(i);
    return -1;
}

void ScreenshotReviewModel::chooseRecipient(int index) {
    const auto offered = offeredRecipients();
    if (index < 0 || index >= static_cast<int>(offered.size()))
        return;
    recipient_ = offered[static_cast<std::size_t>(index)];
    // Another agent is other feedback: nothing kept for a retry carries over.
    submission_.reset();
    deliveryState_.reset();
    emit changed();
}

// Only the flag changes; the errors themselves stay, so switching back on restores them. submit
// passes an empty list while it is off.
void ScreenshotReviewModel::setIncludeErrors(bool include) {
    if (include == includeErrors_)
        return;
    includeErrors_ = include;
    emit changed();
}

void ScreenshotReviewModel::submit(const QString& decisionText) {
    if (sending_ || !isOpen())
        return;
    const std::optional<ReviewRecipient> to = effectiveRecipient();
    if (!to)
        return;
    const auto decision = decisionText == "approve"  ? ReviewDecision::approve
                          : decisionText == "reject" ? ReviewDecision::reject
                                                     : ReviewDecision::comment;
    // Set before the rendering starts, not just before the sending, so a second press in between
    // returns at the top and can't make a second draft.
    sending_ = true;
    emit changed();
    // A submission kept after a held or uncertain reply goes again as it was.
    if (submission_) {
        send(*submission_);
        return;
    }
    QPointer<ScreenshotReviewModel> self(this);
    // The recipient is captured by value: the draft is addressed to the agent chosen at the press,
    // even if the choice changes while the PNG is being made.
    MarkedImage::renderPNG(this, image_, editor_.marks(), [self, decision, to](std::string png) {
        if (!self)
            return;
        if (png.empty()) {
            // No draft exists yet at this point, so clearing the flag is enough for the next press
            // to render again from the start.
            self->sending_ = false;
            self->deliveryState_ = "Could not capture the marked screenshot. Your feedback was "
                                   "not sent; try Review again.";
            emit self->changed();
            return;
        }
        const std::string commentID = randomUUID();
        ReviewFeedbackDraft draft =
            screenshotFeedback(decision, self->address_, self->comment_,
                               self->includeErrors_ ? self->errors_ : std::vector<std::string>{},
                               !self->editor_.marks().empty(), self->pageContext_, to->ref.machine,
                               to->target, std::move(png), commentID, randomUUID());
        // Kept in memory for a retry under the same identifiers, and stored before it is sent, so
        // the stored draft already exists when the reply updates or removes it.
        self->submission_ = draft;
        self->store_.save(draft);
        self->send(draft);
    });
}

void ScreenshotReviewModel::send(const ReviewFeedbackDraft& draft) {
    deliveryState_ = ReviewComposer::submitting;
    emit changed();
    QPointer<ScreenshotReviewModel> self(this);
    // The callback owns a copy of the draft. The argument may refer to submission_ itself, which
    // the reply can reset.
    ReviewController(fleet_).submitReviewFeedback(draft, [self, draft](const CommandReply& reply) {
        if (!self)
            return;
        self->sending_ = false;
        switch (reply.status) {
        case CommandReply::Status::held:
            self->deliveryState_ = ReviewComposer::queued;
            self->store_.update(draft);
            break;
        case CommandReply::Status::failed:
            self->deliveryState_ = reply.error.value_or("Not sent");
            self->store_.update(draft);
            // Only an uncertain delivery keeps the same identifiers for the next press.
            if (!reply.error || reply.error->rfind("Delivery unknown.", 0) != 0)
                self->submission_.reset();
            break;
        // Any status other than held or failed counts as delivered: the stored draft is removed
        // and the next press starts a new one.
        default: {
            self->store_.remove(draft.id);
            // The title the recipient is offered under now, else the one it was sent under.
            std::string title = self->recipient_ ? self->recipient_->title : draft.target.agent;
            for (const ReviewRecipient& r : self->offeredRecipients())
                if (self->recipient_ && r.ref == self->recipient_->ref)
                    title = r.title;
            self->deliveryState_ = "Sent to " + title + ".";
            self->submission_.reset();
            // The callback is moved out and the member cleared before the call, so it runs at most
            // once. It may destroy the model, hence the second look at self. close emits changed
            // itself, which is why this path returns early.
            if (auto done = std::move(self->finished)) {
                self->finished = nullptr;
                done(title);
                if (self)
                    self->close();
                return;
            }
            break;
        }
        }
        emit self->changed();
    });
}

// MarkedImageItem ------------------------------------------------------------------------------

MarkedImageItem::MarkedImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

// Nothing is called here: taking the function's address is what refers to its object file, and
// volatile keeps the compiler from dropping the unused pointer.
void MarkedImageItem::registerType() {
    // An object of a static library that nothing else calls into: named, it stays in the link.
    void (*volatile kept)() = &qml_register_types_Tolvan_Review;
    (void)kept;
}

void MarkedImageItem::setModel(QObject* model) {
    // Null, or an object of another type, casts to null and leaves the item without a model, so it
    // paints nothing.
    auto* typed = qobject_cast<ScreenshotReviewModel*>(model);
    if (typed == model_)
        return;
    // Without this the item would go on repainting for the model it no longer shows.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = typed;
    if (model_)
        connect(model_, &ScreenshotReviewModel::changed, this, [this] { update(); });
    emit modelChanged();
    update();
}

void MarkedImageItem::paint(QPainter* painter) {
    if (!model_ || model_->image().isNull())
        return;
    const QImage& image = model_->image();
    // The smaller ratio fits the whole picture with its proportions kept. An 800 by 600 item and a
    // 1600 by 900 image give 0.5 and 0.67, so 0.5 is used and the picture takes 800 by 450. Null
    // images were turned away above, so neither division is by zero.
    const double scale = std::min(width() / image.width(), height() / image.height());
    MarkedImage::drawAll(*painter, image, &model_->pixelated(), model_->shownMarks(),
                         model_->editor().selected(), scale, true);
}

} // namespace tolvan

#include "moc_ScreenshotReviewModel.cpp"
