// The follow-up questions a record event asked: its glyph and summary, then each question with
// its options beneath. Made by the row's loader, whose parent the row is.
pragma ComponentBehavior: Bound
import QtQuick

Column {
    id: questionList
    // The row this layout shows: the loader's parent.
    // (Untyped: the row's type names this one, and two files cannot name each other.)
    readonly property var row: parent ? parent.parent : null
    objectName: "record-event-questions"
    leftPadding: 12 * questionList.row.unit
    rightPadding: 12 * questionList.row.unit
    topPadding: 8 * questionList.row.unit
    bottomPadding: 8 * questionList.row.unit
    spacing: 8 * questionList.row.unit
    readonly property real room: width - leftPadding - rightPadding
    Row {
        spacing: 6 * questionList.row.unit
        Text { text: questionList.row.content.glyph; color: questionList.row.theme.secondary; font.pixelSize: questionList.row.theme.textSize - 3; font.weight: Font.DemiBold }
        Text {
            objectName: "question-history-summary"
            text: questionList.row.asked.summary || ""
            color: questionList.row.theme.secondary
            font.pixelSize: questionList.row.theme.textSize - 3
            font.weight: Font.DemiBold
        }
    }
    Repeater {
        model: questionList.row.asked.questions || []
        delegate: Column {
            id: question
            required property var modelData
            objectName: modelData.identifier
            width: questionList.room
            spacing: 4 * questionList.row.unit
            TextEdit {
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: question.modelData.text
                color: questionList.row.theme.text
                font.pixelSize: questionList.row.theme.textSize - 1
            }
            Repeater {
                model: question.modelData.options
                delegate: Text {
                    required property string modelData
                    text: modelData
                    color: questionList.row.theme.secondary
                    font.pixelSize: questionList.row.theme.textSize - 2
                }
            }
        }
    }
}
