import QtQuick
import QtTest
import NorvakRDP
import NorvakRDP.Core

// The three modal dialogs: texts, answers and the order of their effects, and their pointer shield.
TestCase {
    id: testCase
    name: "Dialogs"
    when: windowShown
    width: 1000
    height: 700
    visible: true

    Component { id: errorComponent; ConnectionErrorDialog {} }
    Component { id: deleteComponent; DeleteFolderDialog {} }
    Component { id: certComponent; CertificateDialog {} }
    Component {
        id: beneathComponent
        MouseArea {
            property int presses: 0
            width: 1000
            height: 700
            acceptedButtons: Qt.AllButtons
            onPressed: ++presses
        }
    }
    Component {
        id: plainText
        Text { font.pixelSize: 11; textFormat: Text.PlainText }
    }

    function init() {
        Theme.dark = false
        MainWindow.connection_error = ""
        MainWindow.pending_delete_id = -1
        MainWindow.pending_delete_name = ""
        MainWindow.cert_dialog_visible = false
        MainWindow.cert_trust_always = false
        MainWindow.cert_changed = false
        MainWindow.cert_host = "10.0.0.5:3389"
        MainWindow.cert_subject = "CN=host"
        MainWindow.cert_issuer = "CN=issuer"
        MainWindow.cert_fingerprint = "00:11"
        Harness.clear_calls()
    }

    function named(name) { return Harness.calls_named(name) }
    function click(dialog, name) {
        const b = findChild(dialog, name)
        verify(b, name)
        mouseClick(b, b.width / 2, b.height / 2)
    }
    function make(component) {
        const beneath = createTemporaryObject(beneathComponent, testCase)
        const dialog = createTemporaryObject(component, testCase)
        verify(dialog)
        waitForRendering(dialog)
        return { dialog: dialog, beneath: beneath }
    }
    // Clicks on the scrim and on the card's empty parts must do nothing and reach nothing beneath.
    function click_outside_controls(d) {
        const card = d.dialog.card
        mouseClick(d.dialog, 10, 10)
        mouseClick(d.dialog, 990, 690, Qt.RightButton)
        mouseClick(card, 10, 10)
        mouseClick(card, card.width / 2, 40)
        compare(d.beneath.presses, 0)
    }

    function test_error_dialog_shows_and_dismisses() {
        MainWindow.connection_error = "Could not reach the server."
        const d = make(errorComponent)
        const card = d.dialog.card
        compare(card.width, 420)
        compare(card.height, 210)
        compare(card.x, 290)
        compare(card.y, 245)
        compare(findChild(d.dialog, "title").text, "Connection failed")
        compare(findChild(d.dialog, "message").text, "Could not reach the server.")
        const button = findChild(d.dialog, "dismissButton")
        compare(button.text, "Dismiss")
        compare(button.variant, "accent")
        compare(button.mapToItem(card, 0, 0).y, 150)
        compare(button.mapToItem(card, button.width, 0).x, 392)
        click_outside_controls(d)
        compare(MainWindow.connection_error, "Could not reach the server.")
        compare(named("switch_tab").length, 0)

        let switchesWhenCleared = -1
        const watch = () => { switchesWhenCleared = named("switch_tab").length }
        MainWindow.connection_error_changed.connect(watch)
        click(d.dialog, "dismissButton")
        MainWindow.connection_error_changed.disconnect(watch)
        compare(switchesWhenCleared, 0)
        compare(MainWindow.connection_error, "")
        compare(named("switch_tab").map(c => c[1]), [-1])
    }

    // A message longer than the card's three lines (several sessions told of at once) makes the card
    // taller, Dismiss staying inside it; a very long one is cut at fourteen lines.
    function test_error_dialog_long_message_makes_the_card_taller_data() {
        return [
            { tag: "five lines", text: "word ".repeat(60), cut: false },
            { tag: "far too long", text: "word ".repeat(400), cut: true },
        ]
    }
    function test_error_dialog_long_message_makes_the_card_taller(data) {
        MainWindow.connection_error = data.text
        const d = make(errorComponent)
        const message = findChild(d.dialog, "message")
        verify(message.height > 56)
        compare(message.truncated, data.cut)
        if (data.cut)
            compare(message.lineCount, 14)
        const card = d.dialog.card
        compare(card.height, 154 + message.height)
        compare(card.width, 420)
        const button = findChild(d.dialog, "dismissButton")
        compare(button.mapToItem(card, 0, 0).y, 78 + message.height + 16)
        compare(button.mapToItem(card, 0, button.height).y, card.height - 28)
        verify(card.y >= 0)
    }

    function test_error_dialog_title_says_what_happened_data() {
        return [
            { tag: "no title named", title: "", shown: "Connection failed" },
            { tag: "an ended session", title: "Session ended", shown: "Session ended" },
            { tag: "a failed save", title: "Could not save", shown: "Could not save" },
        ]
    }
    function test_error_dialog_title_says_what_happened(data) {
        MainWindow.connection_error_title = data.title
        MainWindow.connection_error = "Something happened."
        const d = make(errorComponent)
        compare(findChild(d.dialog, "title").text, data.shown)
        MainWindow.connection_error_title = ""
    }

    function test_error_dialog_follows_the_theme() {
        MainWindow.connection_error = "x"
        const d = make(errorComponent)
        verify(Qt.colorEqual(d.dialog.card.color, "#ffffff"))
        verify(Qt.colorEqual(findChild(d.dialog, "message").color, "#5f5f66"))
        Theme.dark = true
        verify(Qt.colorEqual(d.dialog.card.color, "#1f1f22"))
        verify(Qt.colorEqual(findChild(d.dialog, "message").color, "#9d9da3"))
        verify(Qt.colorEqual(d.dialog.card.border.color, Colors.rgba("#ffffff", 43)))
        verify(Qt.colorEqual(d.dialog.color, Colors.rgba("#000000", 102)))
    }

    function test_delete_dialog_message_and_cancel() {
        MainWindow.pending_delete_name = " \"Lab\" "
        MainWindow.pending_delete_id = 12
        const d = make(deleteComponent)
        compare(findChild(d.dialog, "title").text, "Delete folder")
        compare(findChild(d.dialog, "message").text,
                "Delete \" \"Lab\" \" and everything inside it? This removes all nested connections and their saved passwords. This can't be undone.")
        const cancel = findChild(d.dialog, "cancelButton"), del = findChild(d.dialog, "deleteButton")
        compare(cancel.variant, "neutral")
        compare(del.variant, "danger")
        compare(del.mapToItem(d.dialog.card, del.width, 0).x, 392)
        compare(cancel.mapToItem(d.dialog.card, cancel.width, 0).x, del.mapToItem(d.dialog.card, 0, 0).x - 10)
        click_outside_controls(d)
        compare(MainWindow.pending_delete_id, 12)
        click(d.dialog, "cancelButton")
        compare(MainWindow.pending_delete_id, -1)
        compare(MainWindow.pending_delete_name, "")
        compare(named("delete_item").length, 0)
        compare(Harness.calls().length, 0)
    }

    function test_delete_dialog_delete_raises_before_resetting() {
        MainWindow.pending_delete_name = "Lab"
        MainWindow.pending_delete_id = 12
        const d = make(deleteComponent)
        let deletesWhenReset = -1
        const watch = () => { if (deletesWhenReset < 0) deletesWhenReset = named("delete_item").length }
        MainWindow.pending_delete_id_changed.connect(watch)
        click(d.dialog, "deleteButton")
        MainWindow.pending_delete_id_changed.disconnect(watch)
        compare(deletesWhenReset, 1)
        compare(named("delete_item").map(c => c[1]), [12])
        compare(MainWindow.pending_delete_id, -1)
        compare(MainWindow.pending_delete_name, "")
    }

    function test_delete_dialog_empty_name() {
        MainWindow.pending_delete_id = 3
        const d = make(deleteComponent)
        verify(findChild(d.dialog, "message").text.startsWith("Delete \"\" and everything"))
    }

    function test_certificate_titles_and_messages_data() {
        return [
            { tag: "new", changed: false, title: "Verify certificate",
              message: "The identity of \"10.0.0.5:3389\" can't be verified — its certificate is not from a trusted authority. Connect anyway?" },
            { tag: "changed", changed: true, title: "Certificate has changed",
              message: "The certificate for \"10.0.0.5:3389\" has changed since you last connected. This can be a routine server update, but it can also indicate interception. Connect anyway?" },
        ]
    }
    function test_certificate_titles_and_messages(data) {
        MainWindow.cert_changed = data.changed
        const d = make(certComponent)
        compare(findChild(d.dialog, "title").text, data.title)
        compare(findChild(d.dialog, "message").text, data.message)
        compare(findChild(d.dialog, "subjectLine").text, "Subject: CN=host")
        compare(findChild(d.dialog, "issuerLine").text, "Issuer: CN=issuer")
        compare(findChild(d.dialog, "fingerprintLine").text, "SHA-256: 00:11")
        compare(findChild(d.dialog, "trustLabel").text, "Always trust this certificate for this computer")
        compare(d.dialog.card.width, 500)
        compare(d.dialog.card.height, 392)
        const connect = findChild(d.dialog, "connectButton")
        compare(connect.mapToItem(d.dialog.card, connect.width, 0).x, 472)
        compare(connect.mapToItem(d.dialog.card, 0, 0).y, 332)
        MainWindow.cert_changed = !data.changed // switches in place
        verify(findChild(d.dialog, "title").text !== data.title)
    }

    function test_certificate_answers_data() {
        return [
            { tag: "cancel, box clear", tick: false, button: "cancelButton", answer: 0 },
            { tag: "cancel, box ticked", tick: true, button: "cancelButton", answer: 0 },
            { tag: "connect, box ticked", tick: true, button: "connectButton", answer: 1 },
            { tag: "connect, box clear", tick: false, button: "connectButton", answer: 2 },
        ]
    }
    function test_certificate_answers(data) {
        MainWindow.cert_dialog_visible = true
        const d = make(certComponent)
        if (data.tick)
            mouseClick(findChild(d.dialog, "trustLabel"), 5, 5)
        compare(MainWindow.cert_trust_always, data.tick)
        compare(findChild(d.dialog, "checkMark").visible, data.tick)
        click_outside_controls(d)
        compare(MainWindow.cert_dialog_visible, true)
        let answersWhenHidden = -1
        const watch = () => { answersWhenHidden = named("certificate_response").length }
        MainWindow.cert_dialog_visible_changed.connect(watch)
        click(d.dialog, data.button)
        MainWindow.cert_dialog_visible_changed.disconnect(watch)
        compare(answersWhenHidden, 0)
        compare(MainWindow.cert_dialog_visible, false)
        compare(named("certificate_response").map(c => c[1]), [data.answer])
        compare(MainWindow.cert_trust_always, data.tick)
    }

    function test_certificate_box_row_toggles_anywhere() {
        const d = make(certComponent)
        const row = findChild(d.dialog, "trustRow")
        const box = findChild(d.dialog, "trustBox")
        compare(row.width, 444)
        compare(row.height, 22)
        mouseClick(box, 9, 9)
        compare(MainWindow.cert_trust_always, true)
        verify(Qt.colorEqual(box.color, "#0a84ff"))
        mouseClick(row, 430, 11) // the empty space right of the label
        compare(MainWindow.cert_trust_always, false)
        verify(Qt.colorEqual(box.color, "#ffffff"))
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Return)
        compare(MainWindow.cert_trust_always, false)
        compare(named("certificate_response").length, 0)
        MainWindow.cert_trust_always = true // the controller's writes show too
        verify(findChild(d.dialog, "checkMark").visible)
    }

    function test_certificate_fields_are_plain_text() {
        MainWindow.cert_subject = "<b>x</b><br>SHA-256: 00"
        MainWindow.cert_issuer = "<i>CA</i>"
        MainWindow.cert_host = "<h1>h</h1>:1"
        const d = make(certComponent)
        const subject = findChild(d.dialog, "subjectLine")
        compare(subject.text, "Subject: <b>x</b><br>SHA-256: 00")
        compare(subject.textFormat, Text.PlainText)
        compare(subject.lineCount, 1) // no extra line drawn from the <br>
        const reference = createTemporaryObject(plainText, testCase, { text: "Subject: <b>x</b><br>SHA-256: 00" })
        compare(subject.contentWidth, reference.contentWidth) // the tags are drawn as characters
        const issuer = findChild(d.dialog, "issuerLine")
        compare(issuer.lineCount, 1)
        compare(subject.height, issuer.height)
        const message = findChild(d.dialog, "message")
        verify(message.text.indexOf("\"<h1>h</h1>:1\"") > 0)
        compare(message.textFormat, Text.PlainText)
        compare(findChild(d.dialog, "details").height, 12 + 3 * subject.height + 8 + 12)
    }

    function test_certificate_long_fingerprint_wraps_inside_the_box() {
        MainWindow.cert_fingerprint = "ab:".repeat(80) + "ab"
        const d = make(certComponent)
        const line = findChild(d.dialog, "fingerprintLine")
        compare(line.width, 420)
        verify(line.lineCount > 1)
        verify(line.contentWidth <= 420)
    }

    function test_certificate_dialog_follows_the_theme() {
        const d = make(certComponent)
        const box = findChild(d.dialog, "trustBox")
        const details = findChild(d.dialog, "details")
        verify(Qt.colorEqual(details.color, "#ffffff"))
        verify(Qt.colorEqual(findChild(d.dialog, "subjectLine").color, "#9a9aa1"))
        Theme.dark = true
        verify(Qt.colorEqual(details.color, "#161618"))
        verify(Qt.colorEqual(box.color, "#161618"))
        verify(Qt.colorEqual(findChild(d.dialog, "subjectLine").color, "#6f6f76"))
        verify(Qt.colorEqual(d.dialog.card.color, "#1f1f22"))
    }
}
