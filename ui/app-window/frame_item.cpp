#include "app-window/frame_item.h"

#include <QMetaObject>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

FrameItem::FrameItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameItem::set_image(const QImage& image) {
    if (image.constBits() == image_.constBits() && image.size() == image_.size())
        return;
    image_ = image;
    image_dirty_ = true;
    setImplicitSize(image_.width(), image_.height());
    update_placement();
    update();
    emit image_changed();
}

QRectF FrameItem::fit_rect(QSizeF frame, QSizeF bounds) {
    if (frame.isEmpty() || bounds.isEmpty())
        return {};
    const double bw = bounds.width(), bh = bounds.height();
    const double fw = frame.width(), fh = frame.height();
    if (bw / bh > fw / fh) {
        const double scale = bh / fh;
        const double w = scale * fw;
        return {(bw - w) / 2, 0, w, bh};
    }
    const double scale = bw / fw;
    const double h = scale * fh;
    return {0, (bh - h) / 2, bw, h};
}

void FrameItem::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() != old_geometry.size()) {
        update_placement();
        update();
    }
}

void FrameItem::update_placement() {
    const QRectF rect = image_.isNull() ? QRectF() : fit_rect(image_.size(), size());
    if (rect == painted_rect_)
        return;
    painted_rect_ = rect;
    emit painted_rect_changed();
}

QSGNode* FrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (image_.isNull() || painted_rect_.isEmpty()) {
        delete node;
        image_dirty_ = !image_.isNull();
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode();
        node->setOwnsTexture(true);
        image_dirty_ = true;
    }
    if (image_dirty_) {
        // Frames carry alpha 255, so straight RGBA is already premultiplied: say so and spare the
        // scene graph a conversion. The view shares the pixels and keeps the frame's image alive.
        QImage view = image_;
        if (view.format() == QImage::Format_RGBA8888) {
            auto* keep = new QImage(image_);
            view = QImage(keep->constBits(), keep->width(), keep->height(), keep->bytesPerLine(),
                          QImage::Format_RGBA8888_Premultiplied, [](void* p) { delete static_cast<QImage*>(p); }, keep);
        }
        QSGTexture* texture = window()->createTextureFromImage(view, QQuickWindow::TextureIsOpaque);
        node->setTexture(texture);
        image_dirty_ = false;
        ++uploads_;
        QMetaObject::invokeMethod(this, &FrameItem::uploads_changed, Qt::QueuedConnection);
    }
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(painted_rect_);
    return node;
}
