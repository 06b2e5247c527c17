// The small round button inside the search field that empties it.
import QtQuick
import NorvakRDP

Rectangle {
    id: button
    objectName: "clearSearchButton"
    signal clicked()

    width: 16
    height: 16
    radius: 8
    color: Colors.opacity(Colors.text_secondary, area.containsMouse ? 0.30 : 0.15)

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
        color: Colors.text_secondary
    }
}
