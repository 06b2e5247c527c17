// One of the main window's name popups: shows a fresh card on each request, keeps the handle of the
// card on screen and links the card's text with a property of the window contract.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

QtObject {
    id: host
    property string title: ""
    property string placeholder: ""
    property string confirm_label: ""
    // The MainWindow string property that holds the card's text.
    property string linked_property: ""
    // The item the card is placed in: the window's content item, so its coordinates are the window's.
    property Item window_item: null
    // The card on screen, or null.
    property NamePopup current: null
    // Raised by an enabled confirm button, before the card closes.
    signal confirmed(string text)

    readonly property Component card: Component {
        NamePopup {
            onClosed: destroy()
        }
    }

    function show(initial_text) {
        MainWindow[host.linked_property] = initial_text
        const inst = card.createObject(host.window_item, {
            parent: host.window_item,
            title: host.title,
            placeholder: host.placeholder,
            confirm_label: host.confirm_label,
            x: (host.window_item.width - 320) / 2,
            y: (host.window_item.height - 150) / 2
        })
        inst.text = Qt.binding(function () { return MainWindow[host.linked_property] })
        inst.textChanged.connect(function () { MainWindow[host.linked_property] = inst.text })
        inst.cancel_clicked.connect(function () { host.close() })
        inst.confirm_clicked.connect(function () {
            host.confirmed(inst.text)
            host.close()
        })
        close()
        inst.open()
        current = inst
    }

    function close() {
        const inst = current
        current = null
        if (inst)
            inst.close()
    }
}
