// The remote screen in QML: shows a frame scaled to fit and centred, the uncovered bands left to what
// lies beneath. It keeps one picture per view and writes into it only what the rectangles that changed
// since its content was last written reach: in Qt Quick's software renderer an ARGB32 image of the size
// the frame takes on the screen, scaled where it changed and drawn 1:1 tile by tile where it changed;
// with the hardware scene graph one texture of the frame's size updated in place, scaled as it is drawn.
#pragma once

#include <QQuickItem>
#include <QRectF>
#include <vector>

#include "window/window_types.h"

class FrameItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(FrameRef image READ image WRITE set_image NOTIFY image_changed)
    // Where the frame is drawn inside the item, in item coordinates; empty while there is no frame.
    Q_PROPERTY(QRectF painted_rect READ painted_rect NOTIFY painted_rect_changed)
    // How often the picture's content was written from a frame (whole or in part) so far.
    Q_PROPERTY(int uploads READ uploads NOTIFY uploads_changed)
    // How many pictures (textures or images) were made: one per frame size, and with the software renderer
    // one per size the frame takes on the screen.
    Q_PROPERTY(int textures READ textures NOTIFY uploads_changed)
    // How many pixels were written into the picture so far.
    Q_PROPERTY(qint64 uploaded_pixels READ uploaded_pixels NOTIFY uploads_changed)

  public:
    explicit FrameItem(QQuickItem* parent = nullptr);

    FrameRef image() const { return FrameRef{frame_}; }
    void set_image(const FrameRef& image);
    QRectF painted_rect() const { return painted_rect_; }
    int uploads() const { return uploads_; }
    int textures() const { return textures_; }
    qint64 uploaded_pixels() const { return uploaded_pixels_; }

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
    QSGNode* update_software_node(QSGNode* old, bool all);
    QSGNode* update_texture_node(QSGNode* old, bool all);

    FramePtr frame_;
    // What the picture lacks of `frame_`: everything, or these rectangles.
    bool pending_all_ = true;
    std::vector<FrameRect> pending_;
    QRectF painted_rect_;
    // Written while the scene graph synchronises (the UI thread waits meanwhile).
    int uploads_ = 0;
    int textures_ = 0;
    qint64 uploaded_pixels_ = 0;
};
