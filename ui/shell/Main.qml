// The main window: the sidebar, the tab strip over the inspector or the session view, the modal
// dialogs and the name popups. It places the sections, routes the sidebar's requests and clears the
// save confirmation; everything else lives in the window contract (MainWindow).
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import NorvakRDP
import NorvakRDP.Core

Window {
    id: root
    title: "NorvakRDP"
    width: 1000
    height: 700
    // Rounded up: the window takes whole pixels and the strip must fit.
    minimumWidth: Math.max(800, Math.ceil(sidebar.width + tab_bar.minimum_width))
    minimumHeight: 500
    color: Colors.background

    property alias add_folder_popup: folder_popup
    property alias add_server_popup: server_popup
    property alias rename_popup: name_popup

    // A new tab can raise the minimum above the current width; grow rather than clip the strip.
    onMinimumWidthChanged: if (width < minimumWidth) width = minimumWidth

    function select_item(id, name, is_folder) {
        MainWindow.selected_id = id
        MainWindow.selected_name = name
        MainWindow.selected_is_folder = is_folder
        if (!is_folder) {
            MainWindow.switch_tab(-1)
            MainWindow.load_server_details(id)
        }
    }

    function request_delete(id, name, is_folder) {
        if (is_folder) {
            MainWindow.pending_delete_name = name
            MainWindow.pending_delete_id = id
        } else {
            MainWindow.delete_item(id)
        }
    }

    RowLayout {
        objectName: "main_row"
        anchors.fill: parent
        spacing: 0

        ServerSidebar {
            id: sidebar
            objectName: "sidebar"
            readonly property real fixed_width: MainWindow.sidebar_visible ? 256 : 0
            width: fixed_width
            Layout.minimumWidth: fixed_width
            Layout.preferredWidth: fixed_width
            Layout.maximumWidth: fixed_width
            Layout.fillHeight: true
            panel_visible: MainWindow.sidebar_visible
            selected_id: MainWindow.selected_id
            servers: MainWindow.servers

            onAdd_folder_requested: folder_popup.show("")
            onAdd_server_requested: server_popup.show("")
            onRename_requested: name_popup.show(MainWindow.selected_name)
            onItem_selected: (id, name, is_folder) => root.select_item(id, name, is_folder)
            onDelete_requested: (id, name, is_folder) => root.request_delete(id, name, is_folder)
            onMove_item: (dragged_id, target_id) => MainWindow.move_item(dragged_id, target_id)
            onSearch_changed: text => MainWindow.search_changed(text)
            onToggle_folder: id => MainWindow.toggle_folder(id)
        }

        Rectangle {
            objectName: "column"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: tab_bar.minimum_width
            color: root.color

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                TabBar {
                    id: tab_bar
                    objectName: "tab_bar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    active: MainWindow.active_tab
                    tabs: MainWindow.tabs
                    onClose_tab: tab_id => MainWindow.close_tab(tab_id)
                    onSwitch_tab: tab_id => MainWindow.switch_tab(tab_id)
                    onTheme_changed: dark => MainWindow.theme_changed(dark)
                    onToggle_sidebar: MainWindow.toggle_sidebar()
                }

                Item {
                    objectName: "content"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Loader {
                        objectName: "inspector_section"
                        anchors.fill: parent
                        active: MainWindow.active_tab === -1
                        sourceComponent: ServerInspector {}
                    }
                    Loader {
                        objectName: "session_section"
                        anchors.fill: parent
                        active: MainWindow.active_tab !== -1
                        sourceComponent: RdpSessionView {}
                    }
                }
            }
        }
    }

    // Later dialogs lie above earlier ones when several are up at once.
    Loader {
        objectName: "connection_error_dialog"
        anchors.fill: parent
        active: MainWindow.connection_error !== ""
        sourceComponent: ConnectionErrorDialog {}
    }
    Loader {
        objectName: "delete_folder_dialog"
        anchors.fill: parent
        active: MainWindow.pending_delete_id !== -1
        sourceComponent: DeleteFolderDialog {}
    }
    Loader {
        objectName: "certificate_dialog"
        anchors.fill: parent
        active: MainWindow.cert_dialog_visible
        sourceComponent: CertificateDialog {}
    }

    NamePopupHost {
        id: folder_popup
        title: "New folder"
        placeholder: "Folder name"
        confirm_label: "Create"
        linked_property: "new_folder_name"
        window_item: root.contentItem
        onConfirmed: text => MainWindow.add_folder(text)
    }
    NamePopupHost {
        id: server_popup
        title: "New connection"
        placeholder: "Connection name"
        confirm_label: "Create"
        linked_property: "new_server_name"
        window_item: root.contentItem
        onConfirmed: text => MainWindow.add_server(text)
    }
    NamePopupHost {
        id: name_popup
        title: "Rename item"
        placeholder: "New name"
        confirm_label: "Save"
        linked_property: "rename_text"
        window_item: root.contentItem
        onConfirmed: text => {
            MainWindow.edit_item(MainWindow.selected_id, text)
            MainWindow.selected_name = text
        }
    }

    // Runs while a confirmation shows; a second text meanwhile does not restart it, so it too is
    // cleared at the first tick.
    Timer {
        id: toast_timer
        objectName: "toast_timer"
        interval: 2200
        repeat: true
        running: MainWindow.toast_message !== ""
        onTriggered: MainWindow.toast_message = ""
    }
}
