#pragma once
// Where a text's emoji of several code points stand, and the font that draws each of them whole.
// This Qt's font fallback goes code point by code point: the text's font draws the parts it has
// itself (a keycap's digit and its enclosing box, the joiner between two emoji) and the emoji
// font the rest, so "1️⃣" reads as a digit and a box and "🏳️‍🌈" as two emoji. A
// cluster drawn in the emoji font alone, with merging off, is shaped as the one glyph it is.
//
// Threads: any; the font checks ask the font database and read the emoji font's characters
// once, on the first call's thread, and keep no font of that thread.

#include <QList>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

class QTextDocument;

namespace tolvan::EmojiRuns {

/// The colour emoji font the app's text fonts fall back to.
inline constexpr const char* family = "Noto Color Emoji";

/// Whether the emoji font is installed. Without it each cluster keeps the text's own fallback:
/// with merging off, every part of one would draw as a box.
bool installed();

/// A stretch of a text: `from` and the position past its end, in UTF-16 units.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
    bool operator==(const Span&) const = default;
};

/// Each character as the reader sees it that is an emoji of several code points (a keycap, a
/// flag, a sequence joined by zero-width joiners, one with a skin tone or an emoji presentation)
/// and that the emoji font has, in order; none for a text without one. One the emoji font lacks
/// keeps the text's own fallback, which draws it from any installed font that has it.
QList<Span> clusters(QStringView text);

/// The emoji of `text` with those next to each other taken together, as the font is given.
QList<Span> runs(QStringView text);

/// The character format that draws a cluster whole: the emoji font alone.
QTextCharFormat format();

/// Gives each emoji cluster of `document` the emoji font, in its character formats; nothing
/// where the font is not installed.
void wholeIn(QTextDocument& document);

} // namespace tolvan::EmojiRuns
