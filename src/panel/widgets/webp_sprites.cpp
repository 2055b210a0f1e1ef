/*
 * Converts between JUCE images and lossy WebP data through libwebp, and stores sprites as single
 * files or as sets of three sizes. JUCE holds colour multiplied by alpha and WebP does not, so
 * encoding divides the alpha out and decoding multiplies it back in. Failures come back as empty
 * blocks, images or vars, or as false, not as exceptions. The sprite functions check their paths
 * before writing and return the relative names for the caller to record.
 */
#include "panel/widgets/webp_sprites.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

namespace velomamp::face {

namespace {

// libwebp hands over the output in pieces and stops if this returns 0. custom_ptr must point to
// the stream that encodeWebP sets.
int writeToMemory(const uint8_t* data, size_t size, const WebPPicture* picture) {
    static_cast<juce::MemoryOutputStream*>(picture->custom_ptr)->write(data, size);
    return 1;
}

// A file named from `relative` that stays inside `folder`: names come from our
// own data, but nothing should write beside the folder it was given.
bool staysInside(const juce::File& folder, const juce::String& relative, juce::File& target) {
    // Any double dot is refused, even inside a name such as a..b. target is assigned before the
    // final check, so it is meaningful only when the result is true.
    if (relative.isEmpty() || relative.contains("..") || relative.containsChar('\\') ||
        juce::File::isAbsolutePath(relative))
        return false;
    target = folder.getChildFile(relative);
    return target.isAChildOf(folder);
}

// Encoding effort shared by the whole process, from 0 (fastest) to 6 (slowest, smallest files).
// Each encode reads it once, so a change affects later encodes only.
std::atomic<int> encoderMethod{6};

}  // namespace

void setWebPMethod(int method) {
    encoderMethod = std::clamp(method, 0, 6);
}

int webPMethod() {
    return encoderMethod;
}

juce::MemoryBlock encodeWebP(const juce::Image& source, float quality) {
    if (!source.isValid() || source.getWidth() >= 16384 || source.getHeight() >= 16384) return {};
    // The casts to PixelARGB below are valid only for this format.
    const juce::Image image = source.convertedToFormat(juce::Image::ARGB);
    const int width = image.getWidth();
    const int height = image.getHeight();
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);

    // One pixel that is not fully opaque is enough to need the alpha channel. Opaque images are
    // packed with three bytes per pixel instead of four.
    bool transparent = false;
    for (int y = 0; y < height && !transparent; ++y)
        for (int x = 0; x < width; ++x)
            if (reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y))->getAlpha() < 255) {
                transparent = true;
                break;
            }

    const int channels = transparent ? 4 : 3;
    std::vector<uint8_t> packed(static_cast<size_t>(width) * static_cast<size_t>(height) *
                                static_cast<size_t>(channels));
    auto* out = packed.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y));
            const unsigned a = p->getAlpha();
            unsigned r = p->getRed(), gr = p->getGreen(), b = p->getBlue();
            // JUCE keeps colour premultiplied by alpha; WebP wants it straight.
            if (a == 0)
                r = gr = b = 0;
            else if (a < 255) {
                // Stored red 64 at alpha 128 becomes 64 * 255 / 128 = 127. The minimum catches a
                // colour larger than its alpha, which would overflow the byte.
                r = std::min(255u, r * 255u / a);
                gr = std::min(255u, gr * 255u / a);
                b = std::min(255u, b * 255u / a);
            }
            *out++ = static_cast<uint8_t>(b);
            *out++ = static_cast<uint8_t>(gr);
            *out++ = static_cast<uint8_t>(r);
            if (transparent) *out++ = static_cast<uint8_t>(a);
        }

    WebPConfig config;
    // The preset fills in every field, so it has to come before the changes below; its 75 is
    // replaced at once by the requested quality.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return {};
    config.quality = std::clamp(quality, 0.0f, 100.0f);
    config.method = encoderMethod;
    config.alpha_quality = 100;
    config.lossless = 0;
    if (!WebPValidateConfig(&config)) return {};

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return {};
    picture.width = width;
    picture.height = height;
    // Must be set before the import, which then fills the ARGB buffer; the lossy encoder converts
    // that to YUV itself.
    picture.use_argb = 1;
    const int imported = transparent ? WebPPictureImportBGRA(&picture, packed.data(), width * 4)
                                     : WebPPictureImportBGR(&picture, packed.data(), width * 3);
    if (!imported) {
        WebPPictureFree(&picture);
        return {};
    }
    juce::MemoryOutputStream encoded;
    picture.writer = writeToMemory;
    picture.custom_ptr = &encoded;
    const int ok = WebPEncode(&config, &picture);
    // Freed before the result is tested, so success and failure both release it. The encoded bytes
    // live in the stream and are not affected.
    WebPPictureFree(&picture);
    if (!ok || encoded.getDataSize() == 0) return {};
    return encoded.getMemoryBlock();
}

