// The kind icon at the start of a connection row; it carries the accent while the row is selected.
import QtQuick
import NorvakRDP.Core

AppIcon {
    property string security_protocol: ""
    property bool selected: false

    // Entra ID sign-in connections are told apart at a glance; the comparison is exact on purpose.
    icon: security_protocol === "AAD" ? "briefcase" : "monitor"
    size: 16
    color: selected ? "#0a84ff" : Colors.pick(Theme.dark, "#9d9da3", "#5f5f66")
}
