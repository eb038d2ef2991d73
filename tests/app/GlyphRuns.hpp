#pragma once
// How a text box lays out characters of several code points, for the window tests that check
// each is drawn as the one glyph it is.

#include <QGlyphRun>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <string>

namespace windowtest {

/// The characters of `wanted` in `document` not drawn as one glyph each, with how many they took.
inline std::string notOneGlyph(QTextDocument* document, const QStringList& wanted) {
    std::string out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0)
            continue;
        for (const QString& character : wanted)
            for (qsizetype at = block.text().indexOf(character); at >= 0;
                 at = block.text().indexOf(character, at + character.size())) {
                qsizetype glyphs = 0;
                for (const QGlyphRun& run :
                     layout->glyphRuns(static_cast<int>(at), static_cast<int>(character.size())))
                    glyphs += run.glyphIndexes().size();
                if (glyphs != 1)
                    out += character.toStdString() + " in " + std::to_string(glyphs) + "; ";
            }
    }
    return out;
}

} // namespace windowtest
