#include "app-window/main_window.h"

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

#include "app-window/qml_singletons.h"
#include "branding/desktop_entry.h"

Q_IMPORT_QML_PLUGIN(NorvakRDPPlugin)

QImage frame_to_image(const FramePtr& frame) {
    // The size is computed in size_t so that large dimensions do not overflow a narrower type. A
    // 1000 x 700 frame needs 2,800,000 bytes; a shorter buffer gives a null image instead of a
    // read past its end.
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
    // The thread is checked before locking: a strong pointer taken elsewhere could become the last
    // one and run the window's destructor off the UI thread.
    if (!on_ui_thread())
        return nullptr;
    return window_.lock();
}

MainWindow::MainWindow() : theme_(std::make_unique<ThemeState>()), state_(std::make_unique<WindowState>()) {}

MainWindow::~MainWindow() {
    // The QML reads both objects, so the engine is destroyed while they still exist.
    qml_singletons::forget(state_.get(), theme_.get());
    engine_.reset();
}

MainWindowPtr MainWindow::create_headless(PhysicalSize size, double scale) {
    // The singletons are left alone here, so a headless window does not displace the one that QML
    // currently sees.
    MainWindowPtr window(new MainWindow());
    window->headless_size_ = size;
    window->headless_scale_ = scale;
    return window;
}

Result<MainWindowPtr> MainWindow::create() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Error("The UI platform is not initialised");
    MainWindowPtr window(new MainWindow());
    // This must precede load(), because the QML may ask for the singletons while it is being
    // created. On the error returns below, the destructor withdraws them again.
    qml_singletons::use(window->state_.get(), window->theme_.get());
    window->engine_ = std::make_unique<QQmlApplicationEngine>();
    window->engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window->engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/NorvakRDP/Main.qml")));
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
    // The pointer is tested again because it clears itself if the window was destroyed while the
    // loop ran.
    if (window_)
        window_->hide();
    return Status::success();
}

PhysicalSize MainWindow::physical_size() const {
    if (!window_)
        return headless_size_;
    const double dpr = window_->devicePixelRatio();
    // Rounded to the nearest pixel: 801 logical pixels at a scale of 1.5 are 1201.5, reported as
    // 1202.
    return {static_cast<int>(std::lround(window_->width() * dpr)), static_cast<int>(std::lround(window_->height() * dpr))};
}

double MainWindow::scale_factor() const { return window_ ? window_->devicePixelRatio() : headless_scale_; }

void MainWindow::set_headless_geometry(PhysicalSize size, double scale) {
    headless_size_ = size;
    headless_scale_ = scale;
}

std::string MainWindow::cert_fingerprint() const { return state_->cert_fingerprint().toStdString(); }
void MainWindow::set_cert_fingerprint(const std::string& value) { state_->set_cert_fingerprint(QString::fromStdString(value)); }
std::string MainWindow::cert_host() const { return state_->cert_host().toStdString(); }
void MainWindow::set_cert_host(const std::string& value) { state_->set_cert_host(QString::fromStdString(value)); }
std::string MainWindow::cert_issuer() const { return state_->cert_issuer().toStdString(); }
void MainWindow::set_cert_issuer(const std::string& value) { state_->set_cert_issuer(QString::fromStdString(value)); }
std::string MainWindow::cert_subject() const { return state_->cert_subject().toStdString(); }
void MainWindow::set_cert_subject(const std::string& value) { state_->set_cert_subject(QString::fromStdString(value)); }
std::string MainWindow::connection_error() const { return state_->connection_error().toStdString(); }
void MainWindow::set_connection_error(const std::string& value) { state_->set_connection_error(QString::fromStdString(value)); }
std::string MainWindow::new_folder_name() const { return state_->new_folder_name().toStdString(); }
void MainWindow::set_new_folder_name(const std::string& value) { state_->set_new_folder_name(QString::fromStdString(value)); }
std::string MainWindow::new_server_name() const { return state_->new_server_name().toStdString(); }
void MainWindow::set_new_server_name(const std::string& value) { state_->set_new_server_name(QString::fromStdString(value)); }
std::string MainWindow::pending_delete_name() const { return state_->pending_delete_name().toStdString(); }
void MainWindow::set_pending_delete_name(const std::string& value) { state_->set_pending_delete_name(QString::fromStdString(value)); }
std::string MainWindow::rename_text() const { return state_->rename_text().toStdString(); }
void MainWindow::set_rename_text(const std::string& value) { state_->set_rename_text(QString::fromStdString(value)); }
std::string MainWindow::toast_message() const { return state_->toast_message().toStdString(); }
void MainWindow::set_toast_message(const std::string& value) { state_->set_toast_message(QString::fromStdString(value)); }
std::string MainWindow::selected_name() const { return state_->selected_name().toStdString(); }
void MainWindow::set_selected_name(const std::string& value) { state_->set_selected_name(QString::fromStdString(value)); }
std::string MainWindow::server_ip() const { return state_->server_ip().toStdString(); }
void MainWindow::set_server_ip(const std::string& value) { state_->set_server_ip(QString::fromStdString(value)); }
std::string MainWindow::server_password() const { return state_->server_password().toStdString(); }
void MainWindow::set_server_password(const std::string& value) { state_->set_server_password(QString::fromStdString(value)); }
std::string MainWindow::server_port() const { return state_->server_port().toStdString(); }
void MainWindow::set_server_port(const std::string& value) { state_->set_server_port(QString::fromStdString(value)); }
std::string MainWindow::server_quality() const { return state_->server_quality().toStdString(); }
void MainWindow::set_server_quality(const std::string& value) { state_->set_server_quality(QString::fromStdString(value)); }
std::string MainWindow::server_resolution() const { return state_->server_resolution().toStdString(); }
void MainWindow::set_server_resolution(const std::string& value) { state_->set_server_resolution(QString::fromStdString(value)); }
std::string MainWindow::server_security() const { return state_->server_security().toStdString(); }
void MainWindow::set_server_security(const std::string& value) { state_->set_server_security(QString::fromStdString(value)); }
std::string MainWindow::server_username() const { return state_->server_username().toStdString(); }
void MainWindow::set_server_username(const std::string& value) { state_->set_server_username(QString::fromStdString(value)); }