#include "support/qml_harness.h"

#include "app/input_mapping.h"
#include "app/tree_model.h"
#include "window/qml_singletons.h"

namespace {

// std::string is not a type QML can read as a string, so text goes into the log as QString.
QVariant to_variant(const std::string& s) { return QString::fromStdString(s); }
QVariant to_variant(int v) { return v; }
QVariant to_variant(bool v) { return v; }
// Widened to double, the number type of JavaScript.
QVariant to_variant(float v) { return double(v); }

// Flattens the struct into ten elements whose order tests rely on. When it is the handler's first
// argument, the name is at index 0, the id at 1, the address at 2 and the quality at 10.
void append_args(QVariantList& entry, const ConnectionValues& v) {
    for (const QVariant& x : {to_variant(v.id), to_variant(v.address), to_variant(v.port), to_variant(v.username),
                              to_variant(v.password), to_variant(v.resolution), to_variant(v.clipboard),
                              to_variant(v.audio), to_variant(v.security_protocol), to_variant(v.quality)})
        entry.append(x);
}
// Other argument types add one element each. For ConnectionValues the overload above wins, because
// a non-template function is preferred on an equal match.
template <class T> void append_args(QVariantList& entry, const T& v) { entry.append(to_variant(v)); }

// Wraps a handler so that each raise is recorded before the core's handler runs.
template <class... A> void record(std::function<void(A...)>& handler, const char* name, QVariantList* log) {
    // The original must be copied out first: the wrapper is assigned to the same variable, so
    // calling through the reference would make it call itself without end.
    auto inner = handler;
    handler = [inner, name, log](A... args) {
        // The comma fold runs left to right, so the arguments keep their order in the entry.
        QVariantList entry{QString::fromLatin1(name)};
        (append_args(entry, args), ...);
        // The explicit QVariant keeps the entry nested as one element; appending the bare list
        // would splice its items into the log.
        log->append(QVariant(entry));
        // A handler may be unset, and calling an empty std::function throws. Events that the inner
        // handler raises in turn appear after this entry.
        if (inner)
            inner(args...);
    };
}

// Keys are recorded as the text the input mapping reads them as, then pressed and the keypad flag.
void record_keys(std::function<void(const KeyPress&, bool)>& handler, QVariantList* log) {
    auto inner = handler;
    handler = [inner, log](const KeyPress& key, bool pressed) {
        // Pressing a main-block key logs its name, its text, true and false; the release logs the
        // same with false in third place.
        log->append(QVariant(QVariantList{QStringLiteral("rdp_key_event"), to_variant(input_mapping::key_text(key)),
                                          pressed, key.keypad()}));
        if (inner)
            inner(key, pressed);
    };
}

} // namespace

QmlHarness::QmlHarness() : home_(std::make_unique<TempHome>()), window_(MainWindow::create_headless()) {
    auto opened = db::Database::open();
    if (!opened)
        qFatal("test database: %s", opened.error().describe().c_str());
    controller_ = Controller{window_->weak(), std::make_shared<db::SharedDatabase>(std::move(opened.value())),
                             std::make_shared<SessionRegistries>()};
    window_->on_certificate_response(on_certificate_response);
    window_->on_theme_changed([c = controller_](bool dark) { on_theme_changed(c, dark); });
    window_->on_toolbar_pin_changed([c = controller_](bool pinned) { on_toolbar_pin_changed(c, pinned); });
    connect_remaining_handlers(*window_, controller_);
    WindowState* s = window_->state();
    record(s->add_folder_handler, "add_folder", &calls_);
    record(s->add_server_handler, "add_server", &calls_);
    record(s->certificate_response_handler, "certificate_response", &calls_);
    record(s->close_tab_handler, "close_tab", &calls_);
    record(s->connect_rdp_handler, "connect_rdp", &calls_);
    record(s->delete_item_handler, "delete_item", &calls_);
    record(s->edit_item_handler, "edit_item", &calls_);
    record(s->load_server_details_handler, "load_server_details", &calls_);
    record(s->move_item_handler, "move_item", &calls_);
    record_keys(s->rdp_key_event_handler, &calls_);
    record(s->rdp_focus_in_handler, "rdp_focus_in", &calls_);
    record(s->rdp_mouse_event_handler, "rdp_mouse_event", &calls_);
    record(s->rdp_resize_handler, "rdp_resize", &calls_);
    record(s->rdp_wheel_event_handler, "rdp_wheel_event", &calls_);
    record(s->save_server_details_handler, "save_server_details", &calls_);
    record(s->search_changed_handler, "search_changed", &calls_);
    record(s->send_ctrl_alt_del_handler, "send_ctrl_alt_del", &calls_);
    record(s->switch_tab_handler, "switch_tab", &calls_);
    record(s->theme_changed_handler, "theme_changed", &calls_);
    record(s->toggle_folder_handler, "toggle_folder", &calls_);
    record(s->toggle_sidebar_handler, "toggle_sidebar", &calls_);
    record(s->toolbar_pin_changed_handler, "toolbar_pin_changed", &calls_);
    qml_singletons::use(window_->state(), window_->theme());
}

