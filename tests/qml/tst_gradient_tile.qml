import QtQuick
import QtTest
import NorvakRDP

// The accent tile behind icons (inspector header, connecting overlay): a rounded tile whose gradient runs
// along its angle from `from` to `to`, with the background showing past its rounded corners.
TestCase {
    id: testCase
    name: "GradientTile"
    when: windowShown
    width: 300
    height: 200
    visible: true

    Component {
        id: scene
        Rectangle {
            width: 300
            height: 200
            color: "#ffffff"
            property alias tile: tile
            GradientTile {
                id: tile
                x: 50
                y: 50
                width: 100
                height: 80
                radius: 14
                from: "#ff0000"
                to: "#0000ff"
            }
        }
    }

    function near(c, r, g, b, tolerance, what) {
        verify(Math.abs(c.r * 255 - r) <= tolerance && Math.abs(c.g * 255 - g) <= tolerance
               && Math.abs(c.b * 255 - b) <= tolerance, what + ": " + c)
    }

    function test_gradient_follows_the_angle_data() {
        return [
            // Straight down: the top row is `from`, the bottom row `to`, the middle half way.
            { tag: "180 degrees", angle: 180, start: [100, 51], end: [100, 128], middle: [100, 90] },
            // Towards the right.
            { tag: "90 degrees", angle: 90, start: [51, 90], end: [148, 90], middle: [100, 90] },
        ]
    }
    function test_gradient_follows_the_angle(data) {
        const root = createTemporaryObject(scene, testCase)
        root.tile.angle = data.angle
        waitForRendering(root)
        const image = grabImage(root)
        near(image.pixel(data.start[0], data.start[1]), 255, 0, 0, 12, "start")
        near(image.pixel(data.end[0], data.end[1]), 0, 0, 255, 12, "end")
        near(image.pixel(data.middle[0], data.middle[1]), 128, 0, 128, 12, "middle")
        // The rounded corner leaves the background; just inside the edge is the tile.
        near(image.pixel(51, 51), 255, 255, 255, 2, "outside the corner")
        near(image.pixel(50 + 99, 50 + 79), 255, 255, 255, 2, "outside the far corner")
        near(image.pixel(45, 90), 255, 255, 255, 0, "left of the tile")
    }

    function test_a_new_size_or_colour_is_drawn_anew() {
        const root = createTemporaryObject(scene, testCase)
        waitForRendering(root)
        root.tile.width = 160
        root.tile.from = "#00ff00"
        root.tile.to = "#00ff00"
        waitForRendering(root)
        const image = grabImage(root)
        near(image.pixel(200, 90), 0, 255, 0, 2, "the widened part, in the new colour")
    }
}
