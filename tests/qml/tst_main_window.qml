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
        Harness.clear_calls()
        MainWindow.toggle_sidebar()
        compare(Harness.calls_named("toggle_sidebar").length, 1)
        compare(MainWindow.sidebar_visible, false)
        MainWindow.toggle_sidebar()
        compare(MainWindow.sidebar_visible, true)
    }

    function test_colours_reads_alpha_and_opacity() {
        const c = Colors.rgba("#0a84ff", 102)
        fuzzyCompare(c.r, 0x0a / 255, 0.002)
        fuzzyCompare(c.b, 1, 0.002)
        fuzzyCompare(c.a, 0.4, 0.002)
        fuzzyCompare(Colors.opacity("#0a84ff", 0.55).a, 0.55, 0.002)
        compare(Colors.pick(true, "a", "b"), "a")
    }
}
