import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

// The session view: frame placement, keys, pointer, wheel, the resize debounce and the overlay.
TestCase {
    id: testCase
    name: "SessionView"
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
        id: otherFocus
        TextInput { width: 10; height: 10 }
    }

    function init() {
        MainWindow.connecting = false
        MainWindow.toolbar_pinned = false
        MainWindow.active_tab = 1
        Harness.set_frame(0, 0, "black")
        Harness.clear_calls()
    }
    function cleanup() {
        MainWindow.connecting = false
        MainWindow.active_tab = -1
        Harness.set_tabs([])
    }

    // A session the server ended keeps its last picture, dimmed, with the reason over it; the toolbar
    // above still closes the tab. Another tab's end changes nothing here.
    function test_ended_session_says_why_data() {
        return [
            { tag: "this tab ended", tabs: [{ title: "S", id: 1, state: "ended", end_reason: "The remote server ended the session." }],
              ended: true },
            { tag: "another tab ended", tabs: [{ title: "S", id: 1, state: "connected" },
                                               { title: "T", id: 2, state: "ended", end_reason: "Gone." }],
              ended: false },
            { tag: "connected", tabs: [{ title: "S", id: 1, state: "connected" }], ended: false },
        ]
    }
    function test_ended_session_says_why(data) {
        Harness.set_tabs(data.tabs)
        const view = make_view()
        Harness.set_frame(800, 600, "#ff0000")
        compare(view.ended, data.ended)
        compare(view.ended_loader.active, data.ended)
        waitForRendering(view)
        const centre = grabImage(view).pixel(20, 20)
        if (!data.ended) {
            verify(Qt.colorEqual(centre, "#ff0000"), "the picture as it is: " + centre)
            return
        }
        const overlay = view.ended_loader.item
        compare(findChild(overlay, "title").text, "Session ended")
        compare(findChild(overlay, "reason").text, "The remote server ended the session.")
        // Dimmed, still red.
        verify(centre.r > 0.2 && centre.r < 0.6 && centre.g < 0.1, "dimmed: " + centre)
        // The toolbar lies above it: Disconnect closes the tab.
        view.toolbar_pinned = true
        const disconnect = findChild(view.toolbar_layer, "disconnectButton")
        verify(disconnect)
        mouseClick(disconnect, disconnect.width / 2, disconnect.height / 2)
        compare(named("close_tab").map(c => c[1]), [1])
    }

    function make_view() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        waitForRendering(view)
        Harness.clear_calls()
        return view
    }
    function named(name) { return Harness.calls_named(name) }
    function moves() { return named("rdp_mouse_event").filter(c => c[7] === true) }
    function presses() { return named("rdp_mouse_event").filter(c => c[7] === false) }

    function pixel(image, x, y) {
        return image.pixel(x, y)
    }

    function test_frame_is_letterboxed_data() {
        return [
            { tag: "wide frame: bands above and below", w: 1600, h: 600,
              rect: Qt.rect(0, 150, 800, 300), band: Qt.point(400, 60), inside: Qt.point(400, 300) },
            { tag: "tall frame: bars left and right", w: 300, h: 600,
              rect: Qt.rect(250, 0, 300, 600), band: Qt.point(100, 300), inside: Qt.point(400, 300) },
            { tag: "same aspect: no bands", w: 1024, h: 768,
              rect: Qt.rect(0, 0, 800, 600), band: null, inside: Qt.point(2, 2) },
        ]
    }
    function test_frame_is_letterboxed(data) {
        const view = make_view()
        Harness.set_frame(data.w, data.h, "#ff0000")
        const frame = view.frame_item
        compare(frame.painted_rect, data.rect)
        waitForRendering(view)
        const image = grabImage(view)
        verify(Qt.colorEqual(image.pixel(data.inside.x, data.inside.y), "#ff0000"))
        if (data.band)
            verify(Qt.colorEqual(image.pixel(data.band.x, data.band.y), "#000000"))
        // The picture's edges: just inside red, just outside black.
        if (data.rect.y > 0) {
            verify(Qt.colorEqual(image.pixel(400, data.rect.y + 2), "#ff0000"))
            verify(Qt.colorEqual(image.pixel(400, data.rect.y - 2), "#000000"))
        }
        if (data.rect.x > 0) {
            verify(Qt.colorEqual(image.pixel(data.rect.x + 2, 300), "#ff0000"))
            verify(Qt.colorEqual(image.pixel(data.rect.x - 2, 300), "#000000"))
        }
    }

    function test_repaints_reuse_the_texture() {
        const view = make_view()
        Harness.set_frame(640, 480, "#00ff00")
        waitForRendering(view)
        tryCompare(view.frame_item, "uploads", 1)
        // Repaints that do not change the frame (the toolbar fading in) upload nothing.
        view.toolbar_revealed = true
        wait(250)
        waitForRendering(view)
        compare(view.frame_item.uploads, 1)
        Harness.set_frame(640, 480, "#0000ff")
        waitForRendering(view)
        tryCompare(view.frame_item, "uploads", 2)
        verify(Qt.colorEqual(grabImage(view).pixel(400, 300), "#0000ff"))
    }

    function test_no_frame_shows_black() {
        const view = make_view()
        compare(view.frame_item.painted_rect, Qt.rect(0, 0, 0, 0))
        verify(Qt.colorEqual(grabImage(view).pixel(400, 300), "#000000"))
    }

    function test_keys_data() {
        const ctrl = "\u0011", shift = "\u0010"
        return [
            { tag: "letter", key: Qt.Key_A, mods: Qt.NoModifier, seq: [["a", true, false], ["a", false, false]] },
            { tag: "shifted symbol", key: Qt.Key_Exclam, mods: Qt.ShiftModifier,
              seq: [[shift, true, false], ["!", true, false], ["!", false, false], [shift, false, false]] },
            { tag: "Ctrl+C", key: Qt.Key_C, mods: Qt.ControlModifier,
              seq: [[ctrl, true, false], ["c", true, false], ["c", false, false], [ctrl, false, false]] },
            { tag: "left arrow", key: Qt.Key_Left, mods: Qt.NoModifier,
              seq: [["\uf702", true, false], ["\uf702", false, false]] },
            { tag: "F5", key: Qt.Key_F5, mods: Qt.NoModifier, seq: [["\uf708", true, false], ["\uf708", false, false]] },
            { tag: "Escape", key: Qt.Key_Escape, mods: Qt.NoModifier,
              seq: [["\u001b", true, false], ["\u001b", false, false]] },
            { tag: "Tab", key: Qt.Key_Tab, mods: Qt.NoModifier, seq: [["\t", true, false], ["\t", false, false]] },
            // The toolkit's keypad flag travels with the key.
            { tag: "keypad *", key: Qt.Key_Asterisk, mods: Qt.KeypadModifier, seq: [["*", true, true], ["*", false, true]] },
            { tag: "keypad 7", key: Qt.Key_7, mods: Qt.KeypadModifier, seq: [["7", true, true], ["7", false, true]] },
            { tag: "keypad Home", key: Qt.Key_Home, mods: Qt.KeypadModifier,
              seq: [["\uf729", true, true], ["\uf729", false, true]] },
            { tag: "keypad Enter", key: Qt.Key_Enter, mods: Qt.KeypadModifier,
              seq: [["\n", true, true], ["\n", false, true]] },
        ]
    }
    function test_keys(data) {
        const view = make_view()
        const other = createTemporaryObject(otherFocus, testCase)
        verify(view.key_scope.activeFocus)
        keyPress(data.key, data.mods)
        keyRelease(data.key, data.mods)
        compare(named("rdp_key_event").map(c => [c[1], c[2], c[3]]), data.seq)
        // Nothing moved the focus away, Tab included.
        verify(view.key_scope.activeFocus)
        verify(!other.activeFocus)
    }

    // Each time the view takes the keyboard focus (made, clicked after the focus was elsewhere, the
    // window coming back) it raises rdp_focus_in once, so the core sets the session's lock keys.
    function test_taking_the_focus_raises_focus_in() {
        Harness.clear_calls()
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view.key_scope.activeFocus)
        compare(named("rdp_focus_in").length, 1)
        const other = createTemporaryObject(otherFocus, testCase)
        other.forceActiveFocus()
        compare(named("rdp_focus_in").length, 1)
        mousePress(view, 300, 200)
        mouseRelease(view, 300, 200)
        compare(named("rdp_focus_in").length, 2)
        // A press while it has the focus already raises nothing more.
        mouseClick(view, 310, 210)
        compare(named("rdp_focus_in").length, 2)
    }

    function test_buttons_data() {
        return [
            { tag: "left", button: Qt.LeftButton, number: 1 },
            { tag: "right", button: Qt.RightButton, number: 2 },
            { tag: "middle", button: Qt.MiddleButton, number: 3 },
            { tag: "back", button: Qt.BackButton, number: 0 },
            { tag: "forward", button: Qt.ForwardButton, number: 0 },
        ]
    }
    function test_buttons(data) {
        const view = make_view()
        const other = createTemporaryObject(otherFocus, testCase)
        other.forceActiveFocus()
        verify(!view.key_scope.activeFocus)
        let focusedAtPress = null
        view.rdp_mouse_event.connect(function (x, y, w, h, b, pressed, moved) {
            if (pressed && focusedAtPress === null)
                focusedAtPress = view.key_scope.activeFocus
        })
        mousePress(view, 300, 200, data.button)
        mouseRelease(view, 300, 200, data.button)
        compare(focusedAtPress, true)
        const clicks = presses()
        compare(clicks.length, 2)
        compare(clicks[0].slice(1), [300, 200, 800, 600, data.number, true, false])
        compare(clicks[1].slice(1), [300, 200, 800, 600, data.number, false, false])
    }

    function test_drag_raises_every_move_unclamped() {
        const view = make_view()
        mousePress(view, 300, 300)
        mouseMove(view, 310, 320, -1, Qt.LeftButton)
        mouseMove(view, -20, 700, -1, Qt.LeftButton)
        const drags = moves().filter(c => c[1] !== 300 || c[2] !== 300)
        verify(drags.length >= 2)
        compare(drags[0].slice(1), [310, 320, 800, 600, 0, false, true])
        compare(drags[drags.length - 1].slice(1), [-20, 700, 800, 600, 0, false, true])
        mouseRelease(view, -20, 700)
    }

    function test_hover_poll_raises_changes_only() {
        const view = make_view()
        mouseMove(view, 200, 300)
        tryVerify(() => moves().length === 1, 500)
        compare(moves()[0].slice(1), [200, 300, 800, 600, 0, false, true])
        wait(100) // six ticks at rest: nothing more
        compare(moves().length, 1)
        mouseMove(view, 210, 305)
        tryVerify(() => moves().length === 2, 500)
        compare(moves()[1].slice(1), [210, 305, 800, 600, 0, false, true])
    }

    function test_wheel_data() {
        return [
            { tag: "down", dx: 0, dy: -120 },
            { tag: "up and sideways", dx: 15, dy: 120 },
            { tag: "zero vertical", dx: 30, dy: 0 },
        ]
    }
    function test_wheel(data) {
        const view = make_view()
        mouseWheel(view, 400, 300, data.dx, data.dy)
        const wheels = named("rdp_wheel_event")
        compare(wheels.length, 1)
        compare(wheels[0].slice(1), [400, 300, 800, 600, data.dx, data.dy])
    }

    function test_resize_first_raise_after_two_ticks() {
        const view = make_view()
        wait(380)
        compare(named("rdp_resize").length, 0)
        tryVerify(() => named("rdp_resize").length === 1, 400)
        compare(named("rdp_resize")[0].slice(1), [800, 600])
        wait(600) // the same size is never raised twice
        compare(named("rdp_resize").length, 1)
    }

    function test_resize_waits_until_sizes_settle() {
        const view = make_view()
        tryVerify(() => named("rdp_resize").length === 1, 1000)
        Harness.clear_calls()
        for (let i = 1; i <= 8; ++i) { // a window being dragged larger
            view.width = 800 + 20 * i
            wait(100)
        }
        compare(named("rdp_resize").length, 0)
        tryVerify(() => named("rdp_resize").length === 1, 700)
        compare(named("rdp_resize")[0].slice(1), [960, 600])
        view.width = 0
        wait(700)
        compare(named("rdp_resize").length, 1)
    }

    function test_tab_change_raises_the_size_again() {
        const view = make_view()
        tryVerify(() => named("rdp_resize").length === 1, 1000)
        const other = createTemporaryObject(otherFocus, testCase)
        other.forceActiveFocus()
        MainWindow.active_tab = 2
        verify(view.key_scope.activeFocus)
        tryVerify(() => named("rdp_resize").length === 2, 400)
        compare(named("rdp_resize")[1].slice(1), [800, 600])
    }

    function test_overlay_holds_back_pointer_but_not_wheel_or_keys() {
        MainWindow.toolbar_pinned = true
        const view = make_view()
        MainWindow.connecting = true
        verify(view.overlay_loader.item)
        waitForRendering(view)
        Harness.clear_calls()
        mouseMove(view, 300, 300)
        mouseClick(view, 300, 300)
        mouseMove(view, 320, 310)
        // The pinned toolbar's Disconnect button lies under the overlay too.
        const button = findChild(view, "disconnectButton")
        const p = button.mapToItem(view, button.width / 2, button.height / 2)
        mouseClick(view, p.x, p.y)
        wait(60)
        compare(named("rdp_mouse_event").length, 0)
        compare(named("close_tab").length, 0)
        mouseWheel(view, 300, 300, 0, 120)
        compare(named("rdp_wheel_event").length, 1)
        keyClick(Qt.Key_B)
        compare(named("rdp_key_event").length, 2)
        MainWindow.connecting = false
        verify(!view.overlay_loader.item)
        mouseMove(view, 330, 330)
        tryVerify(() => moves().length === 1, 500)
    }

    function test_overlay_follows_the_section_size() {
        const view = make_view()
        MainWindow.connecting = true
        const overlay = view.overlay_loader.item
        view.width = 500
        view.height = 300
        compare(overlay.width, 500)
        compare(overlay.height, 300)
        const tile = findChild(overlay, "tile")
        const c = tile.mapToItem(view, 27, 27)
        compare(c.x, 250)
        const title = findChild(overlay, "title")
        compare(title.text, "Connecting…")
        compare(findChild(overlay, "subtitle").text, "Negotiating a secure session")
        // The column is centred: as much room above the tile as below the subtitle.
        const subtitle = findChild(overlay, "subtitle")
        const top = tile.mapToItem(view, 0, 0).y
        const bottom = subtitle.mapToItem(view, 0, subtitle.height).y
        verify(Math.abs(top - (300 - bottom)) <= 1, top + " " + bottom)
        // The veil over the black section: #0b0b0c at 80 %, the same in both themes.
        for (const dark of [false, true]) {
            Theme.dark = dark
            waitForRendering(view)
            const c = grabImage(view).pixel(20, 20)
            verify(Math.abs(c.r * 255 - 8.8) < 1.5 && Math.abs(c.b * 255 - 9.6) < 1.5, String(c))
        }
        Theme.dark = false
    }
}
