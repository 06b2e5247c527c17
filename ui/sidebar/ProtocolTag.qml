// The small rounded tag after a connection's name that shows its security protocol as stored.
import QtQuick
import NorvakRDP

Item {
    id: root
    property string text: ""

    implicitWidth: label.implicitWidth + 10
    implicitHeight: 34

    Rectangle {
        id: background
        y: (root.height - height) / 2
        width: root.width
        height: 18
        radius: 5
        color: Colors.tint

        Text {
            id: label
            x: 5
            width: background.width - 10
            height: background.height
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: 540
            color: Colors.text_secondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
        }
    }
}
