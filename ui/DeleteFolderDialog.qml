// Stand-in for DeleteFolderDialog until it is merged.
import QtQuick

Item {}
