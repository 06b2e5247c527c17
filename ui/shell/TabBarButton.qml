// A square icon button of the tab strip (the sidebar and theme buttons).
import QtQuick
import NorvakRDP

Rectangle {
    id: root
    property string icon: ""
    property real icon_size: 16
    readonly property bool hovered: area.containsMouse
    signal clicked()

    width: 30
    height: 30
    radius: 7
    color: hovered ? Colors.hover_tint : "transparent"
    Accessible.role: Accessible.Button
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    AppIcon {
        anchors.fill: parent
        icon: root.icon
        size: root.icon_size
        color: Colors.label
    }
}
