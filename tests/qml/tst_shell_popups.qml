// The name popups: where they open, when their confirm button works, what confirming raises and
// that only their two buttons close them.
import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    name: "ShellPopups"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // What tells the three popups apart: the sidebar request that opens each, and its texts.
    readonly property var popups: ({
        folder: { request: "add_folder_requested", host: "add_folder_popup", linked: "new_folder_name",
                  title: "New folder", placeholder: "Folder name", confirm: "Create", callback: "add_folder" },
        server: { request: "add_server_requested", host: "add_server_popup", linked: "new_server_name",
                  title: "New connection", placeholder: "Connection name", confirm: "Create", callback: "add_server" },
        rename: { request: "rename_requested", host: "rename_popup", linked: "rename_text",
                  title: "Rename item", placeholder: "New name", confirm: "Save", callback: "edit_item" },
    })

    function cleanup() {
        Theme.dark = false
        MainWindow.selected_id = -1
        MainWindow.selected_name = ""
    }

    function open_window(size) {
        const win = createTemporaryObject(mainComponent, null, Object.assign({ visible: true }, size || {}))
        waitForRendering(win.contentItem)
        Harness.clear_calls()
        return win
    }

    function open_popup(win, which) {
        findChild(win.contentItem, "sidebar")[popups[which].request]()
        const card = win[popups[which].host].current
        verify(card)
        tryVerify(() => card.opened)
        return card
    }

    function input_of(card) {
        return findChild(card.contentItem, "input")
    }

    // Replaces the text as an edit would, so the link with the window contract stays in place.
    function type_text(card, text) {
        const input = input_of(card)
        input.remove(0, input.length)
        input.insert(0, text)
    }

    function test_placement_data() {
        return [
            { tag: "1200 x 800", width: 1200, height: 800, x: 440, y: 325 },
            { tag: "1000 x 700", width: 1000, height: 700, x: 340, y: 275 },
            { tag: "800 x 500", width: 800, height: 500, x: 240, y: 175 },
        ]
    }

    function test_placement(data) {
        const win = open_window({ width: data.width, height: data.height })
        for (const which of ["folder", "server", "rename"]) {
            const card = open_popup(win, which)
            const at = card.background.mapToItem(win.contentItem, 0, 0)
            compare(at.x, data.x, which)
            compare(at.y, data.y, which)
            compare(card.width, 360)
            compare(card.height, 176)
        }
    }

    function test_opens_with_its_texts_data() {
        return [
            { tag: "new folder", which: "folder", selected: "Lab", initial: "" },
            { tag: "new connection", which: "server", selected: "Lab", initial: "" },
            { tag: "rename", which: "rename", selected: "Lab", initial: "Lab" },
        ]
    }

    function test_opens_with_its_texts(data) {
        const win = open_window()
        MainWindow[popups[data.which].linked] = "left over"
        MainWindow.selected_name = data.selected
        const card = open_popup(win, data.which)
        compare(card.title, popups[data.which].title)
        compare(card.placeholder, popups[data.which].placeholder)
        compare(findChild(card.contentItem, "confirm").label, popups[data.which].confirm)
        compare(input_of(card).text, data.initial)
        compare(MainWindow[popups[data.which].linked], data.initial)
        // Showing gives the keyboard focus to nothing in the card.
        verify(!input_of(card).activeFocus)
        // The placeholder shows exactly while the field is empty.
        const placeholder = findChild(card.contentItem, "placeholder")
        compare(placeholder.active, data.initial === "")
        type_text(card, "a")
        compare(placeholder.active, false)
        type_text(card, "")
        compare(placeholder.active, true)
    }

    function test_confirm_enabled_by_any_text_data() {
        const rows = []
        for (const which of ["folder", "server", "rename"]) {
            rows.push({ tag: which + ": empty", which: which, text: "", enabled: false })
            rows.push({ tag: which + ": one space", which: which, text: " ", enabled: true })
            rows.push({ tag: which + ": a name", which: which, text: "Lab", enabled: true })
        }
        return rows
    }

    function test_confirm_enabled_by_any_text(data) {
        const win = open_window()
        MainWindow.selected_id = 77
        const host = win[popups[data.which].host]
        const card = open_popup(win, data.which)
        type_text(card, data.text)
        const confirm = findChild(card.contentItem, "confirm")
        compare(confirm.enabled, data.enabled)
        compare(confirm.opacity, data.enabled ? 1 : 0.45)
        // Dimmed or not, the button answers the pointer with its hover colour.
        mouseMove(confirm, confirm.width / 2, confirm.height / 2)
        tryVerify(() => confirm.hovered)
        mouseClick(confirm)
        const raised = Harness.calls_named(popups[data.which].callback)
        if (data.enabled) {
            const args = data.which === "rename" ? [77, data.text] : [data.text]
            compare(raised, [[popups[data.which].callback].concat(args)])
            compare(host.current, null)
            tryVerify(() => !card.visible)
        } else {
            compare(Harness.calls(), [])
            compare(host.current, card)
            verify(card.opened)
        }
    }

    function test_rename_confirms_the_text_as_typed() {
        const win = open_window()
        MainWindow.selected_id = 42
        MainWindow.selected_name = "Old name"
        const card = open_popup(win, "rename")
        compare(findChild(card.contentItem, "confirm").enabled, true)
        type_text(card, "  x ")
        compare(MainWindow.rename_text, "  x ")
        mouseClick(findChild(card.contentItem, "confirm"))
        compare(Harness.calls_named("edit_item"), [["edit_item", 42, "  x "]])
        compare(MainWindow.selected_name, "  x ")
        compare(win.rename_popup.current, null)
    }

    function test_only_its_buttons_close_it() {
        const win = open_window()
        const card = open_popup(win, "folder")
        type_text(card, "Lab")
        // A click on the window outside the card leaves it open.
        mouseClick(win.contentItem, 20, 20)
        verify(card.opened)
        compare(win.add_folder_popup.current, card)
        // Cancel closes it, raises nothing and keeps the typed text in the linked property.
        mouseClick(findChild(card.contentItem, "cancel"))
        compare(win.add_folder_popup.current, null)
        tryVerify(() => !card.visible)
        compare(Harness.calls_named("add_folder"), [])
        compare(MainWindow.new_folder_name, "Lab")
        // The next showing starts from an empty text again.
        const again = open_popup(win, "folder")
        compare(input_of(again).text, "")
        compare(MainWindow.new_folder_name, "")
    }

    function test_showing_again_replaces_the_card_and_leaves_the_others() {
        const win = open_window()
        const rename = open_popup(win, "rename")
        const first = open_popup(win, "folder")
        type_text(first, "half typed")
        const second = open_popup(win, "folder")
        verify(second !== first)
        tryVerify(() => !first.visible)
        compare(input_of(second).text, "")
        compare(win.rename_popup.current, rename)
        verify(rename.opened)
    }

    function test_link_follows_writes_from_either_side() {
        const win = open_window()
        const card = open_popup(win, "server")
        type_text(card, "Typed")
        compare(MainWindow.new_server_name, "Typed")
        MainWindow.new_server_name = "Written"
        compare(input_of(card).text, "Written")
        type_text(card, "Typed again")
        compare(MainWindow.new_server_name, "Typed again")
    }

    function test_theme_switch_recolours_an_open_card() {
        const win = open_window()
        const card = open_popup(win, "folder")
        const field = findChild(card.contentItem, "field")
        compare(field.color, Qt.color("#ffffff"))
        Theme.dark = true
        compare(field.color, Qt.color("#161618"))
    }

    function test_focus_ring_while_the_field_has_focus_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }

    function test_focus_ring_while_the_field_has_focus(data) {
        Theme.dark = data.dark
        const win = open_window()
        const card = open_popup(win, "rename")
        const field = findChild(card.contentItem, "field")
        const ring = Colors.opacity("#0a84ff", 0.55)
        verify(!Qt.colorEqual(field.border.color, ring))
        mouseClick(input_of(card))
        verify(input_of(card).activeFocus)
        verify(Qt.colorEqual(field.border.color, ring))
    }

    // Only the text input takes the focus: a press on the frame's padding beside it gives none.
    function test_press_beside_the_input_gives_no_focus_data() {
        return [{ tag: "left padding", x: 5 }, { tag: "right padding", x: 311 }]
    }

    function test_press_beside_the_input_gives_no_focus(data) {
        const win = open_window()
        const card = open_popup(win, "folder")
        const field = findChild(card.contentItem, "field")
        mouseClick(field, data.x, 17)
        verify(!input_of(card).activeFocus)
        verify(!Qt.colorEqual(field.border.color, Colors.opacity("#0a84ff", 0.55)))
    }

    Component {
        id: buttonComponent
        PopupButton { label: "Create" }
    }

    function test_button_icon_stands_before_the_label_data() {
        return [
            { tag: "no icon", icon: "", extra: 0 },
            { tag: "an icon", icon: "plus", extra: 15 + 7 },
        ]
    }

    function test_button_icon_stands_before_the_label(data) {
        const plain = createTemporaryObject(buttonComponent, this)
        const button = createTemporaryObject(buttonComponent, this, { icon: data.icon })
        compare(button.implicitWidth, plain.implicitWidth + data.extra)
        compare(button.height, 32)
        const icons = []
        const stack = [button]
        while (stack.length) {
            const item = stack.pop()
            if (item.size === 15 && item.icon === data.icon)
                icons.push(item)
            for (let i = 0; i < item.children.length; ++i)
                stack.push(item.children[i])
        }
        compare(icons.length, data.icon === "" ? 0 : 1)
    }
}