QmlHarness::~QmlHarness() = default;

void QmlHarness::set_geometry(int width, int height, double scale) {
    window_->set_headless_geometry({width, height}, scale);
}

void QmlHarness::refresh() {
    // The lock is held for the whole rebuild, as the list is read from the shared database
    // connection.
    std::lock_guard lock(controller_.database->mutex);
    (void)refresh_servers_list(*window_, controller_.database->db);
}

// Returns false when the SQL fails, so a test can check its fixture. The tree model is not rebuilt
// here; that takes a call to refresh.
bool QmlHarness::exec(const QString& sql) {
    std::lock_guard lock(controller_.database->mutex);
    return db::exec(controller_.database->db.handle(), sql.toUtf8().constData()).ok();
}

QVariantList QmlHarness::calls_named(const QString& name) const {
    QVariantList out;
    // value(0) yields an invalid variant on an empty entry instead of reading out of range.
    // Matches are returned whole, name included, so the first argument is at index 1.
    for (const QVariant& call : calls_)
        if (call.toList().value(0).toString() == name)
            out.append(call);
    return out;
}

// Keys missing from a row fall back to "Auto" for the security protocol and to empty, 0 or false
// for the rest. The rows go to the window only, and the database is left as it was.
void QmlHarness::set_servers(const QVariantList& rows) {
    std::vector<ServerNode> nodes;
    for (const QVariant& row : rows) {
        const QVariantMap m = row.toMap();
        ServerNode n;
        n.name = m.value("name").toString().toStdString();
        n.security_protocol = m.value("security_protocol", "Auto").toString().toStdString();
        n.id = m.value("id").toInt();
        n.depth = m.value("depth").toInt();
        n.is_folder = m.value("is_folder").toBool();
        n.is_expanded = m.value("is_expanded").toBool();
        nodes.push_back(std::move(n));
    }
    window_->set_servers(std::move(nodes));
}

void QmlHarness::set_tabs(const QVariantList& rows) {
    std::vector<ConnectionTab> tabs;
    for (const QVariant& row : rows) {
        const QVariantMap m = row.toMap();
        ConnectionTab tab{m.value("title").toString().toStdString(),
                          m.value("id").toInt(),
                          m.value("server_id", -1).toInt(),
                          TabState::Connected,
                          {}};
        const QString state = m.value("state", "connected").toString();
        tab.state = state == "connecting" ? TabState::Connecting
                    : state == "ended"    ? TabState::Ended
                                          : TabState::Connected;
        tab.end_reason = m.value("end_reason").toString().toStdString();
        tabs.push_back(std::move(tab));
    }
    window_->set_tabs(std::move(tabs));
}

void QmlHarness::set_frame(int width, int height, const QColor& color) {
    // Negative sizes are caught here too, before the casts to unsigned would turn them into huge
    // values.
    if (width <= 0 || height <= 0) {
        window_->set_active_frame(nullptr);
        return;
    }
    auto frame = std::make_shared<Frame>();
    frame->width = static_cast<uint32_t>(width);
    frame->height = static_cast<uint32_t>(height);
    // Four bytes per pixel, multiplied as size_t so that large sizes do not overflow int. A 2 by 1
    // frame takes 8 bytes, and in pure red each pixel is 255, 0, 0, 255.
    frame->pixels.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < frame->pixels.size(); i += 4) {
        frame->pixels[i] = static_cast<uint8_t>(color.red());
        frame->pixels[i + 1] = static_cast<uint8_t>(color.green());
        frame->pixels[i + 2] = static_cast<uint8_t>(color.blue());
        // The frame is opaque whatever alpha the given colour has.
        frame->pixels[i + 3] = 255;
    }
    window_->set_active_frame(std::move(frame));
}
