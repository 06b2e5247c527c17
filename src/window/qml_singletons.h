// The `MainWindow` and `Theme` singletons of QML, registered once and pointing at the current window.
#pragma once

class WindowState;
class ThemeState;

namespace qml_singletons {
// Makes QML engines created from now on see these objects as `MainWindow` and `Theme`
// (import NorvakRDP.Core). Registers the types on first use.
void use(WindowState* state, ThemeState* theme);
// Called when the objects go away.
void forget(WindowState* state, ThemeState* theme);
} // namespace qml_singletons
