#include "app/common/ui/EmojiRuns.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace tolvan::EmojiRuns {

namespace {

/// Whether a character as the reader sees it is an emoji of several code points or one beyond
/// the basic plane; a lone code point is drawn well by the fallback already.
bool emojiCharacter(QStringView character) {
    if (character.size() < 2)
        return false;
    for (const char32_t c : character.toUcs4())
        if (c == 0xFE0F || c == 0x20E3 || c == 0x200D || (c >= 0x1F000 && c <= 0x1FAFF))
            return true;
    return false;
}

/// Whether `text` may hold one at all: most texts hold none, and are passed over without
/// finding their characters' bounds.
bool mayHold(QStringView text) {
    for (const QChar c : text)
        if (c.isSurrogate() || c.unicode() == 0xFE0F || c.unicode() == 0x20E3)
            return true;
    return false;
}

/// The characters below `charactersEnd` the emoji font has, read once into plain data. The font
/// itself is not kept: its engine and FreeType face belong to the thread that opened them, a
/// conversation's worker as often as the main thread, and when that thread ended the face went
/// with it. A font kept past it had no characters left, and from then on every emoji drew in
/// pieces in every window; read meanwhile from two threads, one face served both.
constexpr char32_t charactersEnd = 0x20000; // the basic and the supplementary plane

const std::vector<bool>& emojiFontCharacters() {
    static const std::vector<bool> has = [] {
        std::vector<bool> out(charactersEnd, false);
        QFont emoji(QString::fromLatin1(family));
        emoji.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont font = QRawFont::fromFont(emoji);
        if (!font.isValid() || font.familyName() != QLatin1String(family))
            return out;
        for (char32_t c = 0x80; c < charactersEnd; ++c)
            if ((c < 0xD800 || c > 0xDFFF) && font.supportsCharacter(static_cast<uint>(c)))
                out[c] = true;
        return out;
    }();
    return has;
}

/// Whether the emoji font draws every character of `cluster` itself (the joiners, selectors and
/// a keycap's ASCII base aside, which it draws within the sequence): drawn in it alone, one it
/// lacks was a box, where another installed font has it and the text's own fallback finds it.
bool inEmojiFont(QStringView cluster) {
    const std::vector<bool>& has = emojiFontCharacters();
    for (const char32_t c : cluster.toUcs4()) {
        if (c < 0x80 || c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 ||
            (c >= 0xE0020 && c <= 0xE007F))
            continue;
        if (c >= charactersEnd || !has[c])
            return false;
    }
    return true;
}

} // namespace

bool installed() {
    static const bool found = QFontDatabase::families().contains(QLatin1String(family));
    return found;
}

QList<Span> clusters(QStringView text) {
    QList<Span> out;
    if (!mayHold(text))
        return out;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.data(),
                                   static_cast<int>(text.size()));
    qsizetype from = 0;
    for (qsizetype to = characters.toNextBoundary(); to > 0;
         from = to, to = characters.toNextBoundary())
        if (const QStringView character = text.mid(from, to - from);
            emojiCharacter(character) && inEmojiFont(character))
            out.push_back({from, to});
    return out;
}

QList<Span> runs(QStringView text) {
    QList<Span> out;
    for (const Span& cluster : clusters(text)) {
        if (!out.isEmpty() && out.back().to == cluster.from)
            out.back().to = cluster.to;
        else
            out.push_back(cluster);
    }
    return out;
}

QTextCharFormat format() {
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{QString::fromLatin1(family)});
    emoji.setFontStyleStrategy(QFont::NoFontMerging);
    return emoji;
}

void wholeIn(QTextDocument& document) {
    if (!installed())
        return;
    const QTextCharFormat emoji = format();
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        for (const Span& run : runs(b.text())) {
            QTextCursor cursor(b);
            cursor.setPosition(b.position() + static_cast<int>(run.from));
            cursor.setPosition(b.position() + static_cast<int>(run.to), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(emoji);
        }
}

} // namespace tolvan::EmojiRuns
