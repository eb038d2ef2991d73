// The multiplexer keys' capsule: the prefix hint while prefix mode waits for its key, the resize
// hint, the keys' notice, else the fleet's standing notice. The text is the shortcuts model's.
import QtQuick
import Tolvan.Common

NoticeCapsule {
    objectName: "shortcut-hint"
    text: shortcuts.hint
}
