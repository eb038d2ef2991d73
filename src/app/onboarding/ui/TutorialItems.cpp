/*
 * Paints the pieces of the pairing card from the property values held in each item. A property
 * change emits the item's notify signal, which the constructor has tied to update(); paint() later
 * reads the members afresh, so nothing drawn is kept between paints. The ring, the sparkle and the
 * QR code get plain geometry from RuneRing, Sparkle and QRGlyph and only stroke or fill it, while
 * the title, the disc and the phone work out their own. The helpers in tutorial_items supply the
 * shared fading, glow, font and gradient.
 */
#include "app/onboarding/ui/TutorialItems.hpp"

#include "app/onboarding/QRGrid.hpp"
#include "app/onboarding/RuneRing.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace tolvan {

namespace tutorial_items {

constexpr double degreesPerRadian = 180 / std::numbers::pi;

QColor faded(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return color;
}

RunePhrase phraseOf(const QStringList& characters) {
    RunePhrase phrase;
    phrase.reserve(static_cast<std::size_t>(characters.size()));
    for (const QString& character : characters)
        phrase.push_back(character.toStdString());
    return phrase;
}

QPainterPath sparklePath(const QRectF& rect) {
    const Sparkle::Path outline = Sparkle::path(rect.x(), rect.y(), rect.width(), rect.height());
    QPainterPath path({outline.start.x, outline.start.y});
    for (const Sparkle::Curve& curve : outline.curves)
        path.quadTo(curve.control.x, curve.control.y, curve.end.x, curve.end.y);
    path.closeSubpath();
    return path;
}

/// A soft round glow standing in for a blurred shadow: strongest over the shape's core and
/// gone `radius` beyond the shape's own reach.
void glow(QPainter& painter, QPointF centre, double reach, double radius, const QColor& color) {
    const double outer = reach + radius;
    if (outer <= 0)
        return;
    QRadialGradient gradient(centre, outer);
    gradient.setColorAt(0, faded(color, 0.55));
    // With reach 10 and radius 20 the gradient ends at 30 and this stop falls at 0.2, which is 6
    // units out, or 0.6 of the reach.
    gradient.setColorAt(reach / outer * 0.6, faded(color, 0.35));
    gradient.setColorAt(1, faded(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

/// The serif the ring's letters and the title are set in.
QFont serif(double pixelSize) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    font.setWeight(QFont::DemiBold);
    // Qt refuses a pixel size of zero or less, so such sizes become 1; 17.6 rounds to 18.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    return font;
}

QLinearGradient whiteTo(const QColor& color, double top, double bottom) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, color);
    return gradient;
}

} // namespace tutorial_items

// RuneRingItem ---------------------------------------------------------------------------------

RuneRingItem::RuneRingItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &RuneRingItem::changed, this, [this] { update(); });
}

void RuneRingItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    RuneRing ring;
    ring.turn = turn_;
    ring.drawn = drawn_;
    ring.phrase = phraseOf(phrase_);
    // A null variant leaves ring.previousPhrase at its default, while an empty list is still
    // handed over as a phrase.
    if (previousPhrase_.canConvert<QStringList>() && !previousPhrase_.isNull())
        ring.previousPhrase = phraseOf(previousPhrase_.toStringList());
    ring.rewrite = rewrite_;
    const RuneRing::Plan plan = ring.plan(width(), height());

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->translate(width() / 2, height() / 2);
    // The origin is now the ring's centre. turn_ is in radians and rotate() takes degrees, so pi /
    // 2 becomes a quarter turn clockwise.
    painter->rotate(turn_ * degreesPerRadian);
    painter->setBrush(Qt::NoBrush);
    // The plan's angles grow towards +y (clockwise on screen); Qt's arcs grow the other way.
    for (const RuneRing::Arc& arc : {plan.outer, plan.inner}) {
        if (arc.sweepDegrees == 0)
            continue;
        const QRectF box(-arc.radius, -arc.radius, 2 * arc.radius, 2 * arc.radius);
        QPainterPath path;
        // Without this move arcTo would first draw a line from the path's start at the centre. A
        // plan arc from -90 sweeping 90 is passed as 90 and -90: it starts at the top and runs
        // clockwise to the right.
        path.arcMoveTo(box, -arc.startDegrees);
        path.arcTo(box, -arc.startDegrees, -arc.sweepDegrees);
        painter->setPen(QPen(faded(color_, arc.opacity), arc.lineWidth));
        painter->drawPath(path);
    }
    for (const RuneRing::Tick& tick : plan.ticks) {
        const double radians = tick.degrees / degreesPerRadian;
        const QPointF direction(std::cos(radians), std::sin(radians));
        painter->setPen(QPen(faded(color_, tick.opacity), tick.lineWidth));
        painter->drawLine(direction * tick.inner, direction * tick.outer);
    }
    if (plan.glyphs.empty())
        return;
    painter->setFont(serif(plan.fontSize));
    painter->setPen(faded(color_, plan.glyphOpacity));
    const double box = plan.fontSize * 2;
    for (const RuneRing::Glyph& glyph : plan.glyphs) {
        // Each letter starts again from the ring's frame; without save and restore the turns and
        // shifts would add up from one letter to the next.
        painter->save();
        painter->rotate(glyph.degrees);
        // The shift follows the turned axis: a glyph at 0 degrees sits at the top and one at 90 at
        // the right, foot towards the centre. Arcs and ticks count 0 from the right instead.
        painter->translate(0, -plan.textRadius);
        painter->drawText(QRectF(-box / 2, -box / 2, box, box), Qt::AlignCenter,
                          QString::fromStdString(glyph.text));
        painter->restore();
    }
}

