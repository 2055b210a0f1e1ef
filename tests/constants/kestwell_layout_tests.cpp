#include <gtest/gtest.h>

#include "constants/kestwell_layout.h"

namespace {

const auto& layout = velomamp::kestwell::roverLayout;

TEST(RoverLayout, KeyFrameCellAndOptionalKeys) {
    const auto& row = layout.keyFrameRow;
    EXPECT_FLOAT_EQ((row[3].x - row[0].x) / 3.0f, 57.5f);
    EXPECT_GT(layout.wiperKeySize, 0.0f);  // the wiper keys are exported
    EXPECT_GE(layout.searchlightLeftKey, 0);
    EXPECT_GT(layout.learnButtonSize, 0.0f);
}

TEST(RoverLayout, PartsThatShareEdgesAgree) {
    // The gate-learning area covers the screen's header and picture exactly.
    EXPECT_FLOAT_EQ(layout.learn.getX(), layout.header.getX());
    EXPECT_FLOAT_EQ(layout.learn.getRight(), layout.picture.getRight());
    EXPECT_FLOAT_EQ(layout.learn.getY(), 531.0f);
    EXPECT_FLOAT_EQ(layout.learn.getBottom(), layout.picture.getBottom());
    EXPECT_FLOAT_EQ(layout.learn.getBottom(), 622.0f);
    EXPECT_TRUE(layout.screen.contains(layout.learn));

    // Widened to the fader width about their centres, the fader boxes give the
    // console's faders.
    const auto widened = [](const velomamp::kestwell::Layout::Rect& box, float width) {
        return box.withSizeKeepingCentre(width, box.getHeight());
    };
    EXPECT_EQ(widened(layout.inFaderBox, layout.faderWidth), juce::Rectangle<float>(12.5f, 494, 44, 217));
    EXPECT_EQ(widened(layout.outFaderBox, layout.faderWidth), juce::Rectangle<float>(1616, 494, 44, 217));

    // The windscreen outline runs along the top and back along the bottom of its box.
    EXPECT_EQ(layout.windscreenCorners[0], layout.windscreen.getTopLeft());
    EXPECT_EQ(layout.windscreenCorners[2], layout.windscreen.getTopRight());
    EXPECT_EQ(layout.windscreenCorners[3], layout.windscreen.getBottomRight());
    EXPECT_EQ(layout.windscreenCorners[5], layout.windscreen.getBottomLeft());

    // Gear notches run down the lever's slot.
    ASSERT_EQ(layout.notches.size(), 4u);
    for (size_t i = 0; i < layout.notches.size(); ++i) {
        EXPECT_TRUE(layout.slot.getY() < layout.notches[i] && layout.notches[i] < layout.slot.getBottom());
        if (i > 0) {
            EXPECT_GT(layout.notches[i], layout.notches[i - 1]);
        }
    }
    EXPECT_FLOAT_EQ(layout.slotX, layout.slot.getCentreX());
}

TEST(RoverLayout, DriveKnobBoxIsCentredOnTheDial) {
    const auto box =
        juce::Rectangle<float>(layout.drive.knob, layout.drive.knob).withCentre(layout.drive.centre);
    EXPECT_EQ(box, juce::Rectangle<float>(652.7f, 544.5f, 160, 160));
    EXPECT_FLOAT_EQ(layout.faderRatios[0], 7.0f / 9.0f);
}

}  // namespace
