// The strip above the content area: sidebar button, the "Inspector" pseudo-tab, one tab per open
// session and the theme button. It holds no state beyond hover; every action goes up as a signal.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

Rectangle {
    id: bar
    property int active: -1
    property var tabs: null
    signal close_tab(int tab_id)
    signal switch_tab(int tab_id)
    signal theme_changed(bool dark)
    signal toggle_sidebar()

    readonly property real inspector_width: inspector_text.implicitWidth + 26
    readonly property var tab_items: {
        const items = []
        const children = strip.children
        for (let i = 0; i < children.length; ++i)
            if (children[i].is_connection_tab === true)
                items.push(children[i])
        return items
    }
    // Paddings, spacings and the fixed items around the tabs: two buttons, the separator, the
    // pseudo-tab and the stretch, each with a spacing after it but the last.
    readonly property real fixed_width: 20 + (tab_items.length + 4) * 8 + 30 + 1 + inspector_width + 30
    readonly property real minimum_width: fixed_width + 90 * tab_items.length
    // What every tab gets on top of its preferred width (below 0: what it gives up), the same for
    // all of them, with each tab held between 90 and 200 px. The stretch shares spare room equally
    // with the tabs and takes whatever they cannot.
    readonly property real growth: {
        const prefs = tab_items.map(t => t.preferred_width)
        const spare = width - fixed_width - prefs.reduce((a, b) => a + b, 0)
        if (prefs.length === 0)
            return 0
        if (spare >= 0) {
            const room = prefs.map(p => 200 - p).sort((a, b) => a - b)
            let taken = 0
            let sharing = prefs.length + 1
            for (const r of room) {
                if ((spare - taken) / sharing <= r)
                    break
                taken += r
                sharing -= 1
            }
            return (spare - taken) / sharing
        }
        const give = prefs.map(p => p - 90).sort((a, b) => a - b)
        let given = 0
        let sharing = prefs.length
        for (const g of give) {
            if ((-spare - given) / sharing <= g)
                return -(-spare - given) / sharing
            given += g
            sharing -= 1
        }
        return -give[give.length - 1]
    }
    function tab_width(preferred) {
        return Math.min(200, Math.max(90, preferred + growth))
    }

    implicitWidth: minimum_width
    implicitHeight: 48
    color: Colors.background

    Rectangle {
        y: 47
        width: parent.width
        height: 1
        color: Colors.hairline
    }

    Row {
        id: strip
        x: 10
        height: 48
        spacing: 8

        TabBarButton {
            objectName: "sidebar_button"
            y: 9
            icon: "panel"
            icon_size: 17
            onClicked: bar.toggle_sidebar()
        }

        Rectangle {
            y: 13
            width: 1
            height: 22
            color: Colors.hairline
        }

        Item {
            objectName: "inspector_tab"
            readonly property bool active: bar.active === -1
            readonly property bool hovered: inspector_area.containsMouse
            width: bar.inspector_width
            height: 48

            Rectangle {
                y: 8
                width: parent.width
                height: 32
                radius: 8
                border.width: 1
                border.color: parent.active ? Colors.hairline : "transparent"
                color: parent.active ? Colors.card
                     : parent.hovered ? Colors.surface_hover
                     : "transparent"
                Accessible.role: Accessible.PageTab
                Accessible.name: "Inspector"
                Accessible.onPressAction: bar.switch_tab(-1)

                MouseArea {
                    id: inspector_area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.switch_tab(-1)
                }

                Text {
                    id: inspector_text
                    x: 12
                    height: 32
                    text: "Inspector"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: 560
                    verticalAlignment: Text.AlignVCenter
                    color: parent.parent.active ? Colors.text_primary : Colors.label
                }
            }
        }

        Repeater {
            model: bar.tabs
            delegate: ConnectionTabItem {
                width: bar.tab_width(preferred_width)
                active_id: bar.active
                onClicked: bar.switch_tab(tab_id)
                onClose_clicked: bar.close_tab(tab_id)
            }
        }
    }

    // Right of the stretch, which a Row cannot hold at zero width, so it is placed from the right.
    TabBarButton {
        objectName: "theme_button"
        x: bar.width - 10 - 30
        y: 9
        icon: Theme.dark ? "sun" : "moon"
        icon_size: 16
        onClicked: {
            Theme.dark = !Theme.dark
            bar.theme_changed(Theme.dark)
        }
    }
}
