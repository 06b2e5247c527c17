// What lies over the last picture of a session that the server or the network ended: the picture dimmed,
// and in its middle a panel with "Session ended" and the reason. The picture stays visible beneath; the
// toolbar above still closes the tab. The same in both colour schemes, as the rest of the session view.
import QtQuick
import NorvakRDP

Rectangle {
    id: veil
    property string reason: ""

    color: Colors.session_ended_veil

    Rectangle {
        objectName: "panel"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(veil.width - 32, content.text_width + 56))
        height: content.implicitHeight + 48
        radius: 16
        color: Colors.session_toolbar
        border.width: 1
        border.color: Colors.session_toolbar_line

        Column {
            id: content
            x: 28
            y: 24
            width: parent.width - 56
            spacing: 12
            readonly property real text_width: Math.min(420, Math.max(title.implicitWidth, reasonText.implicitWidth,
                                                                        hint.implicitWidth))

            Rectangle {
                objectName: "tile"
                width: 46
                height: 46
                radius: 12
                anchors.horizontalCenter: parent.horizontalCenter
                color: Colors.rgba(Colors.session_danger, 46)
                border.width: 1
                border.color: Colors.rgba(Colors.session_danger, 110)

                AppIcon {
                    anchors.fill: parent
                    icon: "monitor"
                    color: Colors.session_danger
                    size: 23
                }
            }
            Text {
                id: title
                objectName: "title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Session ended"
                textFormat: Text.PlainText
                color: Colors.session_text
                font.pixelSize: 18
                font.weight: 600
            }
            Text {
                id: reasonText
                objectName: "reason"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: veil.reason
                textFormat: Text.PlainText
                color: Colors.rgba(Colors.session_text, 204)
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Text {
                id: hint
                objectName: "hint"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Close the tab, or connect again from the inspector."
                textFormat: Text.PlainText
                color: Colors.rgba(Colors.session_text, 140)
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}
