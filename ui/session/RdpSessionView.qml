// The section that shows the active session: its remote screen, key and pointer capture, the settled
// view size for the remote desktop, the floating toolbar, the connecting overlay and, once the session
// ended, why.
import QtQuick
import QtQuick.Layouts
import NorvakRDP
import NorvakRDP.Core

Rectangle {
    id: view
    color: Colors.session_background

    property int active_tab: MainWindow.active_tab
    property var active_frame: MainWindow.active_frame
    property bool connecting: MainWindow.connecting
    // The shown tab's session as the core reports it ({id, server_id, state, end_reason}), null for none.
    readonly property var session: {
        const sessions = MainWindow.tabs.sessions
        for (let i = 0; i < sessions.length; ++i)
            if (sessions[i].id === active_tab)
                return sessions[i]
        return null
    }
    readonly property bool ended: session !== null && session.state === "ended"
    property bool toolbar_pinned: false
    property bool toolbar_revealed: false
    readonly property bool toolbar_visible: toolbar_pinned || toolbar_revealed
    readonly property bool toolbar_hovered: toolbarLayer.hovered
    property bool pointer_near_top: false
    property real last_pointer_x: -1
    property real last_pointer_y: -1
    property real last_seen_width: -1
    property real last_seen_height: -1
    property real last_sent_width: -1
    property real last_sent_height: -1

    // For tests and the toolbar: the pieces the behaviour is built from.
    readonly property alias key_scope: keyScope
    readonly property alias frame_item: frameImage
    readonly property alias pointer_area: pointerArea
    readonly property alias toolbar_layer: toolbarLayer
    readonly property alias overlay_loader: overlayLoader
    readonly property alias ended_loader: endedLoader

    signal close_tab(int tab_id)
    signal rdp_key_event(int key, string text, int modifiers, bool pressed)
    signal rdp_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool moved)
    signal rdp_resize(real width, real height)
    signal rdp_wheel_event(real x, real y, real view_width, real view_height, real delta_x, real delta_y)
    signal send_ctrl_alt_del()
    signal toolbar_pin_changed(bool pinned)
    // The view took the keyboard focus (the window came to the front, or a click in the view): the
    // session's lock keys are set as the local ones, which may have changed meanwhile.
    signal rdp_focus_in()

    onClose_tab: (tab_id) => MainWindow.close_tab(tab_id)
    onRdp_key_event: (key, text, modifiers, pressed) => MainWindow.rdp_key_event(key, text, modifiers, pressed)
    onRdp_mouse_event: (x, y, w, h, button, pressed, moved) => MainWindow.rdp_mouse_event(x, y, w, h, button, pressed, moved)
    onRdp_resize: (w, h) => MainWindow.rdp_resize(w, h)
    onRdp_wheel_event: (x, y, w, h, dx, dy) => MainWindow.rdp_wheel_event(x, y, w, h, dx, dy)
    onSend_ctrl_alt_del: MainWindow.send_ctrl_alt_del()
    onToolbar_pin_changed: (pinned) => MainWindow.toolbar_pin_changed(pinned)
    onRdp_focus_in: MainWindow.rdp_focus_in()

    // Two-way with the window: its value wins when the section is made.
    Binding on toolbar_pinned {
        value: MainWindow.toolbar_pinned
    }
    onToolbar_pinnedChanged: if (MainWindow.toolbar_pinned !== toolbar_pinned) MainWindow.toolbar_pinned = toolbar_pinned

    implicitWidth: Math.max(frameImage.implicitWidth, toolbarLayer.minimum_width)
    implicitHeight: Math.max(frameImage.implicitWidth > 0 && view.width > 0
                             ? frameImage.implicitHeight * view.width / frameImage.implicitWidth : 0,
                             toolbarLayer.minimum_height)
    Layout.minimumWidth: toolbarLayer.minimum_width
    Layout.minimumHeight: toolbarLayer.minimum_height

    function same(a, b) { return Math.abs(a - b) < 0.000001 }

    function button_number(button) {
        // Qt's middle button is 4; RDP counts it third.
        if (button === Qt.LeftButton) return 1
        if (button === Qt.RightButton) return 2
        if (button === Qt.MiddleButton) return 3
        return 0
    }

    function look_at_pointer(y) {
        pointer_near_top = y < 72
        if (pointer_near_top)
            toolbar_revealed = true
    }

    function hover_tick() {
        const x = pointerArea.mouseX
        const y = pointerArea.mouseY
        look_at_pointer(y)
        if (same(x, last_pointer_x) && same(y, last_pointer_y))
            return
        last_pointer_x = x
        last_pointer_y = y
        rdp_mouse_event(x, y, width, height, 0, false, true)
    }

    function resize_tick() {
        const w = width
        const h = height
        if (w > 0 && h > 0 && same(w, last_seen_width) && same(h, last_seen_height)
                && (!same(w, last_sent_width) || !same(h, last_sent_height))) {
            last_sent_width = w
            last_sent_height = h
            rdp_resize(w, h)
        }
        last_seen_width = w
        last_seen_height = h
    }

    onActive_tabChanged: {
        if (active_tab === -1)
            return
        keyScope.forceActiveFocus()
        last_sent_width = -1
        last_sent_height = -1
    }

    Component.onCompleted: keyScope.forceActiveFocus()

    FocusScope {
        id: keyScope
        objectName: "keyScope"
        anchors.fill: parent
        enabled: true
        focus: true
        onActiveFocusChanged: if (activeFocus) view.rdp_focus_in()

        // The key goes down as the toolkit reports it; the core alone maps it to the remote desktop's
        // keys. A real keyboard repeats the make code while a key is held and breaks it once: Qt's
        // auto-repeat releases are not passed on.
        Keys.onPressed: (event) => {
            event.accepted = true
            view.rdp_key_event(event.key, event.text, event.modifiers, true)
        }
        Keys.onReleased: (event) => {
            event.accepted = true
            if (!event.isAutoRepeat)
                view.rdp_key_event(event.key, event.text, event.modifiers, false)
        }
        // Every key belongs to the remote desktop: no shortcut of the window may take it first.
        Keys.onShortcutOverride: (event) => { event.accepted = true }

        FrameItem {
            id: frameImage
            objectName: "frameImage"
            anchors.fill: parent
            image: view.active_frame
            smooth: true
            Accessible.role: Accessible.Graphic

            MouseArea {
                id: pointerArea
                objectName: "pointerArea"
                anchors.fill: parent
                enabled: true
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onPressed: (mouse) => {
                    keyScope.forceActiveFocus()
                    view.rdp_mouse_event(mouse.x, mouse.y, view.width, view.height, view.button_number(mouse.button), true, false)
                }
                onReleased: (mouse) => {
                    view.rdp_mouse_event(mouse.x, mouse.y, view.width, view.height, view.button_number(mouse.button), false, false)
                }
                onPositionChanged: (mouse) => {
                    if (!pressed)
                        return
                    view.look_at_pointer(mouse.y)
                    view.rdp_mouse_event(mouse.x, mouse.y, view.width, view.height, 0, false, true)
                }
                onWheel: (wheel) => {
                    view.rdp_wheel_event(wheel.x, wheel.y, view.width, view.height, wheel.angleDelta.x, wheel.angleDelta.y)
                    wheel.accepted = true
                }
            }
        }
    }

    // Below the toolbar, which still closes the tab.
    Loader {
        id: endedLoader
        objectName: "endedLoader"
        anchors.fill: parent
        active: view.ended
        sourceComponent: SessionEndedOverlay {
            reason: view.session ? view.session.end_reason : ""
        }
    }

    SessionToolbar {
        id: toolbarLayer
        anchors.fill: parent
        shown: view.toolbar_visible
        pinned: view.toolbar_pinned
        onDisconnect_clicked: view.close_tab(view.active_tab)
        onCtrl_alt_del_clicked: view.send_ctrl_alt_del()
        onPin_clicked: {
            view.toolbar_pinned = !view.toolbar_pinned
            view.toolbar_pin_changed(view.toolbar_pinned)
        }
    }

    Loader {
        id: overlayLoader
        anchors.fill: parent
        active: view.connecting
        sourceComponent: ConnectingOverlay {}
    }

    Timer {
        id: hoverPoll
        interval: 16
        repeat: true
        running: pointerArea.containsMouse
        onTriggered: view.hover_tick()
    }
    Timer {
        id: hideTimer
        interval: 2500
        repeat: true
        running: view.toolbar_revealed && !view.toolbar_pinned
                 && !(view.pointer_near_top && pointerArea.containsMouse) && !view.toolbar_hovered
        onTriggered: view.toolbar_revealed = false
    }
    Timer {
        id: resizeTimer
        interval: 250
        repeat: true
        running: true
        onTriggered: view.resize_tick()
    }
}
