/*
 * Shows a Mermaid diagram as a picture that is parsed, laid out and drawn on a pool thread, so
 * that painting only copies an image. A change of source or theme prepares the diagram again,
 * while a change of size redraws the one already prepared; both go through start(). Each start
 * stops the run before it and takes a new request number, and an answer with an older number is
 * dropped on the main thread. Two shared stores save work: a table of prepared diagrams and
 * errors, and a short list of finished pictures.
 */
#include "app/diagrams/ui/DiagramItem.hpp"

#include "app/diagrams/ui/MermaidDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QThreadPool>
#include <QtQml/qqml.h>

#include <string>
#include <utility>
#include <vector>

// Written by the build for the module of DiagramItem.
void qml_register_types_Tolvan_Diagrams();

namespace tolvan::diagrams {

namespace {

QImage drawPicture(const mermaid::native::PreparedDiagram& diagram,
                   const mermaid::native::DiagramTheme& theme, PixelSize size, double ratio) {
    // The scene's own format: the paint on the main thread is then a plain copy.
    QImage image(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be had; the caller then neither stores nor paints it.
    if (image.isNull())
        return image;
    image.fill(theme.transparent ? QColor(Qt::transparent) : theme.background);
    const QRectF& bounds = diagram.bounds();
    if (const auto fit = fitDiagram(size.width, size.height, bounds.width(), bounds.height())) {
        QPainter painter(&image);
        painter.translate(fit->dx, fit->dy);
        painter.scale(fit->scale, fit->scale);
        diagram.render(painter, bounds);
    }
    // Set after painting: a painter opened on an image that already has a ratio scales by it, and
    // the fit above is already in real pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

/// The last few pictures drawn, by the diagram's table key, its size in pixels and the ratio: an
/// item made again for a diagram already drawn (its row made again as the reply grows or comes
/// back in sight, the reply recorded) shows its picture in its first frame, not nothing until a
/// worker has drawn it once more. Touched on the main thread only.
class RecentPictures {
public:
    static RecentPictures& shared() {
        static RecentPictures pictures;
        return pictures;
    }
    static std::string keyOf(const std::string& diagram, PixelSize size, double ratio) {
        return std::to_string(size.width) + "x" + std::to_string(size.height) + "@" +
               std::to_string(ratio) + "|" + diagram;
    }
    QImage find(const std::string& key) const {
        for (const auto& [kept, picture] : pictures_)
            if (kept == key)
                return picture;
        return {};
    }
    void store(const std::string& key, const QImage& picture) {
        // Removing the same key first avoids duplicates and moves the picture to the end. The
        // front is thus the one stored longest ago, and it goes when a fifth would come in; find()
        // does not change the order.
        std::erase_if(pictures_, [&](const auto& kept) { return kept.first == key; });
        // (A picture of a wide window is several megabytes: only so many are kept.)
        if (pictures_.size() >= 4)
            pictures_.erase(pictures_.begin());
        pictures_.emplace_back(key, picture);
    }

private:
    std::vector<std::pair<std::string, QImage>> pictures_;
};

} // namespace

DiagramItem::DiagramItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(false);
}

DiagramItem::~DiagramItem() {
    // A worker may still be running: the stop cuts its work short, and its posted answer then
    // finds the item gone.
    running_.request_stop();
}

void DiagramItem::registerTypes() {
    // An object of a static library that nothing else calls into: named, it stays in the link.
    void (*volatile kept)() = &qml_register_types_Tolvan_Diagrams;
    (void)kept;
}

void DiagramItem::setSource(const QString& source) {
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    prepare();
}

void DiagramItem::setBackground(const QColor& colour) {
    if (colour == background_)
        return;
    background_ = colour;
    themeInputChanged();
}

void DiagramItem::setForeground(const QColor& colour) {
    if (colour == foreground_)
        return;
    foreground_ = colour;
    themeInputChanged();
}

void DiagramItem::setAccent(const QColor& colour) {
    if (colour == accent_)
        return;
    accent_ = colour;
    themeInputChanged();
}

void DiagramItem::setTextSize(double size) {
    if (size == textSize_)
        return;
    textSize_ = size;
    themeInputChanged();
}

void DiagramItem::setTransparent(bool transparent) {
    if (transparent == transparent_)
        return;
    transparent_ = transparent;
    themeInputChanged();
}

// The theme goes into the renderer and the table key, so a new colour or text size needs a full
// preparation and not just a redraw.
void DiagramItem::themeInputChanged() {
    emit themeChanged();
    prepare();
}

QSizeF DiagramItem::diagramSize() const {
    return prepared_ ? prepared_->bounds().size() : QSizeF();
}

void DiagramItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the picture, and without a prepared diagram there is nothing to redraw.
    if (newGeometry.size() != oldGeometry.size() && prepared_)
        redraw();
}

void DiagramItem::prepare() {
    start(true);
}

void DiagramItem::redraw() {
    start(false);
}

void DiagramItem::setReady(bool ready) {
    if (ready == ready_)
        return;
    ready_ = ready;
    emit readyChanged();
}

// Carries one run's result from the worker to the main thread; the worker fills it before posting
// and does not touch it afterwards.
struct DiagramItem::Prepared {
    std::optional<mermaid::native::PreparedDiagram> diagram;
    QString error;
    QImage picture;
};

// Reads all the item's inputs here on the main thread, then answers at once from the stores or
// hands copies to a worker. With parse false the prepared diagram is reused and only the picture
// is made.
void DiagramItem::start(bool parse) {
    running_.request_stop();
    // A stop cannot be taken back, so each run needs a fresh source. The stop only saves work; the
    // request number decides whose answer is shown.
    running_ = std::stop_source();
    const std::uint64_t request = requests_.next();
    setReady(false);
    const auto theme = themeOf(background_, foreground_, accent_, transparent_, textSize_);
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const std::optional<PixelSize> pixels = pixelSizeOf(width(), height(), ratio);
    const std::string source = source_.toStdString();
    std::optional<mermaid::native::PreparedDiagram> prepared = parse ? std::nullopt : prepared_;
    const std::string key = DiagramTable::keyOf(theme, source);
    const std::string pictureKey =
        pixels && !source.empty() ? RecentPictures::keyOf(key, *pixels, ratio) : std::string();
    if (!pictureKey.empty()) {
        if (QImage picture = RecentPictures::shared().find(pictureKey); !picture.isNull()) {
            std::optional<DiagramTable::Entry> known =
                parse ? DiagramTable::shared().find(key) : std::nullopt;
            // The picture alone is not enough for a new source or theme: the diagram is needed
            // too, for the implicit size and later redraws. If the table has none, the worker path
            // runs as usual.
            if (!parse || (known && known->diagram)) {
                if (parse) {
                    prepared_ = std::move(known->diagram);
                    parseError_.clear();
                    const QSizeF size = diagramSize();
                    setImplicitSize(size.width(), size.height());
                    emit preparedChanged();
                }
                picture_ = std::move(picture);
                setReady(true);
                update();
                return;
            }
        }
    }
    const std::stop_token stop = running_.get_token();
    // The worker only carries this pointer along; it is tested and used in the posted call on the
    // main thread, where items are destroyed.
    QPointer<DiagramItem> self(this);
    QThreadPool::globalInstance()->start([=, prepared = std::move(prepared)]() mutable {
        auto result = std::make_shared<Prepared>();
        result->diagram = std::move(prepared);
        // An empty source skips this and leaves both diagram and error empty, so the answer clears
        // what was shown before.
        if (parse && !source.empty()) {
            // Failures are kept in the table as well, so a source known to be wrong gives its
            // error without being parsed again.
            if (auto known = DiagramTable::shared().find(key)) {
                result->diagram = std::move(known->diagram);
                result->error = QString::fromStdString(known->error);
            } else {
                DiagramTable::Entry entry;
                try {
                    mermaid::native::MermaidImageRenderer renderer(
                        theme, layoutConfigOf(DiagramSpacing{}));
                    renderer.limits = appLimits();
                    renderer.control.timeLimit = layoutSecondsOf(source);
                    renderer.control.stop = stop;
                    entry.diagram = renderer.prepare(source);
                } catch (const std::exception& error) {
                    entry.error = error.what();
                }
                result->diagram = entry.diagram;
                result->error = QString::fromStdString(entry.error);
                // A preparation cut short by a newer request says nothing about the source.
                if (!stop.stop_requested())
                    DiagramTable::shared().store(key, std::move(entry));
            }
        }
        // No picture is drawn for an item without a size; its diagram is still delivered, and a
        // later size change draws it.
        if (result->diagram && pixels && !stop.stop_requested())
            result->picture = drawPicture(*result->diagram, theme, *pixels, ratio);
        // Posted to the application object because the item may be gone by then; the queued call
        // runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, parse, result, pictureKey] {
                if (!self || !self->requests_.isLatest(request))
                    return;
                if (!pictureKey.empty() && !result->picture.isNull())
                    RecentPictures::shared().store(pictureKey, result->picture);
                // A redraw leaves the diagram, error and implicit size alone, since it changed
                // none of them.
                if (parse) {
                    self->prepared_ = result->diagram;
                    self->parseError_ = result->error;
                    const QSizeF size = self->diagramSize();
                    self->setImplicitSize(size.width(), size.height());
                    emit self->preparedChanged();
                }
                self->picture_ = result->picture;
                // Ready means that the latest request has been answered, also when it failed or
                // the source is empty; the error tells these apart.
                self->setReady(true);
                self->update();
            },
            Qt::QueuedConnection);
    });
}

void DiagramItem::paint(QPainter* painter) {
    // Only the finished picture is drawn here; the diagram itself was drawn on a worker.
    if (!transparent_)
        painter->fillRect(boundingRect(), background_);
    // Drawn into the item's whole rectangle, so a picture held below the full pixel size by the
    // side limit is scaled up to fill it.
    if (!picture_.isNull() && prepared_)
        painter->drawImage(boundingRect(), picture_);
}

} // namespace tolvan::diagrams

#include "moc_DiagramItem.cpp"
