// Stand-in for ConnectionErrorDialog until it is merged.
import QtQuick

Item {}
