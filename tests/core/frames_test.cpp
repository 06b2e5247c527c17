// Frame delivery: the copy from the GDI's BGRA buffer into packed RGBA frames, coalescing into one pending
// frame and one posted update, and what the UI thread does with it.
#include <gtest/gtest.h>

#include "app/session_reports.h"
#include "frame_pixels.h"
#include "frame_rects.h"
#include "rdp/frames.h"
#include "support/event_loop.h"

namespace {

// Joins the whole path of a frame: paint() hands pixels to the FrameDelivery, which fills the slot
// and posts one update, and drain() lets the window take it. Tab 5 is the delivery's tab, the
// engine's active tab and the window's active tab. The last two are separate values that tests
// change one at a time.
struct Fixture {
    Fixture() {
        window = MainWindow::create_headless();
        window->set_tabs({ConnectionTab{"Five", 5}});
        slot = std::make_shared<rdp::FrameSlot>();
        // The controller's own sink: what reaches the window is what a session's frames do.
        auto sink = std::make_shared<SessionReports>(window->weak(), sessions);
        delivery = std::make_unique<rdp::FrameDelivery>(slot, sink, engine, 5);
        engine->ACTIVE_TAB_ID.store(5);
        window->set_active_tab(5);
        // Starts in the connecting state so that tests can see whether a shown frame ends it.
        window->set_connecting(true);
    }

    // No rectangles means the whole desktop was painted. The length is separate from the vector's
    // size so that a test can announce fewer bytes than a full image needs.
    void paint(uint32_t w, uint32_t h, uint32_t stride, const std::vector<uint8_t>& bgra, size_t length,
               std::vector<ffi_rect> rects = {}) {
        rdp::PaintSource p;
        p.width = w;
        p.height = h;
        p.stride = stride;
        p.bytes = bgra.data();
        p.length = length;
        if (rects.empty())
            rects.push_back({0, 0, w, h});
        // Points into this function's own copy of the list, which lives until deliver_frame has
        // returned.
        p.rects = rects.data();
        p.rect_count = rects.size();
        delivery->deliver_frame(p);
    }

    // Posted updates run here and not before, which lets a test pile up paints first. Handling one
    // event may post another, hence several rounds.
    void drain() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    MainWindowPtr window;
    // Has to stay above `engine` and `last`: members are initialised in declaration order, and
    // those two are copied out of it.
    std::shared_ptr<SessionRegistries> sessions = std::make_shared<SessionRegistries>();
    std::shared_ptr<rdp::EngineState> engine = sessions->engine;
    std::shared_ptr<LastFrames> last = sessions->last_frames;
    std::shared_ptr<rdp::FrameSlot> slot;
    std::unique_ptr<rdp::FrameDelivery> delivery;
};

// A BGRA buffer whose pixel (x, y) is B = x, G = y, R = seed, A = 7, with `pad` bytes after each row.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, uint32_t pad, uint8_t seed) {
    // The padding is filled with 0xEE, so a copy that ignored the stride would pull visible wrong
    // values into the rows. The alpha of 7 shows whether the copy really sets it to 255.
    std::vector<uint8_t> b((w * 4 + pad) * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &b[y * (w * 4 + pad) + x * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = seed;
            p[3] = 7;
        }
    return b;
}

// Expects packed rows with no padding, and also requires full opacity, which the black rows of a
// short buffer have to meet as well.
bool pixel_is(const Frame& f, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 4];
    return p[0] == r && p[1] == g && p[2] == b && p[3] == 255;
}

