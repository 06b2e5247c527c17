// One row of a DropdownPopup: its option, marked while it is the Dropdown's value; a click chooses it.
import QtQuick
import QtQuick.Layouts
import NorvakRDP

Rectangle {
    id: root

    property string option: ""
    property int option_index: 0
    property Item dropdown: null
    // Exact comparison: "medium" is not "Medium".
    readonly property bool selected: dropdown !== null && option === dropdown.value
    readonly property bool hovered: area.containsMouse

    height: 32
    radius: 6
    color: {
        if (selected)
            return Colors.selection
        if (hovered)
            return Colors.hover_tint
        return "transparent"
    }
    Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.Linear } }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (root.dropdown)
                root.dropdown.choose(root.option)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        Text {
            objectName: "optionText"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            verticalAlignment: Text.AlignVCenter
            text: root.option
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: root.selected ? 560 : 460
            color: root.selected ? Colors.accent : Colors.text_primary
            Accessible.name: root.option
        }

        Loader {
            active: root.selected
            visible: root.selected
            Layout.preferredWidth: 13
            Layout.minimumWidth: 13
            Layout.maximumWidth: 13
            Layout.preferredHeight: 32
            sourceComponent: DropdownCheck {}
        }
    }
}
