// An image provider for pictures made from their id alone (shadows, gradient tiles): the id says the look,
// and the picture is drawn anew for it. QML's pixmap cache keeps what it made.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <functional>
#include <utility>

class PaintedImageProvider final : public QQuickImageProvider {
  public:
    // A null image for an id that is not a look.
    using Paint = std::function<QImage(const QString& id)>;
    explicit PaintedImageProvider(Paint paint)
        : QQuickImageProvider(QQuickImageProvider::Image), paint_(std::move(paint)) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        QImage image = paint_(id);
        if (size)
            *size = image.size();
        return image;
    }

  private:
    Paint paint_;
};
