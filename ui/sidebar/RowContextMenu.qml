// The right-click menu of one tree row: the same rename and delete requests as the row's hover buttons.
import QtQuick
import QtQuick.Controls.Basic
import NorvakRDP

Menu {
    id: menu

    // The row that opened the menu; the entries act on what it shows when they are chosen.
    property Item row: null

    onClosed: destroy()

    component Entry: MenuItem {
        id: entry
        implicitWidth: 160
        implicitHeight: 28
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.text_primary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: entry.highlighted ? Colors.surface_hover : "transparent"
        }
    }

    topPadding: 4
    bottomPadding: 4
    leftPadding: 4
    rightPadding: 4

    background: Rectangle {
        implicitWidth: 168
        radius: 8
        color: Colors.menu
        border.width: 1
        border.color: Colors.border
    }

    Entry {
        text: "Rename"
        onTriggered: if (menu.row) menu.row.request_rename()
    }
    Entry {
        text: "Delete"
        onTriggered: if (menu.row) menu.row.request_delete()
    }
}
