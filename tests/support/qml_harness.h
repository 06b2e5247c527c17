// What QML tests reach as `Harness`: a fresh window contract wired to the real controller and a
// temporary database, plus a few helpers to look at the core's side.
#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <memory>

#include "app/controller.h"
#include "support/temp_home.h"
#include "window/main_window.h"

class QmlHarness : public QObject {
    Q_OBJECT
  public:
    QmlHarness();
    ~QmlHarness() override;

    MainWindow& window() { return *window_; }
    const Controller& controller() const { return controller_; }

    // Sets the window's physical size and scale factor as the core sees them.
    Q_INVOKABLE void set_geometry(int width, int height, double scale);
    // Rebuilds the tree model from the database.
    Q_INVOKABLE void refresh();
    // Runs SQL on the test database (fixtures only).
    Q_INVOKABLE bool exec(const QString& sql);

    // Every callback raised on the window since the last clear, oldest first, each as
    // [name, arg1, arg2, ...] (the ten connection values as ten arguments). Handlers still run.
    Q_INVOKABLE QVariantList calls() const { return calls_; }
    Q_INVOKABLE QVariantList calls_named(const QString& name) const;
    Q_INVOKABLE void clear_calls() { calls_.clear(); }

    // Put rows or a frame into the window as the core would.
    // servers: [{name, id, depth, is_folder, is_expanded, security_protocol}],
    // tabs: [{title, id, server_id, state ("connecting", "connected" (the default) or "ended"), end_reason}]
    Q_INVOKABLE void set_servers(const QVariantList& rows);
    Q_INVOKABLE void set_tabs(const QVariantList& rows);
    // A frame of one colour; width or height 0 sets the empty image.
    Q_INVOKABLE void set_frame(int width, int height, const QColor& color);

  private:
    std::unique_ptr<TempHome> home_;
    MainWindowPtr window_;
    Controller controller_;
    QVariantList calls_;
};
