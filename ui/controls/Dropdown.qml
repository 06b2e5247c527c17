// A captioned choice box. `value` is bound down by its owner; a choice in the popup is reported through
// picked(option) and the owner writes it. Each opening builds a fresh DropdownPopup below the box.
import QtQuick
import QtQuick.Layouts
import NorvakRDP

Item {
    id: root

    property string label: ""
    property string value: ""
    property var options: []
    // The gap between caption and box: 0 for the narrow Quality box, 6 beside a neighbour.
    property int gap: 6

    signal picked(string option)

    readonly property alias box: box
    readonly property bool hovered: area.containsMouse
    // The popup shown last; null when none was shown or a row click closed it. A popup that closed
    // by itself stays here until the next opening, which closes it again (a no-op).
    property var popup_handle: null

    implicitWidth: Math.max(caption.implicitWidth, valueText.implicitWidth + 44, 100)
    implicitHeight: caption.implicitHeight + gap + 34

    function open_popup() {
        const previous = popup_handle
        popup_handle = null
        if (previous)
            previous.close()
        const popup = popupComponent.createObject(box, { dropdown: root })
        popup.place(box.mapToItem(null, 0, 0), Qt.size(box.Window.width, box.Window.height))
        popup.open()
        popup_handle = popup
    }

    function choose(option) {
        picked(option)
        const popup = popup_handle
        popup_handle = null
        if (popup)
            popup.close()
    }

    Component {
        id: popupComponent
        DropdownPopup {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: root.gap

        Text {
            id: caption
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 540
            color: Colors.label
        }

        Rectangle {
            id: box
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            Layout.minimumHeight: 34
            Layout.maximumHeight: 34
            Layout.preferredHeight: 34
            radius: 8
            color: root.hovered ? Colors.surface_hover : Colors.surface
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.Linear } }
            border.width: 1
            border.color: root.hovered ? Colors.border_strong : Colors.border

            Text {
                id: valueText
                objectName: "valueText"
                x: 12
                width: Math.max(0, box.width - 44)
                height: 34
                verticalAlignment: Text.AlignVCenter
                text: root.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: 480
                color: Colors.text_primary
            }

            AppIcon {
                objectName: "chevron"
                x: box.width - 26
                y: (34 - size) / 2
                width: 16
                height: size
                icon: "chevron-down"
                size: 13
                color: Colors.text_secondary
            }

            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.open_popup()
            }
        }
    }
}
