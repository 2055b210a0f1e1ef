/*
 * Checks how the face's pictures are found, decoded, cached and patched. The fixture points an
 * environment variable at a temporary folder, the tests write small pictures into it, and artFile,
 * artImage and faceImage look them up through that variable. Exact pixel values are compared where
 * the conversion matters, and invalid images stand for missing or broken files. The last test
 * needs no files: it builds a picture in memory and follows the dashboard patch through its corner
 * cases.
 */
#include "editor/art/face_images.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "constants/kestwell_layout.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::kestwell;

// A lossless WebP of w x h straight (not premultiplied) BGRA pixels.
juce::MemoryBlock losslessWebp(int w, int h, const std::vector<uint8_t>& bgra) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &out);
    // The block takes a copy, so the encoder's buffer can be released before returning.
    juce::MemoryBlock block(out, size);
    WebPFree(out);
    return block;
}

// The variable belongs to the whole process, so it is set before each test and removed after it.
// Otherwise later tests would look in a folder that is gone.
struct ArtFolder : testing::Test {
    juce::TemporaryFile folder;
    const char* variable = "VELO_TEST_ART_DIR";

    void SetUp() override {
        ASSERT_TRUE(folder.getFile().createDirectory());
        ::setenv(variable, folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override {
        ::unsetenv(variable);
        folder.getFile().deleteRecursively();
    }
    juce::File put(const juce::String& name, const juce::MemoryBlock& bytes) {
        const auto f = folder.getFile().getChildFile(name);
        EXPECT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));
        return f;
    }
};

TEST_F(ArtFolder, EachFileComesFromTheVariablesFolderWhenItIsThere) {
    // The bytes run blue, green, red, alpha, so this is an opaque red pixel followed by an opaque
    // green one.
    const auto lever = put("lever.webp", losslessWebp(2, 1, {0, 0, 255, 255, 0, 255, 0, 255}));
    EXPECT_EQ(artFile("SorrelbyAmp", variable, "lever.webp"), lever);
    // This file is not in the folder, so the path falls back to the product's own folder under
    // Faces. The choice is made for each file, not for the folder as a whole.
    const auto dashboard = artFile("SorrelbyAmp", variable, "dashboard.webp");
    EXPECT_TRUE(dashboard.getFullPathName().endsWith("Faces/SorrelbyAmp/dashboard.webp"))
        << dashboard.getFullPathName();
    ::setenv(variable, "", 1);
    EXPECT_NE(artFile("SorrelbyAmp", variable, "lever.webp"), lever);
    EXPECT_EQ(setup().artEnv, juce::String("SORRELBY_ART_DIR"));
}

TEST_F(ArtFolder, WebpPixelsArePremultipliedWithRounding) {
    // The ending in capitals must be recognised as WebP too. One half-transparent pixel shows the
    // premultiplying, and one opaque pixel shows that full alpha leaves the values alone.
    put("half.WEBP", losslessWebp(2, 1, {0, 0, 255, 128, 10, 20, 30, 255}));
    const auto image = artImage("SorrelbyAmp", "half.WEBP", variable);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
    // Reads the stored bytes directly, because getPixelAt would undo the premultiplication that is
    // being checked.
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const auto* p = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(0, 0));
    EXPECT_EQ(p->getAlpha(), 128);
    EXPECT_EQ(p->getRed(), 128);  // (255 x 128 + 127) / 255
    const auto* q = reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(1, 0));
    // Red comes from the third byte and blue from the first, so swapped channels would show up
    // here.
    EXPECT_EQ(q->getRed(), 30);
    EXPECT_EQ(q->getBlue(), 10);
}