TEST(Swizzle, EveryLengthAroundTheVectorWidth) {
    // The lengths lie below, at and above groups of 4 pixels, so both the grouped part and the
    // remainder are exercised: 17 is four groups and one pixel over. With 0 pixels nothing may be
    // read or written.
    for (size_t n : {0, 1, 3, 4, 5, 8, 17}) {
        std::vector<uint8_t> src(n * 4), dst(n * 4, 0);
        // The four bytes of a pixel all differ, so a swapped or unswapped channel cannot pass by
        // chance.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 7 + 1);
        rdp::swizzle_bgra_to_rgba(src.data(), dst.data(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(dst[i * 4 + 0], src[i * 4 + 2]);
            EXPECT_EQ(dst[i * 4 + 1], src[i * 4 + 1]);
            EXPECT_EQ(dst[i * 4 + 2], src[i * 4 + 0]);
            EXPECT_EQ(dst[i * 4 + 3], 255);
        }
    }
}

TEST(FrameDelivery, PaddedRowsArePackedAndMissingRowsStayBlack) {
    // A row counts only if all its pixels are there. With 12 bytes of padding the stride is 76,
    // and 4 × 76 - 20 leaves 284 bytes. Row 3 starts at 228 and needs 64 bytes, up to 292, so only
    // 3 rows are copied. In the last case 256 - 128 bytes hold exactly 2 rows.
    struct Case {
        uint32_t pad;
        size_t short_by; // bytes fewer than stride × height
        uint32_t rows_present;
    };
    for (const auto& c : {Case{0, 0, 4}, Case{12, 0, 4}, Case{12, 20, 3}, Case{0, 16 * 4 * 2, 2}}) {
        Fixture f;
        const uint32_t w = 16, h = 4, stride = w * 4 + c.pad;
        auto src = pattern(w, h, c.pad, 9);
        f.paint(w, h, stride, src, size_t(stride) * h - c.short_by);
        f.drain();
        auto frame = f.window->active_frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->pixels.size(), size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                if (y < c.rows_present)
                    EXPECT_TRUE(pixel_is(*frame, x, y, 9, uint8_t(y), uint8_t(x))) << x << "," << y;
                else
                    EXPECT_TRUE(pixel_is(*frame, x, y, 0, 0, 0)) << x << "," << y;
            }
    }
}

TEST(FrameDelivery, TenPaintsBeforeTheUiRunsGiveOneUpdateWithTheLast) {
    Fixture f;
    for (uint8_t i = 1; i <= 10; ++i) {
        auto src = pattern(8, 8, 0, i);
        // Every other paint changes one rectangle only: it lands in the pending frame.
        if (i % 2)
            f.paint(8, 8, 32, src, src.size());
        else
            f.paint(8, 8, 32, src, src.size(), {{0, 0, 8, 8}});
    }
    // The flag is set with the first posted update and stays set until the UI thread takes the
    // frame. Paints in between see it and change the pending frame instead of posting again.
    EXPECT_TRUE(f.slot->frame_posted.load());
    int shown = 0;
    f.window->state()->connect(f.window->state(), &WindowState::active_frame_changed, [&] { ++shown; });
    f.drain();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(f.slot->frame_posted.load());
    ASSERT_NE(f.window->active_frame(), nullptr);
    // Red carries the seed, so 10 identifies the last paint; green and blue are y = 2 and x = 3.
    EXPECT_TRUE(pixel_is(*f.window->active_frame(), 3, 2, 10, 2, 3));
    EXPECT_FALSE(f.window->connecting());
    // The same pointer is kept for the tab and shown in the window; the pixels are not copied
    // again.
    EXPECT_EQ(f.last->frames.at(5), f.window->active_frame());
}

TEST(FrameDelivery, RectanglesUpdateOnlyTheirPixelsOfThePendingFrame) {
    Fixture f;
    auto first = pattern(8, 8, 0, 1);
    f.paint(8, 8, 32, first, first.size());
    auto second = pattern(8, 8, 0, 2);
    // The second image differs everywhere, but only pixels (2, 3) and (3, 3) are reported as
    // changed. The right neighbour (4, 3) and the pixel below, (2, 4), must keep the red value 1
    // of the first paint.
    f.paint(8, 8, 32, second, second.size(), {{2, 3, 2, 1}});
    f.drain();
    auto frame = f.window->active_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(pixel_is(*frame, 2, 3, 2, 3, 2));
    EXPECT_TRUE(pixel_is(*frame, 3, 3, 2, 3, 3));
    EXPECT_TRUE(pixel_is(*frame, 4, 3, 1, 3, 4));
    EXPECT_TRUE(pixel_is(*frame, 2, 4, 1, 4, 2));
}

