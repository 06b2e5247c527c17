// A button of the name popups: a label with an optional leading icon, plain or in the accent colour.
// While not enabled it is dimmed and ignores clicks, yet still shows hover and a not-allowed cursor,
// which is why `enabled` is its own property and not the item's.
import QtQuick
import NorvakRDP

Item {
    id: root
    property string label: ""
    property string icon: ""
    property bool enabled: true
    property bool primary: false
    signal clicked()

    readonly property bool hovered: area.containsMouse

    implicitWidth: content.implicitWidth + 28
    implicitHeight: 32
    height: 32
    opacity: root.enabled ? 1 : 0.45

    BoxShadow {
        anchors.fill: background
        corner_radius: background.radius
        visible: root.primary
        offset_y: 1
        blur: 2
        color: Colors.accent_glow
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 8
        border.width: root.primary ? 0 : 1
        border.color: Colors.border
        color: root.primary
               ? (root.hovered ? Colors.accent_hover : Colors.accent)
               : (root.hovered ? Colors.surface_hover : Colors.surface)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: if (root.enabled) root.clicked()
    }

    Row {
        id: content
        anchors.centerIn: parent
        height: 32
        spacing: 7

        Loader {
            active: root.icon !== ""
            visible: active
            width: 15
            height: 32
            sourceComponent: AppIcon {
                icon: root.icon
                size: 15
                color: root.primary ? Colors.on_accent : Colors.text_primary
            }
        }

        Text {
            id: caption
            height: 32
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 560
            verticalAlignment: Text.AlignVCenter
            color: root.primary ? Colors.on_accent : Colors.text_primary
        }
    }
}
