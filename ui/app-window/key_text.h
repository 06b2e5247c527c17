// `KeyText` in QML: the key text the input mapping expects for a Qt key event.
#pragma once

#include <QObject>
#include <QString>

class KeyText : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    Q_INVOKABLE QString for_key(int key, const QString& text) const;
};
