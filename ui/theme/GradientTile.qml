// A rounded tile filled with a linear gradient at `angle` degrees as CSS draws one (0 up, 90 right),
// across the length that reaches both corners: an image made once per look, which both Qt Quick renderers
// draw alike.
import QtQuick
import NorvakRDP
import NorvakRDP.Core

Image {
    id: root
    property real radius: 0
    property real angle: 180
    property color from: Colors.accent_light
    property color to: Colors.accent_deep

    source: GradientTiles.source(width, height, radius, angle, from, to)
    // Drawn at the size it was made for: nothing to filter.
    smooth: false
}
