// Stand-in for the connection sidebar until it is merged: its interface only.
import QtQuick

Item {
    property bool panel_visible: true
    property string search_text: ""
    property int selected_id: -1
    property var servers: null

    signal add_folder_requested()
    signal add_server_requested()
    signal delete_requested(int id, string name, bool is_folder)
    signal item_selected(int id, string name, bool is_folder)
    signal move_item(string dragged_id, int target_id)
    signal rename_requested()
    signal search_changed(string text)
    signal toggle_folder(int id)
}
