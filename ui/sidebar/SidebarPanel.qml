// The visible body of the sidebar: product header, search row, the scrolling tree of rows with its
// drop zone for the top level, and the buttons that start a new connection or folder.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import NorvakRDP
import "RowWidths.js" as RowWidths

Item {
    id: panel
    objectName: "sidebarPanel"

    property Item sidebar: null

    readonly property alias search: searchRow
    readonly property alias rows: rowsView
    readonly property alias list_area: listArea

    Rectangle {
        anchors.fill: parent
        color: Colors.sidebar
    }

    Rectangle {
        x: panel.width - 1
        width: 1
        height: panel.height
        color: Colors.hairline
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(26, brandName.implicitHeight) + 24

            Item {
                x: 14
                y: 14
                width: 26
                height: 26

                Image {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    source: "../images/logo.png"
                    sourceSize: Qt.size(32, 32)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
            }

            Row {
                x: 49
                y: 14
                height: header.height - 24

                Text {
                    id: brandName
                    height: parent.height
                    text: "Norvak"
                    font.pixelSize: 14
                    font.weight: 600
                    color: Colors.text_primary
                    verticalAlignment: Text.AlignVCenter
                }
                Text {
                    height: parent.height
                    text: "RDP"
                    font.pixelSize: 14
                    font.weight: 500
                    color: Colors.text_secondary
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        SidebarSearch {
            id: searchRow
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            sidebar: panel.sidebar
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: caption.implicitHeight + 11

            Text {
                id: caption
                x: 13
                y: 8
                width: parent.width - 26
                text: "CONNECTIONS"
                font.pixelSize: 11
                font.weight: 600
                font.letterSpacing: 0.6
                color: Colors.text_secondary
            }
        }

        DropArea {
            id: listArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            keys: ["text/plain"]

            // Only the list's free space moves an item to the top level: a drop that lands on a row is
            // that row's, and one the row declined (its own id) changes nothing.
            onDropped: (drop) => {
                if (!panel.sidebar)
                    return
                const p = listArea.mapToItem(rowsView.contentItem, drop.x, drop.y)
                if (rowsView.itemAt(p.x, p.y) !== null)
                    return
                const text = drop.source && drop.source.id_text !== undefined ? drop.source.id_text : drop.text
                drop.accept()
                panel.sidebar.move_item(text, -1)
            }

            ScrollView {
                id: scroll
                anchors.fill: parent
                clip: true

                // Delegates exist only for the rows in view and a few beyond each end, and are reused as
                // they scroll out and in. Row k lies at 2 + 36 k in the scrolled content: the top margin
                // is the 2 px above the first row, the spacing the 2 px between rows and the bottom
                // margin the 8 px below the last.
                ListView {
                    id: rowsView

                    readonly property var servers: panel.sidebar ? panel.sidebar.servers : null

                    // The widest row's minimum widens every row, and the view then scrolls sideways. It is
                    // worked out from the deepest row of each kind, which the model keeps, with the same
                    // widths the rows use.
                    readonly property real widest_minimum: {
                        const deepest = servers && servers.deepest_rows ? servers.deepest_rows : []
                        let widest = 0
                        for (let i = 0; i < deepest.length; ++i) {
                            const r = deepest[i]
                            const tag = RowWidths.has_tag(r.is_folder, r.security_protocol)
                                      ? RowWidths.tag_width(tagMetrics.advanceWidth(r.security_protocol)) : 0
                            widest = Math.max(widest, RowWidths.fixed_width(r.depth, r.is_folder, tag)
                                                      + Math.ceil(ellipsisMetrics.advanceWidth))
                        }
                        return widest
                    }

                    model: servers
                    topMargin: 2
                    bottomMargin: 8
                    spacing: 2
                    contentWidth: Math.max(width, widest_minimum + 16)
                    flickableDirection: Flickable.AutoFlickDirection
                    boundsBehavior: Flickable.StopAtBounds
                    reuseItems: true
                    cacheBuffer: 36 * 6

                    // The same fonts the rows measure with.
                    FontMetrics {
                        id: tagMetrics
                        font.pixelSize: 10
                        font.weight: 540
                    }
                    TextMetrics {
                        id: ellipsisMetrics
                        font.pixelSize: 13
                        font.weight: 560
                        text: "…"
                    }

                    delegate: TreeRow {
                        required property var model
                        node: model
                        index: model.index
                        sidebar: panel.sidebar
                        x: 8
                        width: rowsView.contentWidth - 16
                        height: 34

                        // A row that scrolled away is reused for another item: its menu goes with it.
                        ListView.onPooled: if (menu) menu.close()
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Colors.hairline
        }

        Item {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            Rectangle {
                id: newConnection
                objectName: "newConnectionButton"
                x: 12
                y: 12
                width: footer.width - 62
                height: 32
                radius: 8
                border.width: 1
                border.color: Colors.border
                color: newConnectionArea.containsMouse ? Colors.surface_hover : Colors.surface

                MouseArea {
                    id: newConnectionArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (panel.sidebar) panel.sidebar.add_server_requested()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: parent.height
                    spacing: 7

                    AppIcon {
                        width: 15
                        height: 32
                        icon: "plus"
                        size: 15
                        color: Colors.accent
                    }
                    Text {
                        height: 32
                        text: "New connection"
                        font.pixelSize: 13
                        font.weight: 540
                        color: Colors.text_primary
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            Rectangle {
                id: newFolder
                objectName: "newFolderButton"
                x: footer.width - 44
                y: 12
                width: 32
                height: 32
                radius: 8
                color: newFolderArea.containsMouse ? Colors.hover_tint : "transparent"

                MouseArea {
                    id: newFolderArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (panel.sidebar) panel.sidebar.add_folder_requested()
                }

                AppIcon {
                    anchors.fill: parent
                    icon: "folder-plus"
                    size: 16
                    color: Colors.label
                }
            }
        }
    }
}
