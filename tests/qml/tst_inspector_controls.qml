// The inspector's controls inside the form: drop-downs and their popups, Escape, switches, fields and the
// action button's looks.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    id: testCase
    name: "InspectorControls"
    when: windowShown
    // TestCase hides itself; the pointer only reaches visible items.
    visible: true
    width: 800
    height: 900

    Component {
        id: inspectorComponent
        ServerInspector { width: 800; height: 900 }
    }
    Component {
        id: mainComponent
        Main {}
    }
    Component {
        id: narrowDropdownComponent
        Dropdown { width: 100; height: 40; options: ["Auto", "RDP", "TLS"]; value: "Auto" }
    }
    Component {
        id: buttonComponent
        ActionButton { x: 20; y: 20 }
    }

    function init() {
        // A main window made by an earlier case may have taken the activation: keys go to this one.
        const own = testCase.Window.window
        if (own && !own.active) {
            own.requestActivate()
            tryVerify(() => own.active, 2000, "the test window is active")
        }
        Theme.dark = false
        MainWindow.toast_message = ""
        MainWindow.selected_id = 5
        MainWindow.selected_name = "Lab"
        MainWindow.selected_is_folder = false
        MainWindow.server_ip = "10.0.0.5"
        MainWindow.server_port = "3389"
        MainWindow.server_username = "ann"
        MainWindow.server_password = ""
        MainWindow.server_resolution = "Adaptive"
        MainWindow.server_security = "Auto"
        MainWindow.server_quality = "Medium"
        MainWindow.server_clipboard = true
        MainWindow.server_audio = true
        Harness.clear_calls()
    }

    function make_form() {
        const inspector = createTemporaryObject(inspectorComponent, testCase)
        verify(inspector)
        const form = findChild(inspector, "inspectorForm").item
        verify(form)
        return form
    }

    function colour_equal(actual, expected, what) {
        verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function open(dropdown) {
        mouseClick(dropdown.box)
        const popup = dropdown.popup_handle
        verify(popup, "a popup is open")
        tryCompare(popup, "opened", true)
        return popup
    }

    // A closed popup is destroyed soon after; either way it is gone from the screen.
    function wait_closed(popup) {
        tryVerify(function() { return popup === null || !popup.visible }, 1000, "the popup closed")
    }

    function test_dropdown_choose_and_close_data() {
        return [
            { tag: "quality", dropdown: "qualityDropdown", property: "server_quality", rows: 4,
              width: 150, height: 148, pick: "Best" },
            { tag: "resolution", dropdown: "resolutionDropdown", property: "server_resolution", rows: 9,
              width: -1, height: 318, pick: "1400x1050" },
            { tag: "security", dropdown: "securityDropdown", property: "server_security", rows: 5,
              width: -1, height: 182, pick: "AAD" },
        ]
    }

    function test_dropdown_choose_and_close(data) {
        const form = make_form()
        const dropdown = findChild(form, data.dropdown)
        const before = MainWindow[data.property]
        const popup = open(dropdown)
        compare(popup.width, data.width > 0 ? data.width : Math.max(dropdown.width, 140))
        compare(popup.height, data.height)
        compare(popup.x, 0)
        compare(popup.y, 38)
        const top = dropdown.box.mapToItem(null, 0, 0)
        const panel = popup.contentItem.mapToItem(null, 0, 0)
        compare(panel.x, top.x)
        compare(panel.y, top.y + 38)

        const current = findChild(popup.contentItem, "option_" + before)
        verify(current.selected)
        compare(findChild(current, "check") !== null, true)
        const row = findChild(popup.contentItem, "option_" + data.pick)
        verify(!row.selected)
        compare(findChild(row, "check"), null)

        mouseClick(row)
        compare(MainWindow[data.property], data.pick)
        compare(findChild(dropdown, "valueText").text, data.pick)
        compare(dropdown.popup_handle, null)
        wait_closed(popup)
        // Choosing saves nothing.
        compare(Harness.calls_named("save_server_details").length, 0)
    }

    // The main window at its start-up size with a connection selected, and one of its drop-downs.
    function main_window_dropdown(name, window_height) {
        const win = createTemporaryObject(mainComponent, null, { visible: true })
        win.height = window_height
        waitForRendering(win.contentItem)
        const dropdown = findChild(win.contentItem, name)
        verify(dropdown, name)
        return { win: win, dropdown: dropdown }
    }

    // The popup's list as the window shows it, in window coordinates.
    function shown_rect(popup) {
        const top_left = popup.list.mapToItem(null, 0, 0)
        return Qt.rect(top_left.x, top_left.y, popup.list.width, popup.list.height)
    }

    function verify_inside(rect, win, what) {
        verify(rect.y >= 0 && rect.y + rect.height <= win.height && rect.x >= 0 && rect.x + rect.width <= win.width,
               what + " " + JSON.stringify(rect) + " inside " + win.width + "x" + win.height)
    }

    // A row of the list is in view when all of it lies inside the list's shown part.
    function row_shown(popup, row) {
        const r = row.mapToItem(popup.list, 0, 0)
        return r.y >= 0 && r.y + row.height <= popup.list.height
    }

    // At the start-up size the Resolution box sits low in the form: the list opens above it, whole.
    function test_resolution_list_in_a_1000_by_700_window() {
        const m = main_window_dropdown("resolutionDropdown", 700)
        compare(m.win.width, 1000)
        compare(m.win.height, 700)
        const popup = open(m.dropdown)
        const rect = shown_rect(popup)
        verify_inside(rect, m.win, "the list")
        const box = m.dropdown.box.mapToItem(null, 0, 0)
        compare(popup.height, 318)
        compare(rect.y + rect.height, box.y - 4) // above the box, 4 px from it
        const last = findChild(popup.contentItem, "option_2560x1440")
        verify(row_shown(popup, last))
        verify_inside(Qt.rect(last.mapToItem(null, 0, 0).x, last.mapToItem(null, 0, 0).y, last.width, last.height),
                      m.win, "the last entry")
        mouseClick(last)
        compare(MainWindow.server_resolution, "2560x1440")
        compare(findChild(m.dropdown, "valueText").text, "2560x1440")
        wait_closed(popup)
    }

    function test_a_list_taller_than_the_room_scrolls_data() {
        return [ { tag: "wheel" }, { tag: "drag" } ]
    }

    // A short window with the form scrolled so that the box is in its middle: neither side has room
    // for the whole list, which takes the larger side and scrolls.
    function test_a_list_taller_than_the_room_scrolls(data) {
        const m = main_window_dropdown("resolutionDropdown", 500)
        const scroll = findChild(m.win.contentItem, "scroll")
        scroll.contentItem.contentY = m.dropdown.box.mapToItem(null, 0, 0).y - 230
        waitForRendering(m.win.contentItem)
        const box = m.dropdown.box.mapToItem(null, 0, 0)
        verify(box.y > 200 && box.y < 260, "box at " + box.y)
        const popup = open(m.dropdown)
        verify_inside(shown_rect(popup), m.win, "the list")
        verify(popup.height < popup.natural_height, "the list is cut to the room")
        compare(popup.height, Math.max(box.y - 4 - 8, 500 - 8 - (box.y + 38)))
        verify(popup.list.interactive)

        const last = findChild(popup.contentItem, "option_2560x1440")
        verify(!row_shown(popup, last), "the last entry starts out of view")
        if (data.tag === "wheel") {
            for (let i = 0; i < 20 && !row_shown(popup, last); ++i) {
                mouseWheel(popup.list, popup.list.width / 2, popup.list.height / 2, 0, -120)
                wait(20)
            }
        } else {
            mouseDrag(popup.list, popup.list.width / 2, popup.list.height - 10, 0, -(popup.list.height - 30))
        }
        tryVerify(() => row_shown(popup, last), 2000, "the last entry scrolled into view")
        tryCompare(popup.list, "moving", false)
        verify(popup.opened, "scrolling leaves the list open")
        compare(MainWindow.server_resolution, "Adaptive", "scrolling chooses nothing")
        verify_inside(shown_rect(popup), m.win, "the scrolled list")
        mouseClick(last)
        compare(MainWindow.server_resolution, "2560x1440")
        wait_closed(popup)
    }

    function test_lists_that_fit_keep_their_place_and_size_data() {
        return [
            { tag: "quality", dropdown: "qualityDropdown", height: 148 },
            { tag: "security", dropdown: "securityDropdown", height: 182 },
            { tag: "resolution in a taller window", dropdown: "resolutionDropdown", height: 318, window: 900 },
        ]
    }

    function test_lists_that_fit_keep_their_place_and_size(data) {
        const m = main_window_dropdown(data.dropdown, data.window || 700)
        const popup = open(m.dropdown)
        compare(popup.height, data.height)
        compare(popup.x, 0)
        compare(popup.y, 38)
        verify(!popup.list.interactive, "nothing to scroll")
        verify_inside(shown_rect(popup), m.win, "the list")
        popup.close()
    }

    function test_a_box_near_the_bottom_opens_upwards() {
        const m = main_window_dropdown("qualityDropdown", 700)
        const box = m.dropdown.box.mapToItem(null, 0, 0)
        // So little room below the Quality box that its four rows fit only above it.
        m.win.height = box.y + 38 + 60
        waitForRendering(m.win.contentItem)
        const popup = open(m.dropdown)
        compare(popup.height, 148)
        compare(popup.y, -4 - 148)
        verify(!popup.list.interactive)
        verify_inside(shown_rect(popup), m.win, "the list")
        popup.close()
    }

    // A box narrower than its 140 px list at the window's right edge: the list moves left, not out.
    function test_a_narrow_box_at_the_right_edge_keeps_its_list_inside() {
        const dropdown = createTemporaryObject(narrowDropdownComponent, testCase, { x: testCase.width - 104, y: 20 })
        const popup = open(dropdown)
        compare(popup.width, 140)
        compare(popup.x, -(140 - 100 + 4)) // 8 px from the edge
        compare(popup.y, 38)
        const left = popup.list.mapToItem(null, 0, 0).x
        compare(left + popup.list.width, testCase.width - 8)
        popup.close()
    }

    function test_popup_rows_mark_only_the_exact_value_data() {
        return [
            { tag: "Medium", value: "Medium", marked: "Medium" },
            { tag: "lower case", value: "medium", marked: "" },
            { tag: "unknown", value: "Ultra", marked: "" },
        ]
    }

    function test_popup_rows_mark_only_the_exact_value(data) {
        MainWindow.server_quality = data.value
        const form = make_form()
        const dropdown = findChild(form, "qualityDropdown")
        compare(findChild(dropdown, "valueText").text, data.value)
        const popup = open(dropdown)
        for (const option of ["Poor", "Medium", "Good", "Best"]) {
            const row = findChild(popup.contentItem, "option_" + option)
            compare(row.selected, option === data.marked, option)
            const text = findChild(row, "optionText")
            compare(text.font.weight, option === data.marked ? 560 : 460)
            colour_equal(text.color, option === data.marked ? "#0a84ff" : "#1d1d1f", option)
        }
        popup.close()
    }

    function test_opening_twice_shows_one_popup() {
        const form = make_form()
        const dropdown = findChild(form, "securityDropdown")
        const first = open(dropdown)
        keyClick(Qt.Key_Escape)
        wait_closed(first)
        const second = open(dropdown)
        verify(second !== first)
        // A click on the box of an open popup closes it and opens a fresh one.
        mouseClick(dropdown.box)
        const third = dropdown.popup_handle
        tryCompare(third, "opened", true)
        verify(third !== second)
        wait_closed(second)
        third.close()
    }

    function test_escape_closes_the_popup_and_the_field_keeps_focus() {
        const form = make_form()
        const address = findChild(form, "addressField")
        mouseClick(address.input)
        verify(address.input.activeFocus)
        const dropdown = findChild(form, "resolutionDropdown")
        const popup = open(dropdown)
        verify(address.input.activeFocus, "opening the popup leaves the focus")
        Harness.clear_calls()
        keyClick(Qt.Key_Escape)
        wait_closed(popup)
        verify(address.input.activeFocus, "Escape leaves the focus")
        compare(MainWindow.server_resolution, "Adaptive")
        compare(MainWindow.server_ip, "10.0.0.5")
        compare(Harness.calls().length, 0)
        keyClick("7")
        compare(MainWindow.server_ip, "10.0.0.57")
    }

    function test_escape_without_a_popup_does_nothing() {
        const form = make_form()
        const address = findChild(form, "addressField")
        mouseClick(address.input)
        keyClick(Qt.Key_Escape)
        verify(address.input.activeFocus)
        compare(MainWindow.server_ip, "10.0.0.5")
        compare(Harness.calls().length, 0)
    }

    function test_click_outside_closes_without_choosing() {
        const form = make_form()
        const dropdown = findChild(form, "qualityDropdown")
        const popup = open(dropdown)
        mouseClick(findChild(form, "header"), 5, 5)
        wait_closed(popup)
        compare(MainWindow.server_quality, "Medium")
    }

    function test_any_click_inside_closes_data() {
        return [
            { tag: "left, between rows", button: Qt.LeftButton, row: "", x: 3, y: 3 },
            { tag: "right, on a row", button: Qt.RightButton, row: "option_Best", x: 20, y: 16 },
            { tag: "middle, on a row", button: Qt.MiddleButton, row: "option_Poor", x: 20, y: 16 },
        ]
    }

    // Only a left click on a row chooses; every click inside the popup closes it.
    function test_any_click_inside_closes(data) {
        const form = make_form()
        const dropdown = findChild(form, "qualityDropdown")
        const popup = open(dropdown)
        const target = data.row !== "" ? findChild(popup.contentItem, data.row) : popup.contentItem
        mouseClick(target, data.x, data.y, data.button)
        wait_closed(popup)
        compare(MainWindow.server_quality, "Medium")
    }

    function test_toggle_flips_the_window_value_data() {
        return [
            { tag: "clipboard", row: "clipboardRow", property: "server_clipboard" },
            { tag: "audio", row: "audioRow", property: "server_audio" },
        ]
    }

    function test_toggle_flips_the_window_value(data) {
        const form = make_form()
        const toggle = findChild(form, data.row).toggle
        compare(toggle.knob.x, 17)
        mouseClick(toggle)
        // The window has the new value at once; the knob gets there over 160 ms.
        compare(MainWindow[data.property], false)
        compare(toggle.checked, false)
        tryCompare(toggle.knob, "x", 2, 1000)
        // Still bound: a value written from outside shows.
        MainWindow[data.property] = true
        compare(toggle.checked, true)
        tryCompare(toggle.knob, "x", 17, 1000)
        colour_equal(toggle.track.color, "#0a84ff", "track")
        compare(Harness.calls().length, 0)
    }

    function test_clicking_a_device_row_text_changes_nothing() {
        const form = make_form()
        mouseClick(findChild(form, "clipboardRow"), 80, 20)
        compare(MainWindow.server_clipboard, true)
    }

    function test_field_placeholder_and_focus_border() {
        MainWindow.server_password = ""
        const form = make_form()
        const password = findChild(form, "passwordField")
        verify(findChild(password, "placeholder"))
        compare(findChild(password, "placeholder").text, "\u2022".repeat(8))
        compare(password.input.echoMode, TextInput.Password)
        compare(findChild(form, "addressField").input.echoMode, TextInput.Normal)
        colour_equal(password.frame.border.color, Colors.rgba("#000000", 33), "idle border")
        mouseClick(password.input)
        colour_equal(password.frame.border.color, Colors.opacity("#0a84ff", 0.55), "focused border")
        keyClick("s")
        compare(findChild(password, "placeholder"), null)
        compare(MainWindow.server_password, "s")
        keyClick(Qt.Key_Backspace)
        verify(findChild(password, "placeholder"))
        compare(MainWindow.server_password, "")
        // Enter raises nothing.
        keyClick(Qt.Key_Return)
        compare(Harness.calls().length, 0)
    }

    function test_tab_walks_the_four_inputs_data() {
        return [
            { tag: "Address, Tab", from: "addressField", shift: false, to: "portField" },
            { tag: "Port, Tab", from: "portField", shift: false, to: "usernameField" },
            { tag: "Username, Tab", from: "usernameField", shift: false, to: "passwordField" },
            { tag: "Password, Shift+Tab", from: "passwordField", shift: true, to: "usernameField" },
            { tag: "Port, Shift+Tab", from: "portField", shift: true, to: "addressField" },
        ]
    }

    function test_tab_walks_the_four_inputs(data) {
        const form = make_form()
        mouseClick(findChild(form, data.from).input)
        keyClick(Qt.Key_Tab, data.shift ? Qt.ShiftModifier : Qt.NoModifier)
        const target = findChild(form, data.to)
        verify(target.input.activeFocus, data.to + " has the focus")
        colour_equal(target.frame.border.color, Colors.opacity("#0a84ff", 0.55), "focused border")
        // Moving the focus types nothing.
        compare(MainWindow.server_ip, "10.0.0.5")
        compare(MainWindow.server_port, "3389")
        compare(Harness.calls().length, 0)
    }

    function test_button_looks_data() {
        return [
            { tag: "neutral light", variant: "neutral", dark: false, idle: "#ffffff", hover: "#eeeef0", border: 1 },
            { tag: "neutral dark", variant: "neutral", dark: true, idle: "#1f1f22", hover: "#2a2a2d", border: 1 },
            { tag: "accent light", variant: "accent", dark: false, idle: "#0a84ff", hover: "#0a6cd8", border: 0 },
            { tag: "accent dark", variant: "accent", dark: true, idle: "#0a84ff", hover: "#379bff", border: 0 },
            { tag: "danger light", variant: "danger", dark: false, idle: "#ff3b30", hover: "#d92b21", border: 0 },
            { tag: "danger dark", variant: "danger", dark: true, idle: "#ff453a", hover: "#d92b21", border: 0 },
        ]
    }

    // Disabled buttons keep their hover look and the not-allowed cursor and raise nothing.
    function test_button_looks(data) {
        Theme.dark = data.dark
        for (const enabled of [true, false]) {
            const button = createTemporaryObject(buttonComponent, testCase,
                                                 { text: "Go", variant: data.variant, enabled: enabled })
            let clicks = 0
            button.clicked.connect(function() { ++clicks })
            mouseMove(testCase, 5, 5)
            colour_equal(button.background_color, data.idle, "idle")
            mouseMove(button, 10, 10)
            verify(button.hovered, "hovered while enabled is " + enabled)
            colour_equal(button.background_color, data.hover, "hovered")
            compare(button.opacity, enabled ? 1 : 0.45)
            compare(button.cursor_shape, enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor)
            mouseClick(button)
            compare(clicks, enabled ? 1 : 0)
            mouseMove(testCase, 5, 5)
        }
    }

    function test_button_width_with_and_without_icon() {
        const plain = createTemporaryObject(buttonComponent, testCase, { text: "Dismiss" })
        const iconed = createTemporaryObject(buttonComponent, testCase, { text: "Dismiss", icon: "zap" })
        compare(plain.height, 32)
        compare(iconed.implicitWidth - plain.implicitWidth, 22)
        verify(plain.implicitWidth > 28)
    }

    function test_widths_follow_the_pane_data() {
        return [
            { tag: "800 wide", width: 800 },
            { tag: "600 wide", width: 600 },
            { tag: "1200 wide", width: 1200 },
            // Narrower than the content's minimum (two 100 px drop-downs, their gap and the margins):
            // the content keeps 214 and scrolls sideways.
            { tag: "240 wide", width: 240, content: 214 },
        ]
    }

    // Port and Quality keep their widths, the paired rows split equally, the buttons keep theirs.
    function test_widths_follow_the_pane(data) {
        const inspector = createTemporaryObject(inspectorComponent, testCase, { width: data.width })
        const form = findChild(inspector, "inspectorForm").item
        const content = data.content !== undefined ? data.content : data.width - 56
        const half = (content - 14) / 2
        const expected = {
            addressField: content - 134, portField: 120, qualityDropdown: 150,
            usernameField: half, passwordField: half, resolutionDropdown: half, securityDropdown: half,
        }
        for (const name in expected)
            compare(findChild(form, name).width, expected[name], name)
        compare(findChild(form, "passwordField").x, half + 14)
        compare(findChild(form, "header").width, content)
        compare(findChild(form, "scroll").contentWidth, content + 56)

        const save = findChild(form, "saveButton")
        const connect = findChild(form, "connectButton")
        const status = findChild(form, "statusLine")
        compare(save.width, save.implicitWidth)
        compare(connect.width, connect.implicitWidth)
        if (data.content !== undefined)
            return
        compare(connect.x + connect.width, data.width - 28)
        compare(save.x + save.width + 10, connect.x)
        compare(status.x, 28)
        compare(status.x + status.width + 10, save.x)
        compare(save.y, 14)
        compare(save.height, 32)
    }

    // A pane lower than the content: the wheel scrolls it, a drag does not, the footer stays in view.
    function test_low_pane_scrolls_by_wheel_only() {
        const inspector = createTemporaryObject(inspectorComponent, testCase, { height: 300 })
        const form = findChild(inspector, "inspectorForm").item
        const footer = findChild(form, "footer")
        compare(footer.y, 240)
        compare(footer.height, 60)
        const flickable = findChild(form, "scroll").contentItem
        compare(flickable.contentY, 0)
        verify(flickable.contentHeight > 240)
        const header = findChild(form, "header")
        mousePress(header, 300, 60)
        for (let step = 1; step <= 12; ++step)
            mouseMove(header, 300, 60 - 10 * step, 16)
        mouseRelease(header, 300, -60)
        wait(50)
        compare(flickable.contentY, 0)
        mouseWheel(header, 300, 60, 0, -120)
        tryVerify(function() { return flickable.contentY > 0 }, 1000)
    }

    function test_theme_switch_recolours_the_form_data() {
        return [
            { tag: "dark", dark: true, primary: "#f5f5f7", box: "#1f1f22" },
            { tag: "light", dark: false, primary: "#1d1d1f", box: "#ffffff" },
        ]
    }

    function test_theme_switch_recolours_the_form(data) {
        Theme.dark = !data.dark
        const form = make_form()
        Theme.dark = data.dark
        colour_equal(findChild(form, "title").color, data.primary, "title")
        colour_equal(findChild(form, "addressField").input.color, data.primary, "input text")
        colour_equal(findChild(form, "addressField").frame.color, data.box, "field frame")
        // The value box animates to its new colour over 120 ms.
        tryVerify(function() { return Qt.colorEqual(findChild(form, "qualityDropdown").box.color, data.box) }, 1000)
    }
}
