/*
 * Paints the whole dashboard off screen and checks what appears by counting and measuring pixels
 * of known colours. The fixture gives each test its own art folder, reached through an environment
 * variable, and a copy of the layout that it may change. A test puts its art files in the folder,
 * constructs a Dashboard from the product, sets texts, layout or history, paints, and looks in
 * boxes placed by the layout's coordinates. The files have to be there before the painting,
 * because face images are cached per product key. Tests that need another set of files within one
 * run therefore switch to a new key.
 */
#include "editor/dashboard/dashboard.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "editor/art/face_images.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::kestwell;
using velo::test::countPixels;
using velo::test::litBounds;
using velo::test::paintComponent;

// A lossless WebP of one opaque colour.
juce::MemoryBlock solidWebp(int w, int h, juce::Colour c) {
    // The encoder expects the bytes in the order blue, green, red, alpha, four to a pixel, with no
    // padding between rows.
    std::vector<uint8_t> bgra(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = c.getBlue();
        bgra[i + 1] = c.getGreen();
        bgra[i + 2] = c.getRed();
        bgra[i + 3] = 255;
    }
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &out);
    // The block copies the encoder's buffer, which belongs to the WebP library and has to go back
    // through WebPFree.
    juce::MemoryBlock block(out, size);
    WebPFree(out);
    return block;
}

// Orange needs blue below 110 and lavender needs it above 150, so no pixel counts as both.
bool isOrange(juce::Colour c) {
    return c.getAlpha() > 0x80 && c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 180 &&
           c.getBlue() < 110;
}
// The ink colour c9b8f5 passes with red 201, green 184 and blue 245. The alpha limit is lower than
// for orange so that translucent ink still counts.
bool isLavender(juce::Colour c) {
    return c.getAlpha() > 0x60 && c.getBlue() > 150 && c.getRed() > 120 && c.getGreen() > 110;
}
bool anyPixel(juce::Colour c) {
    return c.getAlpha() > 0x20;
}

// The box is cut to the image first, so one that reaches over the edge counts just the pixels that
// exist.
int countIn(const juce::Image& image, juce::Rectangle<int> box,
            const std::function<bool(juce::Colour)>& lit) {
    return countPixels(image.getClippedImage(box.getIntersection(image.getBounds())), lit);
}

// A box of w x h around c. The centre is truncated to whole pixels, so the box can sit up to a
// pixel off, which the callers' boxes leave room for.
juce::Rectangle<int> about(juce::Point<float> c, int w, int h) {
    return {static_cast<int>(c.x) - w / 2, static_cast<int>(c.y) - h / 2, w, h};
}

// Each test owns an art folder and a product key of its own: the face images
// are cached per key for the process.
struct DashboardRig : testing::Test {
    juce::TemporaryFile folder;
    velomamp::kestwell::Setup product = velomamp::kestwell::setup();
    // A copy, so a test can change a spot or a size without touching the layout that the other
    // tests use.
    Cabin cabin = *setup().cabin;
    std::string key;

    void SetUp() override {
        ASSERT_TRUE(folder.getFile().createDirectory());
        // The test's name makes the key unique, which keeps one test's cached images from turning
        // up in another.
        key = std::string("DashTest") + testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string variable = "VELO_DASH_" + std::to_string(std::hash<std::string>{}(key) % 100000);
        envName = variable;
        ::setenv(envName.c_str(), folder.getFile().getFullPathName().toRawUTF8(), 1);
        // The product holds bare pointers into these members. They stay valid because the strings
        // belong to the fixture and are not changed after this.
        product.key = key.c_str();
        product.artEnv = envName.c_str();
        product.cabin = &cabin;
    }
    void TearDown() override {
        ::unsetenv(envName.c_str());
        folder.getFile().deleteRecursively();
    }
    void put(const juce::String& name, const juce::MemoryBlock& bytes) {
        ASSERT_TRUE(folder.getFile().getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize()));
    }
    juce::Image paint(Dashboard& d, float scale = 1.0f) {
        // At this size and scale 1 a layout coordinate is also a pixel coordinate, so the tests
        // can use the cabin's numbers directly on the image.
        d.setBounds(0, 0, 1672, 941);
        return paintComponent(d, scale);
    }
    std::string envName;
};

