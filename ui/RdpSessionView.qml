// Stand-in for RdpSessionView until it is merged.
import QtQuick

Item {}
