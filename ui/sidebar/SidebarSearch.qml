// The search row of the sidebar: a field whose text is the sidebar's search text, reported on every
// edit, with a clear button while there is text.
import QtQuick
import NorvakRDP

Item {
    id: search

    property Item sidebar: null
    readonly property bool has_text: sidebar !== null && sidebar.search_text !== ""
    readonly property alias input: input

    implicitHeight: 30

    function clear() {
        if (!sidebar)
            return
        sidebar.search_text = ""
        sidebar.search_changed("")
        input.forceActiveFocus()
    }

    Rectangle {
        id: box
        x: 12
        width: search.width - 24
        height: 30
        radius: 8
        color: Colors.tint
        border.width: input.activeFocus ? 1 : 0
        border.color: Colors.opacity(Colors.accent, 0.5)

        AppIcon {
            x: 9
            y: 7.5
            width: 15
            height: 15
            icon: "search"
            size: 15
            color: Colors.text_secondary
        }

        Loader {
            x: box.width - 9 - 16
            y: 7
            active: search.has_text
            sourceComponent: Component {
                ClearSearchButton {
                    onClicked: search.clear()
                }
            }
        }

        Text {
            x: 32
            width: input.width
            height: 30
            visible: !search.has_text
            text: "Search connections"
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Colors.text_secondary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        TextInput {
            id: input
            x: 32
            y: 0
            width: search.width - 56 - (search.has_text ? 25 : 0)
            height: 30
            clip: true
            text: search.sidebar ? search.sidebar.search_text : ""
            font.pixelSize: 13
            color: Colors.text_primary
            verticalAlignment: TextInput.AlignVCenter
            selectByMouse: true
            onTextEdited: {
                if (!search.sidebar)
                    return
                search.sidebar.search_text = text
                search.sidebar.search_changed(text)
            }
        }
    }
}