bool writeWebP(const juce::File& target, const juce::Image& image, float quality) {
    const auto bytes = encodeWebP(image, quality);
    // A failed encode stops here, before the disk is touched, so an existing file keeps its
    // contents.
    if (bytes.isEmpty()) return false;
    const auto parent = target.getParentDirectory();
    if (!parent.isDirectory() && !parent.createDirectory()) return false;
    return target.replaceWithData(bytes.getData(), bytes.getSize());
}

juce::Image decodeWebP(const void* data, size_t size) {
    if (data == nullptr || size == 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    WebPBitstreamFeatures features;
    // Only still images are accepted, and the header is read first so that the pixel buffer can be
    // sized from it.
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.has_animation) return {};
    const int w = features.width, h = features.height;
    if (w < 1 || w > 16383 || h < 1 || h > 16383) return {};
    std::vector<uint8_t> straight(static_cast<size_t>(w) * 4 * static_cast<size_t>(h), 0);
    if (WebPDecodeBGRAInto(bytes, size, straight.data(), straight.size(), w * 4) == nullptr) return {};
    juce::Image image(juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    const uint8_t* in = straight.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, in += 4) {
            const unsigned a = in[3];
            // Rounded to nearest: the framework's own premultiply divides by
            // 256 and would darken every translucent edge by one step.
            const auto premultiplied = [a](unsigned c) {
                // 200 at alpha 128 gives 25727 / 255 = 100. The result can never exceed the alpha,
                // as premultiplied pixels require.
                return static_cast<uint8_t>(a == 255 ? c : (c * a + 127) / 255);
            };
            auto* p = reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y));
            p->setARGB(static_cast<uint8_t>(a), premultiplied(in[2]), premultiplied(in[1]),
                       premultiplied(in[0]));
        }
    return image;
}

juce::Image readWebP(const juce::File& file) {
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes)) return {};
    return decodeWebP(bytes.getData(), bytes.getSize());
}

juce::Image shrinkImage(const juce::Image& image, int width, int height) {
    const int targetW = std::max(width, 1);
    const int targetH = std::max(height, 1);
    juce::Image current = image;
    if (!current.isValid()) return current;
    // Halves at most once per step so that no source pixels are skipped by the resampler: 1000 to
    // 200 goes through 500 and 250. The last step sets the exact size, and an image already at
    // that size is returned as it is.
    while (2 * targetW < current.getWidth() || 2 * targetH < current.getHeight())
        current = current.rescaled(std::max(targetW, current.getWidth() / 2),
                                   std::max(targetH, current.getHeight() / 2),
                                   juce::Graphics::highResamplingQuality);
    if (current.getWidth() != targetW || current.getHeight() != targetH)
        current = current.rescaled(targetW, targetH, juce::Graphics::highResamplingQuality);
    return current;
}

// The keys follow the file names: key "knob" yields knob, knob1x and knobHalf. The var takes over
// the new object by reference counting.
juce::var spriteRefs(const juce::String& name, const juce::String& key) {
    auto* refs = new juce::DynamicObject();
    refs->setProperty(key, name + ".webp");
    refs->setProperty(key + "1x", name + "@1x.webp");
    refs->setProperty(key + "Half", name + "@half.webp");
    return juce::var(refs);
}

juce::var spriteVariant(const juce::File& folder, const juce::String& name, const juce::Image& image,
                        const juce::String& key, float halfQuality) {
    juce::File full, half, quarter;
    // All three paths are checked before the first write, so a refused name leaves no partial set.
    if (!image.isValid() || !staysInside(folder, name + ".webp", full) ||
        !staysInside(folder, name + "@1x.webp", half) || !staysInside(folder, name + "@half.webp", quarter))
        return {};
    const int w = image.getWidth();
    const int h = image.getHeight();
    writeWebP(full, image, 70.0f);
    // A 400 px wide image is stored at 400, 200 and 100 px, and halfQuality applies to the
    // smallest only. Sizes that divide down to 0 are raised to 1 by shrinkImage.
    writeWebP(half, shrinkImage(image, w / 2, h / 2), 70.0f);
    writeWebP(quarter, shrinkImage(image, w / 4, h / 4), halfQuality);
    return spriteRefs(name, key);
}

// Returns the path relative to folder, with the sprites/ prefix, and only once the file has been
// written.
juce::var spriteFile(const juce::File& folder, const juce::String& name, const juce::Image& image) {
    const juce::String relative = "sprites/" + name + ".webp";
    juce::File target;
    if (!staysInside(folder, relative, target) || !writeWebP(target, image, 70.0f)) return {};
    return relative;
}

}  // namespace velomamp::face
