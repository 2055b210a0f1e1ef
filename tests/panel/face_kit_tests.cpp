/*
 * Checks the panel's face helpers: typeface loading, art bounds and placement, curve shapes and
 * text layout. Drawing tests run a lambda through paintInto, which takes a logical size and a
 * scale, then measure the resulting image with litBounds or compare two images with sameImage.
 * Measurements are in image pixels, so tests that run at scale 2 divide by the scale before
 * comparing with logical coordinates. Positions carry small tolerances for antialiased edges,
 * while the sameImage checks prove that two drawing routes agree.
 */
#include <array>

#include <gtest/gtest.h>

#include "panel/widgets/face_kit.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::litBounds;
using velo::test::paintInto;

// Image::clear replaces pixels instead of blending, so every pixel ends with exactly the requested
// alpha. The threshold tests depend on that; alpha 0 gives a blank canvas for adding marks.
juce::Image filled(int w, int h, juce::uint8 alpha) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::white.withAlpha(alpha));
    return image;
}

TEST(FaceTypeface, EmbeddedMichromaLoadsAndDraws) {
    auto typeface = faceTypeface();
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Michroma");
    EXPECT_EQ(faceTypeface(), typeface);  // one shared typeface
    const auto font = faceFont(20.0f);
    EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    EXPECT_EQ(font.getTypefaceName(), "Michroma");
    // Michroma is a wide face: "MM" is well over a height wide.
    EXPECT_GT(font.getStringWidthFloat("MM"), 30.0f);
    const auto image = paintInto(120, 40, 1.0f, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawText("FACE", 0, 0, 120, 40, juce::Justification::centred);
    });
    EXPECT_FALSE(litBounds(image).isEmpty());
}

TEST(OpaqueBounds, CountsOnlyAlphaAbove0x80) {
    EXPECT_TRUE(opaqueBounds(filled(8, 6, 0x80)).isEmpty());
    EXPECT_TRUE(opaqueBounds(juce::Image()).isEmpty());
    auto image = filled(8, 6, 0x80);
    // The cast selects the 8-bit withAlpha overload, so this pixel sits exactly one step above the
    // excluded 0x80 around it.
    image.setPixelAt(5, 2, juce::Colours::white.withAlpha(juce::uint8(0x81)));
    EXPECT_EQ(opaqueBounds(image), juce::Rectangle<float>(5, 2, 1, 1));
    // An opaque pixel of another colour counts too. Columns 1 to 5 and rows 2 to 4 are inclusive,
    // hence 5 wide and 3 high.
    image.setPixelAt(1, 4, juce::Colours::red);
    EXPECT_EQ(opaqueBounds(image), juce::Rectangle<float>(1, 2, 5, 3));
}

TEST(OpaqueBounds, CacheIsKeyedByPixelData) {
    auto image = filled(10, 10, 0);
    image.setPixelAt(3, 3, juce::Colours::white);
    // Copying a juce::Image copies only a handle, so a pixel written through one is visible
    // through the other.
    const juce::Image shared = image;  // same pixel data
    EXPECT_EQ(cachedOpaqueBounds(image), juce::Rectangle<float>(3, 3, 1, 1));
    // An image must therefore be finished before its first cached lookup; later edits to the same
    // pixels do not change the reported bounds.
    image.setPixelAt(7, 7, juce::Colours::white);  // same data: the entry stays
    EXPECT_EQ(cachedOpaqueBounds(shared), juce::Rectangle<float>(3, 3, 1, 1));
    // createCopy allocates new pixel data, so the bounds are measured afresh and take in both
    // marks: 3 to 7 inclusive is 5.
    EXPECT_EQ(cachedOpaqueBounds(image.createCopy()), juce::Rectangle<float>(3, 3, 5, 5));
}

