// The multiplexer keys' capsule: the prefix hint while prefix mode waits for its key, the resize
// hint, the keys' notice, else the fleet's standing notice. The text is the shortcuts model's.
import QtQuick
import Tolvan.Common
import Tolvan.Shortcuts

NoticeCapsule {
    id: hint
    required property ShortcutsModel shortcuts
    objectName: "shortcut-hint"
    text: hint.shortcuts.hint
}
