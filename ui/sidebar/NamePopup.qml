// The card in which the user types a name: a title, one text field, "Cancel" and a confirm button.
// It closes only through its buttons: outside clicks, Escape and Enter leave it open.
import QtQuick
import QtQuick.Templates as T
import NorvakRDP

T.Popup {
    id: popup
    property string title: ""
    property string placeholder: ""
    property string confirm_label: ""
    property alias text: field.text
    signal cancel_clicked()
    signal confirm_clicked()

    width: 360
    height: 176
    padding: 0
    // Keeps the card inside the window, and no larger than it.
    margins: 0
    modal: false
    focus: false
    closePolicy: T.Popup.NoAutoClose

    background: Item {
        BoxShadow {
            anchors.fill: card
            corner_radius: card.radius
            offset_y: 16
            blur: 40
            color: Colors.rgba(Colors.shadow, 89)
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 14
            border.width: 1
            border.color: Colors.border_strong
            color: Colors.surface
        }
    }

    contentItem: Item {
        Column {
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 16

            Text {
                width: parent.width
                height: 34
                text: popup.title
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: 620
                color: Colors.text_primary
                elide: Text.ElideRight
            }

            PopupInput {
                id: field
                objectName: "field"
                width: parent.width
                placeholder: popup.placeholder
            }

            Row {
                anchors.right: parent.right
                height: 32
                spacing: 10
                layoutDirection: Qt.LeftToRight

                PopupButton {
                    objectName: "cancel"
                    label: "Cancel"
                    onClicked: popup.cancel_clicked()
                }
                PopupButton {
                    objectName: "confirm"
                    label: popup.confirm_label
                    primary: true
                    // Not trimmed: a name of spaces is the handler's to refuse.
                    enabled: field.text !== ""
                    onClicked: popup.confirm_clicked()
                }
            }
        }
    }
}
