// An on/off switch. `checked` is bound down by its owner; a click raises toggled() and the owner
// writes the flipped value, which the binding brings back as the new `checked`.
import QtQuick
import NorvakRDP

Item {
    id: root

    property bool checked: false
    signal toggled()

    readonly property alias knob: knob
    readonly property alias track: track

    implicitWidth: 38
    implicitHeight: 23

    Rectangle {
        id: track
        width: 38
        height: 23
        radius: 11.5
        color: root.checked ? Colors.accent : Colors.toggle_off
        Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.Linear } }
    }

    BoxShadow {
        anchors.fill: knob
        corner_radius: knob.radius
        offset_y: 1
        blur: 1.5
        color: Colors.rgba(Colors.shadow, 71)
    }

    Rectangle {
        id: knob
        y: 2
        x: root.checked ? 17 : 2
        width: 19
        height: 19
        radius: 9.5
        color: Colors.toggle_knob
        Behavior on x {
            NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
    }

    MouseArea {
        anchors.fill: track
        onClicked: root.toggled()
    }
}
