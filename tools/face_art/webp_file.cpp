/*
 * Encodes a JUCE image as lossy WebP in memory, by way of a packed BGRA copy of its pixels, and
 * then writes the bytes to a file.
 */
#include "webp_file.h"

#include <cstdint>
#include <vector>

#include <webp/encode.h>

namespace faceart {

bool writeWebP(const juce::File& target, const juce::Image& image, float quality) {
    if (!image.isValid()) return false;
    const juce::Image argb = image.convertedToFormat(juce::Image::ARGB);
    const int w = argb.getWidth(), h = argb.getHeight();
    // JUCE keeps premultiplied pixels; WebP wants straight alpha.
    std::vector<std::uint8_t> bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    const juce::Image::BitmapData pixels(argb, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const juce::Colour c = pixels.getPixelColour(x, y);
            // Rows have no padding: with w = 100, pixel (3, 2) starts at (2 * 100 + 3) * 4 = 812.
            std::uint8_t* p =
                bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            p[0] = c.getBlue();
            p[1] = c.getGreen();
            p[2] = c.getRed();
            p[3] = c.getAlpha();
        }
    std::uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeBGRA(bgra.data(), w, h, w * 4, quality, &encoded);
    // A size of 0 means the encoding failed, and the target is then left untouched.
    const bool ok =
        size > 0 && target.getParentDirectory().createDirectory() && target.replaceWithData(encoded, size);
    // libwebp allocated this buffer and must free it, also after a failed write.
    WebPFree(encoded);
    return ok;
}

}  // namespace faceart
