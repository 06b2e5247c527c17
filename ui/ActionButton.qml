// The push button of dialogs and forms: a caption, an optional icon and a neutral, accent or danger look.
// A disabled button is dimmed but keeps its hover look and a not-allowed cursor, so `enabled` here is
// the button's own flag: the item itself stays enabled and keeps receiving the pointer.
import QtQuick
import QtQuick.Layouts
import NorvakRDP.Core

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
    readonly property color foreground: variant === "neutral" ? Colors.pick(Theme.dark, "#f5f5f7", "#1d1d1f")
                                                              : "#ffffff"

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
        color: Colors.rgba("#0a84ff", 102)
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 8
        color: {
            if (root.variant === "accent")
                return root.hovered ? Colors.pick(Theme.dark, "#379bff", "#0a6cd8") : "#0a84ff"
            if (root.variant === "danger")
                return root.hovered ? "#d92b21" : Colors.pick(Theme.dark, "#ff453a", "#ff3b30")
            return root.hovered ? Colors.pick(Theme.dark, "#2a2a2d", "#eeeef0")
                                : Colors.pick(Theme.dark, "#1f1f22", "#ffffff")
        }
        border.width: root.variant === "neutral" ? 1 : 0
        border.color: Theme.dark ? Colors.rgba("#ffffff", 33) : Colors.rgba("#000000", 33)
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
