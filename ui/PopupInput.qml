// The single-line name field of the name popups: a rounded frame, a grey placeholder while empty and
// a blue ring while it has the keyboard focus. It edits its text and nothing else.
import QtQuick
import QtQuick.Layouts
import NorvakRDP
import NorvakRDP.Core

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

    color: Colors.pick(Theme.dark, "#161618", "#ffffff")
    radius: 7
    border.width: 1
    border.color: input.activeFocus ? Colors.opacity("#0a84ff", 0.55)
                                    : Colors.pick(Theme.dark, Colors.rgba("#ffffff", 33), Colors.rgba("#000000", 33))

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
            color: Colors.pick(Theme.dark, "#6f6f76", "#9a9aa1")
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
        color: Colors.pick(Theme.dark, "#f5f5f7", "#1d1d1f")
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
    }
}
