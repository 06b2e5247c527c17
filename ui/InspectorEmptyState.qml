// What the inspector shows while nothing, or a folder, is selected: an icon tile, a title and a hint,
// centred in the pane. It takes no input.
import QtQuick
import NorvakRDP.Core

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
                color: Colors.pick(Theme.dark, "#222224", "#f3f3f5")
                border.width: 1
                border.color: Theme.dark ? Colors.rgba("#ffffff", 24) : Colors.rgba("#000000", 22)

                AppIcon {
                    anchors.fill: parent
                    icon: "monitor"
                    size: 30
                    color: Colors.pick(Theme.dark, "#6f6f76", "#9a9aa1")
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
            color: Colors.pick(Theme.dark, "#f5f5f7", "#1d1d1f")
        }

        Text {
            objectName: "emptyHint"
            width: block.width
            horizontalAlignment: Text.AlignHCenter
            text: "Choose a server from the sidebar to view or edit its settings."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.pick(Theme.dark, "#6f6f76", "#9a9aa1")
        }
    }
}
