// The connection sidebar driven with the mouse and keyboard, embedded as the window's root embeds it,
// against the real controller and a temporary database.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    id: test
    name: "Sidebar"
    visible: true
    when: windowShown
    width: 256
    height: 640

    Component {
        id: hostComponent
        SidebarHost {}
    }

    // A tree of three levels: Work (expanded) > Lab (expanded) > db01; web-a, web-b in Work; Home.
    readonly property var tree: [
        { id: 1, name: "Work", depth: 0, is_folder: true, is_expanded: true, security_protocol: "Auto" },
        { id: 2, name: "Lab", depth: 1, is_folder: true, is_expanded: true, security_protocol: "Auto" },
        { id: 3, name: "db01", depth: 2, is_folder: false, is_expanded: false, security_protocol: "NLA" },
        { id: 4, name: "web-a", depth: 1, is_folder: false, is_expanded: false, security_protocol: "Auto" },
        { id: 5, name: "web-b", depth: 1, is_folder: false, is_expanded: false, security_protocol: "AAD" },
        { id: 6, name: "Home", depth: 0, is_folder: true, is_expanded: false, security_protocol: "Auto" }
    ]

    property Item host: null

    function init() {
        MainWindow.selected_id = -1
        MainWindow.selected_name = ""
        MainWindow.selected_is_folder = false
        MainWindow.sidebar_visible = true
        Theme.dark = false
        Harness.set_servers(tree)
        host = createTemporaryObject(hostComponent, test)
        verify(host)
        // The view builds its rows when it is laid out, before its first frame.
        waitForItemPolished(host.panel().rows)
        // Start with the pointer away from every row.
        mouseMove(test, 250, 5)
        Harness.clear_calls()
    }

    // Rows are placed when the column is polished, after a model change.
    function set_rows(rows) {
        Harness.set_servers(rows)
        waitForItemPolished(host.panel().rows)
    }

    function names(calls) {
        return calls.map(c => c[0])
    }

    function events_named(name) {
        return host.events.filter(e => e[0] === name)
    }

    function hover_buttons(row) {
        return findChild(row, "hoverButtons")
    }

    function test_click_selects_and_toggles_data() {
        return [
            { tag: "folder", id: 6, events: [["item_selected", 6, "Home", true], ["toggle_folder", 6]],
              calls: ["toggle_folder"] },
            { tag: "connection", id: 4, events: [["item_selected", 4, "web-a", false]],
              calls: ["switch_tab", "load_server_details"] },
            // A click on a decoration is a click on the row.
            { tag: "nested connection", id: 3, events: [["item_selected", 3, "db01", false]],
              calls: ["switch_tab", "load_server_details"] }
        ]
    }

    function test_click_selects_and_toggles(data) {
        const row = host.row_for(data.id)
        mouseClick(row, row.padding_left + 6, 17)
        compare(host.events, data.events)
        compare(names(Harness.calls()), data.calls)
        compare(MainWindow.selected_id, data.id)
        verify(row.selected)
        // Clicking the selected row raises everything again.
        host.events = []
        mouseClick(row, row.width / 2, 17)
        compare(host.events, data.events)
    }

    function test_pencil_selects_then_asks_for_rename_data() {
        return [
            { tag: "folder", id: 2, selected: ["item_selected", 2, "Lab", true] },
            { tag: "connection", id: 5, selected: ["item_selected", 5, "web-b", false] }
        ]
    }

    function test_pencil_selects_then_asks_for_rename(data) {
        const row = host.row_for(data.id)
        mouseMove(row, row.width / 2, 17)
        verify(hover_buttons(row).visible)
        const pencil = findChild(row, "pencilArea")
        mouseMove(pencil, 9, 9)
        verify(row.hovered)
        mouseClick(pencil, 9, 9)
        compare(host.events, [data.selected, ["rename_requested"]])
        compare(events_named("toggle_folder").length, 0)
    }

    function test_trash_asks_for_delete_without_selecting_data() {
        return [
            { tag: "folder", id: 1, event: ["delete_requested", 1, "Work", true], calls: [] },
            { tag: "connection", id: 3, event: ["delete_requested", 3, "db01", false], calls: ["delete_item"] }
        ]
    }

    function test_trash_asks_for_delete_without_selecting(data) {
        MainWindow.selected_id = 4
        const row = host.row_for(data.id)
        mouseMove(row, row.width / 2, 17)
        const trash = findChild(row, "trashArea")
        mouseMove(trash, 9, 9)
        mouseClick(trash, 9, 9)
        compare(host.events, [data.event])
        compare(names(Harness.calls()), data.calls)
        compare(MainWindow.selected_id, 4)
    }

    function test_hidden_buttons_take_no_clicks() {
        const row = host.row_for(4)
        verify(!row.hovered)
        verify(!hover_buttons(row).visible)
        // Where the trash button would be: an unhovered row takes it as a click on the row.
        const trash = findChild(row, "trashArea")
        const p = trash.mapToItem(row, 9, 9)
        mousePress(row, p.x, p.y)
        mouseRelease(row, p.x, p.y)
        compare(events_named("delete_requested").length, 0)
        compare(Harness.calls_named("delete_item").length, 0)
        compare(events_named("item_selected").length, 1)
    }

    function test_hover_buttons_keep_their_place() {
        const row = host.row_for(4)
        const width_before = row.name_width
        mouseMove(row, 30, 17)
        verify(hover_buttons(row).visible)
        compare(row.name_width, width_before)
        compare(hover_buttons(row).x, row.width - 8 - 38)
        mouseMove(test, 250, 5)
        verify(!hover_buttons(row).visible)
    }

    function test_context_menu() {
        const row = host.row_for(6)
        mouseClick(row, 40, 17, Qt.RightButton)
        const menu = row.menu
        verify(menu)
        tryCompare(menu, "opened", true)
        compare(menu.count, 2)
        compare(menu.itemAt(0).text, "Rename")
        compare(menu.itemAt(1).text, "Delete")
        // Opening the menu neither selects nor toggles.
        compare(host.events, [])
        compare(Harness.calls(), [])

        menu.itemAt(0).triggered()
        compare(host.events, [["item_selected", 6, "Home", true], ["rename_requested"]])
        tryCompare(row, "menu", null)

        host.events = []
        mouseClick(row, 40, 17, Qt.RightButton)
        tryCompare(row.menu, "opened", true)
        row.menu.itemAt(1).triggered()
        compare(host.events, [["delete_requested", 6, "Home", true]])
        compare(MainWindow.selected_id, 6)
    }

    function test_context_menu_opens_over_hover_buttons() {
        const row = host.row_for(5)
        mouseMove(row, 30, 17)
        const trash = findChild(row, "trashArea")
        mouseMove(trash, 9, 9)
        mouseClick(trash, 9, 9, Qt.RightButton)
        verify(row.menu)
        tryCompare(row.menu, "opened", true)
        compare(host.events, [])
        row.menu.close()
    }

    function test_drop_on_a_row_data() {
        return [
            { tag: "folder", source: 4, target: 6, expected: [["move_item", "4", 6]] },
            { tag: "connection", source: 6, target: 3, expected: [["move_item", "6", 3]] },
            // The core refuses this one; the row does not check.
            { tag: "own child", source: 1, target: 2, expected: [["move_item", "1", 2]] },
            { tag: "itself", source: 4, target: 4, expected: [] }
        ]
    }

    function test_drop_on_a_row(data) {
        host.drag_row(test, host.row_for(data.source), host.row_for(data.target), 100, 17)
        compare(host.events, data.expected)
        compare(Harness.calls_named("move_item").length, data.expected.length)
    }

    function test_drop_on_free_space_moves_to_top_level() {
        const list = host.panel().list_area
        host.drag_row(test, host.row_for(3), list, 100, list.height - 20)
        compare(host.events, [["move_item", "3", -1]])
    }

    function test_drag_refused_by_own_row_only() {
        // "7" and "70" differ as texts, so the row with id 70 accepts a drag of row 7.
        set_rows([
            { id: 7, name: "seven", depth: 0, is_folder: false, is_expanded: false, security_protocol: "" },
            { id: 70, name: "seventy", depth: 0, is_folder: true, is_expanded: false, security_protocol: "" }
        ])
        host.drag_row(test, host.row_for(7), host.row_for(70), 100, 17)
        compare(host.events, [["move_item", "7", 70]])
        host.events = []
        host.drag_row(test, host.row_for(7), host.row_for(7), 150, 20)
        compare(host.events, [])
    }

    function test_typing_reports_every_edit() {
        const input = host.panel().search.input
        mouseClick(input, 5, 15)
        verify(input.activeFocus)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        keyClick(Qt.Key_Space)
        compare(events_named("search_changed"), [["search_changed", "a"], ["search_changed", "ab"],
                                                 ["search_changed", "ab "]])
        compare(host.sidebar.search_text, "ab ")
        keyClick(Qt.Key_Backspace)
        compare(host.sidebar.search_text, "ab")
        compare(Harness.calls_named("search_changed").length, 4)
    }

    function test_clear_button_empties_and_focuses() {
        const search = host.panel().search
        host.sidebar.search_text = "x"
        const clear = findChild(search, "clearSearchButton")
        verify(clear)
        compare(search.input.width, 175)
        mouseClick(clear, 8, 8)
        compare(host.sidebar.search_text, "")
        compare(search.input.text, "")
        verify(search.input.activeFocus)
        compare(host.events, [["search_changed", ""]])
        compare(search.input.width, 200)
        tryCompare(search, "has_text", false)
        tryVerify(() => findChild(search, "clearSearchButton") === null)
    }

    function test_hidden_sidebar_keeps_search_text() {
        host.sidebar.search_text = "web"
        MainWindow.sidebar_visible = false
        tryVerify(() => host.panel() === null)
        MainWindow.sidebar_visible = true
        tryVerify(() => host.panel() !== null)
        compare(host.panel().search.input.text, "web")
        // Re-creating the panel is no edit.
        compare(host.events, [])
    }

    function test_footer_buttons() {
        const p = host.panel()
        const newConnection = findChild(p, "newConnectionButton")
        const newFolder = findChild(p, "newFolderButton")
        compare([newConnection.x, newConnection.width, newConnection.height], [12, 194, 32])
        compare([newFolder.x, newFolder.width, newFolder.height], [212, 32, 32])
        mouseClick(newConnection, 50, 16)
        mouseClick(newFolder, 16, 16)
        compare(host.events, [["add_server_requested"], ["add_folder_requested"]])
    }

    // The height the view scrolls over: the rows with their gaps and the margins above and below.
    function extent(view) {
        return view.topMargin + view.contentHeight + view.bottomMargin
    }

    // A row's top in the scrolled content, whose first 2 px are the view's top margin.
    function content_y(view, row) {
        return row.y - view.originY + view.topMargin
    }

    function test_rows_are_placed_in_model_order() {
        const p = host.panel()
        verify(p.rows.atYBeginning)
        for (let k = 0; k < tree.length; ++k) {
            const row = host.row_for(tree[k].id)
            compare(row.index, k)
            compare(content_y(p.rows, row), 2 + 36 * k)
            // Where the view shows it, scrolled to the top.
            compare(row.mapToItem(p.rows, 0, 0), Qt.point(8, 2 + 36 * k))
            compare(row.width, p.width - 16)
            compare(row.height, 34)
            compare(row.padding_left, 8 + 16 * tree[k].depth)
        }
        compare(extent(p.rows), 36 * tree.length + 8)
        set_rows([])
        compare(extent(p.rows), 10)
    }

    function test_panel_sections() {
        const p = host.panel()
        compare(findChild(p, "header").height, 50)
        compare(p.search.height, 30)
        compare(findChild(p, "footer").height, 56)
        // Every spare pixel of height goes to the list.
        const before = p.list_area.height
        host.height += 100
        compare(p.list_area.height, before + 100)
    }

    function test_long_names_elide_and_deep_rows_widen_the_list() {
        set_rows([
            { id: 1, name: "a connection whose name is far too long for the sidebar", depth: 0,
              is_folder: false, is_expanded: false, security_protocol: "TLS" },
            { id: 2, name: "deep", depth: 12, is_folder: false, is_expanded: false, security_protocol: "TLS" }
        ])
        const longRow = host.row_for(1)
        const label = findChild(longRow, "nameText")
        verify(label.truncated)
        const deep = host.row_for(2)
        verify(deep.minimum_width > 240)
        compare(host.panel().rows.contentWidth, deep.minimum_width + 16)
        compare(longRow.width, deep.width)
    }

    function test_row_updated_in_place_keeps_hover() {
        const row = host.row_for(4)
        mouseMove(row, 40, 17)
        verify(row.hovered)
        const changed = tree.slice()
        changed[3] = Object.assign({}, tree[3], { name: "web-a renamed" })
        changed.splice(5, 1)
        set_rows(changed)
        const same = host.row_for(4)
        compare(same, row)
        compare(findChild(same, "nameText").text, "web-a renamed")
        verify(same.hovered)
        verify(hover_buttons(same).visible)
    }

    function test_decorations_data() {
        return [
            { tag: "folder with a protocol", folder: true, protocol: "NLA", chevron: true, icon: "", label: null },
            { tag: "Auto", folder: false, protocol: "Auto", chevron: false, icon: "monitor", label: "Auto" },
            { tag: "AAD", folder: false, protocol: "AAD", chevron: false, icon: "briefcase", label: "AAD" },
            { tag: "aad is not AAD", folder: false, protocol: "aad", chevron: false, icon: "monitor", label: "aad" },
            { tag: "empty", folder: false, protocol: "", chevron: false, icon: "monitor", label: null },
            { tag: "one blank", folder: false, protocol: " ", chevron: false, icon: "monitor", label: " " },
            { tag: "markup", folder: false, protocol: "<b>x</b>", chevron: false, icon: "monitor", label: "<b>x</b>" }
        ]
    }

    function test_decorations(data) {
        set_rows([{ id: 9, name: "item", depth: 1, is_folder: data.folder, is_expanded: false,
                    security_protocol: data.protocol }])
        const row = host.row_for(9)
        compare(findChild(row, "folderChevron") !== null, data.chevron)
        const icon = findChild(row, "connectionIcon")
        compare(icon ? icon.icon : "", data.icon)
        const tag = findChild(row, "protocolTag")
        compare(tag ? tag.text : null, data.label)
        if (tag) {
            const label = tag.children[0].children[0]
            compare(label.textFormat, Text.PlainText)
            compare(tag.width, Math.ceil(label.implicitWidth) + 10)
        }
        // The first cell starts after the indent and keeps its own width.
        compare(row.padding_left, 24)
        compare(row.lead_width, data.folder ? 14 : 16)
    }

    function test_chevron_follows_the_refreshed_row() {
        const home = host.row_for(6)
        compare(findChild(home, "folderChevron").children[0].icon, "chevron-right")
        const opened = tree.slice()
        opened[5] = Object.assign({}, tree[5], { is_expanded: true })
        set_rows(opened)
        compare(findChild(home, "folderChevron").children[0].icon, "chevron-down")
    }

    function test_names_line_up_by_depth() {
        // Short and long names, folders and connections: every name starts where its depth puts it.
        set_rows([
            { id: 1, name: "a", depth: 0, is_folder: false, is_expanded: false, security_protocol: "RDP" },
            { id: 2, name: "a much longer connection name", depth: 0, is_folder: false, is_expanded: false,
              security_protocol: "" },
            { id: 3, name: "b", depth: 1, is_folder: false, is_expanded: false, security_protocol: "Auto" },
            { id: 4, name: "folder", depth: 1, is_folder: true, is_expanded: false, security_protocol: "Auto" }
        ])
        const x = id => findChild(host.row_for(id), "nameText").x
        compare(x(1), 8 + 16 + 8)
        compare(x(2), x(1))
        compare(x(3), x(1) + 16)
        compare(x(4), 8 + 16 + 14 + 8)
        compare(host.row_for(1).lead_width, 16)
        // The name's cell takes the spare width, which puts the tag next to the hover buttons.
        const row = host.row_for(1)
        compare(findChild(row, "protocolTag").parent.x + row.tag_width, row.width - 8 - 38 - 8)
    }

    // `over` blended with `color` at its alpha: what the sidebar's background shows through a fill.
    function blend(color, over) {
        const c = Qt.color(color), b = Qt.color(over)
        return Qt.rgba(c.r * c.a + b.r * (1 - c.a), c.g * c.a + b.g * (1 - c.a), c.b * c.a + b.b * (1 - c.a), 1)
    }

    function near(actual, expected) {
        const a = Qt.color(actual), e = Qt.color(expected)
        return Math.abs(a.r - e.r) < 0.02 && Math.abs(a.g - e.g) < 0.02 && Math.abs(a.b - e.b) < 0.02
    }

    function test_row_fills_as_drawn_data() {
        return [
            { tag: "dark selected", dark: true, state: "selected", fill: ["#0a84ff", 0x42], panel: "#1b1b1d" },
            { tag: "light selected", dark: false, state: "selected", fill: ["#0a84ff", 0x1f], panel: "#f7f7f9" },
            { tag: "dark hovered", dark: true, state: "hovered", fill: ["#ffffff", 0x14], panel: "#1b1b1d" },
            { tag: "light hovered", dark: false, state: "hovered", fill: ["#000000", 0x10], panel: "#f7f7f9" },
            // Selection wins over hover.
            { tag: "dark selected and hovered", dark: true, state: "both", fill: ["#0a84ff", 0x42], panel: "#1b1b1d" },
            { tag: "light plain", dark: false, state: "plain", fill: ["#000000", 0], panel: "#f7f7f9" }
        ]
    }

    function test_row_fills_as_drawn(data) {
        Theme.dark = data.dark
        const row = host.row_for(4)
        if (data.state === "selected" || data.state === "both")
            MainWindow.selected_id = 4
        if (data.state === "hovered" || data.state === "both")
            mouseMove(row, 60, 17)
        waitForRendering(row)
        // A spot of the row with nothing drawn over its fill, read from what the window shows.
        const spot = row.mapToItem(host, row.width - 60, 3)
        const pixel = grabImage(host).pixel(spot.x, spot.y)
        const expected = blend(Colors.rgba(data.fill[0], data.fill[1]), data.panel)
        verify(near(pixel, expected), "pixel " + pixel + " expected " + expected)
        const name = findChild(row, "nameText")
        const icon = findChild(row, "connectionIcon")
        const selected = data.state === "selected" || data.state === "both"
        compare(Qt.colorEqual(name.color, selected ? "#0a84ff" : (data.dark ? "#f5f5f7" : "#1d1d1f")), true)
        compare(Qt.colorEqual(icon.color, selected ? "#0a84ff" : (data.dark ? "#9d9da3" : "#5f5f66")), true)
        compare(name.font.weight, selected ? 560 : 480)
    }

    function test_trash_hover_turns_red() {
        Theme.dark = true
        const row = host.row_for(4)
        mouseMove(row, 60, 17)
        const trash = findChild(row, "trashArea")
        mouseMove(trash, 9, 9)
        // The glyph turns at once, the fill fades in over 80 ms.
        compare(Qt.colorEqual(findChild(row, "trashGlyph").color, "#ff453a"), true)
        const button = findChild(row, "trashButton")
        verify(button.color.a < 0.12)
        tryVerify(() => Math.abs(button.color.a - 0.12) < 0.01, 500)
    }

    function test_header_and_caption() {
        const p = host.panel()
        const header = findChild(p, "header")
        const logo = header.children[0]
        compare([logo.x, logo.y, logo.width, logo.height], [14, 14, 26, 26])
        compare([logo.children[0].width, logo.children[0].height], [16, 16])
        const brand = header.children[1]
        compare(brand.x, 49)
        compare(brand.children[0].text, "Norvak")
        compare(brand.children[1].text, "RDP")
        // The two words touch.
        compare(brand.children[1].x, brand.children[0].width)
    }

    // A drag source of the test's own, for payloads and types no row produces.
    Component {
        id: foreignDrag
        Item {
            property string id_text: ""
            width: 10
            height: 10
            Drag.dragType: Drag.Internal
        }
    }

    function test_foreign_drags_data() {
        return [
            { tag: "text that is no id, on free space", keys: ["text/plain"], text: "abc", rows: tree, at: "free",
              expected: [["move_item", "abc", -1]] },
            { tag: "empty list", keys: ["text/plain"], text: "5", rows: [], at: "free",
              expected: [["move_item", "5", -1]] },
            { tag: "other type on a row", keys: ["text/uri-list"], text: "5", rows: tree, at: "row",
              expected: [] },
            { tag: "other type on free space", keys: ["text/uri-list"], text: "5", rows: tree, at: "free",
              expected: [] }
        ]
    }

    function test_foreign_drags(data) {
        set_rows(data.rows)
        const list = host.panel().list_area
        const target = data.at === "row" ? host.row_for(4).mapToItem(test, 100, 17)
                                         : list.mapToItem(test, 100, list.height - 20)
        const source = createTemporaryObject(foreignDrag, test, { id_text: data.text, x: target.x, y: target.y })
        source.Drag.keys = data.keys
        source.Drag.active = true
        source.x += 1
        source.Drag.drop()
        compare(host.events, data.expected)
    }

    function test_many_rows_scroll() {
        const rows = []
        for (let i = 0; i < 20; ++i)
            rows.push({ id: 100 + i, name: "server " + i, depth: 0, is_folder: false, is_expanded: false,
                        security_protocol: "Auto" })
        host.height = 400
        set_rows(rows)
        const p = host.panel()
        compare(extent(p.rows), 728)
        verify(p.list_area.height < 728)
        const view = p.list_area.children[0].contentItem
        verify(view.atYBeginning)
        const top = view.contentY
        mouseWheel(p.list_area, 100, 100, 0, -240)
        tryVerify(() => view.contentY > top)
        // Rows below the view are built as they scroll in; the list stops with the last row 8 px above
        // the bottom of the view.
        for (let i = 0; i < 20 && !view.atYEnd; ++i)
            mouseWheel(p.list_area, 100, 100, 0, -240)
        tryVerify(() => view.atYEnd)
        const last = host.row_for(119)
        verify(last !== null)
        compare(content_y(view, last), 2 + 36 * 19)
        compare(last.mapToItem(view, 0, 34).y, view.height - 8)
        mouseWheel(p.list_area, 100, 100, 0, -240)
        compare(last.mapToItem(view, 0, 34).y, view.height - 8)
    }

    function test_drag_threshold_data() {
        return [
            { tag: "7 px is still a click", dx: 7, dy: 0, selected: true },
            { tag: "8 px down is still a click", dx: 0, dy: 8, selected: true },
            { tag: "9 px starts a drag", dx: 9, dy: 0, selected: false },
            { tag: "9 px up starts a drag", dx: 0, dy: -9, selected: false }
        ]
    }

    function test_drag_threshold(data) {
        const row = host.row_for(4)
        // One pixel at a time, as a mouse reports it.
        mousePress(row, 60, 17)
        const steps = Math.max(Math.abs(data.dx), Math.abs(data.dy))
        for (let i = 1; i <= steps; ++i)
            mouseMove(row, 60 + data.dx * i / steps, 17 + data.dy * i / steps)
        mouseRelease(row, 60 + data.dx, 17 + data.dy)
        compare(events_named("item_selected").length, data.selected ? 1 : 0)
        // A drag released over its own row moves nothing.
        compare(events_named("move_item").length, 0)
    }

    function test_menu_of_a_removed_row_is_harmless() {
        const row = host.row_for(6)
        mouseClick(row, 40, 17, Qt.RightButton)
        tryCompare(row.menu, "opened", true)
        set_rows(tree.slice(0, 5))
        verify(host.row_for(6) === null)
        wait(50)
        compare(host.events, [])
    }

    function test_emptying_the_field_reports_empty_text() {
        const input = host.panel().search.input
        mouseClick(input, 5, 15)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_Delete)
        compare(events_named("search_changed"), [["search_changed", "x"], ["search_changed", ""]])
        verify(findChild(host.panel().search, "clearSearchButton") === null
               || !host.panel().search.has_text)
    }
}
