#include "support/qml_harness.h"

#include "app-window/qml_singletons.h"
#include "main/tree_model.h"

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
    qml_singletons::use(window_->state(), window_->theme());
}

QmlHarness::~QmlHarness() = default;

void QmlHarness::set_geometry(int width, int height, double scale) {
    window_->set_headless_geometry({width, height}, scale);
}

void QmlHarness::refresh() {
    std::lock_guard lock(controller_.database->mutex);
    (void)refresh_servers_list(*window_, controller_.database->db);
}

bool QmlHarness::exec(const QString& sql) {
    std::lock_guard lock(controller_.database->mutex);
    return db::exec(controller_.database->db.handle(), sql.toUtf8().constData()).ok();
}
