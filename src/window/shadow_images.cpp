#include "window/shadow_images.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

#include "window/painted_images.h"

namespace shadow_images {

int extent(double blur) { return std::max(0, int(std::ceil(blur))); }

int patch_side(double size, double corner_radius, double blur) {
    const int smallest = 2 * int(std::ceil(corner_radius + extent(blur))) + 1;
    const int whole = std::max(1, int(std::ceil(size)));
    return std::min(whole, smallest);
}

namespace {

// One pass of a separable Gaussian over an alpha plane, along rows (dx 1) or columns.
void blur_pass(const std::vector<float>& in, std::vector<float>& out, int w, int h, bool rows,
               const std::vector<float>& kernel) {
    const int half = int(kernel.size() / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -half; k <= half; ++k) {
                const int sx = rows ? x + k : x, sy = rows ? y : y + k;
                if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                    sum += in[size_t(sy) * w + sx] * kernel[size_t(k + half)];
            }
            out[size_t(y) * w + x] = sum;
        }
}

} // namespace

QImage render(const Look& look) {
    const int e = extent(look.blur);
    const int w = look.shape_width + 2 * e, h = look.shape_height + 2 * e;
    if (look.shape_width <= 0 || look.shape_height <= 0 || w > 4096 || h > 4096)
        return QImage();
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(e, e, look.shape_width, look.shape_height), look.corner_radius, look.corner_radius);
    }
    std::vector<float> alpha(size_t(w) * h), tmp(alpha.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = mask.constScanLine(y)[x] / 255.0f;
    if (e > 0) {
        const double deviation = (look.blur + 1) / 3.3333;
        std::vector<float> kernel(size_t(2 * e + 1));
        float total = 0;
        for (int i = -e; i <= e; ++i)
            total += kernel[size_t(i + e)] = float(std::exp(-(i * i) / (2 * deviation * deviation)));
        for (auto& k : kernel)
            k /= total;
        blur_pass(alpha, tmp, w, h, true, kernel);
        blur_pass(tmp, alpha, w, h, false, kernel);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const float ca = float(look.color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = std::clamp(alpha[size_t(y) * w + x], 0.0f, 1.0f) * ca;
            line[x] = qRgba(int(std::lround(look.color.red() * a)), int(std::lround(look.color.green() * a)),
                            int(std::lround(look.color.blue() * a)), int(std::lround(255 * a)));
        }
    }
    return out;
}

QString id_of(const Look& look) {
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(look.corner_radius)
        .arg(look.blur)
        .arg(look.color.name(QColor::HexArgb).mid(1))
        .arg(look.shape_width)
        .arg(look.shape_height);
}

bool parse_id(const QString& id, Look& look) {
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 5)
        return false;
    bool ok[4] = {};
    look.corner_radius = parts[0].toDouble(&ok[0]);
    look.blur = parts[1].toDouble(&ok[1]);
    look.color = QColor(QLatin1Char('#') + parts[2]);
    look.shape_width = parts[3].toInt(&ok[2]);
    look.shape_height = parts[4].toInt(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3] && look.color.isValid() && look.corner_radius >= 0 && look.blur >= 0 &&
           look.blur <= 256 && look.shape_width > 0 && look.shape_height > 0;
}

QQuickImageProvider* make_provider() {
    return new PaintedImageProvider([](const QString& id) {
        Look look;
        return parse_id(id, look) ? render(look) : QImage();
    });
}

} // namespace shadow_images

QVariantMap Shadows::patch(double corner_radius, double blur, const QColor& color, double width,
                           double height) const {
    shadow_images::Look look;
    look.corner_radius = std::max(0.0, corner_radius);
    look.blur = std::max(0.0, blur);
    look.color = color;
    look.shape_width = shadow_images::patch_side(width, look.corner_radius, look.blur);
    look.shape_height = shadow_images::patch_side(height, look.corner_radius, look.blur);
    const int e = shadow_images::extent(look.blur);
    const int image_w = look.shape_width + 2 * e, image_h = look.shape_height + 2 * e;
    // The middle row and column stretch; the image is made for the smallest shape that keeps the
    // corners and edges whole, or for the shape itself when it is smaller.
    const int left = (image_w - 1) / 2, top = (image_h - 1) / 2;
    QVariantMap m;
    m[QStringLiteral("source")] = QStringLiteral("image://") + QLatin1String(shadow_images::kProviderName) + QLatin1Char('/') + shadow_images::id_of(look);
    m[QStringLiteral("extent")] = e;
    m[QStringLiteral("left")] = left;
    m[QStringLiteral("right")] = image_w - 1 - left;
    m[QStringLiteral("top")] = top;
    m[QStringLiteral("bottom")] = image_h - 1 - top;
    return m;
}
