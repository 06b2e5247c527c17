// The session view's picture against the frames it is given, on a real X screen, in whichever renderer
// the process runs (CTest runs this binary once with the choice start-up makes here, Qt Quick's software
// renderer, and once with the hardware scene graph forced on llvmpipe). Frames come from the engine's
// delivery over a GDI buffer the test paints: partial updates, updates coalesced before the window
// takes them, updates skipped while the tab is not shown, a second session, a desktop resize. After each,
// what the X server shows must be the GDI, pixel for pixel, and only the changed pixels are written. A view
// of another size than the desktop shows it scaled smoothly and letterboxed, after partial updates too.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "app/session_reports.h"
#include "log.h"
#include "rdp/frames.h"
#include "support/event_loop.h"
#include "support/rdp_peers.h"
#include "window/frame_item.h"
#include "window/renderer_choice.h"

namespace {

// A GDI of BGRA pixels the test paints into, and the paints it hands to the engine.
struct Gdi {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;

    void resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        bgra.assign(size_t(w) * h * 4, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                set(x, y, uint8_t(x * 3), uint8_t(y * 5), uint8_t((x + y) / 2));
    }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0; // the GDI leaves alpha undefined: the view must not care
    }
    // Paints a rectangle with a gradient seeded by `seed`, so that no two paints look alike.
    ffi_rect paint(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t seed) {
        for (uint32_t j = y; j < y + h; ++j)
            for (uint32_t i = x; i < x + w; ++i)
                set(i, j, uint8_t(seed + i), uint8_t(seed * 7 + j), uint8_t(seed * 13));
        return {x, y, w, h};
    }
    rdp::PaintSource source(const std::vector<ffi_rect>& rects) const {
        rdp::PaintSource p;
        p.width = width;
        p.height = height;
        p.stride = width * 4;
        p.bytes = bgra.data();
        p.length = bgra.size();
        p.rects = rects.empty() ? nullptr : rects.data();
        p.rect_count = rects.size();
        return p;
    }
};

class FrameViewE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        screen_ = std::make_unique<Xvfb>(800, 600);
        ASSERT_TRUE(screen_->ok());
        setenv("DISPLAY", screen_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        logging::init_with(logging::Filter::nothing(), false, [](const std::string&) {});
        static int argc = 1;
        static char arg0[] = "frame_view_e2e";
        static char* argv[] = {arg0, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
        renderer::choose();

        state_window_ = MainWindow::create_headless();
        // Two open tabs, as their sessions would have: a frame for a tab that is not open is dropped.
        state_window_->set_tabs({ConnectionTab{"Five", 5}, ConnectionTab{"Six", 6}});
        state_window_->set_active_tab(5);
        engine_->ACTIVE_TAB_ID.store(5);

        view_ = std::make_unique<QQuickWindow>();
        view_->setColor(Qt::black);
        view_->setFlag(Qt::FramelessWindowHint);
        item_ = new FrameItem(view_->contentItem());
        item_->setSmooth(true);
        QObject::connect(state_window_->state(), &WindowState::active_frame_changed,
                         [this] { item_->set_image(state_window_->state()->active_frame()); });
    }
    void TearDown() override {
        engine_->ACTIVE_TAB_ID.store(-1);
        view_.reset();
        state_window_.reset();
        app_.reset();
    }

    // The view shows the frame at its own size, `at` from the screen's top-left corner (the window's).
    void show_at(uint32_t w, uint32_t h, QPoint at = {}) {
        view_->setGeometry(0, 0, int(w) + at.x(), int(h) + at.y());
        item_->setPosition(at);
        item_->setSize(QSizeF(w, h));
        if (!view_->isVisible())
            view_->show();
        ASSERT_TRUE(wait_until([&] { return view_->isExposed(); }, 10000));
    }

    bool backend_is_software() const {
        return view_->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    }

    // The first mismatch between the screen (or the window's own grab) and `gdi`, or "".
    static std::string compare(const Gdi& gdi, const std::function<std::array<int, 3>(uint32_t, uint32_t)>& at) {
        for (uint32_t y = 0; y < gdi.height; ++y)
            for (uint32_t x = 0; x < gdi.width; ++x) {
                const uint8_t* p = &gdi.bgra[(size_t(y) * gdi.width + x) * 4];
                const auto seen = at(x, y);
                if (seen != std::array<int, 3>{p[2], p[1], p[0]})
                    return "at " + std::to_string(x) + "," + std::to_string(y) + ": expected " +
                           std::to_string(p[2]) + "/" + std::to_string(p[1]) + "/" + std::to_string(p[0]) +
                           ", shown " + std::to_string(seen[0]) + "/" + std::to_string(seen[1]) + "/" +
                           std::to_string(seen[2]);
            }
        return "";
    }
    std::string screen_mismatch(const Gdi& gdi, QPoint at) {
        const auto rgb = screen_->root_rgb();
        if (rgb.size() != 800u * 600 * 3)
            return "no screenshot";
        return compare(gdi, [&](uint32_t x, uint32_t y) {
            const size_t i = ((size_t(y) + size_t(at.y())) * 800 + x + size_t(at.x())) * 3;
            return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
        });
    }
    std::string grab_mismatch(const Gdi& gdi, QPoint at) {
        const QImage shot = view_->grabWindow();
        if (shot.width() < int(gdi.width) + at.x() || shot.height() < int(gdi.height) + at.y())
            return "no grab";
        return compare(gdi, [&](uint32_t x, uint32_t y) {
            const QRgb c = shot.pixel(int(x) + at.x(), int(y) + at.y());
            return std::array<int, 3>{qRed(c), qGreen(c), qBlue(c)};
        });
    }
    // Runs the event loop until the X screen shows `gdi`; then the window's own grab must agree.
    void expect_shown(const Gdi& gdi, const std::string& step, QPoint at = {}) {
        std::string why;
        const bool shown = wait_until([&] {
            why = screen_mismatch(gdi, at);
            return why.empty();
        }, 8000);
        EXPECT_TRUE(shown) << step << ": " << why;
        EXPECT_EQ(grab_mismatch(gdi, at), "") << step;
    }

    std::unique_ptr<Xvfb> screen_;
    std::unique_ptr<QGuiApplication> app_;
    MainWindowPtr state_window_;
    // The controller's registries and sink, as its sessions' frames reach the window.
    std::shared_ptr<SessionRegistries> sessions_ = std::make_shared<SessionRegistries>();
    std::shared_ptr<LastFrames> last_ = sessions_->last_frames;
    std::shared_ptr<rdp::EngineState> engine_ = sessions_->engine;
    std::shared_ptr<SessionReports> sink() {
        return std::make_shared<SessionReports>(state_window_->weak(), sessions_);
    }
    std::unique_ptr<QQuickWindow> view_;
    FrameItem* item_ = nullptr;
};

