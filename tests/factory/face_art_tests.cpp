/*
 * Checks the picture and text files of one product's face folder against the layout the editor
 * draws with. Expected sizes are computed from roverLayout through px, so changing a box there
 * calls for new art of matching size. Pictures are also scanned for visible content, the mark must
 * parse into a drawing that is not empty, and the MIDI text must name each listed command.
 */
#include <gtest/gtest.h>

#include <set>

#include <juce_gui_basics/juce_gui_basics.h>

#include "constants/kestwell_layout.h"
#include "factory_test_support.h"
#include "panel/widgets/webp_sprites.h"
#include "support/headless.h"

namespace {

using velomamp::kestwell::roverLayout;

// The folder depends on the product key, so each product's run tests its own set of art.
juce::File artFolder() {
    return factorytest::folder().getChildFile("Faces").getChildFile(factorytest::productKey());
}

// Pixels of a design length at the art's design scale of 2.
int px(float designUnits) {
    // Rounds after doubling, so the result is a whole pixel: 20.3 units become 40.6 and then 41.
    return juce::roundToInt(designUnits * 2.0f);
}

// Whether a picture shows anything: more than one distinct colour.
bool showsSomething(const juce::Image& image) {
    // Reads pixel 0, 0 straight away, so the image must be valid; the caller asserts that first. A
    // flat or fully transparent picture of one colour gives false.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const juce::Colour first = pixels.getPixelColour(0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour(x, y) != first) return true;
    return false;
}

// A file that cannot be decoded shows up as an invalid image, which the test below asserts on.
juce::Image faceImage(const char* file) {
    return velomamp::face::readWebP(artFolder().getChildFile(file));
}

// The 23 face images, each as large as the box the editor fits it into at
// design scale 2; the dashboard's width sets that scale.
TEST(FaceArt, EveryFaceImageDecodesAtTheSizeItIsDrawnAt) {
    const auto& L = roverLayout;
    // The frame's middle piece is as wide as the spacing of the keys, taken as the average of the
    // three gaps between keys 0 and 3 and rounded only at the end.
    const int cell = px((L.keyFrameRow[3].x - L.keyFrameRow[0].x) / 3.0f);
    struct Case {
        const char* file;
        int width, height;  // 0: any
    };
    const Case cases[] = {
        {"dashboard.webp", 3344, 1882},
        {"lamp-0.webp", px(L.lamps[0].getWidth()), px(L.lamps[0].getHeight())},
        {"lamp-1.webp", px(L.lamps[1].getWidth()), px(L.lamps[1].getHeight())},
        {"lamp-2.webp", px(L.lamps[2].getWidth()), px(L.lamps[2].getHeight())},
        {"lamp-3.webp", px(L.lamps[3].getWidth()), px(L.lamps[3].getHeight())},
        {"knob-drive.webp", px(L.drive.knob), px(L.drive.knob)},
        {"knob-tone.webp", px(L.tones[0].knob), px(L.tones[0].knob)},
        {"socket.webp", px(L.socketSize), px(L.socketSize)},
        {"key-frame-left.webp", px(L.capLeft), px(L.frameHeight)},
        {"key-frame-cell.webp", cell, px(L.frameHeight)},
        {"key-frame-right.webp", px(L.capRight), px(L.frameHeight)},
        {"lever.webp", px(L.leverWidth), 0},
        {"lever-glow.webp", px(L.leverWidth) + 52, 0},
        {"slider-cap.webp", px(L.sliderCapLength), px(L.sliderValue)},
        {"fader-cap.webp", px(L.faderWidth), px(L.faderCapLength)},
        {"fader-cap-light.webp", px(L.faderWidth), px(L.faderCapLength)},
        {"toggle-up.webp", 0, 0},
        {"toggle-down.webp", 0, 0},
        {"key-up.webp", px(L.keySize), px(L.keySize)},
        {"key-down.webp", px(L.keySize), px(L.keySize)},
        {"turbo-up.webp", px(L.turboSize), px(L.turboSize)},
        {"turbo-down.webp", px(L.turboSize), px(L.turboSize)},
        {"emblem.webp", px(L.emblemMark.getWidth()), px(L.emblemMark.getHeight())},
    };
    // Keeps the table and the expected number of images together: adding or removing an image
    // means changing both.
    ASSERT_EQ(std::size(cases), 23u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const juce::Image image = faceImage(c.file);
        // Stops the whole test at the first picture that fails to decode, as the size and colour
        // checks need a valid one.
        ASSERT_TRUE(image.isValid());
        if (c.width > 0) {
            EXPECT_EQ(image.getWidth(), c.width);
        }
        if (c.height > 0) {
            EXPECT_EQ(image.getHeight(), c.height);
        }
        EXPECT_TRUE(showsSomething(image));
    }
    // The glow is the handle's box with 26 pixels on every side.
    EXPECT_EQ(faceImage("lever-glow.webp").getHeight(), faceImage("lever.webp").getHeight() + 52);
}

// The still fills the windscreen at scale 2, and both sides must match to the pixel.
TEST(FaceArt, TheStillIsAsLargeAsTheWindscreen) {
    const juce::Image still = juce::ImageFileFormat::loadFrom(artFolder().getChildFile("still.jpg"));
    ASSERT_TRUE(still.isValid());
    EXPECT_EQ(still.getWidth(), px(roverLayout.windscreen.getWidth()));
    EXPECT_EQ(still.getHeight(), px(roverLayout.windscreen.getHeight()));
}

TEST(FaceArt, TheMarkIsAnSvgDrawing) {
    // Comes first so that JUCE's GUI side is up before the drawable is made and is shut down only
    // after the drawable is gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto xml = juce::XmlDocument::parse(artFolder().getChildFile("mark.svg"));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("svg"));
    const auto drawable = juce::Drawable::createFromSVG(*xml);
    ASSERT_NE(drawable, nullptr);
    // An SVG can parse and still draw nothing; empty bounds would reveal that.
    EXPECT_FALSE(drawable->getDrawableBounds().isEmpty());
}

// The MIDI panel's layout of "midi.txt": every program the channels answer
// and every controller the console applies has its row.
TEST(FaceArt, TheMidiCommandsListEveryCommand) {
    // A missing file reads as an empty string, so it fails below as missing rows.
    const juce::String text = artFolder().getChildFile("midi.txt").loadFileAsString();
    juce::StringArray lines;
    lines.addLines(text.trimEnd());
    std::set<juce::String> rows;
    for (const auto& line : lines) {
        // Lines without a tab are not command rows and are passed over. For the others, the part
        // before the first tab is the command and the rest must hold some text.
        if (!line.containsChar('\t')) continue;
        const juce::String left = line.upToFirstOccurrenceOf("\t", false, false).trim();
        EXPECT_TRUE(line.fromFirstOccurrenceOf("\t", false, false).trim().isNotEmpty()) << line;
        // The set keeps equal names once, so the counts below ask whether a command is present.
        rows.insert(left);
    }
    // Programs 0 to 5 and controllers 20 to 26 are needed, spelled exactly as "PC 0" or "CC 20".
    for (int program = 0; program < 6; ++program)
        EXPECT_EQ(rows.count("PC " + juce::String(program)), 1u) << program;
    for (int controller = 20; controller <= 26; ++controller)
        EXPECT_EQ(rows.count("CC " + juce::String(controller)), 1u) << controller;
    // Checked on the raw text, because splitting it into lines has already dropped the line
    // endings.
    EXPECT_FALSE(text.containsChar('\r'));
}

}  // namespace
