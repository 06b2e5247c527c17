// A rounded tile filled with a linear gradient at `angle` degrees as CSS draws one (0 up, 90 right),
// across the length that reaches both corners. Painted once per size: both Qt Quick renderers draw it.
import QtQuick

Canvas {
    id: root
    property real radius: 0
    property real angle: 180
    property color from: Colors.accent_light
    property color to: Colors.accent_deep

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const a = angle * Math.PI / 180
        const dx = Math.sin(a), dy = -Math.cos(a)
        const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2
        const cx = width / 2, cy = height / 2
        const g = ctx.createLinearGradient(cx - half * dx, cy - half * dy, cx + half * dx, cy + half * dy)
        g.addColorStop(0, from)
        g.addColorStop(1, to)
        ctx.fillStyle = g
        ctx.beginPath()
        ctx.roundedRect(0, 0, width, height, radius, radius)
        ctx.fill()
    }
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onFromChanged: requestPaint()
    onToChanged: requestPaint()
}
