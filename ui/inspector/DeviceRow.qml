// One row of the DEVICES card: an icon tile, a title over a description, and a Toggle at the right end.
// Only the toggle reacts to the pointer.
import QtQuick
import NorvakRDP

Item {
    id: root

    property string icon: ""
    property string title: ""
    property string description: ""
    property bool checked: false

    signal toggled()

    readonly property alias toggle: toggle
    readonly property real texts_height: titleText.implicitHeight + 1 + descriptionText.implicitHeight
    readonly property real inner_height: Math.max(30, 23, texts_height)

    height: 26 + inner_height

    Rectangle {
        x: 13
        y: 13
        width: 30
        height: 30
        radius: 8
        color: Colors.tint

        AppIcon {
            anchors.fill: parent
            icon: root.icon
            size: 16
            color: Colors.label
        }
    }

    Text {
        id: titleText
        x: 57
        y: 13 + (root.inner_height - root.texts_height) / 2
        width: Math.max(0, root.width - 122)
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 13
        font.weight: 520
        color: Colors.text_primary
    }

    Text {
        id: descriptionText
        x: 57
        y: titleText.y + titleText.implicitHeight + 1
        width: Math.max(0, root.width - 122)
        text: root.description
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pointSize: 11.5 * 0.75
        color: Colors.text_secondary
    }

    Toggle {
        id: toggle
        x: root.width - 51
        y: 13 + (root.inner_height - 23) / 2
        checked: root.checked
        onToggled: root.toggled()
    }
}
