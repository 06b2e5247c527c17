// Reads colours as the design writes them (#rrggbb plus an alpha of 0..255 or an opacity) into Qt's
// colours. Qt takes 8-digit hex as #aarrggbb, so translucent colours are never written as literals.
pragma Singleton
import QtQuick

QtObject {
    // "#rrggbb" at alpha 0..255.
    function rgba(hex, alpha) {
        const c = Qt.color(hex)
        return Qt.rgba(c.r, c.g, c.b, alpha / 255)
    }
    // "#rrggbb" at an opacity of 0..1.
    function opacity(hex, value) {
        const c = Qt.color(hex)
        return Qt.rgba(c.r, c.g, c.b, value)
    }
    // The dark or the light colour of a pair.
    function pick(dark, darkColor, lightColor) {
        return dark ? darkColor : lightColor
    }
}
