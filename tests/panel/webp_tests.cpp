/*
 * Checks encoding, decoding, shrinking and sprite writing of WebP pictures against real libwebp
 * streams. Small helpers in the anonymous namespace make the input: gradients for the encoder, and
 * byte vectors, some assembled chunk by chunk, for the decoder. Tests that touch the disk run on a
 * fixture holding a temporary folder path, which is emptied after each test; the decoder tests
 * work in memory alone. Before a damaged or unusual stream is expected to fail, its header or its
 * intact source is first shown to be readable, so that the refusal has the intended cause.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "panel/widgets/webp_sprites.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;

// Every pixel is opaque, so the optional hole at (w / 2, h / 2) is the one thing that can call for
// an alpha channel.
juce::Image gradient(int w, int h, bool withHole) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y,
                             juce::Colour::fromRGB(static_cast<juce::uint8>(x * 255 / w),
                                                   static_cast<juce::uint8>(y * 255 / h), 90));
    if (withHole) image.setPixelAt(w / 2, h / 2, juce::Colours::transparentBlack);
    return image;
}

// A lossless WebP of w x h straight (not premultiplied) BGRA pixels.
std::vector<uint8_t> losslessWebP(int w, int h, const std::vector<uint8_t>& bgra) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &out);
    // The encoder allocates the buffer, so it is copied before WebPFree releases it.
    std::vector<uint8_t> bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// Appends the low `count` bytes of x, lowest first: putLittle(v, 0x0102, 3) adds 02 01 00.
void putLittle(std::vector<uint8_t>& v, uint64_t x, int count) {
    for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void putChunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& data) {
    v.insert(v.end(), tag, tag + 4);
    putLittle(v, static_cast<uint32_t>(data.size()), 4);
    v.insert(v.end(), data.begin(), data.end());
    // RIFF chunks start on even offsets. The padding byte is not counted in the size written
    // above: 5 bytes of data give a size of 5 but take up 6.
    if (data.size() % 2 != 0) v.push_back(0);
}

// A one-frame animation of a 2 x 2 lossless picture, in the extended container.
std::vector<uint8_t> animatedWebP() {
    const auto still = losslessWebP(2, 2, std::vector<uint8_t>(16, 200));
    // The body starts with the form tag because the RIFF size written at the end counts it too.
    std::vector<uint8_t> body{'W', 'E', 'B', 'P'}, header, anim, frame;
    header.push_back(0x02);  // animation flag
    putLittle(header, 0, 3);
    putLittle(header, 1, 3);  // canvas width - 1
    putLittle(header, 1, 3);  // canvas height - 1
    putChunk(body, "VP8X", header);
    putLittle(anim, 0, 6);  // background colour, loop count
    putChunk(body, "ANIM", anim);
    putLittle(frame, 0, 6);  // frame offset
    // Frame width - 1, then height - 1: both 1, so the frame fills the 2 x 2 canvas.
    putLittle(frame, 1, 3);
    putLittle(frame, 1, 3);
    putLittle(frame, 100, 3);  // duration
    frame.push_back(0);
    frame.insert(frame.end(), still.begin() + 12, still.end());  // the VP8L chunk
    putChunk(body, "ANMF", frame);
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    putLittle(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The lossless picture with its header claiming a width of 16384.
std::vector<uint8_t> tooWideWebP() {
    auto bytes = losslessWebP(2, 1, std::vector<uint8_t>(8, 90));
    // RIFF header (12), chunk header (8), signature byte, then 14 bits of width - 1.
    bytes[21] = 0xff;
    // Byte 21 gives the low 8 bits of width - 1 and the low 6 bits here the rest: 0x3fff + 1 =
    // 16384. The top two bits already belong to the height, so they are kept by the OR.
    bytes[22] = static_cast<uint8_t>(bytes[22] | 0x3f);
    return bytes;
}

// False also stands for bytes libwebp cannot parse, so callers check separately that the encoder
// produced something.
bool hasAlpha(const juce::MemoryBlock& bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(), &features) !=
        VP8_STATUS_OK)
        return false;
    return features.has_alpha != 0;
}

class WebPFiles : public testing::Test {
protected:
    // This only picks an unused path and creates nothing, so the code under test has to make the
    // folders it writes into.
    juce::TemporaryFile temp{".dir"};
    juce::File folder() const { return temp.getFile(); }
    // The path becomes a folder with files in it, which has to be removed recursively.
    void TearDown() override { folder().deleteRecursively(); }
};

TEST_F(WebPFiles, OpaqueImagesHaveNoAlphaChannelOnePixelSwitchesItOn) {
    const auto opaque = encodeWebP(gradient(32, 24, false), 80);
    ASSERT_FALSE(opaque.isEmpty());
    EXPECT_FALSE(hasAlpha(opaque));
    const auto holed = encodeWebP(gradient(32, 24, true), 80);
    ASSERT_FALSE(holed.isEmpty());
    EXPECT_TRUE(hasAlpha(holed));
}

TEST_F(WebPFiles, RoundTripKeepsSizeColoursAndStraightAlpha) {
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    image.clear({0, 0, 16, 8}, juce::Colour(0xffd04020));
    image.clear({0, 8, 16, 8}, juce::Colour(0x80d04020));  // premultiplied inside JUCE
    const auto file = folder().getChildFile("deep/inside/tile.webp");
    ASSERT_TRUE(writeWebP(file, image, 100));
    const auto back = readWebP(file);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.getWidth(), 16);
    EXPECT_EQ(back.getHeight(), 16);
    // Both samples lie well inside their halves, away from the edge at row 8 where lossy coding
    // may blend the two.
    const auto top = back.getPixelAt(8, 3);
    const auto bottom = back.getPixelAt(8, 12);
    EXPECT_EQ(top.getAlpha(), 255);
    EXPECT_NEAR(bottom.getAlpha(), 0x80, 2);
    // Straight colour survives: un-premultiplied before encoding, premultiplied again after.
    for (auto c : {top, bottom}) {
        // The margin allows for coding and rounding loss, yet is far too small for a missed
        // conversion: red left premultiplied at alpha 0x80 would read about 104, not 208.
        EXPECT_NEAR(c.getRed(), 0xd0, 8);
        EXPECT_NEAR(c.getGreen(), 0x40, 8);
        EXPECT_NEAR(c.getBlue(), 0x20, 8);
    }
}

TEST_F(WebPFiles, QualityIsClampedAndBadImagesWriteNothing) {
    const auto image = gradient(40, 30, false);
    EXPECT_EQ(encodeWebP(image, 120), encodeWebP(image, 100));
    EXPECT_EQ(encodeWebP(image, -5), encodeWebP(image, 0));
    // Without this, an encoder that ignored quality would pass the two clamping checks above.
    EXPECT_NE(encodeWebP(image, 0), encodeWebP(image, 100));
    const auto target = folder().getChildFile("x.webp");
    EXPECT_FALSE(writeWebP(target, juce::Image(), 70));
    // One pixel more than the 16383 libwebp allows on a side.
    EXPECT_FALSE(writeWebP(target, juce::Image(juce::Image::ARGB, 16384, 1, true), 70));
    EXPECT_FALSE(target.exists());
    // A bare 12-byte RIFF header with no chunk after it.
    EXPECT_FALSE(decodeWebP("RIFF0000WEBP", 12).isValid());
}

TEST(WebPDecoding, TranslucentColourIsPremultipliedRoundedToNearest) {
    struct Case {
        uint8_t alpha, colour;
    };
    // 128/255 and 254/255 are where dividing by 256 instead would lose a step.
    const Case cases[] = {{128, 255}, {254, 255}, {1, 255}, {200, 100}, {0, 255}, {255, 37}};
    std::vector<uint8_t> bgra;
    // One pixel per case, so case i is read back from column i.
    for (const auto& c : cases) bgra.insert(bgra.end(), {c.colour, 0, c.colour, c.alpha});
    const auto bytes = losslessWebP(static_cast<int>(std::size(cases)), 1, bgra);
    const auto image = decodeWebP(bytes.data(), bytes.size());
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getFormat(), juce::Image::ARGB);
    // The stored pixels are read directly, as getPixelAt would undo the premultiplication under
    // test.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto& c = cases[static_cast<size_t>(i)];
        SCOPED_TRACE(testing::Message() << "alpha " << int(c.alpha) << " colour " << int(c.colour));
        const auto* p = reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(i, 0));
        // Adding 127 rounds to nearest: for alpha 128 and colour 255, (32640 + 127) / 255 = 128,
        // where 32640 / 256 would give 127.
        const unsigned expected = (c.colour * c.alpha + 127u) / 255u;
        EXPECT_EQ(p->getAlpha(), c.alpha);
        EXPECT_EQ(p->getRed(), expected);
        EXPECT_EQ(p->getBlue(), expected);
        EXPECT_EQ(p->getGreen(), 0);
    }
}

TEST(WebPDecoding, AnimationsOversizedAndBrokenStreamsAreRefused) {
    const auto still = losslessWebP(2, 1, std::vector<uint8_t>(8, 90));
    // The intact picture decodes, so the truncated copy can only fail for its missing half.
    ASSERT_TRUE(decodeWebP(still.data(), still.size()).isValid());
    const auto animated = animatedWebP();
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(animated.data(), animated.size(), &features), VP8_STATUS_OK);
    ASSERT_TRUE(features.has_animation);
    const auto wide = tooWideWebP();
    ASSERT_EQ(WebPGetFeatures(wide.data(), wide.size(), &features), VP8_STATUS_OK);
    ASSERT_EQ(features.width, 16384);
    const std::vector<uint8_t> truncated(still.begin(), still.begin() + static_cast<long>(still.size() / 2));
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"animated", animated}, {"16384 wide", wide}, {"truncated", truncated}, {"empty", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decodeWebP(c.bytes.data(), c.bytes.size()).isValid());
    }
}

TEST_F(WebPFiles, ShrinkHalvesThenHitsTheTarget) {
    // A target of 0 x 0 still yields one pixel, never an empty image.
    EXPECT_EQ(shrinkImage(gradient(1, 1, false), 0, 0).getBounds(), juce::Rectangle<int>(0, 0, 1, 1));
    // No number of halvings takes 200 x 120 to 30 x 17, so the exact size needs a last uneven
    // step.
    const auto small = shrinkImage(gradient(200, 120, false), 30, 17);
    EXPECT_EQ(small.getWidth(), 30);
    EXPECT_EQ(small.getHeight(), 17);
    // Averaging, not sampling: a fine checkerboard turns mid-grey.
    juce::Image checker(juce::Image::ARGB, 64, 64, true);
    // Taking single pixels would give 0 or 255; only a mean of both colours comes near 128.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixelAt(x, y, (x + y) % 2 ? juce::Colours::white : juce::Colours::black);
    EXPECT_NEAR(shrinkImage(checker, 8, 8).getPixelAt(4, 4).getRed(), 128, 20);
}

TEST_F(WebPFiles, SpriteVariantWritesThreeScalesWithReferences) {
    // The plain name keeps the full 64 x 40, "@1x" is half of that and "@half" a quarter.
    const auto refs = spriteVariant(folder(), "knob", gradient(64, 40, true), "knob", 50);
    ASSERT_TRUE(refs.isObject());
    EXPECT_EQ(refs["knob"].toString(), "knob.webp");
    EXPECT_EQ(refs["knob1x"].toString(), "knob@1x.webp");
    EXPECT_EQ(refs["knobHalf"].toString(), "knob@half.webp");
    EXPECT_EQ(readWebP(folder().getChildFile("knob.webp")).getBounds(), juce::Rectangle<int>(0, 0, 64, 40));
    EXPECT_EQ(readWebP(folder().getChildFile("knob@1x.webp")).getBounds(),
              juce::Rectangle<int>(0, 0, 32, 20));
    EXPECT_EQ(readWebP(folder().getChildFile("knob@half.webp")).getBounds(),
              juce::Rectangle<int>(0, 0, 16, 10));
    EXPECT_TRUE(spriteVariant(folder(), "none", juce::Image(), "none", 50).isVoid());

    // A quarter of one pixel must still be written as 1 x 1.
    const auto one = spriteVariant(folder(), "dot", gradient(1, 1, false), "dot", 50);
    EXPECT_TRUE(one.isObject());
    EXPECT_EQ(readWebP(folder().getChildFile("dot@half.webp")).getBounds(), juce::Rectangle<int>(0, 0, 1, 1));

    // The returned reference is relative to the folder passed in, with a forward slash, while the
    // file itself lands in its "sprites" subfolder.
    EXPECT_EQ(spriteFile(folder(), "cap", gradient(8, 8, false)).toString(), "sprites/cap.webp");
    EXPECT_TRUE(folder().getChildFile("sprites/cap.webp").existsAsFile());
    EXPECT_TRUE(spriteFile(folder(), "bad", juce::Image()).isVoid());
}

}  // namespace