TEST(ArtDrawing, TrimmedArtFillsTheAreaFromItsOpaquePart) {
    auto art = filled(40, 40, 0);
    art.clear({10, 20, 10, 5}, juce::Colours::white);  // a 2:1 bar off-centre
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto image = paintInto(100, 100, scale, [&](juce::Graphics& g) {
            // Only the 10 by 5 bar is fitted, not the 40 by 40 image. The width limits the scale
            // to 10, giving 100 by 50 centred in the area, so y runs from 25 to 75.
            drawArtTrimmed(g, art, {0, 0, 100, 100});
        });
        // Scaled up tenfold, the edges blur over a source pixel: count the
        // half-covered ones.
        const auto ink =
            litBounds(image, [](juce::Colour c) { return c.getAlpha() >= 0x80; }).toFloat() / scale;
        EXPECT_NEAR(ink.getX(), 0, 1.0);
        EXPECT_NEAR(ink.getRight(), 100, 1.0);
        EXPECT_NEAR(ink.getCentreY(), 50, 1.0);
        EXPECT_NEAR(ink.getHeight(), 50, 3.0);
    }
}

TEST(ArtDrawing, CentredArtTurnsAndSquashes) {
    auto art = filled(40, 40, 0);
    art.clear({0, 15, 40, 10}, juce::Colours::white);  // 4:1 bar
    const auto flat = paintInto(100, 100, 1.0f, [&](juce::Graphics& g) {
        // The 60 is the drawn width of the whole 40-pixel image, a scale of 1.5, so the bar comes
        // out 60 by 15.
        drawArtCentred(g, art, {50, 50}, 60, 0, 1);
    });
    EXPECT_NEAR(litBounds(flat).getWidth(), 60, 1.5);
    EXPECT_NEAR(litBounds(flat).getHeight(), 15, 1.5);
    const auto turned = paintInto(100, 100, 1.0f, [&](juce::Graphics& g) {
        // After a quarter turn the bar's length runs down the screen and stays 60. The 0.5 squash
        // acts across the bar, taking its thickness from 15 to 7.5.
        drawArtCentred(g, art, {50, 50}, 60, juce::MathConstants<float>::halfPi, 0.5f);
    });
    EXPECT_NEAR(litBounds(turned).getHeight(), 60, 1.5);
    EXPECT_NEAR(litBounds(turned).getWidth(), 7.5, 1.5);
    const auto missing = paintInto(100, 100, 1.0f, [&](juce::Graphics& g) {
        drawArtCentred(g, juce::Image(), {50, 50}, 50, 0, 1);
    });
    // A null image still leaves a visible mark: a grey placeholder as wide as the requested size,
    // centred on the same point.
    EXPECT_EQ(litBounds(missing), juce::Rectangle<int>(25, 40, 50, 20));
    EXPECT_EQ(missing.getPixelAt(50, 50).getRed(), juce::Colours::grey.getRed());
}

TEST(Curves, StrokeSeriesSpansTheAreaAndClamps) {
    // One value gives no segment to draw, so the result must be blank.
    const std::array<float, 1> one{0.5f};
    const auto none = paintInto(50, 50, 1.0f, [&](juce::Graphics& g) {
        strokeSeries(g, one, juce::Colours::white, {0, 0, 50, 50});
    });
    EXPECT_TRUE(litBounds(none).isEmpty());
    // The values clamp to 0 and 1, so the line runs from (10, 35) to (50, 5) instead of leaving
    // the area.
    const std::array<float, 2> beyond{-3.0f, 7.0f};  // bottom-left to top-right
    for (float scale : {1.0f, 2.0f}) {
        const auto image = paintInto(60, 40, scale, [&](juce::Graphics& g) {
            strokeSeries(g, beyond, juce::Colours::white, {10, 5, 40, 30});
        });
        const auto ink = litBounds(image).toFloat() / scale;
        EXPECT_NEAR(ink.getX(), 10, 1.5);
        EXPECT_NEAR(ink.getRight(), 50, 1.5);
        EXPECT_NEAR(ink.getY(), 5, 1.5);
        EXPECT_NEAR(ink.getBottom(), 35, 1.5);
        // Rising: the top-right corner is lit, the top-left is not.
        EXPECT_GT(image.getPixelAt(juce::roundToInt(49 * scale), juce::roundToInt(5.5f * scale)).getAlpha(),
                  0x40);
        EXPECT_EQ(image.getPixelAt(juce::roundToInt(12 * scale), juce::roundToInt(6 * scale)).getAlpha(), 0);
    }
}

