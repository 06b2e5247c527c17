#include "window/gradient_tiles.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

#include "window/painted_images.h"

namespace gradient_tiles {

namespace {
// Larger than any tile the window draws; an id asking for more is not one of ours.
constexpr int kLargestSide = 4096;
} // namespace

QImage render(const Look& look) {
    if (look.width <= 0 || look.height <= 0 || look.width > kLargestSide || look.height > kLargestSide)
        return {};
    QImage image(look.width, look.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double a = look.angle * M_PI / 180;
    const double dx = std::sin(a), dy = -std::cos(a);
    const double half = (std::abs(look.width * dx) + std::abs(look.height * dy)) / 2;
    const double cx = look.width / 2.0, cy = look.height / 2.0;
    QLinearGradient gradient(cx - half * dx, cy - half * dy, cx + half * dx, cy + half * dy);
    gradient.setColorAt(0, look.from);
    gradient.setColorAt(1, look.to);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, look.width, look.height), look.radius, look.radius);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gradient);
    return image;
}

QString id_of(const Look& look) {
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(look.width)
        .arg(look.height)
        .arg(look.radius)
        .arg(look.angle)
        .arg(look.from.name(QColor::HexArgb).mid(1))
        .arg(look.to.name(QColor::HexArgb).mid(1));
}

bool parse_id(const QString& id, Look& look) {
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 6)
        return false;
    bool ok[4] = {};
    look.width = parts[0].toInt(&ok[0]);
    look.height = parts[1].toInt(&ok[1]);
    look.radius = parts[2].toDouble(&ok[2]);
    look.angle = parts[3].toDouble(&ok[3]);
    look.from = QColor(QLatin1Char('#') + parts[4]);
    look.to = QColor(QLatin1Char('#') + parts[5]);
    return ok[0] && ok[1] && ok[2] && ok[3] && look.width > 0 && look.height > 0 && look.width <= kLargestSide &&
           look.height <= kLargestSide && look.radius >= 0 && std::isfinite(look.angle) && look.from.isValid() &&
           look.to.isValid();
}

QQuickImageProvider* make_provider() {
    return new PaintedImageProvider([](const QString& id) {
        Look look;
        return parse_id(id, look) ? render(look) : QImage();
    });
}

} // namespace gradient_tiles

QString GradientTiles::source(double width, double height, double radius, double angle, const QColor& from,
                              const QColor& to) const {
    gradient_tiles::Look look;
    look.width = int(std::lround(width));
    look.height = int(std::lround(height));
    look.radius = std::max(0.0, radius);
    look.angle = angle;
    look.from = from;
    look.to = to;
    if (look.width <= 0 || look.height <= 0)
        return {};
    return QStringLiteral("image://") + QLatin1String(gradient_tiles::kProviderName) + QLatin1Char('/') +
           gradient_tiles::id_of(look);
}
