// Qt Quick Test entry. Each test file gets a fresh headless window contract, backed by the real
// controller and a database in its own temporary home directory.
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>
#include <memory>

#include "app/controller.h"
#include "app/tree_model.h"
#include "db/database.h"
#include "support/qml_harness.h"
#include "support/temp_home.h"
#include "window/main_window.h"
#include "window/qml_singletons.h"

class Setup : public QObject {
    Q_OBJECT
  public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        harness_ = std::make_unique<QmlHarness>();
        engine->rootContext()->setContextProperty("Harness", harness_.get());
    }

  private:
    std::unique_ptr<QmlHarness> harness_;
};

QUICK_TEST_MAIN_WITH_SETUP(norvak_qml, Setup)

#include "qml_test_main.moc"
