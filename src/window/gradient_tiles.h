// Rounded tiles filled with a linear gradient, as images made once per look. A QML Canvas would paint the
// same, but its 2D context (image, painter, path, brush, font) outlives the window on the hardware scene
// graph; an image from a provider is freed with the pixmap cache like every other image.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class QQuickImageProvider;

namespace gradient_tiles {

struct Look {
    int width = 0;
    int height = 0;
    double radius = 0;
    double angle = 180; // degrees, as CSS measures them: 0 up, 90 right
    QColor from;
    QColor to;
};

// The tile, antialiased, transparent outside its rounded corners; the gradient runs along `angle` over the
// length that reaches both corners, as a CSS linear-gradient does.
QImage render(const Look& look);
// "width/height/radius/angle/#aarrggbb/#aarrggbb", the provider's id for a look, and back.
QString id_of(const Look& look);
bool parse_id(const QString& id, Look& look);

// The name the provider is installed under, and a new provider for an engine (the engine owns it).
inline constexpr const char* kProviderName = "norvak-gradient";
QQuickImageProvider* make_provider();

} // namespace gradient_tiles

// The QML singleton `GradientTiles`: the image source of a tile's look. Its first use in an engine installs
// the image provider there.
class GradientTiles : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // "" for a tile without area.
    Q_INVOKABLE QString source(double width, double height, double radius, double angle, const QColor& from,
                               const QColor& to) const;
};
