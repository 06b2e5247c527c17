// The tab strip: how the tabs share its width, what each click raises, and the theme button.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    name: "ShellTabBar"
    when: windowShown
    width: 1600
    height: 200

    Component {
        id: barComponent
        TabBar {
            height: 48
            tabs: MainWindow.tabs
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    function cleanup() {
        Harness.set_tabs([])
        MainWindow.active_tab = -1
        Theme.dark = false
    }

    function tab_rows(titles) {
        return titles.map((title, i) => ({ title: title, id: 10 + i }))
    }

    function tab_items(bar, count) {
        const items = []
        for (let i = 0; i < count; ++i)
            items.push(findChild(bar, "tab_" + (10 + i)))
        return items
    }

    function natural(item) {
        return findChild(item, "title").implicitWidth + 61
    }

    // Each tab's dot shows its own session: orange while it opens (a certificate question included),
    // green while it is up, red once it ended; the tab tells assistive tools the same.
    function test_status_dot_follows_the_tabs_session_data() {
        return [
            { tag: "connecting", state: "connecting", dark: "#ff9f0a", light: "#ff9500", said: "Connecting" },
            { tag: "connected", state: "connected", dark: "#28c840", light: "#28c840", said: "Connected" },
            { tag: "ended", state: "ended", dark: "#ff453a", light: "#ff3b30",
              said: "Ended: The remote server ended the session." },
        ]
    }
    function test_status_dot_follows_the_tabs_session(data) {
        Harness.set_tabs([{ title: "Other", id: 10, state: "connected" },
                          { title: "This", id: 11, state: data.state,
                            end_reason: data.state === "ended" ? "The remote server ended the session." : "" }])
        const bar = createTemporaryObject(barComponent, this)
        bar.width = 800
        const item = findChild(bar, "tab_11")
        const dot = findChild(item, "status")
        const ring = data.state === "ended"
        // An ended session's mark is a ring of its colour, the others a dot.
        const shown = () => ring ? dot.border.color : dot.color
        compare(dot.border.width, ring ? 1.5 : 0)
        verify(Qt.colorEqual(dot.color, ring ? "transparent" : data.light), "fill: " + dot.color)
        verify(Qt.colorEqual(shown(), data.light), "light: " + shown())
        Theme.dark = true
        verify(Qt.colorEqual(shown(), data.dark), "dark: " + shown())
        compare(item.state_text, data.said)
        // The other tab keeps its own.
        verify(Qt.colorEqual(findChild(findChild(bar, "tab_10"), "status").color, "#28c840"))
        // A change of state reaches the dot of the same tab item.
        Harness.set_tabs([{ title: "Other", id: 10, state: "connected" }, { title: "This", id: 11, state: "connected" }])
        compare(findChild(bar, "tab_11"), item)
        verify(Qt.colorEqual(dot.color, "#28c840"))
        compare(dot.border.width, 0)
    }

    // Bar widths: the strip's minimum, exactly the preferred widths, and far more than needed.
    function test_tab_widths_data() {
        const long_title = "Production database server in the second data centre"
        return [
            { tag: "minimum: every tab at 90", titles: [long_title, "Build server", "x"], room: "minimum",
              expect: item => 90 },
            { tag: "preferred: natural widths, short titles held at 90", titles: ["Build server", "x", "Office PC"],
              room: "preferred", expect: item => Math.max(90, natural(item)) },
            { tag: "wide: every tab at 200", titles: [long_title, "Build server", "x"], room: "wide",
              expect: item => 200 },
            { tag: "half way: short tabs grow alike, a long one stays at 200", titles: [long_title, "ab", "Build server"],
              room: "between", expect: null },
        ]
    }

    function test_tab_widths(data) {
        Harness.set_tabs(tab_rows(data.titles))
        const bar = createTemporaryObject(barComponent, this)
        const items = tab_items(bar, data.titles.length)
        const preferred_total = bar.fixed_width + items.reduce((sum, t) => sum + Math.min(200, Math.max(90, natural(t))), 0)
        bar.width = data.room === "minimum" ? bar.minimum_width
                  : data.room === "preferred" ? preferred_total
                  : data.room === "wide" ? 1500
                  : preferred_total + 60
        if (data.expect) {
            for (const item of items)
                fuzzyCompare(item.width, data.expect(item), 0.01)
        } else {
            // 60 px spare: the long tab is at its maximum already, so the two others and the stretch
            // take 20 each.
            compare(items[0].width, 200)
            fuzzyCompare(items[1].width, 90 + 20, 0.01)
            fuzzyCompare(items[2].width, Math.max(90, natural(items[2])) + 20, 0.01)
        }
        // What the tabs leave is the stretch between the last tab and the theme button, spacing on both
        // sides: nothing at the minimum and the preferred widths, the rest on a wide bar.
        const theme = findChild(bar, "theme_button")
        const last = items[items.length - 1]
        const stretch = () => theme.x - (last.mapToItem(bar, 0, 0).x + last.width + 16)
        if (data.room === "wide" || data.room === "between")
            tryVerify(() => stretch() > 0)
        else
            tryVerify(() => Math.abs(stretch()) < 0.01)
        compare(theme.x + 30, bar.width - 10)
        // A title that does not fit is cut with an ellipsis.
        compare(findChild(items[0], "title").truncated, natural(items[0]) > items[0].width)
    }

    function test_minimum_width_grows_with_every_tab() {
        const bar = createTemporaryObject(barComponent, this)
        const empty = bar.minimum_width
        Harness.set_tabs(tab_rows(["a", "b", "c"]))
        compare(bar.minimum_width, empty + 3 * (90 + 8))
    }

    function test_single_tab_in_the_initial_window_is_200_wide() {
        const win = createTemporaryObject(mainComponent, null, { visible: true })
        Harness.set_tabs([{ title: "ab", id: 4 }])
        compare(win.width, 1000)
        // The window's layouts settle at the next polish.
        tryCompare(findChild(win.contentItem, "tab_4"), "width", 200)
    }

    function open_window_with_tabs() {
        const win = createTemporaryObject(mainComponent, null, { visible: true })
        Harness.set_tabs([{ title: "Build server", id: 7 }, { title: "Build server", id: 9 }])
        MainWindow.active_tab = 7
        waitForRendering(win.contentItem)
        Harness.clear_calls()
        return win
    }

    function test_clicks_data() {
        return [
            { tag: "body of the other tab", target: "tab_9", part: "", calls: [["switch_tab", 9]], active_after: 9 },
            { tag: "body of the active tab", target: "tab_7", part: "", calls: [["switch_tab", 7]], active_after: 7 },
            { tag: "close of the other tab", target: "tab_9", part: "close", calls: [["close_tab", 9]], active_after: 7 },
            // Where the core goes after closing the active tab is its own business.
            { tag: "close of the active tab", target: "tab_7", part: "close", calls: [["close_tab", 7]], active_after: null },
            { tag: "inspector pseudo-tab", target: "inspector_tab", part: "", calls: [["switch_tab", -1]], active_after: -1 },
            { tag: "sidebar button", target: "sidebar_button", part: "", calls: [["toggle_sidebar"]], active_after: 7 },
        ]
    }

    function test_clicks(data) {
        const win = open_window_with_tabs()
        const sidebar_was = MainWindow.sidebar_visible
        let item = findChild(win.contentItem, data.target)
        if (data.part !== "")
            item = findChild(item, data.part)
        // The tabs are 48 high with their body in the middle; every other target is hit at its centre.
        mouseClick(item, item.width / 2, item.height / 2)
        compare(Harness.calls(), data.calls)
        if (data.active_after !== null)
            compare(MainWindow.active_tab, data.active_after)
        if (data.target === "sidebar_button") {
            compare(MainWindow.sidebar_visible, !sidebar_was)
            MainWindow.toggle_sidebar()
        }
    }

    function test_active_tab_is_drawn_by_id_not_title() {
        const win = open_window_with_tabs()
        verify(findChild(win.contentItem, "tab_7").active)
        verify(!findChild(win.contentItem, "tab_9").active)
        verify(!findChild(win.contentItem, "inspector_tab").active)
        MainWindow.active_tab = 42
        verify(!findChild(win.contentItem, "tab_7").active)
        verify(!findChild(win.contentItem, "tab_9").active)
        verify(!findChild(win.contentItem, "inspector_tab").active)
    }

    function test_theme_button_flips_the_theme_data() {
        return [
            { tag: "light to dark", start: false, icon_before: "moon", icon_after: "sun", bar_after: "#161618" },
            { tag: "dark to light", start: true, icon_before: "sun", icon_after: "moon", bar_after: "#ffffff" },
        ]
    }

    function test_theme_button_flips_the_theme(data) {
        Theme.dark = data.start
        const win = open_window_with_tabs()
        const button = findChild(win.contentItem, "theme_button")
        const bar = findChild(win.contentItem, "tab_bar")
        compare(button.icon, data.icon_before)
        mouseClick(button)
        compare(Theme.dark, !data.start)
        compare(Harness.calls(), [["theme_changed", !data.start]])
        compare(button.icon, data.icon_after)
        compare(bar.color, Qt.color(data.bar_after))
        compare(win.color, Qt.color(data.bar_after))
    }
}
