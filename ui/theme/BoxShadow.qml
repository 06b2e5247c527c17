// A soft shadow under a rounded rectangle, the item this one is laid over (anchors.fill it): drawn from
// an image made once for its look, so both Qt Quick renderers draw it alike.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

Item {
    id: root
    property real corner_radius: 0
    property real blur: 0 // how far it spreads, as a DropShadow's radius
    property color color: Colors.shadow
    property real offset_x: 0
    property real offset_y: 0

    readonly property var patch: Shadows.patch(corner_radius, blur, color, width, height)

    BorderImage {
        x: root.offset_x - root.patch.extent
        y: root.offset_y - root.patch.extent
        width: root.width + 2 * root.patch.extent
        height: root.height + 2 * root.patch.extent
        source: root.patch.source
        border.left: root.patch.left
        border.right: root.patch.right
        border.top: root.patch.top
        border.bottom: root.patch.bottom
        smooth: true
    }
}
