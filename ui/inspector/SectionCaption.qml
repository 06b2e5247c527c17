// The small upper-case caption that opens each section of the inspector form.
import QtQuick
import NorvakRDP

Item {
    id: root
    property string text: ""
    property color colour: Colors.text_secondary

    width: parent ? parent.width : implicitWidth
    implicitWidth: 4 + caption.implicitWidth
    height: caption.implicitHeight

    Text {
        id: caption
        x: 4
        width: Math.max(0, root.width - 4)
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: 600
        font.letterSpacing: 0.3
        color: root.colour
    }
}
