/*
 * Loads one part of a tool result for its view and tracks the outcome in `load_`. `start` builds a
 * load from the properties, or copies the previous one on a retry, and hands the fetch its own
 * copy; the answer updates that copy and then replaces `load_`. For an image the view then reports
 * through `decoded` whether the picture could be shown. The getters and `openFile` read `load_`,
 * which is empty until a part that needs loading has started.
 */
#include "app/conversation/contents/ui/ToolResultPartModel.hpp"

#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/ui/ContentsFetch.hpp"
#include "app/conversation/contents/ui/ContentsFleet.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QUrl>

namespace tolvan {

ToolResultPartModel::ToolResultPartModel(QObject* parent) : QObject(parent) {}

ToolResultPartModel::~ToolResultPartModel() = default;

bool ToolResultPartModel::hasImage() const {
    return load_ && load_->hasImage();
}

// No load yet and a load without an error both read as an empty text.
QString ToolResultPartModel::error() const {
    return load_ && load_->error() ? QString::fromStdString(*load_->error()) : QString();
}

QString ToolResultPartModel::loadingLabel() const {
    return QString::fromStdString(ToolResultFace::PartLoad(part()).loadingLabel());
}

// Rebuilt from the properties at each call. An unknown kind becomes `unsupported`, and empty bytes
// or an empty attachment map count as absent.
ToolResultPart ToolResultPartModel::part() const {
    ToolResultPart part;
    part.kind = kind_ == QLatin1String("image")  ? ToolResultPart::Kind::image
                : kind_ == QLatin1String("file") ? ToolResultPart::Kind::file
                                                 : ToolResultPart::Kind::unsupported;
    // A separate flag, so that an empty label still counts as a label.
    if (hasLabel_)
        part.label = label_.toStdString();
    if (const QByteArray bytes = data_.toByteArray(); !bytes.isEmpty())
        part.data = bytes.toStdString();
    if (!attachment_.isEmpty())
        part.attachment = artifacts::attachmentFrom(attachment_);
    return part;
}

// Runs once QML has set the initial properties, which `part` reads. The provider goes in first,
// before any image source can be handed to the view.
void ToolResultPartModel::componentComplete() {
    ContentsImages::ensureProvider(qmlEngine(this));
    start();
}

void ToolResultPartModel::retry() {
    start();
}

void ToolResultPartModel::start() {
    // A retry keeps what the last load showed (its message) until this one answers.
    ToolResultFace::PartLoad fresh(part());
    if (load_)
        fresh = *load_;
    // On a first start `load_` then stays empty, so there is no image, no error and no file to
    // open.
    if (!fresh.loads())
        return;
    const bool image = fresh.part().kind == ToolResultPart::Kind::image;
    const auto* fleet = qobject_cast<const ContentsFleet*>(fleet_.data());
    const ContentsFetch::Place place{agentIsLocal_, fleet ? fleet->fleet() : nullptr,
                                     machine_.toStdString()};
    ContentsFetch::fetch(this, fresh.part().attachment, place, image, data_.toByteArray(),
                         [this, fresh](const ContentsFetch::Answer& answer) mutable {
                             // Loads that overlap each write as they end; the last one wins.
                             if (answer.error)
                                 fresh.failed(answer.error->toStdString());
                             else if (fresh.resolves())
                                 fresh.resolved(answer.path
                                                    ? std::optional(answer.path->toStdString())
                                                    : std::nullopt);
                             else
                                 fresh.skipResolve();
                             // With no source the view has nothing to decode and would never
                             // report back, so the decode is marked as failed here.
                             if (fresh.decodes() && answer.image.isEmpty())
                                 fresh.decoded(false);
                             load_ = fresh;
                             emit stateChanged();
                             // The image's own signal: a decode that ends changes the state, not
                             // the source the view decodes.
                             if (fresh.decodes() && answer.image != image_) {
                                 image_ = answer.image;
                                 emit imageChanged();
                             }
                         });
    // On a first load this gives the getters a state to read while the fetch runs. The callback
    // holds its own copy, so moving from `fresh` does not affect it.
    if (!load_)
        load_ = std::move(fresh);
}

void ToolResultPartModel::decoded(bool image) {
    // Ignores a report when the current load has no image to decode.
    if (!load_ || !load_->decodes())
        return;
    load_->decoded(image);
    emit stateChanged();
}

void ToolResultPartModel::openFile() {
    // `hasFile` guards the dereference of the path below.
    if (!load_ || !load_->hasFile())
        return;
    const QString path = QString::fromStdString(*load_->path());
    emit opened(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace tolvan

#include "moc_ToolResultPartModel.cpp"
