#pragma once
// The fonts the app draws text with, and the symbol font behind them. Agents print symbols the
// desktop's text fonts lack (⏺ ⎿ ⏵ for their steps, ✋ ✳ in their titles); without a
// fallback named here they draw as boxes in the terminal, the pop-outs and the titles. Emoji go
// to the colour emoji font before the symbol font: the symbol font has them too, but as outlines,
// a joined sequence (👩‍💻) as its parts and a flag as two boxed letters.

#include <QFont>
#include <QStringList>

namespace tolvan::ScreenFonts {

/// The font that covers the agents' symbols: Symbola, a dependency of the package.
inline constexpr const char* symbols = "Symbola";

/// The colour emoji font, recommended by the package; where it is missing emoji draw in the
/// symbol font.
inline constexpr const char* emoji = "Noto Color Emoji";

/// The families the app's views name (and the terminal's fixed font), each falling back to
/// the emoji font, then the symbol font.
QStringList families();

/// Makes every installed family of families() fall back to the emoji font, then the symbol font,
/// for characters it lacks; call once the application exists, before the first view loads.
void install();

/// The terminal's font at this pixel size: `family` where it is installed, else the desktop's
/// fixed font; then the symbol font (the terminal draws each cell in the pen the agent chose,
/// which a colour glyph would not take).
QFont terminal(int pixelSize, const QString& family = QString());

} // namespace tolvan::ScreenFonts
