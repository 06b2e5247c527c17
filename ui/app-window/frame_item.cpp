#include "app-window/frame_item.h"

#include <QMetaObject>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QtGui/private/qrhi_p.h>
#include <algorithm>
#include <cmath>

#include "frame_pixels.h"
#include "frame_rects.h"

namespace {

qint64 pixels_of(const Frame& frame) { return qint64(frame.width) * frame.height; }

// ---- the hardware scene graph: one texture, updated in place ----

// A texture of the frame's size that uploads only what changed: the rectangles go straight from the
// frame's pixels into the texture (the frame is RGBA, as the texture), none of them copied on the way.
class FrameTexture final : public QSGTexture {
  public:
    explicit FrameTexture(QSize size) : size_(size) {}
    ~FrameTexture() override {
        if (texture_)
            texture_->deleteLater(); // the frame being drawn may still use it
    }

    qint64 comparisonKey() const override { return qint64(quintptr(this)); }
    QRhiTexture* rhiTexture() const override { return texture_; }
    QSize textureSize() const override { return size_; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

    // What the next commit uploads from `frame`; returns the pixels that adds.
    qint64 set_content(const FramePtr& frame, bool all, const std::vector<FrameRect>& rects) {
        frame_ = frame;
        if (all || all_) {
            all_ = true;
            rects_.clear();
            return pixels_of(*frame);
        }
        frame_rects::add_all(rects_, rects);
        return qint64(frame_rects::area(rects));
    }

    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* batch) override {
        if (!texture_) {
            texture_ = rhi->newTexture(QRhiTexture::RGBA8, size_);
            if (!texture_->create()) {
                delete texture_;
                texture_ = nullptr;
                return;
            }
            all_ = true;
        }
        if (!frame_)
            return;
        // The image shares the frame's pixels and keeps the frame alive until the upload has run.
        const QImage source = frame_to_image(frame_);
        entries_.clear();
        auto add = [&](const FrameRect& r) {
            QRhiTextureSubresourceUploadDescription part(source);
            part.setSourceTopLeft(QPoint(int(r.x), int(r.y)));
            part.setSourceSize(QSize(int(r.w), int(r.h)));
            part.setDestinationTopLeft(QPoint(int(r.x), int(r.y)));
            entries_.emplace_back(0, 0, part);
        };
        if (all_)
            add({0, 0, frame_->width, frame_->height});
        else
            for (const auto& r : rects_)
                add(r);
        if (!entries_.empty()) {
            QRhiTextureUploadDescription description;
            description.setEntries(entries_.cbegin(), entries_.cend());
            batch->uploadTexture(texture_, description);
        }
        frame_.reset();
        rects_.clear();
        all_ = false;
    }

  private:
    QSize size_;
    QRhiTexture* texture_ = nullptr;
    FramePtr frame_;
    bool all_ = true;
    std::vector<FrameRect> rects_;
    std::vector<QRhiTextureUploadEntry> entries_;
};

// ---- Qt Quick's software renderer: an ARGB32 image, drawn where it changed ----

constexpr int kTile = 128; // frame pixels per side of a tile

class SoftwareFrameNode;

// One tile of the frame. Painting it draws the frame image clipped to the tile, so the renderer
// repaints (and sends to the screen) only the tiles that changed; tiles around a change repaint the
// parts of it they cover.
class FrameTileNode final : public QSGRenderNode {
  public:
    FrameTileNode(const SoftwareFrameNode* owner, QRect part) : owner_(owner), part_(part) {}
    void render(const RenderState* state) override;
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return item_rect_; }
    StateFlags changedStates() const override { return {}; }

    const QRect& part() const { return part_; }
    void set_item_rect(const QRectF& r) { item_rect_ = r; }

  private:
    const SoftwareFrameNode* owner_;
    QRect part_; // in frame pixels
    QRectF item_rect_;
};

// Made for one picture size: Qt's software renderer places nodes added later below a plain node as if the
// item sat at the window's corner, so the tiles are made with the node and a new size makes a new node.
class SoftwareFrameNode final : public QSGNode {
  public:
    SoftwareFrameNode(QQuickWindow* window, QSize size)
        : window_(window), image_(size, QImage::Format_ARGB32_Premultiplied) {
        make_tiles();
    }

