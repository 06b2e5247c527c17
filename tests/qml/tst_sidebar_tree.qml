// The sidebar against the real tree handlers: what a click, a drag or a search does to the stored
// tree, seen in the rows the sidebar shows afterwards.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    id: test
    name: "SidebarTree"
    visible: true
    when: windowShown
    width: 256
    height: 640

    Component {
        id: hostComponent
        SidebarHost {}
    }

    property Item host: null

    // Work (expanded) > Lab (expanded) > db01; Work > web-ab; Home (collapsed) > Abacus; printer.
    function init() {
        verify(Harness.exec("DELETE FROM servers"))
        verify(Harness.exec(
            "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, security_protocol) VALUES "
            + "(1, 'Work', 1, 1, 0, -1, 1, 'Auto'), (2, 'Lab', 1, 1, 0, 1, 1, 'Auto'),"
            + "(3, 'db01', 0, 0, 0, 2, 1, 'NLA'), (4, 'web-ab', 0, 0, 0, 1, 2, 'Auto'),"
            + "(6, 'Home', 1, 0, 0, -1, 2, 'Auto'), (7, 'Abacus', 0, 0, 0, 6, 1, 'AAD'),"
            + "(8, 'printer', 0, 0, 0, -1, 3, 'RDP')"))
        MainWindow.selected_id = -1
        MainWindow.sidebar_visible = true
        Harness.refresh()
        host = createTemporaryObject(hostComponent, test)
        verify(host)
        host.sidebar.search_text = ""
        mouseMove(test, 250, 5)
        waitForItemPolished(host.panel().rows)
        Harness.clear_calls()
    }

    // What the sidebar shows, as [id, depth] per row in display order.
    function shown() {
        // The view updates its rows when it is next laid out.
        waitForItemPolished(host.panel().rows)
        const out = []
        const sorted = host.shown_rows()
        sorted.sort((a, b) => a.index - b.index)
        for (const row of sorted)
            out.push([row.node.id, row.node.depth])
        return out
    }

    readonly property var initialTree: [[1, 0], [2, 1], [3, 2], [4, 1], [6, 0], [8, 0]]

    function test_start_shows_the_stored_tree() {
        compare(shown(), initialTree)
    }

    function test_click_on_folder_selects_and_opens_it() {
        const home = host.row_for(6)
        mouseClick(home, home.width / 2, 17)
        compare(host.events, [["item_selected", 6, "Home", true], ["toggle_folder", 6]])
        compare(shown(), [[1, 0], [2, 1], [3, 2], [4, 1], [6, 0], [7, 1], [8, 0]])
        // The same row, updated in place, now carries the open chevron and the selection.
        compare(host.row_for(6), home)
        verify(home.node.is_expanded)
        verify(home.selected)
        mouseClick(home, home.width / 2, 17)
        compare(shown(), initialTree)
    }

    function test_drag_onto_folder_moves_inside_it() {
        host.drag_row(test, host.row_for(8), host.row_for(6), 100, 17)
        compare(host.events, [["move_item", "8", 6]])
        compare(Harness.calls_named("move_item"), [["move_item", "8", 6]])
        // The folder takes it as its last child and opens.
        compare(shown(), [[1, 0], [2, 1], [3, 2], [4, 1], [6, 0], [7, 1], [8, 1]])
    }

    function test_drag_onto_connection_lands_after_it() {
        host.drag_row(test, host.row_for(8), host.row_for(3), 100, 17)
        compare(host.events, [["move_item", "8", 3]])
        compare(shown(), [[1, 0], [2, 1], [3, 2], [8, 2], [4, 1], [6, 0]])
    }

    function test_drops_that_change_nothing_data() {
        return [
            { tag: "onto itself", source: 2, target: 2, events: [] },
            { tag: "folder onto its own child", source: 1, target: 3, events: [["move_item", "1", 3]] }
        ]
    }

    function test_drops_that_change_nothing(data) {
        host.drag_row(test, host.row_for(data.source), host.row_for(data.target), 120, 20)
        compare(host.events, data.events)
        compare(shown(), initialTree)
    }

    function test_drop_on_free_space_moves_to_top_level() {
        const list = host.panel().list_area
        host.drag_row(test, host.row_for(3), list, 100, list.height - 20)
        compare(host.events, [["move_item", "3", -1]])
        compare(shown(), [[1, 0], [2, 1], [4, 1], [6, 0], [8, 0], [3, 0]])
    }

    function test_search_and_clear() {
        const search = host.panel().search
        mouseClick(search.input, 5, 15)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        compare(Harness.calls_named("search_changed"), [["search_changed", "a"], ["search_changed", "ab"]])
        // Every match, also one inside a collapsed folder, flat and in id order.
        compare(shown(), [[2, 0], [4, 0], [7, 0]])

        Harness.clear_calls()
        const clear = findChild(search, "clearSearchButton")
        mouseClick(clear, 8, 8)
        compare(Harness.calls_named("search_changed"), [["search_changed", ""]])
        compare(host.sidebar.search_text, "")
        compare(shown(), initialTree)
    }

    function test_hover_survives_a_refresh() {
        const work = host.row_for(1)
        mouseMove(work, 60, 17)
        verify(work.hovered)
        MainWindow.toggle_folder(6)
        waitForItemPolished(host.panel().rows)
        compare(host.row_for(1), work)
        verify(work.hovered)
        verify(findChild(work, "hoverButtons").visible)
    }
}
