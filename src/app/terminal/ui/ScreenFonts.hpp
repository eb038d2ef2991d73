#pragma once
// The fonts the app draws text with, and the symbol font behind them. Agents print symbols the
// desktop's text fonts lack (⏺ ⎿ ⏵ for their steps, ✋ ✳ in their titles); without a
// fallback named here they draw as boxes in the terminal, the pop-outs and the titles.

#include <QFont>
#include <QStringList>

namespace tolvan::ScreenFonts {

/// The font that covers the agents' symbols: Symbola, a dependency of the package.
inline constexpr const char* symbols = "Symbola";

/// The families the app's views name (and the terminal's fixed font), each falling back to
/// the symbol font.
QStringList families();

/// Makes every installed family of families() fall back to the symbol font for characters it
/// lacks; call once the application exists, before the first view loads.
void install();

/// The terminal's font at this pixel size: the desktop's fixed font, then the symbol font.
QFont terminal(int pixelSize);

} // namespace tolvan::ScreenFonts
