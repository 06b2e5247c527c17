// What covers the session view while a session is being opened: a dark veil with a glowing tile and
// "Connecting…". It holds back pointer presses and moves; wheel turns pass to the view beneath.
import QtQuick
import NorvakRDP

Rectangle {
    id: veil
    color: Colors.session_veil
    radius: 0

    MouseArea {
        // No handlers: it only stops what would reach the session view and its toolbar.
        objectName: "overlayPointerArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    Column {
        id: content
        width: veil.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        Item {
            width: veil.width
            height: 54

            Item {
                id: tile
                objectName: "tile"
                width: 54
                height: 54
                anchors.horizontalCenter: parent.horizontalCenter

                BoxShadow {
                    anchors.fill: parent
                    corner_radius: 14
                    color: Colors.accent_glow
                    blur: 9
                }
                GradientTile {
                    // 160 degrees clockwise from straight up, across the whole tile.
                    anchors.fill: parent
                    radius: 14
                    angle: 160
                    from: Colors.accent_light
                    to: Colors.accent_deep
                }
                AppIcon {
                    x: 0
                    y: 0
                    width: 54
                    height: 54
                    icon: "monitor"
                    color: Colors.on_accent
                    size: 26
                }
            }
        }
        Item {
            width: veil.width
            height: title.implicitHeight
            Text {
                id: title
                objectName: "title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Connecting…"
                textFormat: Text.PlainText
                color: Colors.session_text
                font.pixelSize: 18
                font.weight: 600
            }
        }
        Item {
            width: veil.width
            height: subtitle.implicitHeight
            Text {
                id: subtitle
                objectName: "subtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Negotiating a secure session"
                textFormat: Text.PlainText
                color: Colors.rgba(Colors.session_text, 166)
                font.pixelSize: 13
                font.weight: 400
            }
        }
    }
}
