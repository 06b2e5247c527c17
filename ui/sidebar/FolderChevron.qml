// The open/closed arrow at the start of a folder row.
import QtQuick
import NorvakRDP

Item {
    id: root
    property bool expanded: false

    implicitWidth: 14
    implicitHeight: 34

    AppIcon {
        anchors.fill: parent
        icon: root.expanded ? "chevron-down" : "chevron-right"
        size: 14
        color: Colors.text_secondary
    }
}
