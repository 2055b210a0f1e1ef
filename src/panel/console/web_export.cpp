/*
 * Writes the console's faceplate out as sprite files plus one tree of properties, then sets the
 * poster shots going. Sprites come first, then the layout, the line-up, the look and the poster
 * patches go into the root object in a fixed order. Two side lists fill along the way,
 * spriteBounds through writeSprite and posterPatches through notePatch, and become properties near
 * the end, so sprites and patches must be noted before that point. The finished tree is kept in
 * webDocument before control passes to shootPoster or poseNext.
 */
#include "panel/console/web_export.h"

#include "panel/console/console.h"
#include "panel/widgets/face_kit.h"
#include "panel/widgets/webp_sprites.h"

namespace velomamp::face {

namespace {

using web::widened;

// Strict comparisons make a zero, negative or NaN side count as no area.
bool hasArea(juce::Rectangle<float> r) {
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// The union so far with another operand; an empty operand is ignored.
juce::Rectangle<float> unite(juce::Rectangle<float> sum, juce::Rectangle<float> r) {
    if (r.isEmpty()) return sum;
    // The first operand with an area replaces the default rectangle, so the union does not stretch
    // back to 0,0.
    return sum.isEmpty() ? r : sum.getUnion(r);
}

}  // namespace

// A void path from spriteFile means no bounds are noted, so spriteBounds lists just the sprites
// that gave a path. Entries are appended even when a name repeats.
juce::var Console::writeSprite(const juce::File& folder, const juce::String& name, const juce::Image& image) {
    const juce::var path = spriteFile(folder, name, image);
    if (!path.isVoid()) spriteBounds.emplace_back(name, opaqueBounds(image));
    return path;
}

// Null and hidden widgets are passed over, and when no area is left the name gets no entry at all.
// getBounds is relative to a widget's parent, so widgets united in one call must share a parent.
void Console::notePatch(const juce::String& name, const std::vector<juce::Component*>& widgets) {
    juce::Rectangle<float> sum;
    for (auto* widget : widgets)
        if (widget != nullptr && widget->isVisible()) sum = unite(sum, widget->getBounds().toFloat());
    if (hasArea(sum)) posterPatches.emplace_back(name, sum);
}

void Console::exportForWeb(const juce::File& folder) {
    folder.createDirectory();
    // writeSprite only appends, so without this a second export would carry over the bounds of the
    // first.
    spriteBounds.clear();
    liveFrames.clear();

    {
        // The picture is 3344 by 1882 pixels and starts transparent. The braces drop this handle
        // to it before the other sprites are made.
        juce::Image cabin(juce::Image::ARGB, 2 * web::stageWidth, 2 * web::stageHeight, true);
        juce::Graphics g(cabin);
        // Drawing stays in stage units: the point 100,50 lands on pixel 200,100.
        g.addTransform(juce::AffineTransform::scale(2.0f));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        picture->drawPicture(g, 2.0f);
        spriteVariant(folder, "cabin", cabin, "cabin", 80.0f);
    }
    for (const auto& [name, image] : webArt) writeSprite(folder, name, image);

    juce::var document;
    auto* root = web::makeObject(document);
    const auto& p = places;
    root->setProperty("format", "velomamp-web-face");
    root->setProperty("schema", 4);
    root->setProperty("stage", web::rect({0.0f, 0.0f, float(web::stageWidth), float(web::stageHeight)}));
    // Held in a named variable because the loop below walks a reference into its object; a
    // temporary would be gone before the first pass. The keys are copied straight onto the root,
    // not nested.
    const juce::var cabinFiles = spriteRefs("cabin", "cabin");
    for (const auto& key : cabinFiles.getDynamicObject()->getProperties())
        root->setProperty(key.name, key.value);
    root->setProperty("cabinScale", 2);
    root->setProperty("drive", web::rect(p.driveKnob));
    root->setProperty("keys", web::points({p.filterKeyCentres.begin(), p.filterKeyCentres.end()}));
    root->setProperty("keySize", widened(p.keySize));
    // Order matters to a reader of the array: undo, redo, then the registers.
    std::vector<juce::Point<float>> holes{p.undoCentre, p.redoCentre};
    holes.insert(holes.end(), p.registerCentres.begin(), p.registerCentres.end());
    root->setProperty("holes", web::points(holes));
    root->setProperty("holeKeySize", widened(p.buttonSize));
    // The same order as sliderNames below, reverb, delay, cab, so one index finds both a slider
    // and its legend.
    root->setProperty("sliders", web::rects({p.reverbMix, p.delayMix, p.cabSelector}));
    root->setProperty("sliderNames", web::rects({p.reverbLegend, p.delayLegends, p.cabLegend}));
    root->setProperty("sliderCapAngle", widened(p.sliderCapAngle));
    root->setProperty("sliderCapLength", widened(p.sliderCapSize));
    root->setProperty("faderCapLength", widened(p.faderCapSize));
    root->setProperty("faderCapSquash", widened(p.faderCapSquash));
    root->setProperty("inMeter", web::rect(p.inputMeter));
    root->setProperty("inFader", web::rect(p.inputFader));
    root->setProperty("outMeter", web::rect(p.outputMeter));
    root->setProperty("outFader", web::rect(p.outputFader));
    root->setProperty("tuner", web::rect(p.tuner));
    root->setProperty("lamps", web::rects({p.lamps.begin(), p.lamps.end()}));
    root->setProperty("emblemFace", web::points(p.emblemOutline));
    root->setProperty("emblemMark", web::rect(p.emblemMark));
    root->setProperty("emblemLit",
                      web::emblemLight(emblem, [&](const juce::String& name, const juce::Image& image) {
                          return writeSprite(folder, name, image);
                      }));
    root->setProperty("version", web::rect(p.versionLegend));
    root->setProperty("load", web::rect(p.loadLegend));
    root->setProperty("memory", web::rect(p.memoryLegend));
    root->setProperty("preset", web::rect(p.presetLegend));
    root->setProperty("gateDoor", web::rect(p.gateLegend));
    root->setProperty("limiterDoor", web::rect(p.outputLegend));
    root->setProperty("gateDoorAngle", widened(p.gateAngle));
    root->setProperty("limiterDoorAngle", widened(p.outputAngle));
    // With no dots the key is still written, as null; tunerDial below is instead left out
    // altogether when the needle has no length.
    if (p.meterDots < 1) {
        root->setProperty("meterDots", juce::var());
    } else {
        juce::var dots;
        auto* d = web::makeObject(dots);
        d->setProperty("count", p.meterDots);
        d->setProperty("size", widened(p.meterDotSize));
        root->setProperty("meterDots", dots);
    }
    root->setProperty("lampDot", widened(p.lampDotSize));
    root->setProperty("readingPx", widened(p.statusTextHeight));
    root->setProperty("readingsFit", p.statusShrink);
    root->setProperty("tunerStrip", p.tunerCompact);
    if (p.tunerNeedleLength > 0.0f) {
        juce::var dial;
        auto* d = web::makeObject(dial);
        d->setProperty("pivot", web::point(p.tunerPivot));
        d->setProperty("reach", widened(p.tunerNeedleLength));
        d->setProperty("sweep", widened(p.tunerSweep));
        d->setProperty("window", web::rect(p.tunerReadout));
        root->setProperty("tunerDial", dial);
    }

    // The line-up: every channel with its face, then the cabinets and the delay.
    {
        auto& parameters = channels.processor->parameters();
        juce::Array<juce::var> lineupChannels;
        for (int c = 0; c < channels.count(); ++c) {
            const FaceLayout layout = layoutFace(c);
            // Runs inside faceObject, once for each knob, while layout is still alive. Channel 2
            // with knob index 3 gives the name "tone-2-3", so channels do not overwrite each
            // other's sweeps.
            const auto sweep = [&, c](const FaceLayout::Knob& knob) {
                const juce::String name = "tone-" + juce::String(c) + "-" + juce::String(knob.index);
                return writeSprite(folder, name, web::sweepImage(knob, layout.knobArtSize, picture->ink()));
            };
            const juce::var face = web::faceObject(layout, collectKeys(c), p.missingSwitchNote, sweep);
            lineupChannels.add(web::channelObject(channels, parameters, c, face));
        }
        juce::var lineup;
        auto* l = web::makeObject(lineup);
        l->setProperty("channels", lineupChannels);
        l->setProperty("cabinet", web::defaultCabinet(channels));
        const juce::var cabinets =
            web::cabinetObjects(channels, channels.processor->dataFolder().getChildFile("IRs"));
        l->setProperty("cabinets", cabinets);
        // At least two steps even for a short list: 0 or 1 cabinets give 2, while 7 give 7.
        l->setProperty("cabSteps", std::max(2, cabinets.size()));
        l->setProperty("delay", web::delayObject(channels));
        root->setProperty("lineup", lineup);
        root->setProperty("boostLevel", web::boostLevel(parameters));
    }

    // Both pointer arrays are read by position as inner, outer, width.
    const float drivePointer[3] = {webLook.driveKnobPointer.first, webLook.driveKnobPointer.second,
                                   webLook.driveKnobPointerWidth};
    const float tonePointer[3] = {webLook.knobPointer.first, webLook.knobPointer.second,
                                  webLook.knobPointerWidth};
    const auto& text = webLook.text;
    // Filled by position, so the order must follow the Ink struct: the warn colour becomes values,
    // the alert colour state and the highlight colour edge.
    const web::Ink ink{text.textColour,  text.warnColour, text.alertColour, text.highlightColour,
                       text.shadeColour, text.textWeight, text.textAlpha};
    root->setProperty("look", web::lookObject(drivePointer, tonePointer, webLook.pressColour, ink));

    // Cleared before anything is noted, so that no window or patch from an earlier export decides
    // what follows.
    posterPlan = {};
    posterPatches.clear();
    {
        // Starts from the picture's own history area and is added without the area test of
        // notePatch, so a "history" entry exists even when no key is visible.
        juce::Rectangle<float> history = picture->historyArea().toFloat();
        std::vector<juce::Component*> historyKeys{undoKey.get(), redoKey.get()};
        for (auto& key : registerKeys) historyKeys.push_back(key.get());
        for (auto* key : historyKeys)
            if (key != nullptr && key->isVisible() && hasArea(key->getBounds().toFloat()))
                history = unite(history, key->getBounds().toFloat());
        posterPatches.emplace_back("history", history);
    }
    notePatch("tuner", {&tunerFace});
    notePatch("gate", {&gateLegend});
    notePatch("limiter", {&outputLegend});
    notePatch("version", {&versionLegend});
    notePatch("preset", {&presetLegend});
    notePatch("load", {&loadLegend});
    notePatch("memory", {&memoryLegend});

    juce::var world(new juce::DynamicObject());
    // Must run before the window test and before the two side lists are turned into properties, so
    // that whatever it adds to them is still picked up.
    webExtras(folder, *root, *world.getDynamicObject());
    root->setProperty("world", world);

    // Keys keep the order they are first set in, so these nulls hold their places ahead of
    // "posters" when values are set later.
    if (hasArea(posterPlan.window))
        for (const char* key :
             {"poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow"})
            root->setProperty(key, juce::var());
    root->setProperty("posters", juce::Array<juce::var>());
    juce::Array<juce::var> patches;
    for (const auto& [name, r] : posterPatches) patches.add(web::namedRect(r, name));
    root->setProperty("posterPatches", patches);
    juce::var bounds;
    auto* b = web::makeObject(bounds);
    // A repeated name keeps its first position but takes the last rectangle, unlike posterPatches,
    // where repeats stay separate entries.
    for (const auto& [name, r] : spriteBounds) b->setProperty(name, web::rect(r));
    root->setProperty("spriteBounds", bounds);

    // Shares the same object rather than copying it, which lets the tree outlive this function.
    webDocument = document;

    if (!hasArea(posterPlan.window)) {
        poseNext(folder, 0);
        return;
    }
    // The callback may run after the console is gone; the safe pointer is then null and the chain
    // ends. The folder is captured by value because the parameter is only a reference.
    juce::Component::SafePointer<Console> self(this);
    shootPoster(folder, posterPlan.mainPlace, "poster", [self, folder] {
        if (self != nullptr) self->poseNext(folder, 0);
    });
}

}  // namespace velomamp::face