TEST(Curves, KneeCurveShapeAndMirror) {
    const auto rising = kneeCurveValues(true);
    const auto falling = kneeCurveValues(false);
    // The falling curve is the rising one read backwards: index 0 matches 47, index 1 matches 46.
    for (int i = 0; i < 48; ++i)
        EXPECT_FLOAT_EQ(falling[static_cast<size_t>(i)], rising[static_cast<size_t>(47 - i)]);
    EXPECT_FLOAT_EQ(rising[0], 0.0f);
    EXPECT_FLOAT_EQ(rising[47], 1.0f);
    // i = 15: d = 0.319 on the straight part, d / 0.42.
    EXPECT_NEAR(rising[15], (15.0f / 47.0f) / 0.42f, 1e-6);
    // i = 20: d = 0.4255, e = 0.546 on the bend between 6/7 and 1.
    const float e = (20.0f / 47.0f - 0.36f) / 0.12f;
    // A quadratic Bezier with start 6/7 and both control and end at 1. The start equals 0.36 /
    // 0.42, so it joins the straight part without a step; here the value is about 0.971.
    EXPECT_NEAR(rising[20], e * e + (1 - e) * (1 - e) * (6.0f / 7.0f) + 2 * e * (1 - e), 1e-6);
    // Equal neighbours are allowed, because the curve has already reached 1 at d = 0.48 and stays
    // there.
    for (int i = 1; i < 48; ++i)
        EXPECT_GE(rising[static_cast<size_t>(i)], rising[static_cast<size_t>(i - 1)]);
}

TEST(Text, TrackedTextKeepsNaturalPositionsAndMeetsTheRightEdge) {
    const auto font = faceFont(16.0f);
    const juce::Rectangle<float> area{10, 0, 180, 30};
    const auto tracked = paintInto(200, 30, 1.0f, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        drawTrackedText(g, "KNOB", font, juce::Justification::centredLeft, area, 0.0f);
    });
    const auto natural = paintInto(200, 30, 1.0f, [&](juce::Graphics& g) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, "KNOB", 0, 0);
        const float left = glyphs.getGlyph(0).getLeft();
        // Count -1 moves all the glyphs. The shift puts the first glyph's left edge at the area's
        // x of 10 and sets the baseline so that ascent plus descent is centred vertically. Zero
        // tracking must match this pixel for pixel.
        glyphs.moveRangeOfGlyphs(0, -1, 10 - left,
                                 area.getCentreY() + (font.getAscent() - font.getDescent()) / 2);
        g.setColour(juce::Colours::white);
        glyphs.draw(g);
    });
    EXPECT_TRUE(velo::test::sameImage(tracked, natural));

    // Right-justified, widened by tracking: the last glyph box ends on the edge.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "KNOB", 0, 0);
    const float lastInkGap = glyphs.getGlyph(3).getRight() - glyphs.getBoundingBox(3, 1, false).getRight();
    const auto right = paintInto(200, 30, 1.0f, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        drawTrackedText(g, "KNOB", font, juce::Justification::right, area, 0.5f);
    });
    const auto ink = litBounds(right);
    EXPECT_NEAR(static_cast<float>(ink.getRight()), area.getRight() - lastInkGap, 1.5f);
    const float natWidth = glyphs.getGlyph(3).getRight() - glyphs.getGlyph(0).getLeft();
    // Tracking is a fraction of the font height: 0.5 * 16 adds 8 pixels in each of the three gaps
    // between four letters, 24 in all. None follows the last letter, which would push it off the
    // right edge.
    EXPECT_NEAR(static_cast<float>(ink.getWidth()), natWidth + 3 * 8.0f - lastInkGap, 3.0f);
}

