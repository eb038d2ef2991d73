#include "app/review/ui/ScreenshotReviewModel.hpp"

#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewController.hpp"
#include "app/review/ui/MarkedImage.hpp"
#include "platform/Random.hpp"

#include <QPointer>
#include <QQmlEngine>

namespace tolvan {

ScreenshotReviewModel::ScreenshotReviewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent)
    : QObject(parent), fleet_(fleet), store_(defaults), editor_([] { return randomUUID(); }) {}

void ScreenshotReviewModel::openWith(QImage image, std::string address,
                                     std::vector<std::string> errors, std::string machine,
                                     ReviewTarget target, std::string recipientTitle,
                                     std::optional<ReviewPageContext> pageContext) {
    image_ = std::move(image);
    pixelated_ = MarkedImage::pixelatedCopy(image_);
    address_ = std::move(address);
    errors_ = std::move(errors);
    machine_ = std::move(machine);
    target_ = std::move(target);
    recipientTitle_ = std::move(recipientTitle);
    pageContext_ = std::move(pageContext);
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

void ScreenshotReviewModel::close() {
    image_ = QImage();
    finished = nullptr;
    emit changed();
}

void ScreenshotReviewModel::setTool(const QString& raw) {
    if (auto tool = markTool(raw.toStdString()); tool && *tool != editor_.tool()) {
        editor_.chooseTool(*tool);
        emit changed();
    }
}

void ScreenshotReviewModel::setComment(const QString& text) {
    if (text.toStdString() == comment_)
        return;
    comment_ = text.toStdString();
    emit changed();
}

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

bool ScreenshotReviewModel::canComment() const {
    return !editor_.marks().empty() ||
           comment_.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

void ScreenshotReviewModel::press(double x, double y) {
    // The drag's first step comes with the first movement or with the release.
    dragStart_ = MarkPoint{x, y};
}

void ScreenshotReviewModel::drag(double x, double y) {
    if (!dragStart_)
        return;
    editor_.dragChanged(*dragStart_, {x, y});
    emit changed();
}

void ScreenshotReviewModel::release(double x, double y) {
    if (!dragStart_)
        return;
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

void ScreenshotReviewModel::submit(const QString& decisionText) {
    if (sending_ || !isOpen())
        return;
    const auto decision = decisionText == "approve" ? ReviewDecision::approve
                          : decisionText == "reject" ? ReviewDecision::reject
                                                     : ReviewDecision::comment;
    sending_ = true;
    emit changed();
    // A submission kept after a held or uncertain reply goes again as it was.
    if (submission_) {
        send(*submission_);
        return;
    }
    QPointer<ScreenshotReviewModel> self(this);
    MarkedImage::renderPNG(this, image_, editor_.marks(), [self, decision](std::string png) {
        if (!self)
            return;
        if (png.empty()) {
            self->sending_ = false;
            self->deliveryState_ = "Could not capture the marked screenshot. Your feedback was "
                                   "not sent; try Review again.";
            emit self->changed();
            return;
        }
        const std::string commentID = randomUUID();
        ReviewFeedbackDraft draft = screenshotFeedback(
            decision, self->address_, self->comment_, self->errors_,
            !self->editor_.marks().empty(), self->pageContext_, self->machine_, self->target_, std::move(png), commentID, randomUUID());
        self->submission_ = draft;
        self->store_.save(draft);
        self->send(draft);
    });
}

void ScreenshotReviewModel::send(const ReviewFeedbackDraft& draft) {
    QPointer<ScreenshotReviewModel> self(this);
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
        default:
            self->store_.remove(draft.id);
            self->deliveryState_ = "Sent to " + self->recipientTitle_ + ".";
            self->submission_.reset();
            if (auto done = std::move(self->finished)) {
                self->finished = nullptr;
                done(self->recipientTitle_);
                if (self)
                    self->close();
                return;
            }
            break;
        }
        emit self->changed();
    });
}

// MarkedImageItem ------------------------------------------------------------------------------

MarkedImageItem::MarkedImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void MarkedImageItem::registerType() {
    qmlRegisterType<MarkedImageItem>("Tolvan.ReviewItems", 1, 0, "MarkedImageItem");
}

void MarkedImageItem::setModel(QObject* model) {
    auto* typed = qobject_cast<ScreenshotReviewModel*>(model);
    if (typed == model_)
        return;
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
    const double scale = std::min(width() / image.width(), height() / image.height());
    MarkedImage::drawAll(*painter, image, &model_->pixelated(), model_->shownMarks(),
                         model_->editor().selected(), scale, true);
}

} // namespace tolvan
