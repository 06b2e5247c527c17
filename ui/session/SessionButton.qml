// The small button of the floating session toolbar: optional icon and label, white on a translucent,
// blue or red background, the same in both colour schemes.
import QtQuick
import NorvakRDP

Rectangle {
    id: root
    property string icon: ""
    property string label: ""
    property bool active: false
    property bool danger: false
    property bool interactive: true
    readonly property bool hovered: interactive && area.containsMouse
    signal clicked()

    readonly property bool hasIcon: icon !== ""
    readonly property bool hasLabel: label !== ""

    implicitHeight: 28
    height: 28
    // 12 px of padding each side around the icon, the label and the 6 px between them.
    implicitWidth: 12 + (hasIcon ? 14 : 0) + (hasIcon && hasLabel ? 6 : 0)
                   + (hasLabel && labelLoader.item ? labelLoader.item.implicitWidth : 0) + 12
    radius: 8
    border.width: 0
    color: active ? Colors.accent
         : hovered ? (danger ? Colors.session_danger : Colors.rgba(Colors.session_text, 38))
         : (danger ? Colors.rgba(Colors.session_danger, 38) : Colors.rgba(Colors.session_text, 20))

    MouseArea {
        id: area
        x: 0
        y: 0
        width: root.width
        height: 28
        enabled: root.interactive
        hoverEnabled: true
        onClicked: root.clicked()
    }

    Row {
        id: content
        height: 28
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        Loader {
            active: root.hasIcon
            visible: active
            width: 14
            height: 28
            sourceComponent: AppIcon {
                width: 14
                height: 28
                icon: root.icon
                color: Colors.session_text
                size: 14
            }
        }
        Loader {
            id: labelLoader
            active: root.hasLabel
            visible: active
            height: 28
            sourceComponent: Text {
                height: 28
                text: root.label
                textFormat: Text.PlainText
                color: Colors.session_text
                font.pointSize: 12.5 * 0.75
                font.weight: 540
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
            }
        }
    }
}