TEST(Text, WeightZeroOverhangsWeightedTextIsCurtailed) {
    const juce::Rectangle<float> area{40, 0, 40, 30};
    const juce::String text = "OVERHANGING";
    const auto plain = paintInto(120, 30, 1.0f, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        drawWeightedText(g, text, faceFont(14), area, 0.0f);
    });
    const auto plainInk = litBounds(plain);
    // At weight 0 the text keeps its width and spills past both sides of the 40 to 80 area, still
    // centred on 60.
    EXPECT_LT(plainInk.getX(), 40);
    EXPECT_GT(plainInk.getRight(), 80);
    EXPECT_NEAR(plainInk.getCentreX(), 60, 2);
    const auto weighted = paintInto(120, 30, 1.0f, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        drawWeightedText(g, text, faceFont(14), area, 1.0f);
    });
    const auto ink = litBounds(weighted);
    EXPECT_FALSE(ink.isEmpty());
    // At weight 1 the ink must stay inside the area, with one pixel of leeway on each side for
    // antialiasing.
    EXPECT_GE(ink.getX(), 39);
    EXPECT_LE(ink.getRight(), 81);
}

TEST(Text, TextWidthCountsTrailingSpaceAndScalesWithTheFont) {
    const auto font = faceFont(20.0f);
    EXPECT_EQ(textWidth(font, ""), 0.0f);
    const float word = textWidth(font, "GAIN");
    EXPECT_GT(word, 40.0f);
    EXPECT_GT(textWidth(font, "GAIN  "), word + 5.0f);  // trailing white space is part of the line
    // Extra kerning is also proportional to height, here 0.08 * 20 = 1.6 pixels per character.
    EXPECT_GT(textWidth(font.withExtraKerningFactor(0.08f), "GAIN"), word);
    EXPECT_NEAR(textWidth(faceFont(40.0f), "GAIN"), 2.0f * word, 0.05f * word);
}

TEST(Text, EngravedWithoutStyleColoursDrawsOnce) {
    const juce::Rectangle<float> area{0, 0, 120, 30};
    const auto once = paintInto(120, 30, 2.0f, [&](juce::Graphics& g) {
        // Half-transparent ink makes a repeated pass detectable: drawing the text twice would
        // darken the coverage and break the match, which opaque white would mostly hide.
        drawFaceText(g, "GAIN", juce::Colours::white.withAlpha(0.5f), area, 14, 0.08f, 0);
    });
    const auto engraved = paintInto(120, 30, 2.0f, [&](juce::Graphics& g) {
        drawEngravedText({}, g, "GAIN", juce::Colours::white.withAlpha(0.5f), area, 14, 0.08f);
    });
    EXPECT_TRUE(velo::test::sameImage(once, engraved));
    const auto styled = paintInto(120, 30, 1.0f, [&](juce::Graphics& g) {
        drawEngravedText({juce::Colours::red, juce::Colours::blue, 0}, g, "GAIN", juce::Colours::white, area,
                         14, 0.08f);
    });
    // The low green limit rejects the white main text and its lighter blends, leaving just the
    // coloured slivers that show around it.
    const auto red = litBounds(styled, [](juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60; });
    const auto blue =
        litBounds(styled, [](juce::Colour c) { return c.getBlue() > 200 && c.getGreen() < 60; });
    // Both colours must be present before their edges are compared, since an empty rectangle would
    // make the comparison meaningless.
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    EXPECT_GT(red.getBottom(), blue.getBottom());  // shade below, highlight above
}

}  // namespace
