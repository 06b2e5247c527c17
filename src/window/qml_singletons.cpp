#include "window/qml_singletons.h"

#include <QQmlEngine>
#include <QPointer>

#include "window/frame_item.h"
#include "window/gradient_tiles.h"
#include "window/shadow_images.h"

#include "window/theme_state.h"
#include "window/window_state.h"
#include <QQuickImageProvider>

namespace qml_singletons {
namespace {
QPointer<WindowState> g_state;
QPointer<ThemeState> g_theme;
bool g_registered = false;

void install_provider(QQmlEngine* engine, const char* name, QQuickImageProvider* (*make)()) {
    const QString id = QLatin1String(name);
    if (!engine->imageProvider(id))
        engine->addImageProvider(id, make());
}
} // namespace

void use(WindowState* state, ThemeState* theme) {
    g_state = state;
    g_theme = theme;
    if (g_registered)
        return;
    g_registered = true;
    qmlRegisterSingletonType<WindowState>("NorvakRDP.Core", 1, 0, "MainWindow", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* obj = g_state.data();
        if (obj)
            QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
        return obj;
    });
    qmlRegisterSingletonType<ThemeState>("NorvakRDP.Core", 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QObject* obj = g_theme.data();
        if (obj)
            QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
        return obj;
    });
    qmlRegisterType<FrameItem>("NorvakRDP.Core", 1, 0, "FrameItem");
    // Every engine that draws a shadow or a gradient tile gets the provider of their images with its first
    // use.
    qmlRegisterSingletonType<Shadows>(
        "NorvakRDP.Core", 1, 0, "Shadows", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            install_provider(engine, shadow_images::kProviderName, shadow_images::make_provider);
            return new Shadows();
        });
    qmlRegisterSingletonType<GradientTiles>(
        "NorvakRDP.Core", 1, 0, "GradientTiles", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            install_provider(engine, gradient_tiles::kProviderName, gradient_tiles::make_provider);
            return new GradientTiles();
        });
    qmlRegisterUncreatableType<ServerListModel>("NorvakRDP.Core", 1, 0, "ServerListModel", "provided by MainWindow");
    qmlRegisterUncreatableType<TabListModel>("NorvakRDP.Core", 1, 0, "TabListModel", "provided by MainWindow");
}

void forget(WindowState* state, ThemeState* theme) {
    if (g_state == state)
        g_state = nullptr;
    if (g_theme == theme)
        g_theme = nullptr;
}

} // namespace qml_singletons
