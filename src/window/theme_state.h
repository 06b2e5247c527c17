// The `Theme` singleton: the window's one colour-scheme switch.
#pragma once

#include <QObject>

class ThemeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY dark_changed)
  public:
    using QObject::QObject;
    bool dark() const { return dark_; }
    void set_dark(bool dark) {
        if (dark_ == dark)
            return;
        dark_ = dark;
        emit dark_changed();
    }
  signals:
    void dark_changed();

  private:
    bool dark_ = false;
};
