#include "window/lock_keys.h"

#include <QGuiApplication>

// Xlib after Qt: its macros (Bool, Status, None...) would otherwise rename Qt's and our names.
#include <X11/XKBlib.h>

namespace {

// An indicator by its XKB name ("Num Lock"...): none when the keyboard has no such indicator.
std::optional<bool> indicator(Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return std::nullopt;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return std::nullopt;
    return on != False;
}

} // namespace

std::optional<LockKeys> read_local_lock_keys() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return std::nullopt;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    const auto num = indicator(display, "Num Lock");
    const auto caps = indicator(display, "Caps Lock");
    if (!num || !caps)
        return std::nullopt;
    return LockKeys{*num, *caps, indicator(display, "Scroll Lock").value_or(false)};
}
