import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

// The session toolbar inside the view (reveal, auto-hide, pin, its buttons) and SessionButton.
TestCase {
    id: testCase
    name: "SessionToolbar"
    when: windowShown
    width: 800
    height: 600
    visible: true

    Component {
        id: viewComponent
        RdpSessionView {
            width: 800
            height: 600
        }
    }
    Component {
        id: buttonComponent
        SessionButton {}
    }

    function init() {
        MainWindow.connecting = false
        MainWindow.toolbar_pinned = false
        MainWindow.active_tab = 1
        Harness.set_frame(0, 0, "black")
        Harness.clear_calls()
    }
    function cleanup() {
        mouseMove(testCase, 799, 599)
        MainWindow.toolbar_pinned = false
        MainWindow.active_tab = -1
    }

    function make_view() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        waitForRendering(view)
        Harness.clear_calls()
        return view
    }
    function named(name) { return Harness.calls_named(name) }
    function centre_of(view, name) {
        const b = findChild(view, name)
        verify(b, name)
        return b.mapToItem(view, b.width / 2, b.height / 2)
    }
    function reveal(view) {
        mouseMove(view, 600, 40)
        tryCompare(view, "toolbar_revealed", true, 200)
        tryCompare(view.toolbar_layer, "opacity", 1, 500)
    }

    function test_toolbar_geometry() {
        const view = make_view()
        const bar = view.toolbar_layer.bar
        compare(bar.y, 12)
        compare(bar.height, 40)
        verify(Math.abs(bar.x + bar.width / 2 - 400) <= 0.5)
        const d = findChild(view, "disconnectButton"), c = findChild(view, "ctrlAltDelButton"), p = findChild(view, "pinButton")
        compare(bar.width, d.width + c.width + p.width + 38)
        compare(p.width, 38)
        for (const b of [d, c, p]) {
            compare(b.height, 28)
            compare(b.mapToItem(bar, 0, 0).y, 6)
        }
        compare(d.label, "Disconnect")
        compare(d.icon, "close")
        compare(d.danger, true)
        compare(c.label, "Ctrl + Alt + Del")
        compare(c.icon, "")
        compare(p.icon, "pin")
        compare(p.label, "")
        compare(view.toolbar_layer.opacity, 0)
        compare(view.toolbar_visible, false)
    }

    function test_near_top_is_strict() {
        const view = make_view()
        mouseMove(view, 300, 71)
        tryCompare(view, "pointer_near_top", true, 200)
        compare(view.toolbar_revealed, true)
        mouseMove(view, 300, 72)
        tryCompare(view, "pointer_near_top", false, 200)
    }

    function test_reveal_and_stay_while_resting_in_the_band() {
        const view = make_view()
        mouseMove(view, 600, 30)
        // one poll tick, then the 160 ms fade
        tryCompare(view, "toolbar_revealed", true, 60)
        tryCompare(view.toolbar_layer, "opacity", 1, 300)
        wait(2800)
        compare(view.toolbar_revealed, true)
    }

    function test_hides_2500_ms_after_the_pointer_left_the_band() {
        const view = make_view()
        reveal(view)
        mouseMove(view, 600, 300)
        wait(2200)
        compare(view.toolbar_revealed, true)
        tryCompare(view, "toolbar_revealed", false, 700)
        tryCompare(view.toolbar_layer, "opacity", 0, 400)
    }

    function test_coming_back_restarts_the_count() {
        const view = make_view()
        reveal(view)
        mouseMove(view, 600, 300)
        wait(1500)
        mouseMove(view, 600, 40)
        wait(1500)
        mouseMove(view, 600, 300)
        wait(2200) // 5.2 s after the first leave, 2.2 s after the last
        compare(view.toolbar_revealed, true)
        tryCompare(view, "toolbar_revealed", false, 700)
    }

    function test_hover_on_a_button_holds_it_and_sends_nothing() {
        const view = make_view()
        reveal(view)
        const c = centre_of(view, "ctrlAltDelButton")
        mouseMove(view, c.x, c.y)
        tryCompare(view, "toolbar_hovered", true, 200)
        wait(50)
        Harness.clear_calls()
        mouseMove(view, c.x + 3, c.y + 1)
        wait(2800)
        compare(view.toolbar_revealed, true)
        compare(named("rdp_mouse_event").length, 0)
    }

    function test_buttons_raise_their_callbacks() {
        MainWindow.active_tab = 7
        const view = make_view()
        reveal(view)
        let p = centre_of(view, "ctrlAltDelButton")
        mouseClick(view, p.x, p.y)
        compare(named("send_ctrl_alt_del").length, 1)
        p = centre_of(view, "disconnectButton")
        mouseClick(view, p.x, p.y)
        compare(named("close_tab").map(c => c[1]), [7])
        compare(named("rdp_mouse_event").filter(c => c[7] === false).length, 0)
    }

    function test_pin_flips_stores_and_holds() {
        const view = make_view()
        reveal(view)
        const p = centre_of(view, "pinButton")
        mouseClick(view, p.x, p.y)
        compare(view.toolbar_pinned, true)
        compare(MainWindow.toolbar_pinned, true)
        compare(named("toolbar_pin_changed").map(c => c[1]), [true])
        compare(findChild(view, "pinButton").active, true)
        mouseMove(view, 600, 400)
        wait(2800)
        compare(view.toolbar_visible, true)
        // Unpinning with the reveal gone hides it at once.
        view.toolbar_revealed = false
        mouseMove(view, p.x, p.y)
        wait(30)
        mouseClick(view, p.x, p.y)
        compare(named("toolbar_pin_changed").map(c => c[1]), [true, false])
        compare(MainWindow.toolbar_pinned, false)
        compare(view.toolbar_visible, false)
    }

    function test_window_pin_wins_at_creation_and_follows() {
        MainWindow.toolbar_pinned = true
        const view = make_view()
        compare(view.toolbar_pinned, true)
        compare(view.toolbar_visible, true)
        MainWindow.toolbar_pinned = false
        compare(view.toolbar_pinned, false)
        MainWindow.toolbar_pinned = true
        compare(view.toolbar_pinned, true)
    }

    function test_hidden_or_fading_toolbar_lets_clicks_through() {
        const view = make_view()
        const p = centre_of(view, "disconnectButton")
        // hidden
        mousePress(view, p.x, p.y)
        mouseRelease(view, p.x, p.y)
        // fading out
        reveal(view)
        view.toolbar_revealed = false
        verify(view.toolbar_layer.opacity > 0.5)
        mousePress(view, p.x, p.y)
        mouseRelease(view, p.x, p.y)
        compare(named("close_tab").length, 0)
        compare(named("rdp_mouse_event").filter(c => c[7] === false && c[6] === true).length, 2)
    }

    function test_toolbar_background_and_separators_take_no_part() {
        MainWindow.toolbar_pinned = true
        const view = make_view()
        const bar = view.toolbar_layer.bar
        const corner = bar.mapToItem(view, 3, 3)
        const d = findChild(view, "disconnectButton")
        const separator = d.mapToItem(view, d.width + 6.5, 10)
        for (const q of [corner, separator]) {
            mousePress(view, q.x, q.y)
            mouseRelease(view, q.x, q.y)
        }
        compare(named("rdp_mouse_event").filter(c => c[7] === false && c[6] === true).length, 2)
    }

    // SessionButton on its own.
    function test_button_colours_data() {
        return [
            { tag: "active wins", active: true, danger: true, hover: true, colour: "#0a84ff", alpha: 255 },
            { tag: "active idle", active: true, danger: false, hover: false, colour: "#0a84ff", alpha: 255 },
            { tag: "danger hovered", active: false, danger: true, hover: true, colour: "#ff453a", alpha: 255 },
            { tag: "plain hovered", active: false, danger: false, hover: true, colour: "#ffffff", alpha: 38 },
            { tag: "danger idle", active: false, danger: true, hover: false, colour: "#ff453a", alpha: 38 },
            { tag: "plain idle", active: false, danger: false, hover: false, colour: "#ffffff", alpha: 20 },
        ]
    }
    function test_button_colours(data) {
        const b = createTemporaryObject(buttonComponent, testCase, { label: "X", active: data.active, danger: data.danger })
        mouseMove(testCase, 700, 500)
        if (data.hover)
            mouseMove(b, 5, 5)
        tryCompare(b, "hovered", data.hover, 200)
        verify(Qt.colorEqual(b.color, Colors.rgba(data.colour, data.alpha)), String(b.color))
        for (const dark of [true, false]) { // one look in both themes
            Theme.dark = dark
            verify(Qt.colorEqual(b.color, Colors.rgba(data.colour, data.alpha)))
        }
    }

    function test_button_widths() {
        const plain = createTemporaryObject(buttonComponent, testCase, {})
        compare(plain.implicitWidth, 24)
        compare(plain.implicitHeight, 28)
        const iconOnly = createTemporaryObject(buttonComponent, testCase, { icon: "pin" })
        compare(iconOnly.implicitWidth, 38)
        const unknown = createTemporaryObject(buttonComponent, testCase, { icon: "no-such-icon" })
        compare(unknown.implicitWidth, 38)
        const labelOnly = createTemporaryObject(buttonComponent, testCase, { label: "Disconnect" })
        const textWidth = labelOnly.implicitWidth - 24
        verify(textWidth > 20)
        const both = createTemporaryObject(buttonComponent, testCase, { icon: "close", label: "Disconnect" })
        compare(both.implicitWidth, textWidth + 44)
        both.label = ""
        compare(both.implicitWidth, 38)
        both.label = "Disconnect"
        compare(both.implicitWidth, textWidth + 44)
    }

    function test_button_not_interactive() {
        const b = createTemporaryObject(buttonComponent, testCase, { label: "X", interactive: false })
        let clicks = 0
        b.clicked.connect(() => ++clicks)
        mouseMove(b, 5, 5)
        wait(30)
        compare(b.hovered, false)
        verify(Qt.colorEqual(b.color, Colors.rgba("#ffffff", 20)))
        mouseClick(b, 5, 5)
        compare(clicks, 0)
        b.interactive = true
        mouseMove(b, 6, 6)
        mouseClick(b, 6, 6)
        compare(clicks, 1)
    }
}
