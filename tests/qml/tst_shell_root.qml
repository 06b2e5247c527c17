// The main window root: which section and dialogs are present, the sidebar's selection and delete
// requests, the sidebar width, the minimum width and the self-clearing save confirmation.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    name: "ShellRoot"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function cleanup() {
        MainWindow.active_tab = -1
        MainWindow.toast_message = ""
        MainWindow.connection_error = ""
        MainWindow.cert_dialog_visible = false
        MainWindow.pending_delete_id = -1
        MainWindow.pending_delete_name = ""
        MainWindow.selected_id = -1
        MainWindow.selected_name = ""
        MainWindow.selected_is_folder = false
        if (!MainWindow.sidebar_visible)
            MainWindow.toggle_sidebar()
        Harness.set_tabs([])
    }

    function open_window() {
        const win = createTemporaryObject(mainComponent, null, { visible: true })
        waitForRendering(win.contentItem)
        Harness.clear_calls()
        return win
    }

    function test_start_up_state() {
        const win = open_window()
        compare(win.width, 1000)
        compare(win.height, 700)
        compare(win.minimumWidth, 800)
        compare(win.minimumHeight, 500)
        compare(win.color, Qt.color("#ffffff"))
        compare(findChild(win.contentItem, "sidebar").width, 256)
        verify(findChild(win.contentItem, "inspector_section").item)
        verify(!findChild(win.contentItem, "session_section").item)
    }

    function test_selection_data() {
        return [
            { tag: "connection", id: 5, name: "Build", is_folder: false,
              calls: [["switch_tab", -1], ["load_server_details", 5]], active_after: -1 },
            { tag: "folder", id: 6, name: "Lab", is_folder: true, calls: [], active_after: 3 },
        ]
    }

    function test_selection(data) {
        const win = open_window()
        Harness.set_tabs([{ title: "Open", id: 3 }])
        MainWindow.active_tab = 3
        Harness.clear_calls() // the session view, made with the keyboard focus, has raised rdp_focus_in
        findChild(win.contentItem, "sidebar").item_selected(data.id, data.name, data.is_folder)
        compare(MainWindow.selected_id, data.id)
        compare(MainWindow.selected_name, data.name)
        compare(MainWindow.selected_is_folder, data.is_folder)
        compare(Harness.calls(), data.calls)
        compare(MainWindow.active_tab, data.active_after)
        compare(!!findChild(win.contentItem, "session_section").item, data.active_after !== -1)
    }

    function test_delete_request_data() {
        return [
            { tag: "connection: deleted at once", id: 5, name: "Build", is_folder: false,
              calls: [["delete_item", 5]], pending: -1, pending_name: "" },
            { tag: "folder: asks first", id: 6, name: "Lab", is_folder: true,
              calls: [], pending: 6, pending_name: "Lab" },
        ]
    }

    function test_delete_request(data) {
        const win = open_window()
        findChild(win.contentItem, "sidebar").delete_requested(data.id, data.name, data.is_folder)
        compare(Harness.calls(), data.calls)
        compare(MainWindow.pending_delete_id, data.pending)
        compare(MainWindow.pending_delete_name, data.pending_name)
        compare(!!findChild(win.contentItem, "delete_folder_dialog").item, data.pending !== -1)
    }

    function test_sidebar_requests_are_forwarded() {
        const win = open_window()
        const sidebar = findChild(win.contentItem, "sidebar")
        sidebar.move_item("12", -1)
        sidebar.search_changed(" lab ")
        sidebar.toggle_folder(4)
        compare(Harness.calls(), [["move_item", "12", -1], ["search_changed", " lab "], ["toggle_folder", 4]])
    }

    function test_sections_follow_the_active_tab() {
        const win = open_window()
        const inspector = findChild(win.contentItem, "inspector_section")
        const session = findChild(win.contentItem, "session_section")
        MainWindow.active_tab = 2
        verify(!inspector.item)
        const view = session.item
        verify(view)
        compare(view.width, findChild(win.contentItem, "content").width)
        // Another tab keeps the same session view; the inspector comes back new.
        MainWindow.active_tab = 3
        compare(session.item, view)
        MainWindow.active_tab = -1
        verify(!session.item)
        verify(inspector.item)
    }

    function test_sidebar_width_follows_its_visibility() {
        const win = open_window()
        const sidebar = findChild(win.contentItem, "sidebar")
        const column = findChild(win.contentItem, "column")
        MainWindow.toggle_sidebar()
        tryCompare(sidebar, "width", 0)
        compare(sidebar.panel_visible, false)
        tryCompare(column, "width", win.width)
        MainWindow.toggle_sidebar()
        tryCompare(sidebar, "width", 256)
        compare(sidebar.panel_visible, true)
        tryCompare(column, "width", win.width - 256)
    }

    function test_minimum_width_makes_room_for_the_tabs() {
        const win = open_window()
        const bar = findChild(win.contentItem, "tab_bar")
        const rows = []
        for (let i = 0; i < 8; ++i)
            rows.push({ title: "Tab " + i, id: i + 1 })
        Harness.set_tabs(rows)
        compare(win.minimumWidth, Math.ceil(256 + bar.minimum_width))
        verify(win.minimumWidth > 1000)
        tryVerify(() => win.width >= win.minimumWidth)
        Harness.set_tabs([])
        compare(win.minimumWidth, 800)
    }

    function test_dialogs_stack_certificate_over_delete_over_error() {
        const win = open_window()
        MainWindow.connection_error = "Could not connect."
        MainWindow.cert_dialog_visible = true
        const error = findChild(win.contentItem, "connection_error_dialog")
        const remove = findChild(win.contentItem, "delete_folder_dialog")
        const cert = findChild(win.contentItem, "certificate_dialog")
        verify(error.item)
        verify(!remove.item)
        verify(cert.item)
        const order = Array.prototype.slice.call(win.contentItem.children)
        verify(order.indexOf(findChild(win.contentItem, "main_row")) < order.indexOf(error))
        verify(order.indexOf(error) < order.indexOf(remove))
        verify(order.indexOf(remove) < order.indexOf(cert))
        MainWindow.connection_error = ""
        verify(!error.item)
    }

    function test_toast_clears_2200_ms_after_its_first_text_data() {
        return [
            { tag: "one text", second_after: -1 },
            { tag: "a second text 1500 ms later does not restart it", second_after: 1500 },
        ]
    }

    function test_toast_clears_2200_ms_after_its_first_text(data) {
        const win = open_window()
        const started = Date.now()
        MainWindow.toast_message = "Saved ✓"
        if (data.second_after >= 0) {
            wait(data.second_after)
            compare(MainWindow.toast_message, "Saved ✓")
            MainWindow.toast_message = "Saved again ✓"
        }
        // Timers may fire a little early (coarse timers), never much; a restart would clear at 3700 ms.
        wait(Math.max(0, 1900 - (Date.now() - started)))
        verify(MainWindow.toast_message !== "")
        tryCompare(MainWindow, "toast_message", "", 3000)
        const elapsed = Date.now() - started
        verify(elapsed < 3200, "cleared after " + elapsed + " ms")
        // Once cleared the timer stops: a later text gets its own full period.
        verify(!findChild(win, "toast_timer").running)
    }
}
