// An object menu row's symbol, in a column of its own before the title, so every title of the
// menu starts at one edge (a row without a symbol keeps the column empty).
import QtQuick
import QtQuick.Layouts
import Tolvan.Common

Glyph {
    // The row's title, naming the symbol for the tests and the tools.
    property string title
    objectName: "menu-symbol-" + title
    Layout.preferredWidth: Math.round(font.pixelSize > 0 ? font.pixelSize * 1.4 : 18)
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
