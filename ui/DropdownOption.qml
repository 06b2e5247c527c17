// One row of a DropdownPopup: its option, marked while it is the Dropdown's value; a click chooses it.
import QtQuick
import QtQuick.Layouts
import NorvakRDP.Core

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
            return Theme.dark ? Colors.rgba("#0a84ff", 66) : Colors.rgba("#0a84ff", 31)
        if (hovered)
            return Theme.dark ? Colors.rgba("#ffffff", 20) : Colors.rgba("#000000", 16)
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
            color: root.selected ? "#0a84ff" : Colors.pick(Theme.dark, "#f5f5f7", "#1d1d1f")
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
