// The check mark at the right end of the chosen DropdownOption.
import QtQuick
import NorvakRDP

Item {
    objectName: "check"
    implicitWidth: 13
    implicitHeight: 32

    AppIcon {
        x: 0
        y: 9.5
        width: 13
        height: 13
        icon: "check"
        size: 13
        color: Colors.accent
    }
}
