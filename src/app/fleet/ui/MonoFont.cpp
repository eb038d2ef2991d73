/*
 * Turns a comma-separated wish into one installed family, and words the result for the settings'
 * help.
 */
#include "app/fleet/ui/MonoFont.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace tolvan::MonoFont {

namespace {

QStringList wished(const QString& wish) {
    QStringList names;
    // Blank parts are dropped: "Hack, ,Menlo" gives two names, and a blank wish gives none.
    for (const QString& name : wish.split(','))
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            names << trimmed;
    return names;
}

} // namespace

QString inUse(const QString& wish) {
    const QStringList installed = QFontDatabase::families();
    // The wish's order decides, not the database's: "SF Mono, hack" with only Hack installed gives
    // "Hack".
    for (const QString& name : wished(wish))
        for (const QString& family : installed)
            if (family.compare(name, Qt::CaseInsensitive) == 0)
                return family;
    // The desktop names its fixed font by an alias ("monospace") that the font matcher resolves
    // to an installed family.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

QString inUseNote(const QString& wish) {
    const QString used = inUse(wish);
    const QStringList names = wished(wish);
    // Only the first name counts: if that wish gives Hack, the note says SF Mono is not installed.
    if (names.isEmpty() || names.front().compare(used, Qt::CaseInsensitive) == 0)
        return "In use: " + used + ".";
    return "In use: " + used + " (" + names.front() + " is not installed).";
}

} // namespace tolvan::MonoFont
