// The kind icon at the start of a connection row; it carries the accent while the row is selected.
import QtQuick
import NorvakRDP

AppIcon {
    property string security_protocol: ""
    property bool selected: false

    // Entra ID sign-in connections are told apart at a glance; the comparison is exact on purpose.
    icon: security_protocol === "AAD" ? "briefcase" : "monitor"
    size: 16
    color: selected ? Colors.accent : Colors.label
}
