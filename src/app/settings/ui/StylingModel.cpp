/*
 * Hands StyleVocabulary's results to QML as maps of plain values. The only state is whether the
 * icon font is installed, fixed at construction.
 */
#include "app/settings/ui/StylingModel.hpp"

#include "app/settings/StyleVocabulary.hpp"

#include <QFontDatabase>

namespace tolvan {

// The font database is asked once here, so agentIcon() does not notice a font installed later,
// while hasFont() asks on each call.
StylingModel::StylingModel(QObject* parent)
    : StylingModel(QFontDatabase::families().contains(StyleVocabulary::agentIconFont), parent) {}

StylingModel::StylingModel(bool iconFontInstalled, QObject* parent)
    : QObject(parent), iconFontInstalled_(iconFontInstalled) {}

QVariantMap StylingModel::agentIcon(const QString& kind, double textSize, double delta) const {
    const AgentKind parsed = agentKindFromRawValue(kind.toStdString()).value_or(AgentKind::other);
    const StyleVocabulary::AgentIconFace face =
        StyleVocabulary::agentIcon(parsed, textSize, delta, iconFontInstalled_);
    return {{"glyph", QString::fromStdString(face.glyph)},
            {"font", QString::fromStdString(face.font)},
            {"symbol", QString::fromStdString(face.symbol)},
            {"size", face.size}};
}

QVariantMap StylingModel::splitLabel(const QString& label) const {
    const StyleVocabulary::LabelSplit split =
        StyleVocabulary::splitLeadingGlyph(label.toStdString());
    // A label without a leading glyph gives "", so QML can test the string and needs no null case.
    return {{"glyph", QString::fromStdString(split.glyph.value_or(""))},
            {"name", QString::fromStdString(split.name)}};
}

bool StylingModel::hasFont(const QString& family) const {
    // An empty family is refused before the list of fonts is fetched.
    return !family.isEmpty() && QFontDatabase::families().contains(family);
}

} // namespace tolvan

#include "moc_StylingModel.cpp"
