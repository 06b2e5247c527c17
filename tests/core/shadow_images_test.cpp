// The shadow 9-patches: ids that round-trip and refuse nonsense, borders that leave one stretchable row
// and column, and images whose blur matches their look.
#include <gtest/gtest.h>

#include "window/shadow_images.h"

namespace {

TEST(ShadowImages, IdsRoundTripAndNonsenseIsRefused) {
    shadow_images::Look look{12.5, 6, QColor(0x0a, 0x6c, 0xd8, 82), 46, 40};
    shadow_images::Look back;
    ASSERT_TRUE(shadow_images::parse_id(shadow_images::id_of(look), back));
    EXPECT_EQ(back.corner_radius, 12.5);
    EXPECT_EQ(back.blur, 6);
    EXPECT_EQ(back.color, look.color);
    EXPECT_EQ(back.shape_width, 46);
    EXPECT_EQ(back.shape_height, 40);
    for (const char* bad : {"", "1/2/ff000000/3", "1/2/zz/3/4", "-1/2/ff000000/3/4", "1/2/ff000000/0/4",
                            "1/999/ff000000/3/4", "a/2/ff000000/3/4"})
        EXPECT_FALSE(shadow_images::parse_id(QString::fromLatin1(bad), back)) << bad;
}

TEST(ShadowImages, PatchesStretchOneRowAndColumnOrNone) {
    struct Case {
        double width, height, corner, blur;
        int image_w, image_h; // shape plus twice the blur's reach
    };
    const Case cases[] = {
        {420, 210, 16, 24, 2 * 40 + 1 + 48, 2 * 40 + 1 + 48}, // large: the smallest shape keeping corners whole
        {19, 19, 9.5, 1.5, 19 + 4, 19 + 4},                   // a toggle's knob: its own size
        {100, 32, 8, 1, 2 * 9 + 1 + 2, 2 * 9 + 1 + 2},        // a button: stretched both ways
        {100, 12, 8, 1, 2 * 9 + 1 + 2, 12 + 2},               // a thin bar: its own height
    };
    Shadows shadows;
    for (const auto& c : cases) {
        const QVariantMap m = shadows.patch(c.corner, c.blur, QColor(0, 0, 0, 102), c.width, c.height);
        const int left = m["left"].toInt(), right = m["right"].toInt(), top = m["top"].toInt(),
                  bottom = m["bottom"].toInt();
        EXPECT_EQ(left + right + 1, c.image_w) << c.width;
        EXPECT_EQ(top + bottom + 1, c.image_h) << c.height;
        shadow_images::Look look;
        ASSERT_TRUE(shadow_images::parse_id(m["source"].toString().section(QLatin1Char('/'), 3), look));
        const QImage image = shadow_images::render(look);
        ASSERT_EQ(image.width(), c.image_w);
        ASSERT_EQ(image.height(), c.image_h);
        // Darkest in the middle, clear in the corner, the same on both sides.
        EXPECT_GT(qAlpha(image.pixel(left, top)), qAlpha(image.pixel(1, top)));
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 8);
        EXPECT_NEAR(qAlpha(image.pixel(2, top)), qAlpha(image.pixel(image.width() - 3, top)), 1);
    }
}

} // namespace
