#include "app/review/ui/ScreenshotReviewModel.hpp"

#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewController.hpp"
#include "app/review/ui/MarkedImage.hpp"
#include "platform/Random.hpp"

#include <QPointer>
#include <QQmlEngine>

namespace tolvan {

ScreenshotReviewModel::ScreenshotReviewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent)
    : QObject(parent), fleet_(fleet), store_(defaults) {}

void ScreenshotReviewModel::openWith(QImage image, std::string address,
                                     std::vector<std::string> errors, std::string machine,
                                     ReviewTarget target, std::string recipientTitle) {
    image_ = std::move(image);
    pixelated_ = MarkedImage::pixelatedCopy(image_);
    address_ = std::move(address);
    errors_ = std::move(errors);
    machine_ = std::move(machine);
    target_ = std::move(target);
    recipientTitle_ = std::move(recipientTitle);
    marks_.clear();
    history_.clear();
    undone_.clear();
    drawing_.reset();
    nextNumber_ = 1;
    comment_.clear();
    sending_ = false;
    deliveryState_.reset();
    submission_.reset();
    emit changed();
}

void ScreenshotReviewModel::close() {
    image_ = QImage();
    emit changed();
}

void ScreenshotReviewModel::setTool(const QString& raw) {
    if (auto tool = markTool(raw.toStdString()); tool && *tool != tool_) {
        tool_ = *tool;
        emit changed();
    }
}

void ScreenshotReviewModel::setComment(const QString& text) {
    if (text.toStdString() == comment_)
        return;
    comment_ = text.toStdString();
    emit changed();
}

std::vector<Mark> ScreenshotReviewModel::shownMarks() const {
    std::vector<Mark> shown = marks_;
    if (drawing_)
        shown.push_back(*drawing_);
    return shown;
}

void ScreenshotReviewModel::press(double x, double y) {
    if (tool_ == MarkTool::select || tool_ == MarkTool::pan)
        return;
    Mark mark;
    mark.id = randomUUID();
    mark.tool = tool_;
    mark.points = {{x, y}};
    if (tool_ == MarkTool::number)
        mark.number = nextNumber_;
    drawing_ = std::move(mark);
    emit changed();
}

void ScreenshotReviewModel::drag(double x, double y) {
    if (!drawing_)
        return;
    if (drawing_->tool == MarkTool::freehand || drawing_->points.size() < 2)
        drawing_->points.push_back({x, y});
    else
        drawing_->points.back() = {x, y};
    emit changed();
}

void ScreenshotReviewModel::release(double x, double y) {
    if (!drawing_)
        return;
    drag(x, y);
    history_.push_back(marks_);
    undone_.clear();
    // One crop at a time: a new one replaces the old.
    if (drawing_->tool == MarkTool::crop)
        std::erase_if(marks_, [](const Mark& m) { return m.tool == MarkTool::crop; });
    if (drawing_->tool == MarkTool::number)
        ++nextNumber_;
    marks_.push_back(std::move(*drawing_));
    drawing_.reset();
    emit changed();
}

void ScreenshotReviewModel::undo() {
    if (history_.empty())
        return;
    undone_.push_back(std::move(marks_));
    marks_ = std::move(history_.back());
    history_.pop_back();
    emit changed();
}

void ScreenshotReviewModel::redo() {
    if (undone_.empty())
        return;
    history_.push_back(std::move(marks_));
    marks_ = std::move(undone_.back());
    undone_.pop_back();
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
    MarkedImage::renderPNG(this, image_, marks_, [self, decision](std::string png) {
        if (!self)
            return;
        if (png.empty()) {
            self->sending_ = false;
            self->deliveryState_ = "Could not capture the marked screenshot.";
            emit self->changed();
            return;
        }
        const std::string commentID = randomUUID();
        ReviewFeedbackDraft draft = screenshotFeedback(
            decision, self->address_, self->comment_, self->errors_, !self->marks_.empty(),
            std::nullopt, self->machine_, self->target_, std::move(png), commentID, randomUUID());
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
    MarkedImage::drawAll(*painter, image, &model_->pixelated(), model_->shownMarks(), std::nullopt, scale, true);
}

} // namespace tolvan
