// The push button of dialogs and forms: a caption, an optional icon and a neutral, accent or danger look.
// A disabled button is dimmed but keeps its hover look and a not-allowed cursor, so `enabled` here is
// the button's own flag: the item itself stays enabled and keeps receiving the pointer.
import QtQuick
import QtQuick.Layouts
import NorvakRDP

Item {
    id: root

    property string text: ""
    property string icon: ""
    property string variant: "neutral"   // "neutral", "accent" or "danger"
    property bool enabled: true
    signal clicked()

    readonly property bool hovered: area.containsMouse
    readonly property alias cursor_shape: area.cursorShape
    readonly property color background_color: box.color

    readonly property bool has_icon: icon !== ""
    readonly property color foreground: variant === "neutral" ? Colors.text_primary : Colors.on_accent

    implicitHeight: 32
    implicitWidth: 28 + caption.implicitWidth + (has_icon ? 22 : 0)
    // In a layout the caption never shrinks and the height stays 32.
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32

    opacity: root.enabled ? 1 : 0.45

    BoxShadow {
        anchors.fill: box
        corner_radius: box.radius
        visible: root.variant === "accent"
        offset_y: 1
        blur: 1
        color: Colors.accent_glow
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 8
        color: {
            if (root.variant === "accent")
                return root.hovered ? Colors.accent_hover : Colors.accent
            if (root.variant === "danger")
                return root.hovered ? Colors.danger_hover : Colors.danger
            return root.hovered ? Colors.surface_hover : Colors.surface
        }
        border.width: root.variant === "neutral" ? 1 : 0
        border.color: Colors.border
    }

    Row {
        anchors.centerIn: parent
        height: 32
        spacing: 7

        Loader {
            active: root.has_icon
            visible: root.has_icon
            width: 15
            height: 32
            sourceComponent: AppIcon {
                icon: root.icon
                size: 15
                color: root.foreground
            }
        }

        Text {
            id: caption
            height: 32
            verticalAlignment: Text.AlignVCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 560
            color: root.foreground
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: {
            if (root.enabled)
                root.clicked()
        }
    }
}
