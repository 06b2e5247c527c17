// What the three modal dialogs share: a scrim over the whole window that swallows the pointer, a
// centred card with its shadow, and the header with the red "!" badge and the title. The dialog's own
// rows go into `rows`, laid out under the header.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import NorvakRDP

Rectangle {
    id: scrim
    property real card_width: 420
    property real card_height: 210
    property real row_spacing: 16
    property string title: ""
    default property alias rows: column.data
    readonly property alias card: card

    implicitWidth: Window.width
    implicitHeight: Window.height
    color: Colors.scrim

    MouseArea {
        // No handlers: clicks outside the dialog's own controls do nothing and reach nothing beneath.
        objectName: "scrimPointerArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    BoxShadow {
        anchors.fill: card
        corner_radius: card.radius
        color: Colors.rgba(Colors.shadow, 102)
        blur: 24
        offset_y: 20
    }

    Rectangle {
        id: card
        objectName: "card"
        width: scrim.card_width
        height: scrim.card_height
        x: (scrim.width - width) / 2
        y: (scrim.height - height) / 2
        radius: 16
        border.width: 1
        color: Colors.surface
        border.color: Colors.border_strong

        ColumnLayout {
            id: column
            x: 28
            y: 28
            width: scrim.card_width - 56
            // Rows taller than the card push the ones below past its edge instead of shrinking.
            height: Math.max(scrim.card_height - 56, implicitHeight)
            spacing: scrim.row_spacing

            RowLayout {
                objectName: "header"
                Layout.fillWidth: true
                Layout.minimumHeight: 34
                Layout.maximumHeight: 34
                spacing: 12

                Rectangle {
                    objectName: "badge"
                    Layout.minimumWidth: 34
                    Layout.maximumWidth: 34
                    Layout.minimumHeight: 34
                    Layout.maximumHeight: 34
                    Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                    radius: 9
                    color: Colors.rgba(Colors.danger, 36)
                    Text {
                        anchors.centerIn: parent
                        text: "!"
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: 800
                        color: Colors.danger
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Text {
                    objectName: "title"
                    Layout.fillHeight: true
                    Layout.fillWidth: true
                    text: scrim.title
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: 620
                    color: Colors.text_primary
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                }
            }
        }
    }
}
