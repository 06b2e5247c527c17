// The sidebar over 5,000 rows: delegates exist only for the rows in view (and a few beyond), are reused
// as the list scrolls, and a row scrolled into view shows, selects and drops as its item.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    id: test
    name: "SidebarMany"
    visible: true
    when: windowShown
    width: 256
    height: 640

    Component {
        id: hostComponent
        SidebarHost {}
    }

    property Item host: null
    property var rows: []

    // Every tenth row a folder; depths 0 to 4 in turn, so names, indents and decorations all vary.
    function make_rows(n) {
        const out = []
        for (let i = 0; i < n; ++i)
            out.push({ id: 1000 + i, name: "server " + i, depth: i % 5, is_folder: i % 10 === 0,
                       is_expanded: true, security_protocol: ["Auto", "NLA", "", "AAD", "TLS"][i % 5] })
        return out
    }

    function initTestCase() {
        rows = make_rows(5000)
    }

    function init() {
        MainWindow.selected_id = -1
        MainWindow.sidebar_visible = true
        Harness.set_servers(rows)
        host = createTemporaryObject(hostComponent, test)
        verify(host)
        waitForItemPolished(view())
        mouseMove(test, 250, 5)
        Harness.clear_calls()
    }

    function view() {
        return host.panel().rows
    }

    // Every delegate the view holds, those kept for reuse included.
    function all_delegates() {
        const children = view().contentItem.children
        const out = []
        for (let i = 0; i < children.length; ++i)
            if (children[i].id_text !== undefined)
                out.push(children[i])
        return out
    }

    // Rows whose 34 px overlap the visible part of the list. Row k spans 36 k to 36 k + 34 from the
    // view's origin.
    function visible_range() {
        const v = view()
        const top = v.contentY - v.originY
        const first = Math.max(0, Math.floor((top - 34) / 36) + 1)
        const last = Math.min(rows.length - 1, Math.ceil((top + v.height) / 36) - 1)
        return [first, last]
    }

    // Scrolls as the scroll bar would, so that row k sits near the middle of the view (or the list
    // ends), then a turn of the wheel further, as a user would end a scroll.
    function scroll_to(k) {
        const v = view()
        const end = v.originY + v.contentHeight + v.bottomMargin - v.height
        v.contentY = Math.min(end, v.originY + 36 * k - v.height / 2 + 40)
        mouseWheel(host.panel().list_area, 100, 100, 0, -120)
        waitForItemPolished(v)
        tryVerify(() => host.row_for(rows[k].id) !== null)
        // Decorations a reused row no longer shows are deleted once the event loop turns.
        wait(0)
    }

    // Every row in view has a delegate, and the view holds a few dozen delegates at most, not one per
    // row: those in view, a small cache beyond them and some kept for reuse.
    function check_only_rows_in_view_exist() {
        const range = visible_range()
        for (let k = range[0]; k <= range[1]; ++k)
            verify(host.row_for(rows[k].id) !== null, "row " + k + " in view has no delegate")
        const in_view = range[1] - range[0] + 1
        const cache = view().cacheBuffer / 36 + 1
        verify(host.shown_rows().length <= in_view + 2 * cache, host.shown_rows().length + " rows built")
        verify(all_delegates().length <= 2 * (in_view + 2 * cache), all_delegates().length + " delegates")
    }

    function test_only_rows_in_view_exist() {
        check_only_rows_in_view_exist()
        const before = all_delegates()
        scroll_to(2600)
        check_only_rows_in_view_exist()
        // The rows that left the view were reused for the ones that came in.
        const reused = host.shown_rows().filter(row => before.indexOf(row) >= 0)
        verify(reused.length > 0)
        scroll_to(4999)
        verify(view().atYEnd)
        check_only_rows_in_view_exist()
        const last = host.row_for(rows[4999].id)
        compare(last.mapToItem(view(), 0, 34).y, view().height - 8)
        compare(view().topMargin + view().contentHeight + view().bottomMargin, 36 * 5000 + 8)
    }

    function test_row_scrolled_into_view_shows_its_item_data() {
        return [
            { tag: "connection", k: 3217 },
            { tag: "folder", k: 4210 },
            { tag: "deep connection", k: 1844 }
        ]
    }

    function test_row_scrolled_into_view_shows_its_item(data) {
        const item = rows[data.k]
        MainWindow.selected_id = item.id
        scroll_to(data.k)
        const row = host.row_for(item.id)
        compare(row.index, data.k)
        compare(row.node.name, item.name)
        compare(findChild(row, "nameText").text, item.name)
        compare(row.node.depth, item.depth)
        compare(row.padding_left, 8 + 16 * item.depth)
        compare(findChild(row, "folderChevron") !== null, item.is_folder)
        const tag = findChild(row, "protocolTag")
        compare(tag ? tag.text : "", item.is_folder ? "" : item.security_protocol)
        compare(row.y - view().originY + view().topMargin, 2 + 36 * data.k)
        verify(row.selected)
        compare(findChild(row, "nameText").color, Qt.color("#0a84ff"))
        for (const other of host.shown_rows())
            if (other !== row)
                verify(!other.selected, "row " + other.index + " selected")
        // A click on it is a click on its item.
        mouseClick(row, row.width / 2, 17)
        compare(host.events[0], ["item_selected", item.id, item.name, item.is_folder])
    }

    function test_drop_after_scrolling_data() {
        return [
            { tag: "onto a folder", source: 2607, target: 2610, at: "row" },
            { tag: "onto a connection", source: 3333, target: 3331, at: "row" },
            { tag: "on free space at the end", source: 4997, target: -1, at: "end" }
        ]
    }

    function test_drop_after_scrolling(data) {
        scroll_to(data.at === "end" ? 4999 : data.source)
        const source = host.row_for(rows[data.source].id)
        verify(source)
        if (data.at === "row") {
            const target = host.row_for(rows[data.target].id)
            verify(target)
            host.drag_row(test, source, target, 100, 17)
        } else {
            verify(view().atYEnd)
            const list = host.panel().list_area
            host.drag_row(test, source, list, 100, list.height - 4)
        }
        compare(host.events, [["move_item", String(rows[data.source].id),
                               data.target < 0 ? -1 : rows[data.target].id]])
        compare(Harness.calls_named("move_item"), [["move_item", String(rows[data.source].id),
                                                    data.target < 0 ? -1 : rows[data.target].id]])
    }

    // A row that scrolls away is reused for another item: a menu it had open closes and asks nothing.
    function test_menu_of_a_row_scrolled_away_closes() {
        scroll_to(300)
        const row = host.row_for(rows[300].id)
        mouseClick(row, 40, 17, Qt.RightButton)
        const menu = row.menu
        verify(menu)
        tryCompare(menu, "opened", true)
        scroll_to(3900)
        tryVerify(() => row.menu === null)
        compare(host.events, [])
    }
}
