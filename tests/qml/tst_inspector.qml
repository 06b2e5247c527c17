// The inspector's checks, its status line, Save and Connect, and the values it carries to the core.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    id: testCase
    name: "Inspector"
    when: windowShown
    // TestCase hides itself; the pointer only reaches visible items.
    visible: true
    width: 800
    height: 760

    Component {
        id: inspectorComponent
        ServerInspector { width: 800; height: 760 }
    }

    // A connection whose values the core's connect handler refuses (it takes no "3389.0"), so a Connect
    // click never starts a session from a test.
    function set_values(v) {
        MainWindow.selected_id = v.id !== undefined ? v.id : 7
        MainWindow.selected_name = "Build server"
        MainWindow.selected_is_folder = false
        MainWindow.server_ip = v.ip !== undefined ? v.ip : "10.0.4.21"
        MainWindow.server_port = v.port !== undefined ? v.port : "3389.0"
        MainWindow.server_username = v.user !== undefined ? v.user : "deploy"
        MainWindow.server_password = v.password !== undefined ? v.password : "secret"
        MainWindow.server_resolution = v.resolution !== undefined ? v.resolution : "Adaptive"
        MainWindow.server_security = v.security !== undefined ? v.security : "Auto"
        MainWindow.server_quality = v.quality !== undefined ? v.quality : "Medium"
        MainWindow.server_clipboard = v.clipboard !== undefined ? v.clipboard : true
        MainWindow.server_audio = v.audio !== undefined ? v.audio : true
    }

    function init() {
        Theme.dark = false
        MainWindow.toast_message = ""
        MainWindow.connection_error = ""
        set_values({})
        Harness.clear_calls()
    }

    function make() {
        const inspector = createTemporaryObject(inspectorComponent, testCase)
        verify(inspector)
        return inspector
    }

    function form_of(inspector) {
        const loader = findChild(inspector, "inspectorForm")
        verify(loader.item, "the form is shown")
        return loader.item
    }

    function colour_equal(actual, expected, what) {
        verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
    }

    function test_port_rule_data() {
        return [
            { tag: "empty", port: "", valid: true },
            { tag: "plain", port: "3389", valid: true },
            { tag: "plus sign", port: "+3389", valid: true },
            { tag: "leading zero", port: "03389", valid: true },
            { tag: "point zero", port: "3389.0", valid: true },
            { tag: "exponent", port: "3.389e3", valid: true },
            { tag: "capital exponent", port: "3389E0", valid: true },
            { tag: "within a millionth", port: "3389.0000001", valid: true },
            { tag: "lowest", port: "1", valid: true },
            { tag: "fraction only", port: ".1e1", valid: true },
            { tag: "trailing point", port: "1.", valid: true },
            { tag: "highest", port: "65535", valid: true },
            { tag: "zero", port: "0", valid: false },
            { tag: "just below one", port: "0.9999999", valid: false },
            { tag: "above range", port: "65536", valid: false },
            { tag: "just above range", port: "65535.5", valid: false },
            { tag: "negative", port: "-1", valid: false },
            { tag: "half", port: "3389.5", valid: false },
            { tag: "a hundred-thousandth off", port: "3389.00001", valid: false },
            { tag: "letters", port: "abc", valid: false },
            { tag: "hexadecimal", port: "0x1F", valid: false },
            { tag: "leading blank", port: " 3389", valid: false },
            { tag: "trailing blank", port: "3389 ", valid: false },
            { tag: "inner blank", port: "33 89", valid: false },
            { tag: "digit separator", port: "3_389", valid: false },
            { tag: "thousands comma", port: "3,389", valid: false },
            { tag: "infinity", port: "Infinity", valid: false },
            { tag: "inf", port: "inf", valid: false },
            { tag: "not a number", port: "NaN", valid: false },
            { tag: "overflow", port: "1e400", valid: false },
            { tag: "sign alone", port: "+", valid: false },
            { tag: "point alone", port: ".", valid: false },
            { tag: "exponent without digits", port: "1e", valid: false },
        ]
    }

    function test_port_rule(data) {
        set_values({ port: data.port })
        const inspector = make()
        compare(inspector.port_valid, data.valid)
        compare(inspector.validation_message, data.valid ? "" : "Port must be a whole number between 1 and 65535.")
        compare(inspector.form_valid, data.valid)
    }

    function test_checks_in_order_data() {
        return [
            { tag: "all fail", ip: "", port: "abc", user: "", security: "Auto",
              message: "Enter a server address to continue." },
            { tag: "port and user fail", ip: "host", port: "abc", user: "", security: "Auto",
              message: "Port must be a whole number between 1 and 65535." },
            { tag: "user fails", ip: "host", port: "", user: "", security: "Auto",
              message: "Enter a username to continue." },
            { tag: "AAD needs no user", ip: "host", port: "3389", user: "", security: "AAD", message: "" },
            { tag: "aad is not AAD", ip: "host", port: "3389", user: "", security: "aad",
              message: "Enter a username to continue." },
            { tag: "NLA needs a user", ip: "host", port: "3389", user: "", security: "NLA",
              message: "Enter a username to continue." },
            { tag: "blank address counts", ip: " ", port: "3389", user: "u", security: "Auto", message: "" },
            { tag: "blank user counts", ip: "host", port: "3389", user: " ", security: "TLS", message: "" },
        ]
    }

    function test_checks_in_order(data) {
        set_values({ ip: data.ip, port: data.port, user: data.user, security: data.security })
        const inspector = make()
        compare(inspector.validation_message, data.message)
        compare(inspector.form_valid, data.message === "")
        compare(inspector.address_valid, data.ip !== "")
        compare(inspector.username_valid, data.security === "AAD" || data.user !== "")
    }

    function test_form_or_empty_state_data() {
        return [
            { tag: "nothing selected", id: -1, folder: false, form: false },
            { tag: "folder", id: 4, folder: true, form: false },
            { tag: "connection", id: 4, folder: false, form: true },
        ]
    }

    function test_form_or_empty_state(data) {
        const inspector = make()
        MainWindow.selected_id = data.id
        MainWindow.selected_is_folder = data.folder
        compare(findChild(inspector, "inspectorForm").active, data.form)
        compare(findChild(inspector, "inspectorEmptyState").active, !data.form)
        if (!data.form)
            compare(findChild(inspector, "emptyTitle").text, "No connection selected")
    }

    function test_empty_state_follows_the_theme_data() {
        return [
            { tag: "dark", dark: true, tile: "#222224", title: "#f5f5f7", hint: "#6f6f76", background: "#161618" },
            { tag: "light", dark: false, tile: "#f3f3f5", title: "#1d1d1f", hint: "#9a9aa1", background: "#ffffff" },
        ]
    }

    function test_empty_state_follows_the_theme(data) {
        MainWindow.selected_id = -1
        Theme.dark = !data.dark
        const inspector = make()
        Theme.dark = data.dark
        colour_equal(inspector.color, data.background, "pane")
        colour_equal(findChild(inspector, "emptyTile").color, data.tile, "tile")
        colour_equal(findChild(inspector, "emptyTitle").color, data.title, "title")
        colour_equal(findChild(inspector, "emptyHint").color, data.hint, "hint")
        compare(findChild(inspector, "emptyHint").text, "Choose a server from the sidebar to view or edit its settings.")
        // Centred in the pane.
        const tile = findChild(inspector, "emptyTile").mapToItem(inspector, 0, 0)
        compare(tile.x, (inspector.width - 64) / 2)
    }

    // The header's pill says whether a tab has the selected connection open: connected while one of its
    // tabs is up, connecting while one opens, offline with none open or every one ended.
    function test_pill_follows_the_connections_tabs_data() {
        return [
            { tag: "no tab", tabs: [], text: "Offline", dark: "#6f6f76", light: "#9a9aa1" },
            { tag: "a tab of another connection", tabs: [{ server_id: 8, state: "connected" }],
              text: "Offline", dark: "#6f6f76", light: "#9a9aa1" },
            { tag: "opening", tabs: [{ server_id: 7, state: "connecting" }],
              text: "Connecting", dark: "#ff9f0a", light: "#ff9500" },
            { tag: "up", tabs: [{ server_id: 7, state: "connected" }],
              text: "Connected", dark: "#28c840", light: "#28c840" },
            { tag: "one ended, one up", tabs: [{ server_id: 7, state: "ended" }, { server_id: 7, state: "connected" }],
              text: "Connected", dark: "#28c840", light: "#28c840" },
            { tag: "ended", tabs: [{ server_id: 7, state: "ended", end_reason: "Gone." }],
              text: "Offline", dark: "#6f6f76", light: "#9a9aa1" },
        ]
    }
    function test_pill_follows_the_connections_tabs(data) {
        Harness.set_tabs(data.tabs.map((t, i) => Object.assign({ title: "T", id: 20 + i }, t)))
        const form = form_of(make())
        const text = findChild(form, "pillText")
        const dot = findChild(form, "pillDot")
        compare(text.text, data.text)
        colour_equal(dot.color, data.light, "light dot")
        Theme.dark = true
        colour_equal(dot.color, data.dark, "dark dot")
        // The pill keeps its text's width.
        compare(findChild(form, "pill").width, text.implicitWidth + 34)
        Harness.set_tabs([])
        compare(text.text, "Offline")
    }

    function test_status_line_data() {
        return [
            { tag: "toast wins over an invalid form, light", dark: false, ip: "", toast: "Saved ✓",
              text: "Saved ✓", colour: "#28c840", weight: 560 },
            { tag: "toast, dark", dark: true, ip: "", toast: "Saved ✓",
              text: "Saved ✓", colour: "#28c840", weight: 560 },
            { tag: "valid, light", dark: false, ip: "host", toast: "",
              text: "Changes apply on next connect", colour: "#9a9aa1", weight: 400 },
            { tag: "valid, dark", dark: true, ip: "host", toast: "",
              text: "Changes apply on next connect", colour: "#6f6f76", weight: 400 },
            { tag: "invalid, light", dark: false, ip: "", toast: "",
              text: "Enter a server address to continue.", colour: "#ff3b30", weight: 400 },
            { tag: "invalid, dark", dark: true, ip: "", toast: "",
              text: "Enter a server address to continue.", colour: "#ff453a", weight: 400 },
        ]
    }

    function test_status_line(data) {
        Theme.dark = data.dark
        set_values({ ip: data.ip })
        MainWindow.toast_message = data.toast
        const status = findChild(form_of(make()), "statusLine")
        compare(status.text, data.text)
        colour_equal(status.color, data.colour, "status colour")
        compare(status.font.weight, data.weight)
        compare(status.textFormat, Text.PlainText)
    }

    function test_status_line_falls_back_when_the_toast_clears() {
        set_values({ ip: "" })
        MainWindow.toast_message = "Saved ✓"
        const status = findChild(form_of(make()), "statusLine")
        compare(status.text, "Saved ✓")
        MainWindow.toast_message = ""
        compare(status.text, "Enter a server address to continue.")
        colour_equal(status.color, "#ff3b30", "status colour")
    }

    function test_buttons_follow_the_checks_data() {
        return [
            // A blank address passes here and is refused by the core, so no session starts.
            { tag: "all valid", ip: " ", port: "3389", user: "u", save: true, connect: true },
            { tag: "no address", ip: "", port: "3389", user: "u", save: true, connect: false },
            { tag: "no user", ip: "host", port: "3389", user: "", save: true, connect: false },
            { tag: "empty port", ip: " ", port: "", user: "u", save: true, connect: true },
            { tag: "port abc", ip: "host", port: "abc", user: "u", save: false, connect: false },
            { tag: "port 70000", ip: "host", port: "70000", user: "u", save: false, connect: false },
        ]
    }

    function test_buttons_follow_the_checks(data) {
        set_values({ ip: data.ip, port: data.port, user: data.user, security: "Auto" })
        const form = form_of(make())
        const save = findChild(form, "saveButton")
        const connect = findChild(form, "connectButton")
        compare(save.enabled, data.save)
        compare(connect.enabled, data.connect)
        compare(save.opacity, data.save ? 1 : 0.45)
        compare(connect.opacity, data.connect ? 1 : 0.45)
        compare(save.cursor_shape, data.save ? Qt.PointingHandCursor : Qt.ForbiddenCursor)
        compare(connect.cursor_shape, data.connect ? Qt.PointingHandCursor : Qt.ForbiddenCursor)

        Harness.clear_calls()
        mouseClick(save)
        compare(Harness.calls_named("save_server_details").length, data.save ? 1 : 0)
        compare(Harness.calls_named("connect_rdp").length, 0)

        Harness.clear_calls()
        mouseClick(connect)
        compare(Harness.calls_named("save_server_details").length, data.connect ? 1 : 0)
        compare(Harness.calls_named("connect_rdp").length, data.connect ? 1 : 0)
    }

    function test_connect_turns_on_when_the_form_becomes_valid() {
        set_values({ user: "" })
        const form = form_of(make())
        const connect = findChild(form, "connectButton")
        compare(connect.enabled, false)
        const user = findChild(form, "usernameField")
        mouseClick(user.input)
        keyClick("a")
        compare(MainWindow.server_username, "a")
        compare(connect.enabled, true)
        compare(connect.opacity, 1)
    }

    function test_save_raises_the_ten_values_once() {
        set_values({ id: 12, ip: "10.1.1.1", port: "3390", user: "ann", password: "pw", resolution: "800x600",
                     security: "TLS", quality: "Best", clipboard: false, audio: true })
        const form = form_of(make())
        Harness.clear_calls()
        mouseClick(findChild(form, "saveButton"))
        compare(Harness.calls(), [["save_server_details", 12, "10.1.1.1", "3390", "ann", "pw", "800x600", false,
                                   true, "TLS", "Best"]])
    }

    function test_connect_raises_save_then_connect_with_the_same_values() {
        set_values({ id: 9, ip: "10.2.2.2", port: "3389.0", user: "bob", password: "s3", resolution: "1024x768",
                     security: "NLA", quality: "Poor", clipboard: true, audio: false })
        const form = form_of(make())
        Harness.clear_calls()
        mouseClick(findChild(form, "connectButton"))
        const values = [9, "10.2.2.2", "3389.0", "bob", "s3", "1024x768", true, false, "NLA", "Poor"]
        compare(Harness.calls(), [["save_server_details"].concat(values), ["connect_rdp"].concat(values)])
    }

    // The connect request reads the values again after the save handler returned.
    function test_connect_reads_the_values_after_the_save() {
        set_values({ ip: "10.3.3.3", port: "3389.0" })
        const inspector = make()
        const form = form_of(inspector)
        let seen = []
        inspector.save_requested.connect(function() { MainWindow.server_password = "changed by save" })
        inspector.connect_requested.connect(function(id, ip, port, user, password) { seen.push(password) })
        mouseClick(findChild(form, "connectButton"))
        compare(seen, ["changed by save"])
        const calls = Harness.calls_named("connect_rdp")
        compare(calls.length, 1)
        compare(calls[0][5], "changed by save")
    }

    function test_typing_writes_the_window_at_once_data() {
        return [
            { tag: "address", field: "addressField", property: "server_ip", before: "", typed: "h1", after: "h1" },
            { tag: "port", field: "portField", property: "server_port", before: "33", typed: "89", after: "3389" },
            { tag: "username", field: "usernameField", property: "server_username", before: "", typed: "ann",
              after: "ann" },
            { tag: "password", field: "passwordField", property: "server_password", before: "x", typed: "yz",
              after: "xyz" },
        ]
    }

    function test_typing_writes_the_window_at_once(data) {
        MainWindow[data.property] = data.before
        const form = form_of(make())
        const field = findChild(form, data.field)
        mouseClick(field.input)
        field.input.cursorPosition = field.input.text.length
        for (let i = 0; i < data.typed.length; ++i)
            keyClick(data.typed[i])
        compare(MainWindow[data.property], data.after)
        compare(field.input.text, data.after)
    }

    // The field stays bound after the user typed: a later write by the core shows at once.
    function test_core_write_after_typing_shows_in_the_port_field() {
        const form = form_of(make())
        const port = findChild(form, "portField")
        mouseClick(port.input)
        port.input.selectAll()
        keyClick("5")
        keyClick("0")
        compare(MainWindow.server_port, "50")
        MainWindow.server_port = "4000"
        compare(port.input.text, "4000")
        compare(findChild(form, "subtitle").text, "10.0.4.21:4000")
        keyClick("1")
        compare(MainWindow.server_port, "40001")
    }

    // The same through the real core: selecting a stored connection makes its loader write the port.
    function test_loaded_port_replaces_what_was_typed() {
        MainWindow.add_server("Stored")
        let id = -1
        for (let i = 0; i < MainWindow.servers.count; ++i)
            if (MainWindow.servers.get(i).name === "Stored")
                id = MainWindow.servers.get(i).id
        verify(id !== -1)
        verify(Harness.exec("UPDATE servers SET port = '4455' WHERE id = " + id))
        set_values({ id: id })
        const port = findChild(form_of(make()), "portField")
        mouseClick(port.input)
        port.input.selectAll()
        keyClick("9")
        compare(MainWindow.server_port, "9")
        MainWindow.load_server_details(id)
        tryCompare(port.input, "text", "4455")
        compare(MainWindow.server_port, "4455")
        keyClick("6")
        compare(MainWindow.server_port, "44556")
    }

    function test_subtitle_joins_address_and_port_data() {
        return [
            { tag: "both", ip: "host", port: "3389", text: "host:3389" },
            { tag: "no address", ip: "", port: "3389", text: ":3389" },
            { tag: "neither", ip: "", port: "", text: ":" },
        ]
    }

    function test_subtitle_joins_address_and_port(data) {
        set_values({ ip: data.ip, port: data.port })
        const subtitle = findChild(form_of(make()), "subtitle")
        compare(subtitle.text, data.text)
        // No Menlo here: the subtitle must still be drawn in a monospace face.
        if (Qt.fontFamilies().indexOf("Menlo") < 0)
            verify(subtitle.fontInfo.family.indexOf("Mono") >= 0, subtitle.fontInfo.family)
    }

    function test_username_placeholder_follows_the_protocol_data() {
        return [
            { tag: "AAD", security: "AAD", email: true },
            { tag: "aad", security: "aad", email: false },
            { tag: "NLA", security: "NLA", email: false },
        ]
    }

    function test_username_placeholder_follows_the_protocol(data) {
        set_values({ user: "", security: "Auto" })
        const field = findChild(form_of(make()), "usernameField")
        compare(field.placeholder, "admin")
        MainWindow.server_security = data.security
        if (data.email)
            verify(/^[^@ ]+@[^@ ]+\.[a-z]+$/.test(field.placeholder), field.placeholder)
        else
            compare(field.placeholder, "admin")
    }

    function test_recreated_section_shows_the_window_values() {
        set_values({ ip: "first" })
        let inspector = make()
        const field = findChild(form_of(inspector), "addressField")
        mouseClick(field.input)
        keyClick("X")
        inspector.destroy()
        wait(0)
        compare(MainWindow.server_ip, "firstX")
        inspector = make()
        compare(findChild(form_of(inspector), "addressField").input.text, "firstX")
    }
}
