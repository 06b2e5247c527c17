// A captioned single-line text input. `text` is bound down by the user; each keystroke is reported
// through edited(text) so the owner writes its value and the binding carries it back.
import QtQuick
import QtQuick.Layouts
import NorvakRDP

Item {
    id: root

    property string label: ""
    property string text: ""
    property string placeholder: ""
    property bool is_password: false

    signal edited(string text)

    readonly property alias input: input
    readonly property alias frame: frame

    implicitWidth: caption.implicitWidth
    implicitHeight: caption.implicitHeight + 6 + 34

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Text {
            id: caption
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 540
            color: Colors.label
            Accessible.name: root.label
        }

        Rectangle {
            id: frame
            Layout.fillWidth: true
            Layout.minimumHeight: 34
            Layout.maximumHeight: 34
            Layout.preferredHeight: 34
            radius: 7
            color: Colors.surface
            border.width: 1
            border.color: input.activeFocus ? Colors.focus_ring : Colors.border

            Loader {
                id: placeholderLoader
                active: input.text === ""
                x: 11
                y: (34 - height) / 2
                width: Math.max(0, root.width - 22)
                sourceComponent: Text {
                    objectName: "placeholder"
                    text: root.placeholder
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    color: Colors.text_secondary
                }
            }

            TextInput {
                id: input
                x: 11
                y: 0
                width: Math.max(0, root.width - 22)
                height: 34
                text: root.text
                onTextEdited: root.edited(text)
                echoMode: root.is_password ? TextInput.Password : TextInput.Normal
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 13
                color: Colors.text_primary
                selectByMouse: true
                // Tab and Shift+Tab walk the form's four inputs in the order they are laid out.
                activeFocusOnTab: true
                clip: true
                Accessible.name: root.label
            }
        }
    }
}