TEST_F(DashboardRig, LabelsDrawOverAnUndecodablePictureWhichStaysTransparent) {
    // The sixteen bytes carry the RIFF and WEBP marks of a real file but no picture data, so it is
    // the decoder that has to reject them.
    put("dashboard.webp", juce::MemoryBlock("RIFF....WEBPjunk", 16));
    Dashboard d(product);
    d.setTexts("QUILLFEN", "SORRELBY AMP");
    const auto image = paint(d);
    EXPECT_EQ(image.getWidth(), 1672);
    EXPECT_EQ(countIn(image, {0, 0, 600, 400}, anyPixel), 0);  // no picture under the glass
    struct Case {
        const char* what;
        juce::Point<float> at;
        int w;
        bool orange;
    };
    // Each case is a label, the point it is centred on, the width of the box to search and whether
    // it is lit orange. LEARN is the upper of two lines, so it sits half a gap above their common
    // centre.
    const Case cases[] = {
        {"GAIN", {cabin.drive.centre.x, cabin.driveY}, 200, false},
        {"TURBO", cabin.turboName, 140, true},
        {"IN", cabin.faceLine[0], 80, false},
        {"OUT", cabin.faceLine[1], 80, false},
        {"LEARN", {cabin.learnWordsCentre.x, cabin.learnWordsCentre.y - cabin.learnWordsGap / 2}, 90, false},
        {"maker", cabin.dashboardSpots[0], 240, false},
        {"product", cabin.dashboardSpots[1], 240, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // More than 10 pixels shows that a word was drawn without tying the test to the exact
        // rendering of the font.
        EXPECT_GT(countIn(image, about(c.at, c.w, 28), c.orange ? isOrange : isLavender), 10);
    }
    EXPECT_EQ(countIn(image, about(cabin.turboName, 140, 28), isLavender), 0);  // TURBO is lit, not lavender
}

TEST_F(DashboardRig, WithoutALearnLampThereAreNoLearnWords) {
    // A lamp size of zero means no lamp. It is set before the dashboard is constructed from this
    // cabin.
    cabin.learnButtonSize = 0.0f;
    Dashboard d(product);
    const auto image = paint(d);
    EXPECT_EQ(countIn(image, about(cabin.learnWordsCentre, 90, 40), anyPixel), 0);
}

TEST_F(DashboardRig, TheEmblemImageFillsItsBoxAndWithoutItTheMarkIsDrawn) {
    const auto box = cabin.emblemMark.toNearestInt();
    {
        // The 8 x 8 picture has to be stretched over the box. Its green of 192 and red of 32 pass
        // the test below, and the tenth left over allows for the edges.
        put("emblem.webp", solidWebp(8, 8, juce::Colour(0xff20c040u)));
        Dashboard d(product);
        const auto image = paint(d);
        EXPECT_GT(countIn(image, box, [](juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 60; }),
                  box.getWidth() * box.getHeight() * 9 / 10);
    }
    velomamp::kestwell::Setup other = product;
    // The emblem is cached under the first key, so deleting the file would change nothing for it.
    // A new key makes the folder be read again.
    const std::string otherKey = key + "Mark";
    other.key = otherKey.c_str();
    folder.getFile().getChildFile("emblem.webp").deleteFile();
    const juce::String svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5'/></svg>";
    // The circle has no fill of its own and would be black in plain SVG, so the gradient found
    // below comes from the dashboard.
    put("mark.svg", juce::MemoryBlock(svg.toRawUTF8(), svg.getNumBytesAsUTF8()));
    Dashboard d(other);
    const auto image = paint(d);
    // The gradient disc from the top colour to the bottom colour.
    const auto top = image.getPixelAt(box.getCentreX(), box.getY() + 6);
    const auto bottom = image.getPixelAt(box.getCentreX(), box.getBottom() - 6);
    // A disc covers about 79 % of the square around it, so half the box is a comfortable lower
    // limit.
    EXPECT_GT(countIn(image, box, anyPixel), box.getWidth() * box.getHeight() / 2);
    EXPECT_GT(top.getBrightness(), bottom.getBrightness());
    // The negative expansion takes a quarter of the width off each side. Green in what remains
    // would mean that the emblem from the first key was still being used.
    EXPECT_EQ(
        countIn(image, box.expanded(-box.getWidth() / 4), [](juce::Colour c) { return c.getGreen() > 150; }),
        0);

    // Without either, the maker's logo stands in.
    folder.getFile().getChildFile("mark.svg").deleteFile();
    // A third key, again so that the folder is read afresh, now with neither emblem nor mark in
    // it.
    velomamp::kestwell::Setup bare = product;
    const std::string bareKey = key + "Logo";
    bare.key = bareKey.c_str();
    Dashboard logo(bare);
    EXPECT_GT(countIn(paint(logo), box, anyPixel), 50);
}

TEST_F(DashboardRig, TheNamesShareOneSqueeze) {
    Dashboard plain(product);
    plain.setTexts("QUILLFEN", "AMP");
    const auto a = paint(plain);
    Dashboard squeezed(product);
    // Only the product name changes between the two dashboards. If the maker's name comes out
    // narrower as well, both were drawn with the same squeeze.
    squeezed.setTexts("QUILLFEN", "A PRODUCT NAME WIDER THAN ITS ROOM");
    const auto b = paint(squeezed);
    const auto makerBox = about(cabin.dashboardSpots[0], 240, 28);
    const auto productBox = about(cabin.dashboardSpots[1], 300, 28);
    const int makerWide = litBounds(a.getClippedImage(makerBox), isLavender).getWidth();
    const int makerNarrow = litBounds(b.getClippedImage(makerBox), isLavender).getWidth();
    const int productWidth = litBounds(b.getClippedImage(productBox), isLavender).getWidth();
    // The long name has to fill its room without running over it, hence a limit on both sides.
    EXPECT_LE(productWidth, 122);
    EXPECT_GT(productWidth, 100);
    // The same word must lose more than a tenth of its width, which is more than edge pixels could
    // account for.
    EXPECT_LT(makerNarrow, makerWide * 9 / 10);
}

TEST_F(DashboardRig, SocketsKeyFrameAndSweepCurvesFollowTheLayout) {
    // Each piece of art has a colour of its own, so its place can be measured by looking for that
    // colour alone.
    put("socket.webp", solidWebp(4, 4, juce::Colour(0xff0000ffu)));
    put("key-frame-left.webp", solidWebp(4, 4, juce::Colour(0xffff0000u)));
    put("key-frame-cell.webp", solidWebp(4, 4, juce::Colour(0xff00ff00u)));
    put("key-frame-right.webp", solidWebp(4, 4, juce::Colour(0xffffff00u)));
    Dashboard d(product);
    velomamp::face::FaceLayout face;
    velomamp::face::FaceLayout::Knob knob;
    knob.knobBounds = {300, 100, 60, 60};   // centre (330, 130)
    knob.labelBounds = {300, 200, 80, 20};  // curve box 52 x 16 about (340, 210)
    knob.curve = {0.7f};                    // one value: flat at half height
    face.knobs.push_back(knob);
    face.knobScale = 0.5f;
    face.knobArtSize = 16.0f;
    face.keyPlate = {400, 250, 200, 40};
    face.keyScale = 1.0f;
    face.captions.resize(2);
    face.firstKeyCaption = 2;  // as many as the keys: the caps side by side, no cell
    for (auto& c : face.captions) c.visible = false;
    d.setLayout(face);
    const auto image = paint(d);
    const auto blue = [](juce::Colour c) {
        return c.getAlpha() > 200 && c.getBlue() > 200 && c.getRed() < 50 && c.getGreen() < 50;
    };
    // 118 x 0.5 = 59 square about the knob's centre.
    const auto socket = litBounds(image, blue);
    EXPECT_NEAR(socket.getWidth(), 59, 1);
    EXPECT_NEAR(socket.getHeight(), 59, 1);
    EXPECT_NEAR(socket.getCentreX(), 330, 1);
    EXPECT_NEAR(socket.getCentreY(), 130, 1);
    const auto green = [](juce::Colour c) {
        return c.getAlpha() > 200 && c.getGreen() > 200 && c.getRed() < 50 && c.getBlue() < 50;
    };
    // With no framed keys the frame is just its two caps, so no green from the cell picture may
    // show.
    EXPECT_EQ(countIn(image, {380, 240, 240, 60}, green), 0);
    const auto red = [](juce::Colour c) {
        return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 50;
    };
    const auto yellow = [](juce::Colour c) {
        return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() < 50;
    };
    const auto left = litBounds(image, red), right = litBounds(image, yellow);
    EXPECT_EQ(left.getX(), 400);
    // The left cap starts at 400 and is 6.5 wide, so the right one begins at 406.5.
    EXPECT_NEAR(right.getX(), 406, 1);  // right after the 6.5 cap
    const auto curve = litBounds(image.getClippedImage({300, 195, 80, 30}), isLavender);
    EXPECT_NEAR(curve.getWidth(), 52, 2);
    EXPECT_LE(curve.getHeight(), 4);
    // The crop starts at row 195, which is added back to compare with the curve box's centre at
    // 210.
    EXPECT_NEAR(195 + curve.getCentreY(), 210, 2);

    face.firstKeyCaption = 0;  // two framed keys: two cells of 57.5
    // The same dashboard gets a new layout after a paint, so the frame must be drawn again and not
    // kept from the first one.
    d.setLayout(face);
    const auto framed = paint(d);
    EXPECT_NEAR(litBounds(framed, green).getWidth(), 115, 2);
    // The right cap moves behind the cells, to 400 + 6.5 + 115 = 521.5.
    EXPECT_NEAR(litBounds(framed, yellow).getX(), 400 + 6.5 + 115, 1);
}

TEST_F(DashboardRig, HistoryMarksFollowTheFlagsAndTheSnapshot) {
    Dashboard d(product);
    // The first mark is off, the second on, and snapshot 2 is chosen.
    d.setHistory(false, true, 2);
    const auto image = paint(d);
    const float inset = cabin.pressExtra;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The four snapshots use holes 2 to 5, so snapshot 2 is hole 4 and must be the one lit
        // orange.
        const auto at = cabin.holes[static_cast<size_t>(2 + i)];
        const int orange = countIn(image, about({at.x - inset, at.y}, 30, 26), isOrange);
        if (i == 2)
            EXPECT_GT(orange, 10);
        else
            EXPECT_EQ(orange, 0);
    }
    // Takes the strongest alpha in the box. Most pixels of a mark are empty or smoothed edges, so
    // an average would not tell its opacity.
    const auto alphaOf = [&](juce::Point<float> at) {
        int best = 0;
        const auto box = about({at.x - inset, at.y}, 20, 20);
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                best = std::max(best, int(image.getPixelAt(x, y).getAlpha()));
        return best;
    };
    // The mark that is off is drawn at 35 %, about 89 of 255, and the one that is on nearly
    // opaque.
    EXPECT_NEAR(alphaOf(cabin.holes[0]), 0.35 * 255, 12);
    EXPECT_GT(alphaOf(cabin.holes[1]), 240);
    EXPECT_EQ(d.historyArea(), juce::Rectangle<int>(638, 0, 358, 47));  // 358.5 rounds to even
}

