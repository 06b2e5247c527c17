#include "app/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

void post_to_ui(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