TEST(FrameDelivery, ReusedBuffersCatchUpWithEveryPaintSinceTheirTurn) {
    Fixture f;
    const uint32_t w = 16, h = 8;
    // Plays the part of the desktop that persists between paints: changes pile up in it, and each
    // frame shown must equal all of it, not just the latest rectangle.
    auto gdi = pattern(w, h, 0, 1);
    auto expect_gdi = [&](int step) {
        auto frame = f.window->active_frame();
        ASSERT_NE(frame, nullptr);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &gdi[(y * w + x) * 4];
                ASSERT_TRUE(pixel_is(*frame, x, y, p[2], p[1], p[0])) << "step " << step << " at " << x << "," << y;
            }
    };
    auto change = [&](ffi_rect r, uint8_t value) {
        for (uint32_t y = r.y; y < r.y + r.h; ++y)
            for (uint32_t x = r.x; x < r.x + r.w; ++x)
                gdi[(y * w + x) * 4 + 2] = value;
    };
    f.paint(w, h, w * 4, gdi, gdi.size());
    f.drain();
    expect_gdi(0);
    // Each step changes one rectangle and the window takes every frame, so buffers go round the pool.
    const std::vector<ffi_rect> rects = {{1, 1, 3, 2}, {10, 0, 6, 8}, {0, 7, 16, 1}, {5, 3, 2, 2},
                                         {0, 0, 1, 1}, {8, 4, 8, 4}, {2, 2, 12, 4}, {15, 7, 1, 1}};
    // A buffer coming back from the pool holds an older frame. Copying only the current rectangle
    // would leave out what was painted while it was away, so it must also receive the rectangles
    // of the paints it missed.
    for (size_t i = 0; i < rects.size(); ++i) {
        change(rects[i], uint8_t(100 + i));
        f.paint(w, h, w * 4, gdi, gdi.size(), {rects[i]});
        f.drain();
        expect_gdi(int(i) + 1);
    }
    // A size change and back starts from the whole desktop again.
    auto small = pattern(8, 4, 0, 3);
    f.paint(8, 4, 32, small, small.size(), {{0, 0, 2, 2}});
    f.drain();
    change({0, 0, 4, 4}, 7);
    // Only a corner is reported as painted, yet the whole frame must match, including everything
    // outside that corner.
    f.paint(w, h, w * 4, gdi, gdi.size(), {{0, 0, 4, 4}});
    f.drain();
    // 99 is only a label for the failure message.
    expect_gdi(99);
}

TEST(FrameDelivery, OnlyTheEngineActiveTabDeliversAndOnlyTheWindowActiveTabShows) {
    {
        Fixture f;
        // The delivery belongs to tab 5 but the engine now has tab 6 active, so the paint is
        // dropped at the source: nothing is posted and no last frame is kept.
        f.engine->ACTIVE_TAB_ID.store(6);
        auto src = pattern(8, 8, 0, 1);
        f.paint(8, 8, 32, src, src.size());
        f.paint(0, 8, 32, src, src.size());
        EXPECT_FALSE(f.slot->frame_posted.load());
        f.drain();
        EXPECT_TRUE(f.last->frames.empty());
    }
    {
        Fixture f;
        // The engine still has tab 5 active, so the frame is delivered and kept as its last one.
        // The window shows no tab, so it neither displays the frame nor leaves the connecting
        // state.
        f.window->set_active_tab(-1);
        auto src = pattern(8, 8, 0, 1);
        f.paint(8, 8, 32, src, src.size());
        f.drain();
        EXPECT_EQ(f.last->frames.size(), 1u);
        EXPECT_EQ(f.window->active_frame(), nullptr);
        EXPECT_TRUE(f.window->connecting());
    }
    {
        // Painted just before its tab closed: the update arrives for a tab that is gone and keeps nothing.
        Fixture f;
        auto src = pattern(8, 8, 0, 1);
        f.paint(8, 8, 32, src, src.size());
        // The update is already posted at this point, so whether the tab still exists has to be
        // checked when the update arrives, not when it was sent.
        f.window->set_tabs({});
        f.drain();
        EXPECT_TRUE(f.last->frames.empty());
        EXPECT_EQ(f.window->active_frame(), nullptr);
    }
}

