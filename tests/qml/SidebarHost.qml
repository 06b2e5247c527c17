// The sidebar embedded the way the window's root embeds it: bound one-way to the window, its
// requests forwarded to the window's callbacks. `events` keeps the sidebar's own signals in order.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

Item {
    id: host
    width: 256
    height: 640
    property var events: []
    property alias sidebar: embedded

    function panel() {
        return findPanel(embedded)
    }

    // The panel is created by a loader inside the sidebar; found by name so the sidebar keeps exactly
    // its public interface.
    function findPanel(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.objectName === "sidebarPanel")
                return child
            const found = findPanel(child)
            if (found)
                return found
        }
        return null
    }

    // Drags `source` by the mouse onto (tx, ty) of `target`, in steps, the way a user would.
    function drag_row(testCase, source, target, tx, ty) {
        const start = source.mapToItem(testCase, 60, 17)
        const end = target.mapToItem(testCase, tx, ty)
        testCase.mousePress(testCase, start.x, start.y)
        const steps = 8
        for (let i = 1; i <= steps; ++i)
            testCase.mouseMove(testCase, start.x + (end.x - start.x) * i / steps,
                               start.y + (end.y - start.y) * i / steps)
        testCase.mouseRelease(testCase, end.x, end.y)
    }

    // The rows that exist as delegates and show an item. The view keeps a few more for reuse, with no
    // item (index -1) and not drawn. Rows are told by their id text: a script that holds a row's model
    // object keeps the view from reusing that row.
    function shown_rows() {
        const rows = panel().rows.contentItem.children
        const out = []
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id_text !== undefined && rows[i].index >= 0)
                out.push(rows[i])
        return out
    }

    function row_for(id) {
        const rows = shown_rows()
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].id_text === String(id))
                return rows[i]
        return null
    }

    ServerSidebar {
        id: embedded
        width: 256
        height: host.height
        panel_visible: MainWindow.sidebar_visible
        selected_id: MainWindow.selected_id
        servers: MainWindow.servers

        onAdd_folder_requested: host.events.push(["add_folder_requested"])
        onAdd_server_requested: host.events.push(["add_server_requested"])
        onRename_requested: host.events.push(["rename_requested"])
        onDelete_requested: (id, name, is_folder) => {
            host.events.push(["delete_requested", id, name, is_folder])
            if (!is_folder)
                MainWindow.delete_item(id)
        }
        onItem_selected: (id, name, is_folder) => {
            host.events.push(["item_selected", id, name, is_folder])
            MainWindow.selected_id = id
            MainWindow.selected_name = name
            MainWindow.selected_is_folder = is_folder
            if (!is_folder) {
                MainWindow.switch_tab(-1)
                MainWindow.load_server_details(id)
            }
        }
        onMove_item: (dragged_id, target_id) => {
            host.events.push(["move_item", dragged_id, target_id])
            MainWindow.move_item(dragged_id, target_id)
        }
        onSearch_changed: (text) => {
            host.events.push(["search_changed", text])
            MainWindow.search_changed(text)
        }
        onToggle_folder: (id) => {
            host.events.push(["toggle_folder", id])
            MainWindow.toggle_folder(id)
        }
    }
}
