import QtQuick
import QtTest
import NorvakRDP

// The shadow under cards and buttons: drawn from its 9-patch in the renderer these tests run in (Qt
// Quick's software renderer), darkest next to the shape, gone past its blur, shifted by its offset.
TestCase {
    id: testCase
    name: "BoxShadow"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component {
        id: scene
        Rectangle {
            width: 400
            height: 300
            color: "#ffffff"
            property alias shadow: shadow
            BoxShadow {
                id: shadow
                x: 100
                y: 80
                width: 200
                height: 120
                corner_radius: 16
                blur: 24
                offset_y: 20
                color: "#66000000"
            }
        }
    }

    function darkness(image, x, y) { return 1 - image.pixel(x, y).r }

    function test_shadow_lies_around_the_shape_and_fades_data() {
        return [
            { tag: "large shape: a stretched 9-patch", w: 200, h: 120, under: 0.35 },
            { tag: "small shape: made at its own size", w: 30, h: 20, under: 0.1 },
        ]
    }
    function test_shadow_lies_around_the_shape_and_fades(data) {
        const root = createTemporaryObject(scene, testCase)
        root.shadow.width = data.w
        root.shadow.height = data.h
        waitForRendering(root)
        const image = grabImage(root)
        const cx = 100 + data.w / 2
        const below = 80 + data.h + 20 // the offset moves it down
        verify(darkness(image, cx, 80 + data.h / 2 + 20) > data.under, "under the shape")
        verify(darkness(image, cx, below + 4) > 0.02, "just past the bottom edge")
        verify(darkness(image, cx, below + 4) < darkness(image, cx, below - 4), "fading outwards")
        compare(darkness(image, cx, below + 30), 0, "past the blur")
        compare(darkness(image, 100 - 30, 80 + data.h / 2 + 20), 0, "past the blur on the left")
        // Left and right alike.
        verify(Math.abs(darkness(image, 100 - 6, 80 + data.h / 2 + 20) - darkness(image, 100 + data.w + 5, 80 + data.h / 2 + 20)) < 0.03)
    }
}
