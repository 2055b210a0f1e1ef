/*
 * Loads the pictures of an editor face from its art files and keeps them for the life of the
 * process. faceImage is the entry point: on the first request for a setup's key it decodes the
 * whole set through artImage, repairs the dashboard with patchDashboard and stores the result in a
 * shared map behind a mutex. Later requests for that key return the same set without touching the
 * disk. A picture that cannot be read becomes a null image instead of an error, so users of the
 * set must be ready for one.
 */
#include "editor/art/face_images.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel/widgets/webp_sprites.h"

#include "BinaryData.h"

namespace velomamp::kestwell {
namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int nearest(double v) {
    return static_cast<int>(std::nearbyint(v));
}

}  // namespace

juce::Image decodeArtWebp(const void* data, size_t size) {
    return face::decodeWebP(data, size);
}

juce::Image artImage(const char* key, const juce::String& fileName, const char* artEnv) {
    juce::MemoryBlock bytes;
    const juce::File file = artFile(key, artEnv, fileName);
    // The size is compared with the file's own so that a partial read counts as a missing picture
    // and is not decoded.
    if (!file.existsAsFile() || !file.loadFileAsData(bytes) ||
        static_cast<juce::int64>(bytes.getSize()) != file.getSize())
        return {};
    juce::Image image;
    if (fileName.endsWithIgnoreCase(".webp"))
        image = decodeArtWebp(bytes.getData(), bytes.getSize());
    else if (bytes.getSize() > 4)
        image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
    // One pixel format for the whole set, with alpha, whatever the decoder delivered.
    return image.isValid() ? image.convertedToFormat(juce::Image::ARGB) : juce::Image();
}

juce::Image optionalArtImage(const Setup& setup, const juce::String& fileName) {
    if (!artFile(setup.key, setup.artEnv, fileName).existsAsFile()) return {};
    return artImage(setup.key, fileName, setup.artEnv);
}

juce::String markText(const Setup& setup) {
    return artText(setup.key, setup.artEnv, "mark.svg");
}

juce::String markOrLogo(const Setup& setup) {
    const juce::String mark = markText(setup);
    return mark.isNotEmpty()
               ? mark
               : juce::String::fromUTF8(BinaryData::quillfenlogo_svg, BinaryData::quillfenlogo_svgSize);
}

juce::Image patchDashboard(const juce::Image& picture, const Cabin& cabin) {
    const float w = cabin.patchSize[0], h = cabin.patchSize[1], d = cabin.patchDiameter;
    if (!picture.isValid() || !(w > 0.0f) || !(h > 0.0f) || !(d > 0.0f)) return picture;
    // The cabin's measures are in pixels of a dashboard 1672 wide. A picture 3344 wide gives 2,
    // and each measure doubles with it.
    const double g = picture.getWidth() / 1672.0;
    juce::Image copy = picture.createCopy();
    const double cx = cabin.patchCentre.x * g, cy = cabin.patchCentre.y * g;
    const int rowsT = nearest(h * g);
    const int columnsU = nearest(w * g);
    const double radius = d / 2.0 * g;
    if (rowsT <= 0 || columnsU <= 0) return copy;
    const int x0 = nearest(cx - columnsU / 2.0);
    // The patch is twice rowsT high and centred on the patch centre, so it starts rowsT above it.
    const int y0 = nearest(cy - rowsT);
    const int sx = nearest(cabin.patchSource.x * g);
    const int sy = nearest(cabin.patchSource.y * g);
    for (int i = 0; i < 2 * rowsT; ++i) {
        const int y = y0 + i;
        // The lower half mirrors the upper one, so the two meet without a seam. With rowsT of 3
        // the source rows are 0, 1, 2, 2, 1, 0 below sy.
        const int sourceRow = i < rowsT ? sy + i : sy + (2 * rowsT - 1 - i);
        for (int j = 0; j < columnsU; ++j) {
            const int x = x0 + j;
            const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Full cover from two pixels inside the circle, fading to nothing at its edge; one
            // pixel inside gives 0.5.
            const float a = static_cast<float>(std::clamp((radius - distance) / 2.0, 0.0, 1.0));
            if (a > 0.0f && x >= 0 && y >= 0 && x < picture.getWidth() && y < picture.getHeight())
                copy.setPixelAt(
                    x, y,
                    picture.getPixelAt(x, y).interpolatedWith(picture.getPixelAt(sx + j, sourceRow), a));
        }
    }
    return copy;
}

const FaceImages& faceImage(const Setup& setup) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<FaceImages>> cache;
    // Held during loading as well, so a second thread asking for the same face waits instead of
    // decoding it again.
    const std::lock_guard<std::mutex> held(lock);
    // The key alone identifies a set; a later call with another artEnv gets the pictures already
    // loaded.
    auto& entry = cache[setup.key];
    if (entry == nullptr) {
        // Filled aside and stored last: if loading throws, the slot stays null and the next call
        // starts over.
        auto images = std::make_unique<FaceImages>();
        const auto load = [&setup](const char* name) { return artImage(setup.key, name, setup.artEnv); };
        images->dashboard = patchDashboard(load("dashboard.webp"), *setup.cabin);
        for (int i = 0; i < 4; ++i)
            images->lamps[static_cast<size_t>(i)] =
                optionalArtImage(setup, "lamp-" + juce::String(i) + ".webp");
        images->knobDrive = load("knob-drive.webp");
        images->knobTone = load("knob-tone.webp");
        images->socket = load("socket.webp");
        images->keyFrameLeft = load("key-frame-left.webp");
        images->keyFrameCell = load("key-frame-cell.webp");
        images->keyFrameRight = load("key-frame-right.webp");
        images->lever = load("lever.webp");
        images->leverGlow = load("lever-glow.webp");
        images->sliderCap = load("slider-cap.webp");
        images->faderCap = load("fader-cap.webp");
        images->faderCapLight = load("fader-cap-light.webp");
        images->toggle = {load("toggle-up.webp"), load("toggle-down.webp")};
        images->key = {load("key-up.webp"), load("key-down.webp")};
        images->turbo = {load("turbo-up.webp"), load("turbo-down.webp")};
        images->emblem = optionalArtImage(setup, "emblem.webp");
        entry = std::move(images);
    }
    // The reference outlives the lock. The set sits behind its own pointer and nothing here
    // removes or replaces it.
    return *entry;
}

}  // namespace velomamp::kestwell