TEST_F(FrameViewE2E, PartialUpdatesReachTheScreenAndNothingElseIsWritten) {
    const bool software = std::getenv("QSG_RHI_BACKEND") == nullptr && std::getenv("QT_QUICK_BACKEND") == nullptr;
    Gdi gdi;
    gdi.resize(320, 240);
    show_at(320, 240);
    EXPECT_EQ(backend_is_software(), software) << "the renderer start-up chose";
    auto slot = std::make_shared<rdp::FrameSlot>();
    rdp::FrameDelivery delivery(slot, sink(), engine_, 5);

    delivery.deliver_frame(gdi.source({}));
    expect_shown(gdi, "first frame");
    ASSERT_TRUE(wait_until([&] { return item_->uploads() == 1; }, 5000));
    EXPECT_EQ(item_->textures(), 1);
    EXPECT_EQ(item_->uploaded_pixels(), 320 * 240);

    // One rectangle at a time, each seen before the next: only its pixels are written.
    qint64 written = item_->uploaded_pixels();
    const std::vector<ffi_rect> steps = {{10, 10, 30, 20}, {200, 100, 120, 140}, {0, 239, 320, 1},
                                         {127, 127, 3, 3},  {250, 0, 70, 50},   {1, 1, 1, 1}};
    uint8_t seed = 1;
    for (const auto& r : steps) {
        delivery.deliver_frame(gdi.source({gdi.paint(r.x, r.y, r.w, r.h, seed++)}));
        expect_shown(gdi, "rectangle " + std::to_string(seed - 1));
        written += qint64(r.w) * r.h;
        EXPECT_TRUE(wait_until([&] { return item_->uploaded_pixels() == written; }, 5000))
            << "written " << item_->uploaded_pixels() << ", changed " << written;
    }

    // A batch of paints handed over once, and several hand-overs before the window takes the frame:
    // every rectangle arrives.
    delivery.note_paint(gdi.source({gdi.paint(5, 60, 40, 40, 50)}));
    delivery.note_paint(gdi.source({gdi.paint(300, 200, 20, 40, 51), gdi.paint(100, 5, 10, 10, 52)}));
    delivery.hand_over(gdi.source({}));
    delivery.deliver_frame(gdi.source({gdi.paint(60, 150, 50, 30, 53)}));
    delivery.deliver_frame(gdi.source({gdi.paint(150, 30, 30, 90, 54)}));
    expect_shown(gdi, "coalesced in the slot");

    // Two frames given to the view before it renders: the second one carries the first one's changes.
    delivery.deliver_frame(gdi.source({gdi.paint(20, 200, 60, 30, 60)}));
    QCoreApplication::sendPostedEvents(); // the update runs, the window has not rendered yet
    delivery.deliver_frame(gdi.source({gdi.paint(240, 60, 30, 30, 61)}));
    QCoreApplication::sendPostedEvents();
    expect_shown(gdi, "coalesced in the view");
    EXPECT_EQ(item_->textures(), 1) << "one texture while the size stays";
    EXPECT_LT(item_->uploaded_pixels() - 320 * 240, qint64(320) * 240) << "partial updates stay partial";

    // Paints while another tab is the engine's active one are not delivered; back on this tab, the
    // next frame is the whole desktop.
    engine_->ACTIVE_TAB_ID.store(6);
    delivery.deliver_frame(gdi.source({gdi.paint(0, 0, 160, 120, 70)}));
    delivery.hand_over(gdi.source({}));
    engine_->ACTIVE_TAB_ID.store(5);
    delivery.hand_over(gdi.source({}));
    expect_shown(gdi, "back from another tab, no paint since");
    delivery.deliver_frame(gdi.source({gdi.paint(280, 10, 10, 10, 71)}));
    expect_shown(gdi, "back from another tab");

    // Frames delivered while the window shows another tab are kept, not shown; switching back shows
    // the last one at once, and the next partial frame builds on it.
    state_window_->set_active_tab(6);
    delivery.deliver_frame(gdi.source({gdi.paint(30, 30, 90, 90, 80)}));
    delivery.deliver_frame(gdi.source({gdi.paint(200, 200, 30, 30, 81)}));
    ASSERT_TRUE(wait_until([&] { return !slot->frame_posted.load(); }, 5000));
    state_window_->set_active_tab(5);
    {
        std::lock_guard lock(last_->mutex);
        state_window_->set_active_frame(last_->frames.at(5));
    }
    expect_shown(gdi, "switched back in the window");
    delivery.deliver_frame(gdi.source({gdi.paint(90, 90, 20, 20, 82)}));
    expect_shown(gdi, "after switching back");

    // A second session shows its own desktop, and back again.
    Gdi other;
    other.resize(320, 240);
    other.paint(0, 0, 320, 240, 90);
    auto other_slot = std::make_shared<rdp::FrameSlot>();
    rdp::FrameDelivery other_delivery(other_slot, sink(), engine_, 6);
    engine_->ACTIVE_TAB_ID.store(6);
    state_window_->set_active_tab(6);
    other_delivery.deliver_frame(other.source({}));
    expect_shown(other, "second session");
    other_delivery.deliver_frame(other.source({other.paint(40, 40, 20, 20, 91)}));
    expect_shown(other, "second session, partial");
    engine_->ACTIVE_TAB_ID.store(5);
    state_window_->set_active_tab(5);
    {
        std::lock_guard lock(last_->mutex);
        state_window_->set_active_frame(last_->frames.at(5));
    }
    expect_shown(gdi, "first session again");
    delivery.deliver_frame(gdi.source({gdi.paint(310, 230, 10, 10, 92)}));
    expect_shown(gdi, "first session again, partial");

    // The desktop changes size: a new texture of the new size, the whole desktop in it, and the view
    // that follows shows it at once.
    gdi.resize(256, 200);
    gdi.paint(50, 50, 100, 100, 100);
    delivery.deliver_frame(gdi.source({{0, 0, 10, 10}}));
    show_at(256, 200);
    expect_shown(gdi, "resized desktop");
    EXPECT_TRUE(wait_until([&] { return item_->textures() == 2; }, 5000)) << item_->textures();
    delivery.deliver_frame(gdi.source({gdi.paint(200, 150, 56, 50, 101)}));
    expect_shown(gdi, "resized desktop, partial");
    EXPECT_EQ(item_->textures(), 2);
}

