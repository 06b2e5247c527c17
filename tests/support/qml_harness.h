// What QML tests reach as `Harness`: a fresh window contract wired to the real controller and a
// temporary database, plus a few helpers to look at the core's side.
#pragma once

#include <QObject>
#include <memory>

#include "app-window/main_window.h"
#include "main/controller.h"
#include "support/temp_home.h"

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

  private:
    std::unique_ptr<TempHome> home_;
    MainWindowPtr window_;
    Controller controller_;
};
