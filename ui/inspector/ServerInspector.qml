// The inspector pane: the selected connection's edit values taken from MainWindow, their checks, and
// the save and connect requests carried back to MainWindow. It shows the form or the empty state.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

Rectangle {
    id: root

    // Bound down from the window. Edits go up through edit(), never by assigning these, so every
    // value the core writes later still shows.
    readonly property int selected_id: MainWindow.selected_id
    readonly property string selected_name: MainWindow.selected_name
    readonly property bool selected_is_folder: MainWindow.selected_is_folder
    readonly property string toast_message: MainWindow.toast_message
    readonly property string server_ip: MainWindow.server_ip
    readonly property string server_port: MainWindow.server_port
    readonly property string server_username: MainWindow.server_username
    readonly property string server_password: MainWindow.server_password
    readonly property string server_resolution: MainWindow.server_resolution
    readonly property string server_security: MainWindow.server_security
    readonly property string server_quality: MainWindow.server_quality
    readonly property bool server_clipboard: MainWindow.server_clipboard
    readonly property bool server_audio: MainWindow.server_audio
    // Where the selected connection's sessions are: "connected" when one of its tabs is up, else
    // "connecting" when one is opening, else "" (none open, or all ended).
    readonly property string session_state: {
        const sessions = MainWindow.tabs.sessions
        let opening = false
        for (let i = 0; i < sessions.length; ++i) {
            if (sessions[i].server_id !== selected_id)
                continue
            if (sessions[i].state === "connected")
                return "connected"
            if (sessions[i].state === "connecting")
                opening = true
        }
        return opening ? "connecting" : ""
    }

    // Nothing is trimmed: blanks count as an address and make a port unreadable.
    readonly property bool address_valid: server_ip !== ""
    readonly property bool port_valid: port_text_valid(server_port)
    readonly property bool username_valid: server_security === "AAD" || server_username !== ""
    readonly property bool form_valid: address_valid && username_valid && port_valid
    readonly property string validation_message: {
        if (!address_valid)
            return "Enter a server address to continue."
        if (!port_valid)
            return "Port must be a whole number between 1 and 65535."
        if (!username_valid)
            return "Enter a username to continue."
        return ""
    }

    signal save_requested(int id, string address, string port, string username, string password,
                          string resolution, bool clipboard, bool audio, string security_protocol,
                          string quality)
    signal connect_requested(int id, string address, string port, string username, string password,
                             string resolution, bool clipboard, bool audio, string security_protocol,
                             string quality)

    readonly property var edit_names: ["server_ip", "server_port", "server_username", "server_password",
        "server_resolution", "server_security", "server_quality", "server_clipboard", "server_audio"]

    // The one way the form changes an edit value: it writes the window's property, which flows back down.
    function edit(name, value) {
        if (edit_names.indexOf(name) < 0)
            return
        MainWindow[name] = value
    }

    // A decimal number written out in full (an optional sign, digits with an optional point, an optional
    // exponent), 1 to 65535, whole to within 0.000001. Number() would also take blanks, hex and "Infinity".
    function port_text_valid(text) {
        if (text === "")
            return true
        if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(text))
            return false
        const x = parseFloat(text)
        if (!(x >= 1 && x <= 65535))
            return false
        const rounded = x < 0 ? -Math.floor(-x + 0.5) : Math.floor(x + 0.5)
        return Math.abs(rounded - x) < 0.000001
    }

    onSave_requested: function(id, address, port, username, password, resolution, clipboard, audio,
                                security_protocol, quality) {
        MainWindow.save_server_details(id, address, port, username, password, resolution, clipboard, audio,
                                       security_protocol, quality)
    }
    onConnect_requested: function(id, address, port, username, password, resolution, clipboard, audio,
                                   security_protocol, quality) {
        MainWindow.connect_rdp(id, address, port, username, password, resolution, clipboard, audio,
                               security_protocol, quality)
    }

    color: Colors.background

    Loader {
        id: formLoader
        objectName: "inspectorForm"
        anchors.fill: parent
        active: root.selected_id !== -1 && !root.selected_is_folder
        sourceComponent: InspectorForm {
            section: root
        }
    }

    Loader {
        id: emptyLoader
        objectName: "inspectorEmptyState"
        anchors.fill: parent
        active: !formLoader.active
        sourceComponent: InspectorEmptyState {}
    }
}
