// The single-line name field of the name popups: a rounded frame, a grey placeholder while empty and
// a blue ring while it has the keyboard focus. It edits its text and nothing else.
import QtQuick
import QtQuick.Layouts
import NorvakRDP

Rectangle {
    id: root
    // The input's own text, so a binding on it and the user's typing meet in one value.
    property alias text: input.text
    property string placeholder: ""
    readonly property alias input_focused: input.activeFocus

    implicitWidth: 316
    implicitHeight: 34
    height: 34
    Layout.minimumHeight: 34
    Layout.maximumHeight: 34

    color: Colors.background
    radius: 7
    border.width: 1
    border.color: input.activeFocus ? Colors.focus_ring : Colors.border

    Loader {
        objectName: "placeholder"
        active: root.text === ""
        x: 11
        width: root.width - 22
        height: 34
        sourceComponent: Text {
            text: root.placeholder
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.text_secondary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    TextInput {
        id: input
        objectName: "input"
        x: 11
        width: root.width - 22
        height: 34
        font.pixelSize: 13
        color: Colors.text_primary
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
    }
}
