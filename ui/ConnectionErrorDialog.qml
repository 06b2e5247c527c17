// "Connection failed": shows the window's connection error; Dismiss clears it and returns to the
// inspector.
import QtQuick
import QtQuick.Layouts
import NorvakRDP.Core

DialogFrame {
    id: dialog
    card_width: 420
    card_height: 210
    row_spacing: 16
    title: "Connection failed"

    function dismiss() {
        if (!MainWindow)
            return
        MainWindow.connection_error = ""
        MainWindow.switch_tab(-1)
    }

    Text {
        objectName: "message"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        text: MainWindow ? MainWindow.connection_error : ""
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
        spacing: 0
        Item { Layout.fillWidth: true }
        ActionButton {
            objectName: "dismissButton"
            text: "Dismiss"
            variant: "accent"
            icon: ""
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumHeight: 32
            Layout.maximumHeight: 32
            onClicked: dialog.dismiss()
        }
    }
}
