// The certificate prompt: the server, the certificate's subject, issuer and fingerprint, an "always
// trust" box and Cancel / Connect, answered through certificate_response (0 cancel, 1 connect and pin,
// 2 connect this time). Every certificate field is shown as plain text: it comes from the server.
import QtQuick
import QtQuick.Layouts
import NorvakRDP
import NorvakRDP.Core

DialogFrame {
    id: dialog
    card_width: 500
    card_height: 392
    row_spacing: 14
    title: changed ? "Certificate has changed" : "Verify certificate"

    readonly property bool changed: MainWindow ? MainWindow.cert_changed : false
    readonly property string host: MainWindow ? MainWindow.cert_host : ""
    readonly property bool trust_always: MainWindow ? MainWindow.cert_trust_always : false

    function cancel() {
        if (MainWindow)
            MainWindow.cert_dialog_visible = false
        if (MainWindow)
            MainWindow.certificate_response(0)
    }
    function connect_anyway() {
        if (MainWindow)
            MainWindow.cert_dialog_visible = false
        if (MainWindow)
            MainWindow.certificate_response(MainWindow.cert_trust_always ? 1 : 2)
    }
    function toggle_trust() {
        if (MainWindow)
            MainWindow.cert_trust_always = !MainWindow.cert_trust_always
    }

    Text {
        objectName: "message"
        Layout.fillWidth: true
        Layout.preferredWidth: 444
        text: dialog.changed
              ? "The certificate for \"" + dialog.host + "\" has changed since you last connected. This can be a routine server update, but it can also indicate interception. Connect anyway?"
              : "The identity of \"" + dialog.host + "\" can't be verified — its certificate is not from a trusted authority. Connect anyway?"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Colors.label
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
    }

    Rectangle {
        objectName: "details"
        Layout.fillWidth: true
        Layout.preferredHeight: details.implicitHeight + 24
        Layout.minimumHeight: details.implicitHeight + 24
        Layout.maximumHeight: details.implicitHeight + 24
        radius: 8
        border.width: 1
        color: Colors.background
        border.color: Colors.border

        Column {
            id: details
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4

            Text {
                objectName: "subjectLine"
                width: parent.width
                text: "Subject: " + (MainWindow ? MainWindow.cert_subject : "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Colors.text_secondary
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            Text {
                objectName: "issuerLine"
                width: parent.width
                text: "Issuer: " + (MainWindow ? MainWindow.cert_issuer : "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Colors.text_secondary
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
            Text {
                objectName: "fingerprintLine"
                width: parent.width
                text: "SHA-256: " + (MainWindow ? MainWindow.cert_fingerprint : "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Colors.text_secondary
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
        }
    }

    Item {
        objectName: "trustRow"
        Layout.fillWidth: true
        Layout.minimumHeight: 22
        Layout.maximumHeight: 22

        Rectangle {
            objectName: "trustBox"
            x: 0
            y: 2
            width: 18
            height: 18
            radius: 4
            border.width: 1
            color: dialog.trust_always ? Colors.accent : Colors.background
            border.color: dialog.trust_always ? Colors.accent : Colors.border
            Text {
                objectName: "checkMark"
                anchors.centerIn: parent
                visible: dialog.trust_always
                text: "✓"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 800
                color: Colors.on_accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        Text {
            objectName: "trustLabel"
            x: 26
            height: 22
            text: "Always trust this certificate for this computer"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.label
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            objectName: "trustArea"
            anchors.fill: parent
            onClicked: dialog.toggle_trust()
        }
    }

    Item {
        // Keeps the buttons at the bottom of the card.
        Layout.fillHeight: true
        Layout.minimumHeight: 0
        Layout.preferredHeight: 0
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
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumHeight: 32
            Layout.maximumHeight: 32
            onClicked: dialog.cancel()
        }
        ActionButton {
            objectName: "connectButton"
            text: "Connect"
            variant: "accent"
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.minimumHeight: 32
            Layout.maximumHeight: 32
            onClicked: dialog.connect_anyway()
        }
    }
}
