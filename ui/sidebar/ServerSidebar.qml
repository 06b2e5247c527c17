// The connection sidebar at the window's left edge. It keeps no data of its own: the rows, the
// selection and the visibility come from the window, and every request leaves as one of its signals.
import QtQuick

Item {
    id: root

    property bool panel_visible: true
    // Lives here rather than in the panel so that the text survives hiding the sidebar.
    property string search_text: ""
    property int selected_id: -1
    property var servers: []

    signal add_folder_requested()
    signal add_server_requested()
    signal delete_requested(int id, string name, bool is_folder)
    signal item_selected(int id, string name, bool is_folder)
    signal move_item(string dragged_id, int target_id)
    signal rename_requested()
    signal search_changed(string text)
    signal toggle_folder(int id)

    Loader {
        anchors.fill: parent
        active: root.panel_visible
        sourceComponent: Component {
            SidebarPanel {
                sidebar: root
            }
        }
    }
}