    QQuickWindow* window() const { return window_; }
    const QImage& image() const { return image_; }
    bool fits(const Frame& frame) const { return image_.size() == QSize(int(frame.width), int(frame.height)); }
    const QRectF& target() const { return target_; }
    bool smooth() const { return smooth_; }

    // Brings the image up to `frame` (of the node's size), marks the tiles that changed; returns the pixels
    // written.
    qint64 update(const Frame& frame, bool all, const std::vector<FrameRect>& rects, const QRectF& target,
                  bool smooth) {
        const bool placed = target != target_ || smooth != smooth_;
        target_ = target;
        smooth_ = smooth;
        if (placed)
            place_tiles();
        qint64 written = 0;
        uint8_t* bits = image_.bits();
        const qsizetype line = image_.bytesPerLine();
        auto convert = [&](const FrameRect& r) {
            for (uint32_t y = r.y; y < r.y + r.h; ++y)
                frame_pixels::swap_red_blue_opaque(frame.pixels.data() + (size_t(y) * frame.width + r.x) * 4,
                                                   bits + qsizetype(y) * line + qsizetype(r.x) * 4, r.w);
            written += qint64(r.w) * r.h;
        };
        if (all) {
            convert({0, 0, frame.width, frame.height});
            for (auto* tile : tiles_)
                tile->markDirty(QSGNode::DirtyMaterial);
        } else {
            for (const auto& r : rects) {
                convert(r);
                mark_tiles(r);
            }
            if (placed)
                for (auto* tile : tiles_)
                    tile->markDirty(QSGNode::DirtyMaterial);
        }
        return written;
    }

  private:
    void make_tiles() {
        columns_ = (image_.width() + kTile - 1) / kTile;
        for (int y = 0; y < image_.height(); y += kTile)
            for (int x = 0; x < image_.width(); x += kTile) {
                auto* tile = new FrameTileNode(
                    this, QRect(x, y, std::min(kTile, image_.width() - x), std::min(kTile, image_.height() - y)));
                appendChildNode(tile);
                tiles_.push_back(tile);
            }
    }

    // Tile edges fall on whole item pixels, so that neighbouring tiles meet without a gap.
    void place_tiles() {
        const double sx = target_.width() / image_.width(), sy = target_.height() / image_.height();
        auto edge = [](double origin, double scale, int at, bool outer) {
            const double v = origin + at * scale;
            if (!outer)
                return std::round(v);
            return at == 0 ? std::floor(v) : std::ceil(v);
        };
        for (auto* tile : tiles_) {
            const QRect& p = tile->part();
            const double x0 = edge(target_.x(), sx, p.x(), p.x() == 0);
            const double x1 = edge(target_.x(), sx, p.x() + p.width(), p.x() + p.width() == image_.width());
            const double y0 = edge(target_.y(), sy, p.y(), p.y() == 0);
            const double y1 = edge(target_.y(), sy, p.y() + p.height(), p.y() + p.height() == image_.height());
            tile->set_item_rect(QRectF(x0, y0, x1 - x0, y1 - y0));
            tile->markDirty(QSGNode::DirtyGeometry);
        }
    }

    // Scaled drawing blends neighbouring pixels: a change reaches a little past its own rectangle.
    void mark_tiles(const FrameRect& r) {
        const int x0 = std::max(0, int(r.x) - 2), y0 = std::max(0, int(r.y) - 2);
        const int x1 = std::min(image_.width() - 1, int(r.x + r.w) + 1);
        const int y1 = std::min(image_.height() - 1, int(r.y + r.h) + 1);
        for (int ty = y0 / kTile; ty <= y1 / kTile; ++ty)
            for (int tx = x0 / kTile; tx <= x1 / kTile; ++tx)
                tiles_[size_t(ty) * columns_ + tx]->markDirty(QSGNode::DirtyMaterial);
    }

    QQuickWindow* window_;
    QImage image_;
    QRectF target_;
    bool smooth_ = true;
    int columns_ = 0;
    std::vector<FrameTileNode*> tiles_;
};

