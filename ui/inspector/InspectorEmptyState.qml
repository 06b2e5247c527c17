// What the inspector shows while nothing, or a folder, is selected: an icon tile, a title and a hint,
// centred in the pane. It takes no input.
import QtQuick
import NorvakRDP

Item {
    id: root

    Column {
        id: block
        width: root.width
        anchors.verticalCenter: root.verticalCenter
        spacing: 14

        Item {
            width: block.width
            height: 64

            Rectangle {
                id: tile
                objectName: "emptyTile"
                width: 64
                height: 64
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 16
                color: Colors.card
                border.width: 1
                border.color: Colors.hairline

                AppIcon {
                    anchors.fill: parent
                    icon: "monitor"
                    size: 30
                    color: Colors.text_secondary
                }
            }
        }

        Text {
            objectName: "emptyTitle"
            width: block.width
            horizontalAlignment: Text.AlignHCenter
            text: "No connection selected"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: 600
            color: Colors.text_primary
        }

        Text {
            objectName: "emptyHint"
            width: block.width
            horizontalAlignment: Text.AlignHCenter
            text: "Choose a server from the sidebar to view or edit its settings."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.text_secondary
        }
    }
}
