#pragma once
// A Mermaid diagram in a Qt Quick scene. Parsing, layout and drawing into the picture run on the
// global thread pool, so a large diagram never holds the main thread: the item paints the last
// finished picture (scaled while a new size is being drawn) and takes only the answer to its
// latest request. Its implicit size is the diagram's natural size.
//
// Threads: properties, signals and paint() belong to the item's thread; the workers touch only
// their own copies (the prepared diagram is immutable and shared).

#include "app/diagrams/DiagramFit.hpp"
#include "mermaid/native/ImageRenderer.hpp"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stop_token>

namespace tolvan::diagrams {

class DiagramItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground NOTIFY themeChanged)
    /// An invalid colour: the theme has no accent (heads and series take the foreground's mix).
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY themeChanged)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent NOTIFY themeChanged)
    /// The size of the diagram's text; 0: the drawing's own default.
    Q_PROPERTY(double textSize READ textSize WRITE setTextSize NOTIFY themeChanged)
    /// Why the source cannot be drawn; empty when it can or is empty.
    Q_PROPERTY(QString parseError READ parseError NOTIFY preparedChanged)
    /// The diagram's natural size; empty without a diagram.
    Q_PROPERTY(QSizeF diagramSize READ diagramSize NOTIFY preparedChanged)
    /// True once the latest source and theme are prepared (a diagram or an error) and drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit DiagramItem(QQuickItem* parent = nullptr);
    ~DiagramItem() override;

    /// Keeps Tolvan.Diagrams' registration, which registers DiagramItem as an engine imports
    /// the module, in the program's link.
    static void registerTypes();

    QString source() const { return source_; }
    void setSource(const QString& source);
    QColor background() const { return background_; }
    void setBackground(const QColor& colour);
    QColor foreground() const { return foreground_; }
    void setForeground(const QColor& colour);
    QColor accent() const { return accent_; }
    void setAccent(const QColor& colour);
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent);
    double textSize() const { return textSize_; }
    void setTextSize(double size);
    QString parseError() const { return parseError_; }
    QSizeF diagramSize() const;
    bool ready() const { return ready_; }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void themeChanged();
    void preparedChanged();
    void readyChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    struct Prepared;
    void themeInputChanged();
    /// Prepares the current inputs (parse, layout) and draws them at the current size.
    void prepare();
    /// Draws the prepared diagram again at the current size.
    void redraw();
    void start(bool parse);
    void setReady(bool ready);

    QString source_;
    QColor background_ = QColor(0xFF, 0xFF, 0xFF);
    QColor foreground_ = QColor(0x27, 0x27, 0x2A);
    QColor accent_;
    bool transparent_ = false;
    double textSize_ = 0;
    QString parseError_;
    std::optional<mermaid::native::PreparedDiagram> prepared_;
    QImage picture_;
    bool ready_ = false;
    LatestRequest requests_;
    std::stop_source running_;
};

} // namespace tolvan::diagrams
