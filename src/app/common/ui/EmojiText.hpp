#pragma once
// Texts an agent or the user wrote, drawn with each emoji of several code points whole, for the
// views' labels and text boxes. QML names it `EmojiText`. A text box (a TextEdit, the composer's
// TextArea) keeps its text and gives its emoji the emoji font in its document; a label (a Text,
// which this Qt draws from one font and its fallback only) reads its text as styled text with
// each emoji a picture of it drawn whole, and a text without one as the plain text it is.
//
// Threads: the main thread only, like the views; the pictures are drawn wherever the engine
// asks for them.

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickTextDocument;

namespace tolvan {

class EmojiText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    /// Made by create() only: QML would make one of a default constructor without its pictures.
    explicit EmojiText(QObject* parent) : QObject(parent) {}

    /// The one of `engine`, which draws its labels' emoji pictures from then on.
    static EmojiText* create(QQmlEngine* engine, QJSEngine*);

    /// `text` for a label in `font`: itself where it holds no emoji of several code points (or
    /// the emoji font is not installed); else styled text that reads as `text` does, every
    /// character escaped, its line breaks and runs of spaces kept, each emoji a picture. A label
    /// that elides passes its `width`: an emoji past where it is cut stays a character, which
    /// the eliding drops (a picture there would be drawn beyond the ellipsis); one cut elsewhere
    /// than at its end (`elide` is Qt::TextElideMode's) that would cut it keeps `text`.
    Q_INVOKABLE QString label(const QString& text, const QFont& font, qreal width = 0,
                              int elide = Qt::ElideNone) const;

    /// Whether label() gave `shown` for `text` as styled text, to be read as such.
    Q_INVOKABLE bool styled(const QString& shown, const QString& text) const {
        return shown != text;
    }

    /// `text` as a text box in `font` shows it in at most `lines` lines of `width`, wrapped as
    /// `wrapMode` (QTextOption::WrapMode's) says: itself where it fits, else cut after the
    /// last character as the reader sees it that leaves the ellipsis its room on the last line,
    /// and the ellipsis added. Each emoji is measured in the font the box draws it in.
    Q_INVOKABLE QString fitted(const QString& text, const QFont& font, qreal width, int lines,
                               int wrapMode) const;

    /// Keeps each emoji of `document` in the emoji font as it is typed or set, without touching
    /// its text or its undo steps.
    Q_INVOKABLE void keepWhole(QQuickTextDocument* document) const;
};

} // namespace tolvan
