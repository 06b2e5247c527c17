// The error dialog: shows the window's connection error under a title that says what happened ("Session
// ended", "Could not save"; "Connection failed" when the core names none); Dismiss clears it and returns
// to the inspector. A message longer than its three lines (several sessions told of at once) makes the
// card taller rather than pushing Dismiss out of it.
import QtQuick
import QtQuick.Layouts
import NorvakRDP
import NorvakRDP.Core

DialogFrame {
    id: dialog
    card_width: 420
    card_height: 154 + Math.max(56, message.implicitHeight)
    row_spacing: 16
    title: MainWindow && MainWindow.connection_error_title !== "" ? MainWindow.connection_error_title
                                                                  : "Connection failed"

    function dismiss() {
        if (!MainWindow)
            return
        MainWindow.connection_error = ""
        MainWindow.switch_tab(-1)
    }

    Text {
        id: message
        objectName: "message"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: implicitHeight
        text: MainWindow ? MainWindow.connection_error : ""
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Colors.label
        wrapMode: Text.WordWrap
        // Enough for every reason the core lists; a longer text is cut rather than grow past the window.
        maximumLineCount: 14
        elide: Text.ElideRight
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
