// A named 24 x 24 line icon, drawn centred in its box at `size`. (Paths are added with the shell.)
import QtQuick
import NorvakRDP.Core

Item {
    id: root
    property string icon: ""
    property color color: Theme.dark ? "#9d9da3" : "#5f5f66"
    property real size: 16
}
