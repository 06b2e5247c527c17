// Soft shadows of rounded rectangles as 9-patch images, made once per look and drawn with BorderImage,
// which both Qt Quick renderers draw alike (Qt5Compat's DropShadow is a shader effect that the software
// renderer leaves out). The blur is DropShadow's Gaussian: deviation (radius + 1) / 3.3333, a kernel
// reaching `radius` pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QVariantMap>

class QQuickImageProvider;

namespace shadow_images {

struct Look {
    double corner_radius = 0;
    double blur = 0;
    QColor color;
    int shape_width = 0; // the rounded rectangle inside the image
    int shape_height = 0;
};

// How far the shadow reaches past the shape on every side (before its offset).
int extent(double blur);
// The shape's size inside the image for a shape of `size`: the size itself while it is small, else the
// smallest whose middle row and column a 9-patch can stretch.
int patch_side(double size, double corner_radius, double blur);
QImage render(const Look& look);
// "corner/blur/#aarrggbb/width/height", the image provider's id for a look, and back.
QString id_of(const Look& look);
bool parse_id(const QString& id, Look& look);

// The name the provider is installed under, and a new provider for an engine (the engine owns it).
inline constexpr const char* kProviderName = "norvak-shadow";
QQuickImageProvider* make_provider();

} // namespace shadow_images

// The QML singleton `Shadows`: the 9-patch of a look, for a BorderImage. Its first use in an engine
// installs the image provider there.
class Shadows : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // {source, extent, left, right, top, bottom} for a shape of width × height.
    Q_INVOKABLE QVariantMap patch(double corner_radius, double blur, const QColor& color, double width,
                                  double height) const;
};
