// The option list a Dropdown opens 4 px below its box. Built anew at every opening and destroyed when it
// closes. It never takes the keyboard focus, so a focused field keeps typing; Escape still closes it.
// A list that does not fit below the box opens above it when there is more room there, and scrolls
// (wheel or drag) when it is still taller than the room.
import QtQuick
import QtQuick.Controls.Basic
import NorvakRDP

Popup {
    id: root

    property Item dropdown: null
    readonly property var options: dropdown ? dropdown.options : []

    readonly property real natural_height: 34 * options.length + 12
    readonly property alias list: list

    x: 0
    y: 38
    width: Math.max(dropdown ? dropdown.width : 0, 140)
    height: natural_height
    padding: 0
    focus: false
    modal: false
    closePolicy: Popup.CloseOnPressOutside

    onClosed: destroy()

    // Keeps the list inside the window, given the box's top left corner in the window and the window's
    // size; a list that fits below the box keeps its place and size. Run once before opening: the size
    // is fixed while the popup is open.
    function place(origin, window_size) {
        const margin = 8
        const below = window_size.height - margin - (origin.y + 38)
        const above = origin.y - 4 - margin
        let h = natural_height
        let upwards = false
        if (h > below) {
            upwards = above > below
            // At least one row, however small the window.
            h = Math.max(Math.min(h, upwards ? above : below), Math.min(h, 46))
        }
        height = h
        y = upwards ? -4 - h : 38
        // The left edge on the box's, unless the list would reach past the window's right edge.
        x = Math.max(Math.min(0, window_size.width - margin - (origin.x + width)), margin - origin.x)
    }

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
            color: Colors.popup_shadow
        }
        Rectangle {
            id: panel
            objectName: "panel"
            anchors.fill: parent
            radius: 10
            color: Colors.popup
            border.width: 1
            border.color: Colors.border_strong
        }
    }

    contentItem: Flickable {
        id: list
        objectName: "list"
        clip: true
        contentWidth: width
        contentHeight: rows.height + 12
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        // A click between the rows, or with another button than the left, closes the popup like any
        // other click. A drag scrolls instead: the list takes it from the rows.
        MouseArea {
            width: list.width
            height: Math.max(list.height, list.contentHeight)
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