TEST_F(DashboardRig, KeyNamesShowBrightWhenLitDimOtherwiseAndHiddenKeysNot) {
    Dashboard d(product);
    velomamp::face::FaceLayout face;
    face.captions.resize(3);
    const float xs[] = {300, 500, 700};
    const char* names[] = {"ONE", "TWO", "THREE"};
    for (int i = 0; i < 3; ++i) {
        face.captions[size_t(i)].textBounds = {xs[i] - 40, 300, 80, 20};
        face.captions[size_t(i)].text = names[i];
        // The third caption has text and a place but is hidden, so an empty area there is due to
        // the flag alone.
        face.captions[size_t(i)].visible = i != 2;
    }
    d.setLayout(face);
    d.keyLit = [](int i) { return i == 0; };
    const auto image = paint(d);
    // The peak alpha gives a name's opacity, as its strokes have solid pixels even when the edges
    // are soft. The search covers the caption's 80 columns and a few rows around it.
    const auto peak = [&](float x) {
        int best = 0;
        for (int y = 295; y < 325; ++y)
            for (int px = int(x) - 40; px < int(x) + 40; ++px)
                best = std::max(best, int(image.getPixelAt(px, y).getAlpha()));
        return best;
    };
    EXPECT_GT(peak(300), 240);
    // An unlit key's name is drawn at 30 %, which is 76.5 of 255.
    EXPECT_NEAR(peak(500), 0.3 * 255, 15);
    EXPECT_EQ(peak(700), 0);
}

TEST_F(DashboardRig, TheCacheFollowsThePixelScale) {
    put("dashboard.webp", solidWebp(16, 9, juce::Colour(0xff404040u)));
    Dashboard d(product);
    const auto one = paint(d, 1.0f);
    // The same dashboard is painted again at twice the scale, so a picture cached for scale 1 has
    // to be replaced. The point (3000, 1700) lies outside the first image and exists only in the
    // second.
    const auto two = paint(d, 2.0f);
    EXPECT_EQ(two.getWidth(), 3344);
    EXPECT_EQ(two.getHeight(), 1882);
    EXPECT_EQ(one.getPixelAt(100, 100), juce::Colour(0xff404040u));
    EXPECT_EQ(two.getPixelAt(3000, 1700), juce::Colour(0xff404040u));
    EXPECT_EQ(d.ink(), juce::Colour(0xffc9b8f5u).withAlpha(0.75f));
}

}  // namespace
