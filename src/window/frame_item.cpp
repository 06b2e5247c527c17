#include "window/frame_item.h"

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
#include "window/picture_scaler.h"

namespace {

qint64 pixels_of(const Frame& frame) {
    return qint64(frame.width) * frame.height;
}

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

// ---- Qt Quick's software renderer: a picture of the size the frame takes on the screen, drawn 1:1 ----

constexpr int kTile = 128; // picture pixels per side of a tile

class SoftwareFrameNode;

// One tile of the picture. Painting it copies its part of the picture to the screen unscaled, so the
// renderer repaints (and sends to the screen) only the tiles that changed.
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
    QRect part_; // in picture pixels
    QRectF item_rect_;
};

// Made for one picture size: Qt's software renderer places nodes added later below a plain node as if the
// item sat at the window's corner, so the tiles are made with the node and a new size makes a new node.
// The picture has the size the frame takes on the screen, in device pixels: the frame's own size when
// it is shown as it is, else the frame scaled once, where it changed, by the node's scaler. Either way
// the screen gets it pixel for pixel, which QPainter does with plain copies and no helper threads.
class SoftwareFrameNode final : public QSGNode {
  public:
    SoftwareFrameNode(QQuickWindow* window, QSize picture)
        : window_(window), picture_(picture, QImage::Format_ARGB32_Premultiplied) {
        make_tiles();
    }

    QQuickWindow* window() const { return window_; }
    const QImage& picture() const { return picture_; }
    bool fits(QSize picture) const { return picture_.size() == picture; }

    // Brings the picture up to `frame`, placed at `target` (item coordinates, `dpr` device pixels each),
    // and marks the tiles that changed; returns the picture pixels written.
    qint64 update(const Frame& frame, bool all, const std::vector<FrameRect>& rects, const QRectF& target,
                  qreal dpr, bool smooth) {
        // Whole device pixels: a picture drawn at a fraction of a pixel would be resampled.
        const QPointF origin(std::round(target.x() * dpr) / dpr, std::round(target.y() * dpr) / dpr);
        if (origin != origin_ || dpr != dpr_) {
            origin_ = origin;
            dpr_ = dpr;
            place_tiles();
            all = true;
        }
        const QSize frame_size(int(frame.width), int(frame.height));
        const bool as_is = frame_size == picture_.size();
        if (!as_is) {
            if (scaler_.smooth() != smooth || scaler_.frame_size() != frame_size)
                all = true;
            scaler_.prepare(frame_size, picture_.size(), smooth);
        }
        // The picture's regions to write, in picture pixels.
        regions_.clear();
        if (all)
            regions_.push_back({0, 0, uint32_t(picture_.width()), uint32_t(picture_.height())});
        else if (as_is)
            regions_ = rects;
        else
            for (const auto& r : rects) {
                const QRect a = scaler_.affected(r);
                frame_rects::add(
                    regions_, {uint32_t(a.x()), uint32_t(a.y()), uint32_t(a.width()), uint32_t(a.height())});
            }
        uint8_t* bits = picture_.bits();
        const qsizetype line = picture_.bytesPerLine();
        qint64 written = 0;
        for (const auto& r : regions_) {
            if (as_is)
                for (uint32_t y = r.y; y < r.y + r.h; ++y)
                    frame_pixels::swap_red_blue_opaque(frame.pixels.data() +
                                                           (size_t(y) * frame.width + r.x) * 4,
                                                       bits + qsizetype(y) * line + qsizetype(r.x) * 4, r.w);
            else
                scaler_.scale(frame.pixels.data(), bits, size_t(line),
                              QRect(int(r.x), int(r.y), int(r.w), int(r.h)));
            written += qint64(r.w) * r.h;
            mark_tiles(r);
        }
        return written;
    }

  private:
    void make_tiles() {
        columns_ = (picture_.width() + kTile - 1) / kTile;
        for (int y = 0; y < picture_.height(); y += kTile)
            for (int x = 0; x < picture_.width(); x += kTile) {
                auto* tile = new FrameTileNode(this, QRect(x, y, std::min(kTile, picture_.width() - x),
                                                           std::min(kTile, picture_.height() - y)));
                appendChildNode(tile);
                tiles_.push_back(tile);
            }
    }

    void place_tiles() {
        for (auto* tile : tiles_) {
            const QRect& p = tile->part();
            tile->set_item_rect(QRectF(origin_.x() + p.x() / dpr_, origin_.y() + p.y() / dpr_,
                                       p.width() / dpr_, p.height() / dpr_));
            tile->markDirty(QSGNode::DirtyGeometry);
        }
    }

    void mark_tiles(const FrameRect& r) {
        if (r.w == 0 || r.h == 0)
            return;
        const int x1 = std::min(picture_.width() - 1, int(r.x + r.w) - 1);
        const int y1 = std::min(picture_.height() - 1, int(r.y + r.h) - 1);
        for (int ty = int(r.y) / kTile; ty <= y1 / kTile; ++ty)
            for (int tx = int(r.x) / kTile; tx <= x1 / kTile; ++tx)
                tiles_[size_t(ty) * columns_ + tx]->markDirty(QSGNode::DirtyMaterial);
    }

    QQuickWindow* window_;
    QImage picture_;
    PictureScaler scaler_;
    std::vector<FrameRect> regions_;
    QPointF origin_{-1, -1};
    qreal dpr_ = 0;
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
    const qreal opacity = inheritedOpacity();
    painter->setOpacity(opacity);
    if (opacity >= 1.0)
        painter->setCompositionMode(QPainter::CompositionMode_Source); // the picture is opaque
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(item_rect_, owner_->picture(), QRectF(part_));
}

} // namespace

FrameItem::FrameItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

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
    const bool resized =
        !frame || !frame_ || frame->width != frame_->width || frame->height != frame_->height;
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
    // The picture is the frame as the screen shows it: at its own size when it fits the view as it is.
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize frame_size(int(frame_->width), int(frame_->height));
    QSize picture = (painted_rect_.size() * dpr).toSize();
    if (std::abs(painted_rect_.width() * dpr - frame_size.width()) < 0.5 &&
        std::abs(painted_rect_.height() * dpr - frame_size.height()) < 0.5)
        picture = frame_size;
    if (picture.isEmpty()) {
        delete old;
        return nullptr;
    }
    auto* node =
        old && old->type() == QSGNode::BasicNodeType ? static_cast<SoftwareFrameNode*>(old) : nullptr;
    if (!node || !node->fits(picture)) {
        delete old;
        node = new SoftwareFrameNode(window(), picture);
        ++textures_;
        all = true;
    }
    uploaded_pixels_ += node->update(*frame_, all, pending_, painted_rect_, dpr, smooth());
    return node;
}

QSGNode* FrameItem::update_texture_node(QSGNode* old, bool all) {
    auto* node =
        old && old->type() == QSGNode::GeometryNodeType ? static_cast<QSGSimpleTextureNode*>(old) : nullptr;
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
