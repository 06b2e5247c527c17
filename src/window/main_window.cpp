#include "window/main_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>

#include "branding/desktop_entry.h"
#include "window/qml_singletons.h"

Q_IMPORT_QML_PLUGIN(NorvakRDPPlugin)

QImage frame_to_image(const FramePtr& frame) {
    if (!frame || frame->width == 0 || frame->height == 0 ||
        frame->pixels.size() < size_t(frame->width) * frame->height * 4)
        return QImage();
    // The image borrows the frame's pixels and keeps the frame alive for as long as it exists.
    auto* keep = new FramePtr(frame);
    return QImage(
        frame->pixels.data(), static_cast<int>(frame->width), static_cast<int>(frame->height),
        static_cast<qsizetype>(frame->width) * 4, QImage::Format_RGBA8888,
        [](void* p) { delete static_cast<FramePtr*>(p); }, keep);
}

namespace {
// The window's icon: the same built-in 256 x 256 PNG that the desktop integration installs. Should it
// not decode, the window keeps the platform's default icon.
QIcon window_icon() {
    const std::string_view png = branding::icon_png();
    QPixmap pixmap;
    if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG"))
        return QIcon();
    return QIcon(pixmap);
}
} // namespace

bool on_ui_thread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

MainWindowPtr WeakWindow::upgrade() const {
    if (!on_ui_thread())
        return nullptr;
    return window_.lock();
}

MainWindow::MainWindow() : theme_(std::make_unique<ThemeState>()), state_(std::make_unique<WindowState>()) {}

MainWindow::~MainWindow() {
    qml_singletons::forget(state_.get(), theme_.get());
    engine_.reset();
}

MainWindowPtr MainWindow::create_headless(PhysicalSize size, double scale) {
    MainWindowPtr window(new MainWindow());
    window->headless_size_ = size;
    window->headless_scale_ = scale;
    return window;
}

Result<MainWindowPtr> MainWindow::create() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Error("The UI platform is not initialised");
    MainWindowPtr window(new MainWindow());
    qml_singletons::use(window->state_.get(), window->theme_.get());
    window->engine_ = std::make_unique<QQmlApplicationEngine>();
    window->engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/NorvakRDP/shell/Main.qml")));
    const auto roots = window->engine_->rootObjects();
    if (roots.isEmpty())
        return Error("Failed to create the main window");
    window->window_ = qobject_cast<QQuickWindow*>(roots.first());
    if (!window->window_)
        return Error("Failed to create the main window", "the root component is not a window");
    if (const QIcon icon = window_icon(); !icon.isNull())
        window->window_->setIcon(icon);
    return window;
}

Status MainWindow::run() {
    if (!window_)
        return Error("The main window has no native window");
    window_->show();
    const int rc = QGuiApplication::exec();
    if (rc != 0)
        return Error("The UI event loop failed", "exit code " + std::to_string(rc));
    if (window_)
        window_->hide();
    return Status::success();
}

PhysicalSize MainWindow::physical_size() const {
    if (!window_)
        return headless_size_;
    const double dpr = window_->devicePixelRatio();
    return {static_cast<int>(std::lround(window_->width() * dpr)), static_cast<int>(std::lround(window_->height() * dpr))};
}

double MainWindow::scale_factor() const { return window_ ? window_->devicePixelRatio() : headless_scale_; }

void MainWindow::set_headless_geometry(PhysicalSize size, double scale) {
    headless_size_ = size;
    headless_scale_ = scale;
}

std::optional<LockKeys> MainWindow::lock_keys() const {
    return window_ ? read_local_lock_keys() : headless_lock_keys_;
}
