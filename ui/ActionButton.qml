// The push button of dialogs and forms: a caption, an optional icon and one of three looks.
// (The full look is built with the inspector.)
import QtQuick
import NorvakRDP.Core

Rectangle {
    id: root
    property string text: ""
    property string icon: ""
    property string variant: "neutral"
    property bool enabled: true
    signal clicked()

    implicitHeight: 32
    implicitWidth: 28 + caption.implicitWidth + (icon !== "" ? 22 : 0)
    radius: 8

    Text {
        id: caption
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (root.enabled) root.clicked()
    }
}