// In the window the view sits below the tab bar and beside the sidebar. A desktop that changes size must
// still be shown where the view is, not where it would be at the window's corner.
TEST_F(FrameViewE2E, AViewAwayFromTheWindowCornerShowsAResizedDesktopInPlace) {
    const QPoint at(48, 32);
    Gdi gdi;
    gdi.resize(200, 150);
    show_at(200, 150, at);
    auto slot = std::make_shared<rdp::FrameSlot>();
    rdp::FrameDelivery delivery(slot, sink(), engine_, 5);
    delivery.deliver_frame(gdi.source({}));
    expect_shown(gdi, "first frame", at);

    gdi.resize(240, 180);
    gdi.paint(20, 20, 60, 60, 7);
    delivery.deliver_frame(gdi.source({{0, 0, 10, 10}}));
    show_at(240, 180, at);
    expect_shown(gdi, "resized desktop", at);
    delivery.deliver_frame(gdi.source({gdi.paint(100, 100, 40, 40, 9)}));
    expect_shown(gdi, "resized desktop, partial", at);
}

// What a smoothly scaled picture may show at a screen pixel: the frame around the pixel's sample point
// bounds it (whatever the renderer's filter and a sub-pixel offset of its placement), and the bilinear
// value there is what it should show on average.
struct ScaledExpectation {
    std::array<int, 3> low, high;
    std::array<double, 3> bilinear;
};

