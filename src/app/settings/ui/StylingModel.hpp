#pragma once
// The shared styling views' rules for QML, as the singleton `Styling` of Tolvan.Settings: an agent
// kind's icon face (the icon font's glyph where the font is installed, else the kind's symbol)
// and a space label's leading glyph and name. The rules are StyleVocabulary's.
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tolvan {

class StylingModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Styling)
    QML_SINGLETON
public:
    /// `iconFontInstalled`: whether the agent icon font is there; asked of the font database
    /// when not given.
    explicit StylingModel(QObject* parent = nullptr);
    StylingModel(bool iconFontInstalled, QObject* parent = nullptr);

    /// {"glyph", "font", "symbol", "size"} for a kind by its raw name ("claude", "codex", ...);
    /// an unknown name is `other`.
    Q_INVOKABLE QVariantMap agentIcon(const QString& kind, double textSize, double delta) const;
    /// {"glyph": the leading icon glyph or "", "name"}.
    Q_INVOKABLE QVariantMap splitLabel(const QString& label) const;
    /// Whether a font of that family is installed. A private-use glyph means something only in
    /// the font it was chosen from: without it the label shows its name alone, not an empty box.
    Q_INVOKABLE bool hasFont(const QString& family) const;

private:
    bool iconFontInstalled_ = false;
};

} // namespace tolvan
