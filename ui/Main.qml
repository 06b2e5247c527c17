// The main window's root. The sidebar, tab strip and content area are placeholders for now.
import QtQuick
import QtQuick.Window
import NorvakRDP.Core

Window {
    id: root
    title: "NorvakRDP"
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 500
    color: Theme.dark ? "#161618" : "#ffffff"

    Rectangle {
        id: sidebar
        width: MainWindow.sidebar_visible ? 256 : 0
        height: parent.height
        color: Theme.dark ? "#1c1c1e" : "#f5f5f7"
    }

    Rectangle {
        id: tabStrip
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: 40
        color: Theme.dark ? "#1c1c1e" : "#f0f0f2"
    }

    Item {
        id: content
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: tabStrip.bottom
        anchors.bottom: parent.bottom
    }
}
