// The session view's toolbar layer: a floating bar centred 12 px below the top with Disconnect,
// Ctrl+Alt+Del and pin buttons, faded in and out as a whole. What the buttons do is the view's.
import QtQuick
import NorvakRDP

Item {
    id: layer
    // Shown: the view's toolbar_visible.
    property bool shown: false
    property bool pinned: false
    readonly property bool hovered: disconnectButton.hovered || cadButton.hovered || pinButton.hovered
    readonly property alias bar: bar
    signal disconnect_clicked()
    signal ctrl_alt_del_clicked()
    signal pin_clicked()

    // Width and height of the stack for the view's size hints: the bar plus its 12 px top margin.
    readonly property real minimum_width: bar.implicitWidth
    readonly property real minimum_height: 12 + 40

    opacity: shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: 160
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    BoxShadow {
        anchors.fill: bar
        corner_radius: bar.radius
        color: Colors.rgba(Colors.shadow, 102)
        blur: 10
        offset_y: 6
    }

    Rectangle {
        id: bar
        objectName: "toolbar"
        y: 12
        x: Math.round((layer.width - width) / 2)
        width: implicitWidth
        height: 40
        implicitWidth: row.implicitWidth + 12
        radius: 12
        color: Colors.session_toolbar
        border.width: 1
        border.color: Colors.session_toolbar_line

        Row {
            id: row
            x: 6
            y: 6
            spacing: 6

            SessionButton {
                id: disconnectButton
                objectName: "disconnectButton"
                icon: "close"
                label: "Disconnect"
                danger: true
                interactive: layer.shown
                width: implicitWidth
                onClicked: layer.disconnect_clicked()
            }
            Rectangle {
                width: 1
                height: 20
                color: Colors.session_toolbar_line
            }
            SessionButton {
                id: cadButton
                objectName: "ctrlAltDelButton"
                label: "Ctrl + Alt + Del"
                interactive: layer.shown
                width: implicitWidth
                onClicked: layer.ctrl_alt_del_clicked()
            }
            Rectangle {
                width: 1
                height: 20
                color: Colors.session_toolbar_line
            }
            SessionButton {
                id: pinButton
                objectName: "pinButton"
                icon: "pin"
                active: layer.pinned
                interactive: layer.shown
                width: implicitWidth
                onClicked: layer.pin_clicked()
            }
        }
    }
}
