// The settings form of the selected connection: header card, four sections and a footer with the status
// line, Save and Connect. It keeps no values: it shows the section's and writes edits through
// section.edit(), so whatever the core writes into the window shows at once.
import QtQuick
import QtQuick.Controls.Basic
import NorvakRDP

Item {
    id: root

    // The ServerInspector that holds the values and raises the requests.
    property Item section: null

    readonly property var quality_options: ["Poor", "Medium", "Good", "Best"]
    readonly property var resolution_options: ["Adaptive", "640x480", "800x600", "1024x768", "1152x864",
        "1280x960", "1400x1050", "1920x1080", "2560x1440"]
    readonly property var security_options: ["Auto", "RDP", "TLS", "NLA", "AAD"]

    // "Menlo" is a macOS face; elsewhere the subtitle keeps a monospace look rather than the
    // proportional face fontconfig would substitute.
    readonly property string mono_family: {
        const families = Qt.fontFamilies()
        if (families.indexOf("Menlo") >= 0)
            return "Menlo"
        if (families.indexOf("DejaVu Sans Mono") >= 0)
            return "DejaVu Sans Mono"
        return "monospace"
    }

    readonly property string status_text: {
        if (!section)
            return ""
        if (section.toast_message !== "")
            return section.toast_message
        if (section.form_valid)
            return "Changes apply on next connect"
        return section.validation_message
    }
    readonly property color status_colour: {
        if (section && section.toast_message !== "")
            return Colors.success
        if (section && section.form_valid)
            return Colors.text_secondary
        return Colors.danger
    }
    readonly property int status_weight: section && section.toast_message !== "" ? 560 : 400

    // The header's pill: whether a tab has this connection open, with the tab strip's colours.
    readonly property string session_state: section ? section.session_state : ""
    readonly property string pill_text: session_state === "connected" ? "Connected"
                                      : session_state === "connecting" ? "Connecting"
                                      : "Offline"
    readonly property color pill_colour: session_state === "connected" ? Colors.success
                                       : session_state === "connecting" ? Colors.pending
                                       : Colors.text_secondary

    function edit(name, value) {
        if (section)
            section.edit(name, value)
    }

    function save_action() {
        const s = section
        if (!s)
            return
        s.save_requested(s.selected_id, s.server_ip, s.server_port, s.server_username, s.server_password,
                         s.server_resolution, s.server_clipboard, s.server_audio, s.server_security,
                         s.server_quality)
    }

    // The connect request carries the values as they are after the save handler returned.
    function connect_action() {
        save_action()
        const s = section
        if (!s)
            return
        s.connect_requested(s.selected_id, s.server_ip, s.server_port, s.server_username, s.server_password,
                            s.server_resolution, s.server_clipboard, s.server_audio, s.server_security,
                            s.server_quality)
    }

    readonly property int footer_height: 60
    readonly property real scroll_height: Math.max(50, height - footer_height)

    ScrollView {
        id: scroll
        objectName: "scroll"
        x: 0
        y: 0
        width: root.width
        height: root.scroll_height
        clip: true

        // The content keeps its minimum size and scrolls when the pane is smaller. Texts may shrink to
        // nothing, so the widest fixed parts decide: two drop-downs of at least 100 and their gap (214),
        // the Quality box (150), the Port field and its gap (134), a device row's tile and toggle (122).
        readonly property real min_width: 56 + Math.max(header.min_width, 214, 150, 134, 122)
        contentWidth: Math.max(availableWidth, min_width)
        contentHeight: Math.max(availableHeight, content.height + 24 + 28)

        Item {
            id: viewport
            width: scroll.contentWidth
            height: scroll.contentHeight

            Column {
                id: content
                objectName: "content"
                x: 28
                y: 24
                width: viewport.width - 56
                spacing: 22

                // Header card.
                Rectangle {
                    id: header
                    objectName: "header"
                    width: content.width
                    height: 80
                    radius: 13
                    color: Colors.card
                    border.width: 1
                    border.color: Colors.hairline

                    readonly property real pill_width: pillText.implicitWidth + 34
                    readonly property real min_width: 114 + pill_width

                    BoxShadow {
                        anchors.fill: tile
                        corner_radius: tile.radius
                        offset_y: 4
                        blur: 6
                        color: Colors.rgba(Colors.accent_deep, 82)
                    }

                    // A 160 degree gradient, as CSS draws one: towards the bottom, leaning right, over
                    // the length that reaches both corners.
                    GradientTile {
                        id: tile
                        objectName: "iconTile"
                        x: 18
                        y: 18
                        width: 46
                        height: 46
                        radius: 12
                        angle: 160
                        from: Colors.accent_light
                        to: Colors.accent_deep
                    }

                    AppIcon {
                        x: 18
                        y: 18
                        width: 46
                        height: 46
                        icon: "monitor"
                        size: 23
                        color: Colors.on_accent
                    }

                    Item {
                        id: titleColumn
                        x: 80
                        y: 18
                        width: Math.max(0, header.width - 114 - header.pill_width)
                        height: 44
                        readonly property real pair_height: title.implicitHeight + 3 + subtitle.implicitHeight

                        Text {
                            id: title
                            objectName: "title"
                            y: Math.max(0, (44 - titleColumn.pair_height) / 2)
                            width: titleColumn.width
                            text: root.section ? root.section.selected_name : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 21
                            font.weight: 620
                            color: Colors.text_primary
                        }
                        Text {
                            id: subtitle
                            objectName: "subtitle"
                            y: title.y + title.implicitHeight + 3
                            width: titleColumn.width
                            text: root.section ? root.section.server_ip + ":" + root.section.server_port : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: root.mono_family
                            font.pointSize: 12.5 * 0.75
                            color: Colors.label
                        }
                    }

                    Rectangle {
                        id: pill
                        objectName: "pill"
                        x: header.width - 18 - width
                        y: 28
                        width: header.pill_width
                        height: 24
                        radius: 12
                        color: Colors.tint

                        Rectangle {
                            objectName: "pillDot"
                            x: 10
                            y: 9
                            width: 6
                            height: 6
                            radius: 3
                            color: root.pill_colour
                        }
                        Text {
                            id: pillText
                            objectName: "pillText"
                            x: 21
                            height: 24
                            verticalAlignment: Text.AlignVCenter
                            text: root.pill_text
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: 500
                            color: Colors.label
                        }
                    }
                }

                // CONNECTION
                Column {
                    width: content.width
                    spacing: 9

                    SectionCaption { text: "CONNECTION"; colour: Colors.text_secondary }

                    Item {
                        width: content.width
                        height: Math.max(addressField.implicitHeight, portField.implicitHeight)

                        Field {
                            id: addressField
                            objectName: "addressField"
                            x: 0
                            width: Math.max(0, content.width - 134)
                            height: parent.height
                            label: "Address"
                            placeholder: "192.168.1.10"
                            text: root.section ? root.section.server_ip : ""
                            onEdited: function(text) { root.edit("server_ip", text) }
                        }
                        Field {
                            id: portField
                            objectName: "portField"
                            x: content.width - 120
                            width: 120
                            height: parent.height
                            label: "Port"
                            placeholder: "3389"
                            text: root.section ? root.section.server_port : ""
                            onEdited: function(text) { root.edit("server_port", text) }
                        }
                    }

                    Dropdown {
                        id: qualityDropdown
                        objectName: "qualityDropdown"
                        width: 150
                        height: implicitHeight
                        gap: 0
                        label: "Quality"
                        options: root.quality_options
                        value: root.section ? root.section.server_quality : ""
                        onPicked: function(option) { root.edit("server_quality", option) }
                    }
                }

                // CREDENTIALS
                Column {
                    width: content.width
                    spacing: 9

                    SectionCaption { text: "CREDENTIALS"; colour: Colors.text_secondary }

                    Item {
                        width: content.width
                        height: Math.max(usernameField.implicitHeight, passwordField.implicitHeight)
                        readonly property real half: Math.max(0, (content.width - 14) / 2)

                        Field {
                            id: usernameField
                            objectName: "usernameField"
                            width: parent.half
                            height: parent.height
                            label: "Username"
                            placeholder: root.section && root.section.server_security === "AAD" ? "user@company.com"
                                                                                              : "admin"
                            text: root.section ? root.section.server_username : ""
                            onEdited: function(text) { root.edit("server_username", text) }
                        }
                        Field {
                            id: passwordField
                            objectName: "passwordField"
                            x: parent.half + 14
                            width: parent.half
                            height: parent.height
                            label: "Password"
                            placeholder: "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
                            is_password: true
                            text: root.section ? root.section.server_password : ""
                            onEdited: function(text) { root.edit("server_password", text) }
                        }
                    }
                }

                // DISPLAY & SECURITY
                Column {
                    width: content.width
                    spacing: 9

                    SectionCaption { text: "DISPLAY & SECURITY"; colour: Colors.text_secondary }

                    Item {
                        width: content.width
                        height: Math.max(resolutionDropdown.implicitHeight, securityDropdown.implicitHeight)
                        readonly property real half: Math.max(100, (content.width - 14) / 2)

                        Dropdown {
                            id: resolutionDropdown
                            objectName: "resolutionDropdown"
                            width: parent.half
                            height: parent.height
                            label: "Resolution"
                            options: root.resolution_options
                            value: root.section ? root.section.server_resolution : ""
                            onPicked: function(option) { root.edit("server_resolution", option) }
                        }
                        Dropdown {
                            id: securityDropdown
                            objectName: "securityDropdown"
                            x: parent.half + 14
                            width: parent.half
                            height: parent.height
                            label: "Security protocol"
                            options: root.security_options
                            value: root.section ? root.section.server_security : ""
                            onPicked: function(option) { root.edit("server_security", option) }
                        }
                    }
                }

                // DEVICES
                Column {
                    width: content.width
                    spacing: 9

                    SectionCaption { text: "DEVICES"; colour: Colors.text_secondary }

                    Rectangle {
                        objectName: "devicesCard"
                        width: content.width
                        height: devices.height
                        radius: 11
                        color: Colors.card
                        border.width: 1
                        border.color: Colors.hairline

                        Column {
                            id: devices
                            width: parent.width

                            DeviceRow {
                                objectName: "clipboardRow"
                                width: devices.width
                                icon: "clipboard"
                                title: "Clipboard"
                                description: "Sync copy & paste with the remote host"
                                checked: root.section ? root.section.server_clipboard : false
                                onToggled: root.edit("server_clipboard", !checked)
                            }
                            Rectangle {
                                width: devices.width
                                height: 1
                                color: Colors.hairline
                            }
                            DeviceRow {
                                objectName: "audioRow"
                                width: devices.width
                                icon: "volume"
                                title: "Audio"
                                description: "Play remote sound on this device"
                                checked: root.section ? root.section.server_audio : false
                                onToggled: root.edit("server_audio", !checked)
                            }
                        }
                    }
                }
            }
        }
    }

    // Footer: status line, Save, Connect.
    Rectangle {
        id: footer
        objectName: "footer"
        x: 0
        y: root.scroll_height
        width: root.width
        height: root.footer_height
        color: Colors.background

        Rectangle {
            width: footer.width
            height: 1
            color: Colors.hairline
        }

        // The buttons keep their preferred widths at the right; the status line takes what is left.
        Text {
            id: statusLine
            objectName: "statusLine"
            x: 28
            width: Math.max(0, footer.width - 56 - 20 - saveButton.implicitWidth - connectButton.implicitWidth)
            height: footer.height
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: root.status_text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: root.status_weight
            color: root.status_colour
        }

        ActionButton {
            id: saveButton
            objectName: "saveButton"
            x: statusLine.x + statusLine.width + 10
            y: 14
            width: implicitWidth
            height: 32
            text: "Save"
            icon: "save"
            variant: "neutral"
            enabled: root.section ? root.section.port_valid : false
            onClicked: root.save_action()
        }

        ActionButton {
            id: connectButton
            objectName: "connectButton"
            x: saveButton.x + saveButton.width + 10
            y: 14
            width: implicitWidth
            height: 32
            text: "Connect"
            icon: "zap"
            variant: "accent"
            enabled: root.section ? root.section.form_valid : false
            onClicked: root.connect_action()
        }
    }
}