// SparkleItem ----------------------------------------------------------------------------------

SparkleItem::SparkleItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &SparkleItem::changed, this, [this] { update(); });
}

void SparkleItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const double half = starSize_ / 2;
    // The glows go down first so that the star covers their cores. At the default size of 9 the
    // reach is 1.5, and a radius of 6 gives a glow reaching 7.5.
    for (const QVariant& value : shadows_) {
        const QVariantMap shadow = value.toMap();
        // The star's pinched sides leave little outside its core: the glow grows from a third of
        // its reach.
        glow(*painter, centre, half / 3, shadow.value("radius").toDouble(),
             QColor(shadow.value("color").toString()));
    }
    const QRectF rect(centre.x() - half, centre.y() - half, starSize_, starSize_);
    painter->setPen(Qt::NoPen);
    if (gradient_)
        painter->setBrush(whiteTo(color_, rect.top(), rect.bottom()));
    else
        painter->setBrush(color_);
    painter->drawPath(sparklePath(rect));
}

// QRGlyphItem ----------------------------------------------------------------------------------

QRGlyphItem::QRGlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QRGlyphItem::changed, this, [this] { update(); });
    connect(this, &QRGlyphItem::urlChanged, this, [this] { update(); });
}

// Bindings hear of this name through urlChanged alone, so a name that varied with reveal_ would go
// stale in them.
QString QRGlyphItem::accessibleName() const {
    return QString::fromStdString(QRGlyph{url_.toStdString(), reveal_}.accessibleName());
}

void QRGlyphItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (const QRGlyph::Dot& dot : QRGlyph{url_.toStdString(), reveal_}.dots(width())) {
        painter->setBrush(faded(color_, dot.opacity));
        painter->drawEllipse(QRectF(dot.x, dot.y, dot.diameter, dot.diameter));
    }
}

// MagicTitleItem -------------------------------------------------------------------------------

MagicTitleItem::MagicTitleItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &MagicTitleItem::changed, this, [this] {
        measure();
        update();
    });
    // The defaults emit no signal, so the first size is set here.
    measure();
}

// Used by both measure() and paint(): letters drawn with another size or spacing than the one
// measured would not fit the implicit size.
QFont MagicTitleItem::font() const {
    QFont font = tutorial_items::serif(fontSize_);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing_);
    return font;
}

void MagicTitleItem::measure() {
    const QFontMetricsF metrics(font());
    setImplicitSize(std::ceil(metrics.horizontalAdvance(text_)), std::ceil(metrics.height()));
}

void MagicTitleItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font());
    // Text is drawn with the pen's brush, so the gradient fills the letters themselves.
    painter->setPen(QPen(QBrush(whiteTo(color_, 0, height())), 1));
    painter->drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter, text_);
}

// RadialGlowItem -------------------------------------------------------------------------------

RadialGlowItem::RadialGlowItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &RadialGlowItem::changed, this, [this] { update(); });
}

void RadialGlowItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    if (radius_ <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    // The radius is independent of the item's size: in an item 100 across, a radius of 100 leaves
    // half of centreOpacity_ at the disc's edge, where the shading is cut.
    QRadialGradient gradient(centre, radius_);
    gradient.setColorAt(0, faded(color_, centreOpacity_));
    gradient.setColorAt(1, faded(color_, 0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(QRectF(0, 0, width(), height()));
}

// PhoneGlyphItem -------------------------------------------------------------------------------

PhoneGlyphItem::PhoneGlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &PhoneGlyphItem::changed, this, [this] { update(); });
}

void PhoneGlyphItem::paint(QPainter* painter) {
    using namespace tutorial_items;
    painter->setRenderHint(QPainter::Antialiasing);
    // Room for the glow is taken off at top and bottom: height 120 and glow 10 leave a body 100
    // high and 52 wide, with a line of 7. Too large a glow gives 0, not a negative height.
    const double h = std::max(0.0, height() - 2 * glow_);
    const double w = h * 0.52;
    const QPointF centre(width() / 2, height() / 2);
    glow(*painter, centre, h / 3, glow_, color_);
    const QRectF body(centre.x() - w / 2, centre.y() - h / 2, w, h);
    const QLinearGradient fill = whiteTo(color_, body.top(), body.bottom());
    const double line = std::max(1.5, h * 0.07);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(fill), line));
    // A pen straddles its path, so the path is moved in by half the line to keep the stroke inside
    // body.
    const QRectF outline = body.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter->drawRoundedRect(outline, w * 0.2, w * 0.2);
    // The island at the top of the screen.
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    const double islandW = w * 0.3;
    const double islandH = std::max(1.5, h * 0.05);
    // outline.top() is the middle of the stroke, whose lower edge is half a line further down, so
    // the gap above the island is 0.7 of a line.
    painter->drawRoundedRect(
        QRectF(centre.x() - islandW / 2, outline.top() + line * 1.2, islandW, islandH), islandH / 2,
        islandH / 2);
}

} // namespace tolvan

#include "moc_TutorialItems.cpp"
