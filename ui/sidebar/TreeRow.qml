// One row of the connection tree: a folder or a connection indented by its depth. It selects and
// toggles on a click, asks for renaming and deletion, and is both a drag source and a drop target.
import QtQuick
import NorvakRDP
import "RowWidths.js" as RowWidths

DropArea {
    id: row

    // The ServerNode shown: an object with name, id, depth, is_folder, is_expanded, security_protocol.
    property var node: ({ name: "", id: -1, depth: 0, is_folder: false, is_expanded: false, security_protocol: "" })
    property int index: -1
    // The ServerSidebar whose signals the row raises; null once the panel is being torn down.
    property Item sidebar: null

    readonly property string id_text: String(node.id)
    readonly property bool selected: sidebar !== null && sidebar.selected_id === node.id
    // The buttons count as part of the row, so moving onto them keeps them shown.
    readonly property bool hovered: mainArea.containsMouse || pencilArea.containsMouse || trashArea.containsMouse
    readonly property bool dragging: mainArea.drag.active

    // Widths of the row's cells. Sizes follow a formula, so they are computed here rather than left to a
    // RowLayout (which in Qt 6.4 shares spare width by preferred size, not by stretch).
    readonly property real padding_left: RowWidths.padding_left(node.depth)
    readonly property real padding_right: RowWidths.padding_right
    readonly property real spacing: RowWidths.spacing
    readonly property real buttons_width: RowWidths.buttons_width
    readonly property bool has_tag: RowWidths.has_tag(node.is_folder, node.security_protocol)
    readonly property real lead_minimum: RowWidths.lead_minimum(node.is_folder)
    readonly property real tag_width: has_tag ? RowWidths.tag_width(tagMetrics.advanceWidth) : 0
    readonly property real fixed_width: RowWidths.fixed_width(node.depth, node.is_folder, tag_width)
    readonly property real name_minimum: Math.ceil(ellipsisMetrics.advanceWidth)
    // What the rows column must give the row at least; deeper rows can ask for more than is visible.
    readonly property real minimum_width: fixed_width + name_minimum
    // Spare width goes to the name alone. The icon keeps its 16 px: were it to take a share, a short name
    // would push it and the name to the right, and a top-level connection could look nested deeper than
    // a child with a long name.
    readonly property real lead_width: lead_minimum
    readonly property real name_width: Math.max(name_minimum, width - fixed_width)

    implicitHeight: 34
    keys: ["text/plain"]
    z: dragging ? 1 : 0

    // Rows carry their id on the drag source: internal drags deliver no MIME data.
    function drag_text(event) {
        return event.source && event.source.id_text !== undefined ? event.source.id_text : event.text
    }

    function activate() {
        if (!sidebar)
            return
        sidebar.item_selected(node.id, node.name, node.is_folder)
        if (sidebar && node.is_folder)
            sidebar.toggle_folder(node.id)
    }

    // Selecting first lets the rename popup start from this item's name.
    function request_rename() {
        if (!sidebar)
            return
        sidebar.item_selected(node.id, node.name, node.is_folder)
        if (sidebar)
            sidebar.rename_requested()
    }

    function request_delete() {
        if (sidebar)
            sidebar.delete_requested(node.id, node.name, node.is_folder)
    }

    property QtObject menu: null

    function open_menu(x, y) {
        if (menu)
            menu.close()
        menu = menuComponent.createObject(row, { row: row })
        menu.popup(x, y)
    }

    onEntered: (drag) => { drag.accepted = drag_text(drag) !== id_text }
    onDropped: (drop) => {
        const text = drag_text(drop)
        if (!sidebar || text === id_text)
            return
        drop.accept()
        sidebar.move_item(text, node.id)
    }

    Component {
        id: menuComponent
        RowContextMenu {}
    }

    // Measured here rather than read from the tag, so that the row's minimum never follows its own width.
    TextMetrics {
        id: tagMetrics
        font.pixelSize: 10
        font.weight: 540
        text: row.node.security_protocol
    }

    // The name shrinks no further than its elision mark.
    TextMetrics {
        id: ellipsisMetrics
        font.pixelSize: 13
        font.weight: 560
        text: "…"
    }

    MouseArea {
        id: contextArea
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => row.open_menu(mouse.x, mouse.y)
    }

    Rectangle {
        id: background
        objectName: "rowBackground"
        anchors.fill: parent
        radius: 7
        color: row.selected ? Colors.selection
             : row.hovered ? Colors.hover_tint
             : "transparent"

        MouseArea {
            id: mainArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            drag.target: ghost
            drag.threshold: 8
            // Unsmoothed, the ghost keeps the pressed point under the pointer, so the drop lands where the
            // pointer is rather than a threshold's length behind it.
            drag.smoothed: false
            // The scroll view would otherwise take over a drag that starts on a row.
            preventStealing: true
            // Set once the pointer has gone past the drag threshold: such a press is no click, even
            // when it is released before the drag itself has started.
            property bool moved: false
            property point press_point

            onPressed: (mouse) => {
                moved = false
                press_point = Qt.point(mouse.x, mouse.y)
                ghost.x = 0
                ghost.y = 0
                ghost.Drag.hotSpot.x = mouse.x
                ghost.Drag.hotSpot.y = mouse.y
            }
            onPositionChanged: (mouse) => {
                if (pressed && (Math.abs(mouse.x - press_point.x) > drag.threshold
                                || Math.abs(mouse.y - press_point.y) > drag.threshold))
                    moved = true
            }
            // The drop may rebuild the tree and take this row's context with it: nothing may follow it.
            onReleased: if (ghost.Drag.active) ghost.Drag.drop()
            onClicked: if (!moved) row.activate()
        }

        Loader {
            x: row.padding_left
            width: row.lead_width
            height: row.height
            active: row.node.is_folder
            sourceComponent: Component {
                FolderChevron {
                    objectName: "folderChevron"
                    expanded: row.node.is_expanded
                }
            }
        }

        Loader {
            x: row.padding_left
            width: row.lead_width
            height: row.height
            active: !row.node.is_folder
            sourceComponent: Component {
                ConnectionIcon {
                    objectName: "connectionIcon"
                    security_protocol: row.node.security_protocol
                    selected: row.selected
                }
            }
        }

        Text {
            id: nameText
            objectName: "nameText"
            x: row.padding_left + row.lead_width + row.spacing
            width: row.name_width
            height: row.height
            text: row.node.name
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: row.selected ? 560 : 480
            color: row.selected ? Colors.accent : Colors.text_primary
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Loader {
            id: tagLoader
            x: nameText.x + nameText.width + row.spacing
            width: row.tag_width
            height: row.height
            active: row.has_tag
            sourceComponent: Component {
                ProtocolTag {
                    objectName: "protocolTag"
                    text: row.node.security_protocol
                }
            }
        }

        // Hidden, not merely transparent, while the row is not hovered: a click on the row's right end
        // must never reach a button the user could not see.
        Item {
            id: hoverButtons
            objectName: "hoverButtons"
            x: row.width - row.padding_right - width
            width: row.buttons_width
            height: row.height
            visible: row.hovered

            Rectangle {
                id: pencilButton
                x: 0
                y: 8
                width: 18
                height: 18
                radius: 5
                color: pencilArea.containsMouse ? Colors.surface_hover : Colors.opacity(Colors.surface_hover, 0)
                Behavior on color {
                    ColorAnimation { duration: 80; easing.type: Easing.Linear }
                }

                AppIcon {
                    anchors.fill: parent
                    icon: "pencil"
                    size: 13
                    color: pencilArea.containsMouse ? Colors.text_primary : Colors.label
                }

                MouseArea {
                    id: pencilArea
                    objectName: "pencilArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.request_rename()
                }
            }

            Rectangle {
                id: trashButton
                objectName: "trashButton"
                x: 20
                y: 8
                width: 18
                height: 18
                radius: 5
                color: Colors.opacity(Colors.danger, trashArea.containsMouse ? 0.12 : 0)
                Behavior on color {
                    ColorAnimation { duration: 80; easing.type: Easing.Linear }
                }

                AppIcon {
                    objectName: "trashGlyph"
                    anchors.fill: parent
                    icon: "trash"
                    size: 13
                    color: trashArea.containsMouse ? Colors.danger : Colors.label
                }

                MouseArea {
                    id: trashArea
                    objectName: "trashArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.request_delete()
                }
            }
        }
    }

    // What moves with the pointer during a drag; it carries the payload and shows the name being moved.
    Item {
        id: ghost
        width: row.width
        height: row.height
        readonly property string id_text: row.id_text

        Drag.active: mainArea.drag.active
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]
        Drag.mimeData: ({ "text/plain": row.id_text })

        Rectangle {
            anchors.fill: parent
            visible: ghost.Drag.active
            radius: 7
            color: Colors.drag_ghost
            border.width: 1
            border.color: Colors.rgba(Colors.accent, 0x80)

            Text {
                x: row.padding_left + row.lead_width + row.spacing
                width: parent.width - x - row.padding_right
                height: parent.height
                text: row.node.name
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 480
                color: Colors.text_primary
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
}