TEST_F(ArtFolder, BrokenOrMissingArtIsANullImage) {
    put("junk.webp", juce::MemoryBlock("not a picture", 13));
    // Just the first four of the eight bytes of a PNG signature, so the reader has nothing to
    // decode.
    put("tiny.png", juce::MemoryBlock("\x89PNG", 4));
    EXPECT_FALSE(artImage("SorrelbyAmp", "junk.webp", variable).isValid());
    EXPECT_FALSE(artImage("SorrelbyAmp", "tiny.png", variable).isValid());
    EXPECT_FALSE(artImage("SorrelbyAmp", "absent.webp", variable).isValid());
    EXPECT_FALSE(decodeArtWebp(nullptr, 0).isValid());
    // A picture in another format goes through the framework's readers.
    juce::Image picture(juce::Image::RGB, 8, 4, true);
    picture.setPixelAt(1, 1, juce::Colours::red);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream(picture, jpeg);
    put("still.jpg", jpeg.getMemoryBlock());
    const auto still = artImage("SorrelbyAmp", "still.jpg", variable);
    ASSERT_TRUE(still.isValid());
    // The picture was written as RGB, and JPEG has no alpha, so the loader must have converted it
    // to ARGB.
    EXPECT_EQ(still.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(still.getWidth(), 8);
}

TEST_F(ArtFolder, FaceImagesLoadOncePerProductAndMissingFilesStayNull) {
    velomamp::kestwell::Setup product = setup();
    product.artEnv = variable;
    put("lever.webp", losslessWebp(2, 1, {0, 0, 255, 255, 0, 255, 0, 255}));
    // Kept by reference so that its address can be compared with that of a later call.
    const auto& images = faceImage(product);
    EXPECT_TRUE(images.lever.isValid());
    EXPECT_EQ(images.lever.getWidth(), 2);
    // Files the folder lacks come from the factory folder, which this test's
    // program does not have.
    EXPECT_FALSE(images.emblem.isValid());
    EXPECT_FALSE(images.lamps[0].isValid());
    folder.getFile().getChildFile("lever.webp").deleteFile();
    // The same address means the same cached set, and the lever is still valid although its file
    // has been deleted.
    EXPECT_EQ(&faceImage(product), &images);  // the disk is not read again
    EXPECT_TRUE(faceImage(product).lever.isValid());
}

TEST(DashboardPatch, ADiscIsPaintedFromTheStripAbove) {
    // 3344 wide: scale 2, 66 rows upright and 66 mirrored, 104 columns, radius 52 about (655, 1323).
    juce::Image picture(juce::Image::ARGB, 3344, 1882, true);
    // The green strip covers rows 1206 to 1271. The box to patch begins at column 603 and is 104
    // wide, which puts its centre at 603 + 52 = 655.
    const int sy = 1206, sx = 603;
    for (int y = 0; y < 1882; ++y)
        for (int x = 0; x < 3344; ++x)
            picture.setPixelAt(
                x, y, y >= sy && y < sy + 66 ? juce::Colour(0xff00ff00u) : juce::Colour(0xff202020u));
    const auto patched = patchDashboard(picture, roverLayout);
    EXPECT_EQ(patched.getPixelAt(655, 1323), juce::Colour(0xff00ff00u));
    EXPECT_EQ(patched.getPixelAt(655, 1270), juce::Colour(0xff00ff00u));
    // 47 rows below the centre is still within the radius of 52.
    EXPECT_EQ(patched.getPixelAt(655, 1370), juce::Colour(0xff00ff00u));  // the mirrored half
    EXPECT_EQ(patched.getPixelAt(655, 1400), juce::Colour(0xff202020u));  // outside the 132 rows
    EXPECT_EQ(patched.getPixelAt(600, 1323), juce::Colour(0xff202020u));  // left of the 104 columns
    // This point is 45 columns and 33 rows from the centre, about 55.8 away, so it lies just
    // beyond the radius of 52.
    EXPECT_EQ(patched.getPixelAt(610, 1290), juce::Colour(0xff202020u));  // inside the box, outside the disc
    EXPECT_EQ(picture.getPixelAt(655, 1323), juce::Colour(0xff202020u));  // the loaded picture is kept
    Cabin none = roverLayout;
    // A diameter of zero means that there is nothing to patch, and the picture comes back with its
    // own colour at the centre.
    none.patchDiameter = 0.0f;
    EXPECT_EQ(patchDashboard(picture, none).getPixelAt(655, 1323), juce::Colour(0xff202020u));
}

}  // namespace
