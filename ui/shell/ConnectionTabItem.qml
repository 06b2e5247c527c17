// One open session in the tab strip: a status mark (a green dot while the session is up, an orange one
// while it opens, a red ring once it ended), the title cut with an ellipsis, a close button.
import QtQuick
import NorvakRDP

Item {
    id: root
    required property int index
    // The row's roles; `id` cannot be a property name of its own.
    required property var model
    readonly property string title: model.title
    readonly property int tab_id: model.id
    // "connecting", "connected" or "ended".
    readonly property string state_name: model.state
    readonly property string end_reason: model.end_reason
    readonly property string state_text: state_name === "connected" ? "Connected"
                                       : state_name === "ended" ? "Ended: " + end_reason
                                       : "Connecting"
    readonly property color status_colour: state_name === "connected" ? Colors.success
                                         : state_name === "ended" ? Colors.danger
                                         : Colors.pending
    // The id of the strip's active tab.
    property int active_id: -1
    signal clicked()
    signal close_clicked()

    readonly property bool active: tab_id === active_id
    // The close button lies on the body, so pointing at it keeps the tab highlighted.
    readonly property bool hovered: body_area.containsMouse || close_area.containsMouse
    readonly property bool close_hovered: close_area.containsMouse
    // The strip reads these to share its width out.
    readonly property bool is_connection_tab: true
    readonly property real natural_width: title_text.implicitWidth + 61
    readonly property real preferred_width: Math.min(200, Math.max(90, natural_width))

    objectName: "tab_" + tab_id
    height: 48

    Rectangle {
        id: body
        y: 8
        width: parent.width
        height: 32
        radius: 8
        border.width: 1
        border.color: root.active ? Colors.hairline : "transparent"
        color: root.active ? Colors.card
             : root.hovered ? Colors.surface_hover
             : "transparent"
        Accessible.role: Accessible.PageTab
        Accessible.name: root.title
        Accessible.description: root.state_text
        Accessible.onPressAction: root.clicked()

        MouseArea {
            id: body_area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }

        Rectangle {
            objectName: "status"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            // An ended session's mark is a ring: told apart from the others by its shape as well.
            color: root.state_name === "ended" ? "transparent" : root.status_colour
            border.width: root.state_name === "ended" ? 1.5 : 0
            border.color: root.status_colour
        }

        Text {
            id: title_text
            objectName: "title"
            x: 27
            width: Math.max(0, body.width - 61)
            height: 32
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 560
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: root.active ? Colors.text_primary : Colors.label
        }

        Rectangle {
            objectName: "close"
            x: body.width - 26
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 6
            color: root.close_hovered ? Colors.opacity(Colors.danger, 0.16) : "transparent"
            Accessible.role: Accessible.Button

            MouseArea {
                id: close_area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.close_clicked()
            }

            AppIcon {
                anchors.fill: parent
                icon: "close"
                size: 12
                color: root.close_hovered ? Colors.danger : Colors.text_secondary
            }
        }
    }
}