TEST(FrameRects, ListsStayShortAndCoverEveryChange) {
    struct Case {
        const char* name;
        std::vector<FrameRect> added;
        std::vector<FrameRect> expected;
        size_t max = 64;
    };
    // Two rectangles join only when they share a full side, so the union covers nothing extra:
    // tiles 64, 64 and 32 wide become one of 160. Over the limit, precision is given up: with a
    // maximum of 2, the third rectangle turns the list into one box reaching x = 20 + 2 and y = 10
    // + 1.
    const Case cases[] = {
        {"empty rectangles are dropped", {{1, 1, 0, 5}, {2, 2, 3, 0}}, {}},
        {"one inside another", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {"one around earlier ones", {{2, 2, 3, 3}, {6, 6, 1, 1}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"tiles of a row join", {{0, 0, 64, 64}, {64, 0, 64, 64}, {128, 0, 32, 64}}, {{0, 0, 160, 64}}},
        {"rows of one width join", {{0, 0, 64, 64}, {0, 64, 64, 10}}, {{0, 0, 64, 74}}},
        {"apart stays apart", {{0, 0, 4, 4}, {10, 10, 4, 4}}, {{0, 0, 4, 4}, {10, 10, 4, 4}}},
        {"past the limit: the bounding box", {{0, 0, 1, 1}, {10, 10, 1, 1}, {20, 5, 2, 2}}, {{0, 0, 22, 11}}, 2},
    };
    for (const auto& c : cases) {
        std::vector<FrameRect> list;
        for (const auto& r : c.added)
            frame_rects::add(list, r, c.max);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// Sets the red byte of every pixel of `r` in a BGRA buffer of width `w` (packed rows).
void repaint(std::vector<uint8_t>& bgra, uint32_t w, FrameRect r, uint8_t red) {
    for (uint32_t y = r.y; y < r.y + r.h; ++y)
        for (uint32_t x = r.x; x < r.x + r.w; ++x)
            bgra[(size_t(y) * w + x) * 4 + 2] = red;
}

TEST(FrameDelivery, EachFrameSaysWhatChangedSinceTheOneHandedOverBefore) {
    Fixture f;
    const uint32_t w = 16, h = 8;
    auto gdi = pattern(w, h, 0, 1);
    auto shown = [&] { return f.window->active_frame(); };
    f.paint(w, h, w * 4, gdi, gdi.size());
    f.drain();
    const FramePtr first = shown();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->base, 0u) << "the first frame is new as a whole";
    EXPECT_EQ(first->changed, (std::vector<FrameRect>{{0, 0, w, h}}));

    repaint(gdi, w, {1, 1, 2, 2}, 50);
    f.paint(w, h, w * 4, gdi, gdi.size(), {{1, 1, 2, 2}});
    f.drain();
    const FramePtr second = shown();
    EXPECT_EQ(second->base, first->serial);
    EXPECT_EQ(second->changed, (std::vector<FrameRect>{{1, 1, 2, 2}}));

    // Paints of one burst are only remembered; the hand-over at its end sends one frame with them all,
    // and a frame the window has not taken yet gathers what later hand-overs add.
    repaint(gdi, w, {4, 4, 2, 2}, 51);
    f.delivery->note_paint([&] {
        rdp::PaintSource p{w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0};
        static const ffi_rect r[] = {{4, 4, 2, 2}};
        p.rects = r;
        p.rect_count = 1;
        return p;
    }());
    EXPECT_FALSE(f.slot->frame_posted.load());
    f.delivery->hand_over({w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0});
    EXPECT_TRUE(f.slot->frame_posted.load());
    repaint(gdi, w, {10, 0, 3, 8}, 52);
    f.paint(w, h, w * 4, gdi, gdi.size(), {{10, 0, 3, 8}});
    f.drain();
    const FramePtr third = shown();
    EXPECT_EQ(third->base, second->serial);
    EXPECT_EQ(third->changed, (std::vector<FrameRect>{{4, 4, 2, 2}, {10, 0, 3, 8}}));

    // Nothing painted: a hand-over sends nothing.
    f.delivery->hand_over({w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0});
    EXPECT_FALSE(f.slot->frame_posted.load());

    // Paints while another tab is active are missed: the next frame is whole again, even unpainted.
    f.engine->ACTIVE_TAB_ID.store(6);
    repaint(gdi, w, {0, 0, 1, 1}, 53);
    f.paint(w, h, w * 4, gdi, gdi.size(), {{0, 0, 1, 1}});
    f.engine->ACTIVE_TAB_ID.store(5);
    f.delivery->hand_over({w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0});
    f.drain();
    EXPECT_EQ(shown()->base, 0u);
    EXPECT_GT(shown()->serial, third->serial);
}

// A server that paints what did not change (the shadow server sends its whole screen each frame) gives
// the window nothing to draw; a paint that changed part of what it covers hands over that part.
TEST(FrameDelivery, OnlyWhatDiffersFromTheFrameHandedOverIsNews) {
    struct Case {
        const char* name;
        std::vector<FrameRect> changes; // what differs in the GDI after the paint
        std::vector<ffi_rect> painted;  // what the paint says it covered
        std::vector<FrameRect> expected;
    };
    const Case cases[] = {
        {"the same pixels again", {}, {{0, 0, 16, 8}}, {}},
        {"one spot of a whole-screen paint", {{5, 3, 3, 2}}, {{0, 0, 16, 8}}, {{5, 3, 3, 2}}},
        {"two spots: rows and columns between them",
         {{2, 1, 1, 1}, {9, 6, 1, 1}},
         {{0, 0, 16, 8}},
         {{2, 1, 8, 6}}},
        {"a paint beside the change", {{0, 0, 2, 2}}, {{8, 0, 8, 8}}, {}},
        {"edges of the screen", {{15, 7, 1, 1}, {0, 7, 1, 1}}, {{0, 6, 16, 2}}, {{0, 7, 16, 1}}},
        {"of two paints one changed", {{12, 2, 2, 2}}, {{0, 0, 4, 4}, {12, 0, 4, 4}}, {{12, 2, 2, 2}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        const uint32_t w = 16, h = 8;
        auto gdi = pattern(w, h, 0, 1);
        f.paint(w, h, w * 4, gdi, gdi.size());
        f.drain();
        const FramePtr before = f.window->active_frame();
        ASSERT_NE(before, nullptr) << c.name;
        uint8_t red = 60;
        for (const auto& r : c.changes)
            repaint(gdi, w, r, red++);
        // The GDI leaves alpha undefined: a new alpha alone is no change.
        for (size_t i = 3; i < gdi.size(); i += 4)
            gdi[i] = uint8_t(gdi[i] + 1);
        f.paint(w, h, w * 4, gdi, gdi.size(), c.painted);
        EXPECT_EQ(f.slot->frame_posted.load(), !c.expected.empty()) << c.name;
        f.drain();
        const FramePtr after = f.window->active_frame();
        if (c.expected.empty()) {
            EXPECT_EQ(after, before) << c.name << ": no new frame";
            continue;
        }
        ASSERT_NE(after, before) << c.name;
        EXPECT_EQ(after->changed, c.expected) << c.name;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &gdi[(y * w + x) * 4];
                ASSERT_TRUE(pixel_is(*after, x, y, p[2], p[1], p[0])) << c.name << " at " << x << "," << y;
            }
    }
}

// A session keeps a spare buffer or two to copy the next frame into; while its tab is not the one shown
// it hands nothing over, and they go (the window keeps the tab's last frame, which stays as it is).
TEST(FrameDelivery, ATabNotShownKeepsNoSpareBuffers) {
    Fixture f;
    const uint32_t w = 16, h = 8;
    auto gdi = pattern(w, h, 0, 1);
    f.paint(w, h, w * 4, gdi, gdi.size());
    f.drain();
    const std::weak_ptr<const Frame> first = f.window->active_frame();
    repaint(gdi, w, {0, 0, 4, 4}, 90);
    f.paint(w, h, w * 4, gdi, gdi.size(), {{0, 0, 4, 4}});
    f.drain();
    const FramePtr second = f.window->active_frame();
    ASSERT_NE(second, first.lock());
    EXPECT_FALSE(first.expired()) << "the shown tab keeps its first buffer to reuse";

    f.engine->ACTIVE_TAB_ID.store(6);
    repaint(gdi, w, {4, 4, 4, 4}, 91);
    f.paint(w, h, w * 4, gdi, gdi.size(), {{4, 4, 4, 4}});
    f.delivery->hand_over({w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0});
    EXPECT_TRUE(first.expired()) << "a tab not shown keeps no spare buffer";
    EXPECT_EQ(f.last->frames.at(5), second) << "the window's last frame of the tab stays";

    // Shown again: the whole desktop as it is now.
    f.engine->ACTIVE_TAB_ID.store(5);
    f.delivery->hand_over({w, h, w * 4, gdi.data(), gdi.size(), nullptr, 0});
    f.drain();
    const FramePtr back = f.window->active_frame();
    ASSERT_NE(back, second);
    EXPECT_EQ(back->base, 0u);
    EXPECT_TRUE(pixel_is(*back, 5, 5, 91, 5, 5));
}

TEST(FramePixels, DifferencesAreFoundAtEveryPlaceAroundTheVectorWidth) {
    for (size_t n : {1, 7, 8, 9, 16, 23, 64}) {
        std::vector<uint8_t> bgra(n * 4), rgba(n * 4);
        for (size_t i = 0; i < n; ++i) {
            bgra[i * 4 + 0] = uint8_t(i);
            bgra[i * 4 + 1] = uint8_t(i * 3);
            bgra[i * 4 + 2] = uint8_t(i * 5);
            bgra[i * 4 + 3] = 0;
        }
        rdp::swizzle_bgra_to_rgba(bgra.data(), rgba.data(), n);
        EXPECT_EQ(frame_pixels::first_difference(bgra.data(), rgba.data(), n), n) << n;
        EXPECT_EQ(frame_pixels::last_difference(bgra.data(), rgba.data(), n), 0u) << n;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = a; b < n; ++b) {
                auto changed = bgra;
                changed[a * 4 + (a % 3)] ^= 1; // each of blue, green and red in turn
                changed[b * 4 + (b % 3)] ^= 2;
                EXPECT_EQ(frame_pixels::first_difference(changed.data(), rgba.data(), n), a)
                    << n << " " << a << " " << b;
                EXPECT_EQ(frame_pixels::last_difference(changed.data(), rgba.data(), n), b + 1)
                    << n << " " << a << " " << b;
            }
    }
}

} // namespace
