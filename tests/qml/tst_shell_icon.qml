// The line icons: what a name draws, where its square sits in the box, and that an unknown name
// draws nothing but still takes its place.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtTest
import NorvakRDP
import NorvakRDP.Core

TestCase {
    name: "ShellIcon"
    when: windowShown
    width: 200
    height: 200

    // A window of its own: the offscreen platform grabs pixels from a plain window, not the test's.
    Component {
        id: sceneComponent
        // A white canvas with the icon's box at (20, 20), and a marker right after it in a row.
        Window {
            property alias icon: icon
            property alias marker: marker
            property alias canvas: canvas
            visible: true
            width: 80
            height: 80
            color: "white"
            Item {
                id: canvas
                anchors.fill: parent
                Row {
                    x: 20
                    y: 20
                    AppIcon {
                        id: icon
                        color: "#ff0000"
                    }
                    Rectangle {
                        id: marker
                        width: 4
                        height: 4
                        color: "white"
                    }
                }
            }
        }
    }

    // The bounding box of the red pixels of the scene, or null when there are none.
    function drawn_box(scene) {
        const image = grabImage(scene.canvas)
        let box = null
        for (let y = 0; y < image.height; ++y) {
            for (let x = 0; x < image.width; ++x) {
                if (image.red(x, y) - image.green(x, y) < 40)
                    continue
                if (!box)
                    box = { left: x, top: y, right: x, bottom: y }
                box.left = Math.min(box.left, x)
                box.right = Math.max(box.right, x)
                box.top = Math.min(box.top, y)
                box.bottom = Math.max(box.bottom, y)
            }
        }
        return box
    }

    function make_scene(props) {
        const scene = createTemporaryObject(sceneComponent, null)
        for (const key in props)
            scene.icon[key] = props[key]
        waitForRendering(scene.canvas)
        return scene
    }

    function test_names_data() {
        return [
            { tag: "known name", icon: "search", draws: true },
            { tag: "product mark", icon: "norvak", draws: true },
            { tag: "wrong case", icon: "Search", draws: false },
            { tag: "empty", icon: "", draws: false },
            { tag: "unknown", icon: "rocket", draws: false },
        ]
    }

    function test_names(data) {
        const scene = make_scene({ icon: data.icon, size: 16, width: 30, height: 30 })
        compare(drawn_box(scene) !== null, data.draws)
        // Drawn or not, the icon keeps its box in the row.
        compare(scene.marker.x, 30)
    }

    function test_square_is_centred_in_the_box_data() {
        return [
            { tag: "16 in a 30 box", size: 16, box: 30 },
            { tag: "30 in a 16 box overflows evenly", size: 30, box: 16 },
        ]
    }

    function test_square_is_centred_in_the_box(data) {
        const scene = make_scene({ icon: "plus", size: data.size, width: data.box, height: data.box })
        const box = drawn_box(scene)
        verify(box !== null)
        const centre = 20 + data.box / 2
        fuzzyCompare((box.left + box.right + 1) / 2, centre, 1)
        fuzzyCompare((box.top + box.bottom + 1) / 2, centre, 1)
        // The plus spans 14 of the 24 grid units of the square less the stroke.
        const expected_span = 14 * (data.size - 1.5) / 24
        fuzzyCompare(box.right + 1 - box.left, expected_span, 2.5)
        // The square stays inside its own bounds, whatever the box.
        verify(box.left >= centre - data.size / 2 && box.right < centre + data.size / 2)
    }

    Component {
        id: layoutComponent
        RowLayout {
            property alias icon: icon
            width: 10
            spacing: 0
            AppIcon { id: icon; icon: "plus"; size: 16 }
            Item { Layout.fillWidth: true; Layout.preferredWidth: 100 }
        }
    }

    function test_layout_never_squeezes_an_icon_below_its_size() {
        const row = createTemporaryObject(layoutComponent, this)
        waitForRendering(row)
        verify(row.icon.width >= 16)
        verify(row.icon.height >= 16)
    }

    Component {
        id: plainIcon
        AppIcon { icon: "plus" }
    }

    function test_default_colour_follows_the_theme_and_a_set_colour_stays() {
        const themed = createTemporaryObject(plainIcon, this)
        const fixed = createTemporaryObject(plainIcon, this, { color: "#123456" })
        compare(themed.color, Qt.color("#5f5f66"))
        Theme.dark = true
        compare(themed.color, Qt.color("#9d9da3"))
        compare(fixed.color, Qt.color("#123456"))
        Theme.dark = false
    }
}
