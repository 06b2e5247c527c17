import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    name: "MainWindowRoot"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function test_defaults_reach_qml() {
        compare(MainWindow.active_tab, -1)
        compare(MainWindow.server_port, "3389")
        compare(MainWindow.sidebar_visible, true)
        compare(Theme.dark, false)
    }

    function test_root_window() {
        var win = createTemporaryObject(mainComponent, null)
        verify(win)
        compare(win.title, "NorvakRDP")
        compare(win.width, 1000)
        compare(win.height, 700)
    }

    function test_toggle_sidebar_through_the_core() {
        MainWindow.toggle_sidebar()
        compare(MainWindow.sidebar_visible, false)
        MainWindow.toggle_sidebar()
        compare(MainWindow.sidebar_visible, true)
    }
}
