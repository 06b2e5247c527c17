// The option list a Dropdown opens 4 px below its box. Built anew at every opening and destroyed when it
// closes. It never takes the keyboard focus, so a focused field keeps typing; Escape still closes it.
import QtQuick
import QtQuick.Controls.Basic
import NorvakRDP.Core

Popup {
    id: root

    property Item dropdown: null
    readonly property var options: dropdown ? dropdown.options : []

    x: 0
    y: 38
    width: Math.max(dropdown ? dropdown.width : 0, 140)
    height: 34 * options.length + 12
    padding: 0
    focus: false
    modal: false
    closePolicy: Popup.CloseOnPressOutside

    onClosed: destroy()

    // A popup without focus does not see Escape; a window shortcut that lives only while it is open
    // closes it and leaves the focus where it was.
    Shortcut {
        sequence: "Escape"
        enabled: root.opened
        onActivated: root.close()
    }

    background: Item {
        BoxShadow {
            anchors.fill: panel
            corner_radius: panel.radius
            offset_y: 8
            blur: 12
            color: Theme.dark ? Colors.rgba("#000000", 85) : Colors.rgba("#000000", 40)
        }
        Rectangle {
            id: panel
            objectName: "panel"
            anchors.fill: parent
            radius: 10
            color: Colors.pick(Theme.dark, "#2a2a2e", "#ffffff")
            border.width: 1
            border.color: Theme.dark ? Colors.rgba("#ffffff", 43) : Colors.rgba("#000000", 36)
        }
    }

    contentItem: Item {
        // A click between the rows, or with another button than the left, closes the popup like any
        // other click.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: root.close()
        }

        Column {
            id: rows
            x: 6
            y: 6
            width: root.width - 12
            spacing: 2

            Repeater {
                model: root.options
                DropdownOption {
                    required property string modelData
                    required property int index
                    objectName: "option_" + modelData
                    option: modelData
                    option_index: index
                    dropdown: root.dropdown
                    width: rows.width
                }
            }
        }
    }
}
