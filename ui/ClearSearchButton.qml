// The small round button inside the search field that empties it.
import QtQuick
import NorvakRDP.Core

Rectangle {
    id: button
    objectName: "clearSearchButton"
    signal clicked()

    readonly property color grey: Colors.pick(Theme.dark, "#6f6f76", "#9a9aa1")

    width: 16
    height: 16
    radius: 8
    color: Colors.opacity(grey, area.containsMouse ? 0.30 : 0.15)

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }

    AppIcon {
        x: 3.5
        y: 3.5
        width: 9
        height: 9
        icon: "close"
        size: 9
        color: button.grey
    }
}
