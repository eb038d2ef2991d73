// A window of the app: its controls drawn with the theme's control palette (ControlPalette), in
// every colour group, so labels stay readable on their faces in every theme and disabled
// controls look disabled. Each group is set on its own: the style's palette is a light one.
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    property var theme: window.theme
    color: theme.background
    font.pixelSize: theme.textSize
    palette.active.window: theme.controls.window
    palette.inactive.window: theme.controls.window
    palette.disabled.window: theme.controls.windowDisabled
    palette.active.alternateBase: theme.controls.window
    palette.inactive.alternateBase: theme.controls.window
    palette.disabled.alternateBase: theme.controls.windowDisabled
    palette.active.windowText: theme.controls.windowText
    palette.inactive.windowText: theme.controls.windowText
    palette.disabled.windowText: theme.controls.windowTextDisabled
    palette.active.button: theme.controls.button
    palette.inactive.button: theme.controls.button
    palette.disabled.button: theme.controls.buttonDisabled
    palette.active.buttonText: theme.controls.buttonText
    palette.inactive.buttonText: theme.controls.buttonText
    palette.disabled.buttonText: theme.controls.buttonTextDisabled
    palette.active.base: theme.controls.base
    palette.inactive.base: theme.controls.base
    palette.disabled.base: theme.controls.baseDisabled
    palette.active.text: theme.controls.text
    palette.inactive.text: theme.controls.text
    palette.disabled.text: theme.controls.textDisabled
    palette.active.placeholderText: theme.controls.placeholderText
    palette.inactive.placeholderText: theme.controls.placeholderText
    palette.disabled.placeholderText: theme.controls.placeholderTextDisabled
    palette.active.highlight: theme.controls.highlight
    palette.inactive.highlight: theme.controls.highlight
    palette.disabled.highlight: theme.controls.highlightDisabled
    palette.active.highlightedText: theme.controls.highlightedText
    palette.inactive.highlightedText: theme.controls.highlightedText
    palette.disabled.highlightedText: theme.controls.highlightedTextDisabled
    palette.active.brightText: theme.controls.highlightedText
    palette.inactive.brightText: theme.controls.highlightedText
    palette.disabled.brightText: theme.controls.highlightedTextDisabled
    palette.active.mid: theme.controls.mid
    palette.inactive.mid: theme.controls.mid
    palette.disabled.mid: theme.controls.midDisabled
    palette.active.light: theme.controls.light
    palette.inactive.light: theme.controls.light
    palette.disabled.light: theme.controls.lightDisabled
    palette.active.midlight: theme.controls.light
    palette.inactive.midlight: theme.controls.light
    palette.disabled.midlight: theme.controls.lightDisabled
    palette.active.dark: theme.controls.dark
    palette.inactive.dark: theme.controls.dark
    palette.disabled.dark: theme.controls.darkDisabled
    palette.active.shadow: theme.controls.dark
    palette.inactive.shadow: theme.controls.dark
    palette.disabled.shadow: theme.controls.darkDisabled
    palette.active.toolTipBase: theme.controls.toolTipBase
    palette.inactive.toolTipBase: theme.controls.toolTipBase
    palette.disabled.toolTipBase: theme.controls.toolTipBaseDisabled
    palette.active.toolTipText: theme.controls.toolTipText
    palette.inactive.toolTipText: theme.controls.toolTipText
    palette.disabled.toolTipText: theme.controls.toolTipTextDisabled
}
