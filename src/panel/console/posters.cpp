/*
 * Renders a series of poster images of the console, one place after another, and then writes an
 * index of them. poseNext poses a place, waits, and calls shootPoster, which obtains a scene frame
 * or gives up on it; writePoster composes and saves the images and runs the callback that moves on
 * to the next place. Each result goes into liveFrames, which the last poseNext call reads to fill
 * the JSON.
 */
#include <memory>

#include "panel/console/console.h"
#include "panel/console/web_export.h"
#include "panel/widgets/webp_sprites.h"

namespace velomamp::face {

namespace {

juce::String placeName(int place) {
    return "poster-" + juce::String(place);
}

// The face over a picture of the scene in the window, at scale 2.
juce::Image composed(const juce::Image& face, const juce::Image& scene, juce::Rectangle<float> window) {
    // The pixels start uncleared because fillAll covers them. An invalid scene therefore leaves
    // black behind the face's transparent parts.
    juce::Image image(juce::Image::ARGB, 2 * web::stageWidth, 2 * web::stageHeight, false);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The window is in stage units and the image has two pixels per unit, so a window 100 wide at
    // x 10 covers 200 pixels from x 20.
    if (scene.isValid()) g.drawImage(scene, window * 2.0f, juce::RectanglePlacement::stretchToFit);
    g.drawImageAt(face, 0, 0);
    return image;
}

}  // namespace

void Console::poseNext(const juce::File& folder, int place) {
    juce::Component::SafePointer<Console> self(this);
    // With placeCount 3, calls 0 to 2 each take a poster and call 3 falls through to the index.
    if (place < posterPlan.placeCount) {
        if (posterPlan.pose) posterPlan.pose(place);
        juce::Timer::callAfterDelay(posterPoseMs, [self, folder, place] {
            if (self == nullptr) return;
            self->shootPoster(folder, place, placeName(place), [self, folder, place] {
                if (self != nullptr) self->poseNext(folder, place + 1);
            });
        });
        return;
    }

    if (auto* root = webDocument.getDynamicObject()) {
        int live = 0;
        for (const auto& [name, wasLive] : liveFrames)
            if (wasLive) ++live;
        if (const auto main = liveFrames.find("poster"); main != liveFrames.end()) {
            const juce::var files = web::posterFiles("poster", main->second);
            for (const char* key : {"poster", "poster1x", "posterHalf"}) root->setProperty(key, files[key]);
            root->setProperty("posterStill", files["still"]);
            root->setProperty("posterHole", files["hole"]);
            root->setProperty("posterWindow", web::posterWindowText(live, static_cast<int>(liveFrames.size()),
                                                                    posterPlan.liveText));
        }
        juce::Array<juce::var> posters;
        for (int c = 0; c < posterPlan.placeCount; ++c) {
            // A place with no entry counts as not live.
            const auto found = liveFrames.find(placeName(c));
            posters.add(web::posterFiles(placeName(c), found != liveFrames.end() && found->second));
        }
        root->setProperty("posters", posters);
        web::writeJsonFile(folder.getChildFile("places.json"), webDocument);
    }
    // Written last, after the JSON, and also when webDocument holds no object.
    web::writeTextFile(folder.getChildFile("done.txt"), "done");
}

void Console::shootPoster(const juce::File& folder, int place, const juce::String& name,
                          std::function<void()> done) {
    const ShotRequest request{this, folder, place, name, std::move(done)};
    if (!posterPlan.grab) {
        writePoster(request, {});
        return;
    }
    // Whichever comes first, the frame or the time-out, writes the poster.
    const auto taken = std::make_shared<bool>(false);
    posterPlan.grab(place, [taken, request](juce::Image frame) {
        // Both callbacks share this flag, so a frame arriving after the time-out is dropped and
        // done runs once.
        if (*taken) return;
        *taken = true;
        if (request.console != nullptr) request.console->writePoster(request, frame);
    });
    juce::Timer::callAfterDelay(posterFrameWaitMs, [taken, request] {
        if (*taken) return;
        *taken = true;
        if (request.console != nullptr) request.console->writePoster(request, {});
    });
}

void Console::writePoster(const ShotRequest& request, const juce::Image& frame) {
    if (request.console == nullptr) return;
    const juce::Image still = posterPlan.still ? posterPlan.still(request.place) : juce::Image();

    std::vector<std::pair<juce::Component*, bool>> hidden;
    for (auto& widget : posterPlan.hidden)
        if (auto* c = widget.getComponent()) {
            // The earlier visibility is kept so that a widget already hidden stays hidden after
            // the captures.
            hidden.emplace_back(c, c->isVisible());
            c->setVisible(false);
        }
    const auto capture = [this] { return layer.createComponentSnapshot(layer.getLocalBounds(), true, 2.0f); };
    const juce::Image face = capture();
    juce::Image hole = face;
    // Without a hole callback the hole image is the face capture itself; with one, only the second
    // capture sees it switched on.
    if (posterPlan.hole) {
        posterPlan.hole(true);
        hole = capture();
        posterPlan.hole(false);
    }
    for (auto [c, wasVisible] : hidden) c->setVisible(wasVisible);

    const juce::File& folder = request.folder;
    if (frame.isValid())
        spriteVariant(folder, request.name, composed(face, frame, posterPlan.window), "poster", 70.0f);
    spriteVariant(folder, request.name + "-still", composed(face, still, posterPlan.window), "poster", 70.0f);
    {
        juce::Image holeImage(juce::Image::ARGB, hole.getWidth(), hole.getHeight(), true);
        juce::Graphics g(holeImage);
        g.drawImageAt(hole, 0, 0);
        spriteVariant(folder, request.name + "-hole", holeImage, "poster", 70.0f);
    }
    // Recorded before done runs, because done may be the call that ends the series and reads
    // liveFrames.
    liveFrames[request.name] = frame.isValid();
    if (request.done) request.done();
}

}  // namespace velomamp::face
