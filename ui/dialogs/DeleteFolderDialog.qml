// "Delete folder": confirms deleting a folder with everything inside it. Delete raises delete_item with
// the pending id; both buttons then clear the pending id and name.
import QtQuick
import QtQuick.Layouts
import NorvakRDP
import NorvakRDP.Core

DialogFrame {
    id: dialog
    card_width: 420
    card_height: 210
    row_spacing: 16
    title: "Delete folder"

    function cancel() {
        if (!MainWindow)
            return
        MainWindow.pending_delete_id = -1
        MainWindow.pending_delete_name = ""
    }
    function confirm() {
        if (!MainWindow)
            return
        MainWindow.delete_item(MainWindow.pending_delete_id)
        MainWindow.pending_delete_id = -1
        MainWindow.pending_delete_name = ""
    }

    Text {
        objectName: "message"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        text: "Delete \"" + (MainWindow ? MainWindow.pending_delete_name : "")
              + "\" and everything inside it? This removes all nested connections and their saved passwords. This can't be undone."
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Colors.label
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.minimumHeight: 32
        Layout.maximumHeight: 32
        spacing: 10
        Item { Layout.fillWidth: true }
        ActionButton {
            objectName: "cancelButton"
            text: "Cancel"
            variant: "neutral"
            icon: ""
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumHeight: 32
            Layout.maximumHeight: 32
            onClicked: dialog.cancel()
        }
        ActionButton {
            objectName: "deleteButton"
            text: "Delete"
            variant: "danger"
            icon: ""
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumHeight: 32
            Layout.maximumHeight: 32
            onClicked: dialog.confirm()
        }
    }
}
