#pragma once
// The painted pieces of the pairing card: the rune ring, the sparkle, the self-drawing QR code,
// the card's gradient title and the arrival's phone. Each only strokes and fills what the plain
// drawing plans of RuneRing, Sparkle and QRGlyph say; the plans' rules are tested without them.
// They are Tolvan.Onboarding's own types (RuneRing, Sparkle, QRGlyph, MagicTitle, RadialGlow,
// PhoneGlyph), so its qmltypes describe them to qmllint.
//
// Threads: the main thread (Qt Quick may paint them on its render thread while the main thread
// waits, as for every QQuickPaintedItem).

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tolvan {

/// The rune ring, drawn into the item's square.
class RuneRingItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RuneRing)
    Q_PROPERTY(double turn MEMBER turn_ NOTIFY changed)
    Q_PROPERTY(double drawn MEMBER drawn_ NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    /// The characters of the phrase.
    Q_PROPERTY(QStringList phrase MEMBER phrase_ NOTIFY changed)
    /// The characters being replaced, or null when there are none.
    Q_PROPERTY(QVariant previousPhrase MEMBER previousPhrase_ NOTIFY changed)
    Q_PROPERTY(double rewrite MEMBER rewrite_ NOTIFY changed)
public:
    explicit RuneRingItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    double turn_ = 0;
    double drawn_ = 1;
    QColor color_ = Qt::white;
    QStringList phrase_;
    QVariant previousPhrase_;
    double rewrite_ = 1;
};

/// A sparkle centred in the item, `starSize` across, filled with `color` or with the vertical
/// gradient from white to `color`, over soft glows standing in for its shadows.
class SparkleItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sparkle)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(bool gradient MEMBER gradient_ NOTIFY changed)
    Q_PROPERTY(double starSize MEMBER starSize_ NOTIFY changed)
    /// Glows behind the star, back to front: maps of "color" and "radius".
    Q_PROPERTY(QVariantList shadows MEMBER shadows_ NOTIFY changed)
public:
    explicit SparkleItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QColor color_ = Qt::white;
    bool gradient_ = false;
    double starSize_ = 9;
    QVariantList shadows_;
};

/// The QR code of `url` drawing itself, `reveal` of its dots shown, in the item's width.
class QRGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QRGlyph)
    Q_PROPERTY(QString url MEMBER url_ NOTIFY urlChanged)
    Q_PROPERTY(double reveal MEMBER reveal_ NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    /// "QR code for " and the url, for the item's accessible name.
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY urlChanged)
public:
    explicit QRGlyphItem(QQuickItem* parent = nullptr);
    QString accessibleName() const;
    void paint(QPainter* painter) override;
signals:
    void changed();
    void urlChanged();

private:
    QString url_;
    double reveal_ = 1;
    QColor color_ = Qt::white;
};

/// The card's title: serif, semibold, letter-spaced, filled top to bottom from white to `color`.
/// Its implicit size fits the text.
class MagicTitleItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(MagicTitle)
    Q_PROPERTY(QString text MEMBER text_ NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(double fontSize MEMBER fontSize_ NOTIFY changed)
    Q_PROPERTY(double letterSpacing MEMBER letterSpacing_ NOTIFY changed)
public:
    explicit MagicTitleItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QFont font() const;
    void measure();

    QString text_;
    QColor color_ = Qt::white;
    double fontSize_ = 20;
    double letterSpacing_ = 3;
};

/// A disc filling the item, shaded from `color` at `centreOpacity` in the middle to clear at
/// `radius` (which may lie beyond the disc's edge).
class RadialGlowItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RadialGlow)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(double centreOpacity MEMBER centreOpacity_ NOTIFY changed)
    Q_PROPERTY(double radius MEMBER radius_ NOTIFY changed)
public:
    explicit RadialGlowItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QColor color_ = Qt::white;
    double centreOpacity_ = 1;
    double radius_ = 100;
};

/// A phone drawn as an outline with its island, filled with the white-to-`color` gradient and
/// glowing with `glow` around it; it fills the item's height.
class PhoneGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PhoneGlyph)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
    Q_PROPERTY(double glow MEMBER glow_ NOTIFY changed)
public:
    explicit PhoneGlyphItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
signals:
    void changed();

private:
    QColor color_ = Qt::white;
    double glow_ = 10;
};

} // namespace tolvan
