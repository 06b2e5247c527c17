/*
 * Gives other threads access to the Qt clipboard by running each operation on the UI thread and
 * waiting up to two seconds for its result. The public methods pass a closure to on_ui, which runs
 * it directly or posts it to the event loop, and failures come back as errors.
 */
#include "rdp/local_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

namespace rdp {
namespace {

constexpr auto kUiWait = std::chrono::seconds(2);

// Runs `fn` on the UI thread (directly when already there) and waits for its result.
template <class T> Result<T> on_ui(std::function<Result<T>()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return Error("no UI event loop");
    // Posting to the own thread and then waiting would block the very loop that has to run the
    // call, until the time limit.
    if (QThread::currentThread() == app->thread())
        return fn();
    // Shared with the posted call, which may still run after the wait has timed out and this
    // function has returned; its set_value then needs a live promise.
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        app, [promise, fn = std::move(fn)] { promise->set_value(fn()); }, Qt::QueuedConnection);
    if (!posted)
        return Error("no UI event loop");
    if (future.wait_for(kUiWait) != std::future_status::ready)
        return Error("the UI thread did not answer");
    return future.get();
}

QClipboard* app_clipboard() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return gui ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

Result<LocalClipboard> LocalClipboard::open() {
    auto available = on_ui<Unit>([]() -> Result<Unit> {
        if (!app_clipboard())
            return Error("the platform has no clipboard");
        return Unit{};
    });
    if (!available)
        return available.error();
    return LocalClipboard();
}

Result<std::string> LocalClipboard::read_text() const {
    return on_ui<std::string>([]() -> Result<std::string> {
        QClipboard* clipboard = app_clipboard();
        if (!clipboard)
            return Error("the platform has no clipboard");
        const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
        if (!mime || !mime->hasText())
            return Error("the clipboard holds no text");
        return mime->text().toStdString();
    });
}

Status LocalClipboard::write_text(const std::string& text) const {
    // The text is captured by value because the closure can outlive this call when the wait times
    // out.
    auto written = on_ui<Unit>([text]() -> Result<Unit> {
        QClipboard* clipboard = app_clipboard();
        if (!clipboard)
            return Error("the platform has no clipboard");
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
        return Unit{};
    });
    if (!written)
        return written.error();
    return Status::success();
}

} // namespace rdp
