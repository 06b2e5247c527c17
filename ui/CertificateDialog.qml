// Stand-in for CertificateDialog until it is merged.
import QtQuick

Item {}