ScaledExpectation expect_at(const Gdi& gdi, double u, double v) {
    auto channel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, int(gdi.width) - 1);
        y = std::clamp(y, 0, int(gdi.height) - 1);
        return int(gdi.bgra[(size_t(y) * gdi.width + size_t(x)) * 4 + size_t(2 - c)]); // r, g, b
    };
    ScaledExpectation e{{255, 255, 255}, {0, 0, 0}, {0, 0, 0}};
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    for (int c = 0; c < 3; ++c) {
        for (int y = y0 - 1; y <= y0 + 2; ++y)
            for (int x = x0 - 1; x <= x0 + 2; ++x) {
                e.low[c] = std::min(e.low[c], channel(x, y, c));
                e.high[c] = std::max(e.high[c], channel(x, y, c));
            }
        const double cu = std::clamp(u, 0.0, double(gdi.width) - 1),
                     cv = std::clamp(v, 0.0, double(gdi.height) - 1);
        const int a = int(cu), b = int(cv);
        const double fx = cu - a, fy = cv - b;
        e.bilinear[c] = (channel(a, b, c) * (1 - fx) + channel(a + 1, b, c) * fx) * (1 - fy) +
                        (channel(a, b + 1, c) * (1 - fx) + channel(a + 1, b + 1, c) * fx) * fy;
    }
    return e;
}

class ScaledFrameViewE2E : public FrameViewE2E, public ::testing::WithParamInterface<double> {
  protected:
    // The first pixel of the view that the scaled `gdi` does not explain, or "": inside the painted
    // rectangle each pixel within the frame's values around its sample point (and on average close to the
    // bilinear value), the letterbox bands the window's black.
    static std::string scaled_mismatch(const Gdi& gdi, QSizeF view,
                                       const std::function<std::array<int, 3>(int, int)>& at) {
        const QRectF painted = FrameItem::fit_rect(QSizeF(gdi.width, gdi.height), view);
        const double sx = gdi.width / painted.width(), sy = gdi.height / painted.height();
        constexpr int kSlack = 3;
        double error = 0;
        long counted = 0;
        for (int y = 0; y < int(view.height()); ++y)
            for (int x = 0; x < int(view.width()); ++x) {
                const auto seen = at(x, y);
                const QRectF inner = painted.adjusted(1, 1, -1, -1), outer = painted.adjusted(-1, -1, 1, 1);
                const QPointF centre(x + 0.5, y + 0.5);
                auto where = [&] {
                    return "at " + std::to_string(x) + "," + std::to_string(y) + ": shown " +
                           std::to_string(seen[0]) + "/" + std::to_string(seen[1]) + "/" +
                           std::to_string(seen[2]);
                };
                if (!outer.contains(centre)) {
                    if (seen != std::array<int, 3>{0, 0, 0})
                        return where() + " in the letterbox band";
                    continue;
                }
                if (!inner.contains(centre))
                    continue; // an edge pixel, partly band
                const auto e = expect_at(gdi, (centre.x() - painted.x()) * sx - 0.5,
                                         (centre.y() - painted.y()) * sy - 0.5);
                for (int c = 0; c < 3; ++c) {
                    if (seen[c] < e.low[c] - kSlack || seen[c] > e.high[c] + kSlack)
                        return where() + ", expected " + std::to_string(e.low[c]) + ".." +
                               std::to_string(e.high[c]) + " in channel " + std::to_string(c);
                    error += std::abs(seen[c] - e.bilinear[c]);
                    ++counted;
                }
            }
        if (counted && error / counted > 1.5)
            return "mean difference from the bilinear picture " + std::to_string(error / counted);
        return "";
    }
    void expect_scaled(const Gdi& gdi, QSizeF view, const std::string& step) {
        std::string why;
        const bool shown = wait_until(
            [&] {
                const auto rgb = screen_->root_rgb();
                if (rgb.size() != 800u * 600 * 3) {
                    why = "no screenshot";
                    return false;
                }
                why = scaled_mismatch(gdi, view, [&](int x, int y) {
                    const size_t i = (size_t(y) * 800 + size_t(x)) * 3;
                    return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
                });
                return why.empty();
            },
            8000);
        EXPECT_TRUE(shown) << step << ": " << why;
        const QImage shot = view_->grabWindow();
        EXPECT_EQ(scaled_mismatch(gdi, view,
                                  [&](int x, int y) {
                                      const QRgb c = shot.pixel(x, y);
                                      return std::array<int, 3>{qRed(c), qGreen(c), qBlue(c)};
                                  }),
                  "")
            << step << " (the window's grab)";
    }
};