void FrameTileNode::render(const RenderState* state) {
    QQuickWindow* window = owner_->window();
    auto* painter = static_cast<QPainter*>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
    if (!painter)
        return;
    if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
        painter->setClipRegion(*clip, Qt::ReplaceClip); // in window coordinates: before the transform
    painter->setTransform(matrix()->toTransform());
    painter->setClipRect(item_rect_, Qt::IntersectClip);
    const qreal opacity = inheritedOpacity();
    painter->setOpacity(opacity);
    if (opacity >= 1.0)
        painter->setCompositionMode(QPainter::CompositionMode_Source); // the frame is opaque
    painter->setRenderHint(QPainter::SmoothPixmapTransform, owner_->smooth());
    painter->drawImage(owner_->target(), owner_->image());
}

} // namespace

FrameItem::FrameItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameItem::set_image(const FrameRef& image) {
    const FramePtr frame = image.get();
    // The same frame object is the same picture: the engine reuses a buffer only once nobody holds it.
    if (frame == frame_)
        return;
    // A frame that says what changed since the one shown needs only that; anything else is new.
    const bool follows = frame && frame_ && frame->base != 0 && frame->base == frame_->serial &&
                         frame->width == frame_->width && frame->height == frame_->height;
    if (follows) {
        if (!pending_all_)
            frame_rects::add_all(pending_, frame->changed);
    } else {
        pending_all_ = true;
        pending_.clear();
    }
    const bool resized = !frame || !frame_ || frame->width != frame_->width || frame->height != frame_->height;
    frame_ = frame;
    if (resized) {
        setImplicitSize(frame_ ? frame_->width : 0, frame_ ? frame_->height : 0);
        update_placement();
    }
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
    const QRectF rect = frame_ ? fit_rect(QSizeF(frame_->width, frame_->height), size()) : QRectF();
    if (rect == painted_rect_)
        return;
    painted_rect_ = rect;
    emit painted_rect_changed();
}

QSGNode* FrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (!frame_ || painted_rect_.isEmpty()) {
        delete old;
        pending_all_ = true;
        pending_.clear();
        return nullptr;
    }
    const bool software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const bool all = pending_all_ || !old;
    const int textures_before = textures_;
    const qint64 pixels_before = uploaded_pixels_;
    QSGNode* node = software ? update_software_node(old, all) : update_texture_node(old, all);
    pending_all_ = false;
    pending_.clear();
    if (uploaded_pixels_ != pixels_before || textures_ != textures_before) {
        ++uploads_;
        QMetaObject::invokeMethod(this, &FrameItem::uploads_changed, Qt::QueuedConnection);
    }
    return node;
}

QSGNode* FrameItem::update_software_node(QSGNode* old, bool all) {
    auto* node = old && old->type() == QSGNode::BasicNodeType ? static_cast<SoftwareFrameNode*>(old) : nullptr;
    if (!node || !node->fits(*frame_)) {
        delete old;
        node = new SoftwareFrameNode(window(), QSize(int(frame_->width), int(frame_->height)));
        ++textures_;
        all = true;
    }
    uploaded_pixels_ += node->update(*frame_, all, pending_, painted_rect_, smooth());
    return node;
}

QSGNode* FrameItem::update_texture_node(QSGNode* old, bool all) {
    auto* node = old && old->type() == QSGNode::GeometryNodeType ? static_cast<QSGSimpleTextureNode*>(old) : nullptr;
    if (!node) {
        delete old;
        node = new QSGSimpleTextureNode();
        node->setOwnsTexture(true);
        all = true;
    }
    auto* texture = static_cast<FrameTexture*>(node->texture());
    const QSize size(int(frame_->width), int(frame_->height));
    if (!texture || texture->textureSize() != size) {
        // A new texture only when the size changes; the node deletes the one it had.
        texture = new FrameTexture(size);
        node->setTexture(texture);
        ++textures_;
        all = true;
    }
    uploaded_pixels_ += texture->set_content(frame_, all, pending_);
    node->markDirty(QSGNode::DirtyMaterial);
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(painted_rect_);
    return node;
}
