// The remote screen in QML: shows a frame image as a texture, scaled to fit and centred, the uncovered
// bands left to what lies beneath. The texture is uploaded once per new image, never per paint.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QRectF>

class FrameItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
    // Where the frame is drawn inside the item, in item coordinates; empty while there is no frame.
    Q_PROPERTY(QRectF painted_rect READ painted_rect NOTIFY painted_rect_changed)
    // How many textures were made from images so far: tests use it to see that paints reuse them.
    Q_PROPERTY(int uploads READ uploads NOTIFY uploads_changed)

  public:
    explicit FrameItem(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void set_image(const QImage& image);
    QRectF painted_rect() const { return painted_rect_; }
    int uploads() const { return uploads_; }

    // The fit-contain placement of a frame of `frame` size in `bounds`: the same placement the pointer
    // mapping assumes.
    static QRectF fit_rect(QSizeF frame, QSizeF bounds);

  signals:
    void image_changed();
    void painted_rect_changed();
    void uploads_changed();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

  private:
    void update_placement();

    QImage image_;
    bool image_dirty_ = false;
    QRectF painted_rect_;
    int uploads_ = 0;
};
