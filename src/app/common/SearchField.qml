// A search field in the app's look: the theme's field face with rounded corners, typed text in
// the field's text colour and the hint in its placeholder colour (dimmer than what is typed).
import QtQuick
import QtQuick.Controls
import Tolvan.Common

TextField {
    id: field
    property var theme: AppWindow.theme
    color: field.theme.controls.text
    placeholderTextColor: field.theme.controls.placeholderText
    background: Rectangle {
        radius: 6
        color: field.theme.controls.base
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? field.theme.controls.highlight : field.theme.controls.mid
    }
}
