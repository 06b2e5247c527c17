// A named line icon drawn from a 24 x 24 design grid, centred in its box at `size`, with a stroke of
// 1.5 logical pixels whatever the size. An unknown name draws nothing but keeps the box.
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import NorvakRDP

Item {
    id: root
    property string icon: ""
    property color color: Colors.label
    property real size: 16

    readonly property real stroke_width: 1.5

    implicitWidth: size
    implicitHeight: size
    Layout.minimumWidth: size
    Layout.minimumHeight: size

    // The paths are constants: the lookup re-runs only when `icon` changes.
    readonly property string path_data: {
        switch (icon) {
        case "norvak": return "M6 8.5 L12 15.5 L18 8.5"
        case "search": return "M18 11 A7 7 0 1 1 4 11 A7 7 0 1 1 18 11 M15.95 15.95 L21 21"
        case "plus": return "M12 5 V19 M5 12 H19"
        case "folder": return "M3 7 A2 2 0 0 1 5 5 H9 L11 7 H19 A2 2 0 0 1 21 9 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 Z"
        case "folder-open": return "M3 17 V7 A2 2 0 0 1 5 5 H9 L11 7 H17 A2 2 0 0 1 19 9 V10.5 M3 17 L5.8 11.4 A1.6 1.6 0 0 1 7.2 10.5 H20.2 A1 1 0 0 1 21.1 11.9 L18.5 17.9 A1.8 1.8 0 0 1 16.8 19 H5 A2 2 0 0 1 3 17 Z"
        case "folder-plus": return "M3 7 A2 2 0 0 1 5 5 H9 L11 7 H19 A2 2 0 0 1 21 9 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 Z M12 10 V16 M9 13 H15"
        case "monitor": return "M4 3 H20 A2 2 0 0 1 22 5 V15 A2 2 0 0 1 20 17 H4 A2 2 0 0 1 2 15 V5 A2 2 0 0 1 4 3 Z M12 17 V21 M8 21 H16"
        case "briefcase": return "M4 7 H20 A2 2 0 0 1 22 9 V19 A2 2 0 0 1 20 21 H4 A2 2 0 0 1 2 19 V9 A2 2 0 0 1 4 7 Z M16 21 V5 A2 2 0 0 0 14 3 H10 A2 2 0 0 0 8 5 V21"
        case "pencil": return "M16.5 3.5 A2.12 2.12 0 0 1 19.5 6.5 L7 19 L3 20 L4 16 Z M13 20 H21"
        case "trash": return "M3 6 H21 M19 6 V19 A2 2 0 0 1 17 21 H7 A2 2 0 0 1 5 19 V6 M8 6 V4 A2 2 0 0 1 10 2 H14 A2 2 0 0 1 16 4 V6 M10 11 V17 M14 11 V17"
        case "save": return "M19 21 H5 A2 2 0 0 1 3 19 V5 A2 2 0 0 1 5 3 H16 L21 8 V19 A2 2 0 0 1 19 21 Z M17 21 V13 H7 V21 M7 3 V8 H15"
        case "zap": return "M13 2 L3 14 H12 L11 22 L21 10 H12 Z"
        case "clipboard": return "M16 4 H18 A2 2 0 0 1 20 6 V20 A2 2 0 0 1 18 22 H6 A2 2 0 0 1 4 20 V6 A2 2 0 0 1 6 4 H8 M9 2 H15 A1 1 0 0 1 16 3 V5 A1 1 0 0 1 15 6 H9 A1 1 0 0 1 8 5 V3 A1 1 0 0 1 9 2 Z"
        case "volume": return "M11 5 L6 9 H2 V15 H6 L11 19 Z M15.5 8.5 A5 5 0 0 1 15.5 15.5 M19 5 A10 10 0 0 1 19 19"
        case "chevron-down": return "M6 9 L12 15 L18 9"
        case "chevron-right": return "M9 6 L15 12 L9 18"
        case "chevron-left": return "M15 6 L9 12 L15 18"
        case "moon": return "M21 12.8 A9 9 0 1 1 11.2 3 A7 7 0 0 0 21 12.8 Z"
        case "sun": return "M16 12 A4 4 0 1 1 8 12 A4 4 0 1 1 16 12 Z M12 1 V3 M12 21 V23 M4.22 4.22 L5.64 5.64 M18.36 18.36 L19.78 19.78 M1 12 H3 M21 12 H23 M4.22 19.78 L5.64 18.36 M18.36 5.64 L19.78 4.22"
        case "close": return "M6 6 L18 18 M18 6 L6 18"
        case "check": return "M5 12.5 L10 17.5 L20 7"
        case "panel": return "M5 4 H19 A2 2 0 0 1 21 6 V18 A2 2 0 0 1 19 20 H5 A2 2 0 0 1 3 18 V6 A2 2 0 0 1 5 4 Z M9 4 V20"
        case "sliders": return "M3 8 H13 M17 8 H21 M17 8 A2 2 0 1 1 13 8 A2 2 0 1 1 17 8 Z M3 16 H7 M11 16 H21 M11 16 A2 2 0 1 1 7 16 A2 2 0 1 1 11 16 Z"
        case "pin": return "M9 3 A1 1 0 0 0 9 5 H15 A1 1 0 0 0 15 3 Z M10 5 V10 L7 14 H17 L14 10 V5 M12 14 V22"
        default: return ""
        }
    }

    // The icon's square. It is rendered as a multisampled layer at the window's pixel ratio, so the
    // edges stay smooth and sharp at any scale factor.
    Item {
        id: square
        objectName: "square"
        x: (root.width - root.size) / 2
        y: (root.height - root.size) / 2
        width: root.size
        height: root.size
        visible: root.path_data !== ""
        layer.enabled: visible
        layer.samples: 4
        layer.smooth: true

        // The grid is fitted into the square less half the stroke on every side; the stroke width is
        // divided by the same factor so that it stays 1.5 px on screen.
        readonly property real grid_scale: Math.max(root.size - root.stroke_width, 0.01) / 24

        Shape {
            x: root.stroke_width / 2
            y: root.stroke_width / 2
            width: 24
            height: 24
            scale: square.grid_scale
            transformOrigin: Item.TopLeft
            antialiasing: true

            ShapePath {
                fillColor: "transparent"
                strokeColor: root.color
                strokeWidth: root.stroke_width / square.grid_scale
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 4
                PathSvg { path: root.path_data }
            }
        }
    }
}
