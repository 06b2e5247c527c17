// The window's palette, named by role, and the helpers that read colours as the design writes them
// (#rrggbb plus an alpha of 0..255 or an opacity). A themed colour is one binding on `Theme.dark`, so a
// switch of the scheme recolours every user at once. Qt takes 8-digit hex as #aarrggbb, so translucent
// colours are made with `rgba` or `opacity`, never written as 8-digit literals.
pragma Singleton
import QtQuick
import NorvakRDP.Core

QtObject {
    // Themed pairs: the dark colour, then the light one.

    // Window, pane and text-input background.
    readonly property color background: Theme.dark ? "#161618" : "#ffffff"
    readonly property color sidebar: Theme.dark ? "#1b1b1d" : "#f7f7f9"
    // Cards: the inspector's header and devices cards, the empty-state tile, the active tab.
    readonly property color card: Theme.dark ? "#222224" : "#f3f3f5"
    // Controls: buttons, fields, drop-down boxes; the dialog and name-popup cards.
    readonly property color surface: Theme.dark ? "#1f1f22" : "#ffffff"
    readonly property color surface_hover: Theme.dark ? "#2a2a2d" : "#eeeef0"
    readonly property color menu: Theme.dark ? "#222224" : "#ffffff"
    readonly property color popup: Theme.dark ? "#2a2a2e" : "#ffffff"

    readonly property color text_primary: Theme.dark ? "#f5f5f7" : "#1d1d1f"
    // Captions, placeholders, hints, chevrons.
    readonly property color text_secondary: Theme.dark ? "#6f6f76" : "#9a9aa1"
    // Field and drop-down labels, dialog body text and the default icon stroke.
    readonly property color label: Theme.dark ? "#9d9da3" : "#5f5f66"

    // The border of controls and the context menu.
    readonly property color border: Theme.dark ? rgba("#ffffff", 33) : rgba("#000000", 33)
    // The border of dialog cards, popups and a hovered drop-down box.
    readonly property color border_strong: Theme.dark ? rgba("#ffffff", 43) : rgba("#000000", 36)
    // Dividers, separators, card and tab outlines.
    readonly property color hairline: Theme.dark ? rgba("#ffffff", 24) : rgba("#000000", 22)
    // Subtle fills: the search box, protocol tags, the status pill, icon tiles.
    readonly property color tint: Theme.dark ? rgba("#ffffff", 20) : rgba("#000000", 13)
    // Under the pointer: a tree row, a drop-down option, an icon button.
    readonly property color hover_tint: Theme.dark ? rgba("#ffffff", 20) : rgba("#000000", 16)
    // A selected tree row or drop-down option.
    readonly property color selection: Theme.dark ? rgba(accent, 66) : rgba(accent, 31)
    // The row that follows the pointer while a tree row is dragged.
    readonly property color drag_ghost: Theme.dark ? rgba("#2a2a2d", 230) : rgba("#ffffff", 230)
    readonly property color popup_shadow: Theme.dark ? rgba("#000000", 85) : rgba("#000000", 40)

    readonly property color accent_hover: Theme.dark ? "#379bff" : "#0a6cd8"
    // Destructive actions and errors.
    readonly property color danger: Theme.dark ? "#ff453a" : "#ff3b30"
    // Under way: a session still opening.
    readonly property color pending: Theme.dark ? "#ff9f0a" : "#ff9500"
    readonly property color toggle_off: Theme.dark ? "#48484c" : "#d8d8dd"

    // The same in both schemes.

    readonly property color accent: "#0a84ff"
    readonly property color focus_ring: opacity(accent, 0.55)
    // The glow under an accent button and the connecting tile.
    readonly property color accent_glow: rgba(accent, 102)
    // The two ends of the gradient of the connection tiles.
    readonly property color accent_light: "#3a8dff"
    readonly property color accent_deep: "#0a6cd8"
    // Text and icons on the accent, on danger and on the tiles.
    readonly property color on_accent: "#ffffff"
    readonly property color danger_hover: "#d92b21"
    readonly property color success: "#28c840"
    readonly property color toggle_knob: "#ffffff"
    // What drop shadows are made of, at the alpha each shadow gives.
    readonly property color shadow: "#000000"
    // What a modal dialog lays over the window.
    readonly property color scrim: rgba("#000000", 102)

    // The session view's own chrome, which looks the same in both schemes.
    readonly property color session_background: "#000000"
    readonly property color session_veil: rgba("#0b0b0c", 204)
    // Over the last picture of an ended session: dimmed, still recognisable.
    readonly property color session_ended_veil: rgba("#0b0b0c", 166)
    readonly property color session_toolbar: rgba("#1c1c1e", 230)
    readonly property color session_toolbar_line: rgba("#ffffff", 36)
    readonly property color session_text: "#ffffff"
    readonly property color session_danger: "#ff453a"

    // `colour` ("#rrggbb" or an opaque colour of this palette) at alpha 0..255.
    function rgba(colour, alpha) {
        const c = Qt.color(colour)
        return Qt.rgba(c.r, c.g, c.b, alpha / 255)
    }
    // `colour` ("#rrggbb" or an opaque colour of this palette) at an opacity of 0..1.
    function opacity(colour, value) {
        const c = Qt.color(colour)
        return Qt.rgba(c.r, c.g, c.b, value)
    }
    // The dark or the light colour of a pair.
    function pick(dark, darkColor, lightColor) {
        return dark ? darkColor : lightColor
    }
}
