/*
 * Compares the palette's colours with literal ARGB values. The first two tests cover colours made
 * by giving a base colour a new alpha, including how the factor is rounded to a byte; the last one
 * fixes the base colours those results rest on, so a changed base shows up there as well as in its
 * tints.
 */
#include <gtest/gtest.h>

#include "constants/palette_brand.h"
#include "constants/palette_console.h"
#include "constants/palette_panel.h"
#include "constants/palette_text.h"

namespace {

namespace palette = velomamp::face::Palette;

TEST(Palette, DerivedColoursReplaceOnlyTheAlpha) {
    struct Case {
        const char* name;
        const juce::Colour& colour;
        juce::uint32 argb;
    };
    // The low six digits are those of the base colour and the top two the rounded alpha: 30.6
    // becomes 31, 0x1f, in front of accent's 9778ff.
    const Case cases[] = {
        {"accentFaint", palette::accentFaint, 0x1f9778ffu},  // 0.12 x 255 = 30.6
        {"accentSoft", palette::accentSoft, 0x3d9778ffu},    // 0.24 x 255 = 61.2
        {"keyText", palette::keyText, 0xd9c9b8f5u},          // 0.85 x 255 = 216.75
        {"keyDim", palette::keyDim, 0x73c9b8f5u},            // 0.45 x 255 = 114.75
        {"lampGlow", palette::lampGlow, 0xccff8a3du},        // 0.8 x 255 = 204
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.colour.getARGB(), c.argb);
    }
}

TEST(Palette, AlphaFactorsRoundHalfWayToEven) {
    // 0.5 x 255 = 127.5 rounds to the even byte 128; the tints drawn at the
    // point of use rely on the same rule as the derived constants.
    EXPECT_EQ(palette::accent.withAlpha(0.5f).getARGB(), 0x809778ffu);
    // 0.35 x 255 is 89.25, which rounds down to 89, or 0x59.
    EXPECT_EQ(palette::lavender.withAlpha(0.35f).getARGB(), 0x59b9a6ffu);
    EXPECT_EQ(palette::lavender.withAlpha(0.8f).getARGB(), 0xccb9a6ffu);
    EXPECT_EQ(palette::lavender.withAlpha(0.6f).getARGB(), 0x99b9a6ffu);
    // withAlpha sets the alpha and does not multiply it, so a faint colour can be brought back to
    // opaque.
    EXPECT_EQ(palette::accentFaint.withAlpha(1.0f).getARGB(), 0xff9778ffu);
    // A fully transparent colour still keeps its red, green and blue.
    EXPECT_EQ(palette::orange.withAlpha(0.0f).getARGB(), 0x00ff8a3du);
}

TEST(Palette, BaseColours) {
    EXPECT_EQ(palette::accent.getARGB(), 0xff9778ffu);
    EXPECT_EQ(palette::lavender.getARGB(), 0xffb9a6ffu);
    EXPECT_EQ(palette::orange.getARGB(), 0xffff8a3du);
    EXPECT_EQ(palette::inTune.getARGB(), 0xff5fc97au);
    EXPECT_EQ(palette::backdrop.getARGB(), 0xff08080du);
    EXPECT_EQ(palette::panelFill.getARGB(), 0xff111119u);
    EXPECT_EQ(palette::bannerFill.getARGB(), 0xff15151fu);
    EXPECT_EQ(palette::chartFill.getARGB(), 0xff050509u);
    EXPECT_EQ(palette::textMuted.getARGB(), 0xffa6a2bdu);
    EXPECT_EQ(palette::textFaint.getARGB(), 0xff6f6b86u);
    EXPECT_EQ(palette::aboutLilac.getARGB(), 0xffac93ffu);
    EXPECT_EQ(palette::labelLilac.getARGB(), 0xffc9b8f5u);
    // Same value, separate constants: each widget names its own group's.
    EXPECT_EQ(palette::tunerNote, palette::keyLit);
    EXPECT_EQ(palette::keyLit, palette::text);
    EXPECT_EQ(palette::text.getARGB(), 0xffece9f6u);
    // The addresses are compared because the values are equal. Turning one constant into a
    // reference to another would pass the checks above but tie the groups together.
    EXPECT_NE(&palette::tunerNote, &palette::keyLit);
    EXPECT_NE(&palette::keyLit, &palette::text);
}

}  // namespace