// At scale factors below and above 1 the view shows the desktop smoothly scaled into the middle of the
// view, bands above and below, and each partial update reaches the screen without the rest being
// written again.
TEST_P(ScaledFrameViewE2E, PartialUpdatesOfAScaledDesktopReachTheScreen) {
    const double scale = GetParam();
    Gdi gdi;
    gdi.resize(320, 240);
    // Hard edges, where a picture that is not smooth or sits a pixel off shows.
    for (uint32_t y = 100; y < 140; ++y)
        for (uint32_t x = 20; x < 100; ++x)
            gdi.set(x, y, (x / 4 + y / 4) % 2 ? 250 : 10, 128, (x / 4 + y / 4) % 2 ? 10 : 250);
    const QSizeF view(std::round(320 * scale), std::round(240 * scale) + 30);
    show_at(uint32_t(view.width()), uint32_t(view.height()));
    auto slot = std::make_shared<rdp::FrameSlot>();
    rdp::FrameDelivery delivery(slot, sink(), engine_, 5);
    delivery.deliver_frame(gdi.source({}));
    expect_scaled(gdi, view, "first frame");
    ASSERT_TRUE(wait_until([&] { return item_->uploads() >= 1; }, 5000));
    const int pictures = item_->textures();

    const std::vector<ffi_rect> steps = {{10, 10, 30, 20}, {200, 100, 120, 140}, {0, 239, 320, 1},
                                         {127, 127, 3, 3}, {250, 0, 70, 50},     {1, 1, 1, 1},
                                         {0, 0, 320, 240}};
    uint8_t seed = 1;
    for (const auto& r : steps) {
        const qint64 before = item_->uploaded_pixels();
        delivery.deliver_frame(gdi.source({gdi.paint(r.x, r.y, r.w, r.h, seed++)}));
        expect_scaled(gdi, view, "rectangle " + std::to_string(seed - 1));
        // What the rectangle reaches on the screen, a pixel or two around it, is all that is written (the
        // texture of the hardware scene graph takes the rectangle itself).
        const double reach =
            backend_is_software() ? (r.w * scale + 6) * (r.h * scale + 6) : double(r.w) * r.h;
        EXPECT_TRUE(wait_until([&] { return item_->uploaded_pixels() > before; }, 5000));
        EXPECT_LE(double(item_->uploaded_pixels() - before), reach) << "rectangle " << int(seed - 1);
    }

    // Paints coalesced before the window takes them.
    delivery.note_paint(gdi.source({gdi.paint(5, 60, 40, 40, 50)}));
    delivery.note_paint(gdi.source({gdi.paint(300, 200, 20, 40, 51), gdi.paint(100, 5, 10, 10, 52)}));
    delivery.hand_over(gdi.source({}));
    delivery.deliver_frame(gdi.source({gdi.paint(60, 150, 50, 30, 53)}));
    expect_scaled(gdi, view, "coalesced");
    EXPECT_EQ(item_->textures(), pictures) << "one picture while the sizes stay";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledFrameViewE2E, ::testing::Values(0.5, 0.867, 1.5),
                         [](const auto& info) { return "x" + std::to_string(int(info.param * 1000)); });

} // namespace
