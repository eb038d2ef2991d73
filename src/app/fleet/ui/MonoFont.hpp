#pragma once
// The monospaced family the app draws code, commands and screen text in. The setting names the
// user's wish, which may be a font this computer lacks ("SF Mono" on Linux): a family the font
// matcher does not know is drawn in its default, a proportional font, so code loses its columns.

#include <QString>

namespace tolvan::MonoFont {

/// The first family of `wish` (one name, or several separated by commas) that is installed, as
/// the font database names it; else the desktop's fixed font.
QString inUse(const QString& wish);

/// What the setting's help adds about `wish`: the family in use, and why when it is not the
/// first one asked for.
QString inUseNote(const QString& wish);

} // namespace tolvan::MonoFont
