// The editor's part of the faceplate's web export: its sprites and filter
// signs, the still, "rover.json", the world object the web page's dashboard,
// windscreen and navigation screen read, and the poster plan that poses the
// editor at each gear and grabs the windscreen's first frame.

#include <cmath>

#include "editor/art/face_images.h"
#include "editor/dashboard/dashboard.h"
#include "editor/kestwell/kestwell_editor.h"
#include "editor/scene/drive.h"
#include "editor/web/web_forms.h"
#include "panel/console/web_export.h"
#include "panel/widgets/webp_sprites.h"

namespace velomamp::kestwell {

namespace {

using face::web::makeObject;
using face::web::widened;

// What the header shows for one line: its rows' texts, rows apart by " | ".
juce::String shownText(const NavHeader& header, const NavHeader::Layout& l) {
    // A negative speed is shown as 0.
    const juce::String speed = juce::String(std::max(header.shownSpeed, 0)) + " KM/H";
    juce::StringArray rows;
    juce::StringArray first{header.gearWord};
    // A single row joins its parts with two spaces, so gear word "A", no entry word and speed 42
    // give "A  42 KM/H". With more rows each part has its own, and the entry word appears just in
    // the three-row form.
    if (l.rows == 1) {
        if (header.entryWord.isNotEmpty()) first.add(header.entryWord);
        if (header.showSpeed) first.add(speed);
        rows.add(first.joinIntoString("  "));
    } else {
        rows.add(header.gearWord);
        if (l.rows == 3) rows.add(header.entryWord);
        if (header.showSpeed) rows.add(speed);
    }
    return rows.joinIntoString(" | ");
}

}  // namespace

// Writes the image files into `folder`, sets the window and the stills on `root`, and fills
// `world` with what the page reads. It also stores the poster plan, whose callbacks run later. One
// gear count, taken from the lever, is used throughout so that notches, speeds, lines and posters
// agree in length.
void KestwellEditor::webExtras(const juce::File& folder, juce::DynamicObject& root,
                               juce::DynamicObject& world) {
    const Setup& s = *setup;
    const Cabin& cabin = *s.cabin;
    const FaceImages& art = faceImage(s);
    // Looks the name up at the moment of the call, so it belongs after the sprites section. A name
    // without recorded bounds gives a void value: the property is then present but empty.
    const auto spritePathOf = [this](const char* name) -> juce::var {
        for (const auto& [written, bounds] : spriteBounds)
            if (written == name) return "sprites/" + juce::String(name) + ".webp";
        return {};
    };

    // 1. The editor's sprites.
    const std::pair<const char*, const juce::Image*> sprites[] = {
        {"lever", &art.lever},
        {"lever-glow", &art.leverGlow},
        {"fader-cap-light", &art.faderCapLight},
        {"toggle-up", &art.toggle[0]},
        {"toggle-down", &art.toggle[1]},
        {"key-up", &art.key[0]},
        {"key-down", &art.key[1]},
        {"turbo-up", &art.turbo[0]},
        {"turbo-down", &art.turbo[1]},
        {"emblem", &art.emblem},
        {"socket", &art.socket},
        {"key-frame-left", &art.keyFrameLeft},
        {"key-frame-cell", &art.keyFrameCell},
        {"key-frame-right", &art.keyFrameRight},
    };
    for (const auto& [name, image] : sprites) {
        // The emblem is written just when the face shows it as an image, not when the plate is
        // drawn or the setup turns the image off.
        if (juce::String(name) == "emblem" && (s.drawnPlate || !s.emblemImage)) continue;
        // Images that did not load are skipped, which leaves their sprite out and does not stop
        // the export.
        if (image->isValid()) writeSprite(folder, name, *image);
    }

    // 2. The still.
    const juce::Image still = optionalArtImage(s, "still.jpg");
    if (still.isValid()) face::writeWebP(folder.getChildFile("still.webp"), still, 70.0f);

    // 3. The rover object, in the world and in "rover.json".
    const int gears = gearLever.detents;
    const juce::var rover = web::roverObject(cabin, gears, gearWords());
    // The rover's members land directly in the world, not under a key of their own, and
    // "rover.json" gets the same object. A later setProperty with the same name would replace one
    // of them in the world alone.
    web::copyMembers(rover, world);
    face::web::writeJsonFile(folder.getChildFile("rover.json"), rover);

    // 4. The face's window.
    root.setProperty("window", web::writeRect(cabin.windscreen));

    // 5. Keys, key rows, knob rings and names.
    juce::var keys;
    auto* k = makeObject(keys);
    k->setProperty("up", spritePathOf("key-up"));
    k->setProperty("down", spritePathOf("key-down"));
    k->setProperty("toggleUp", spritePathOf("toggle-up"));
    k->setProperty("toggleDown", spritePathOf("toggle-down"));
    world.setProperty("keys", keys);
    const juce::var knobRing = web::knobRingObject(s, cabin);
    juce::var rows;
    auto* r = makeObject(rows);
    r->setProperty("socket", spritePathOf("socket"));
    r->setProperty("socketSize", widened(cabin.socketSize));
    r->setProperty("frameLeft", spritePathOf("key-frame-left"));
    r->setProperty("frameCell", spritePathOf("key-frame-cell"));
    r->setProperty("frameRight", spritePathOf("key-frame-right"));
    r->setProperty("capLeft", widened(cabin.capLeft));
    // The six key centres are the two filter keys and the four of the frame.
    r->setProperty("cell", widened((cabin.keyFrameRow[3].x - cabin.keyFrameRow[0].x) / 3.0f));
    r->setProperty("capRight", widened(cabin.capRight));
    r->setProperty("frameHeight", widened(cabin.frameHeight));
    world.setProperty("rows", rows);
    world.setProperty("knobRing", knobRing);
    world.setProperty("knobNames", web::knobNamesObject(s, cabin));

    // 6. Key names with the filter signs.
    juce::var keyNames;
    auto* n = makeObject(keyNames);
    n->setProperty("onKeys", cabin.onKeys);
    n->setProperty("overY", widened(cabin.overY));
    n->setProperty("underY", widened(cabin.underY));
    juce::Array<juce::var> over;
    for (bool o : cabin.over) over.add(o);
    n->setProperty("over", over);
    n->setProperty("room", widened(cabin.room));
    n->setProperty("px", 17.9609375);
    n->setProperty("capPx", 16.328125);
    n->setProperty("filters", "signs");
    juce::var signs;
    auto* fs = makeObject(signs);
    // Four sprites come out of the two loops: "hpf-off", "hpf-on", "lpf-off" and "lpf-on". Each
    // sign is fitted to the key image of its own state, and the value writeSprite returns is filed
    // under "off" or "on".
    for (const bool highPass : {true, false}) {
        const juce::String filter = highPass ? "hpf" : "lpf";
        juce::var states;
        auto* st = makeObject(states);
        for (const bool on : {false, true}) {
            const juce::Colour colour = on ? s.labelStyle.lit : dashboard->labelAtLeast(0.75f);
            const juce::Image sign = web::filterSign(highPass, art.key[on ? 1 : 0], cabin.keySize, colour);
            st->setProperty(on ? "on" : "off", writeSprite(folder, filter + (on ? "-on" : "-off"), sign));
        }
        fs->setProperty(filter, states);
    }
    n->setProperty("capRoom", widened(0.62f));
    n->setProperty("tracking", widened(0.04f));
    n->setProperty("dimmed", widened(0.3f));
    world.setProperty("filterSigns", signs);
    world.setProperty("keyNames", keyNames);

    // 7. Claimed keys and wipers.
    world.setProperty("claimedKeys", web::claimedKeysArray(cabin));
    // The same size test decides in roverObject whether wiper key positions are written, so the
    // two must change together.
    if (cabin.wiperKeySize > 0.0f) world.setProperty("wipers", web::wipersObject());

    // 8. Speeds, from the windscreen's scene (or a fresh one).
    std::unique_ptr<Drive> fresh;
    // Borrows the running windscreen's drive when there is one. Otherwise `fresh` owns a new
    // scene, and it has to live to the end of the function because `drive` is still read for the
    // lines and the poster text.
    const Drive* drive = windscreen != nullptr ? windscreen->drive.get() : nullptr;
    if (drive == nullptr && s.scene) {
        fresh = s.scene();
        drive = fresh.get();
    }
    // With neither a windscreen drive nor a scene factory, "speeds" is left out here and "lines"
    // further down.
    if (drive != nullptr) world.setProperty("speeds", web::speedsObject(*drive, gears));

    // 9. The navigation screen.
    juce::var nav;
    auto* v = makeObject(nav);
    v->setProperty("screen", web::writeRect(cabin.screen));
    v->setProperty("header", web::writeRect(cabin.header));
    v->setProperty("picture", web::writeRect(cabin.picture));
    // An empty rectangle means the face has no speed display: the property is then written as void
    // and its look is left out.
    const bool hud = cabin.speedHud.getWidth() > 0.0f && cabin.speedHud.getHeight() > 0.0f;
    v->setProperty("speedHud", hud ? web::writeRect(cabin.speedHud) : juce::var());
    if (hud) v->setProperty("speedHudLook", web::speedHudLook());
    {
        // The glass is rendered at twice its size onto a clear image, so a 300 x 200 film gives
        // 600 x 400 pixels. The lower bound of 1 keeps the image valid when the component has no
        // size yet.
        juce::Image film(juce::Image::ARGB, std::max(1, 2 * glassFilm.getWidth()),
                         std::max(1, 2 * glassFilm.getHeight()), true);
        juce::Graphics g(film);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        // Passing false makes JUCE apply the component's own alpha, so the sprite carries the
        // transparency seen on screen.
        glassFilm.paintEntireComponent(g, false);
        face::writeWebP(folder.getChildFile("nav-glass.webp"), film, 70.0f);
    }
    juce::var glass;
    auto* gl = makeObject(glass);
    gl->setProperty("sprite", "nav-glass.webp");
    gl->setProperty("box", web::writeRect(glassFilm.getBounds().toFloat()));
    gl->setProperty("ground",
                    "nothing filled: the cabin picture's pixels in the screen, the glass over all it shows");
    v->setProperty("glass", glass);
    v->setProperty("learn", web::writeRect(cabin.learn));
    v->setProperty("packOnScreen", s.packOnScreen);
    // The setup's number is an index into the screen names, and the page gets the name.
    v->setProperty("firstScreen", screenNames()[s.firstScreen]);
    auto band = monitor.plotArea;
    // Before the monitor has a plot area, its whole bounds stand in for it.
    if (!(band.getWidth() > 0.0f && band.getHeight() > 0.0f)) band = monitor.getLocalBounds().toFloat();
    // The band is in the monitor's own coordinates; adding the monitor's position moves it into
    // those of its parent.
    v->setProperty("shape", web::shapeObject(band + monitor.getPosition().toFloat(), monitor.fade));
    v->setProperty("type", web::typeObject());
    if (drive != nullptr)
        v->setProperty(
            "lines",
            web::navLines(s, *drive, gears, gearWords(),
                          [this, &cabin](const juce::String& gear, const juce::String& text, int kmh) {
                              // Each line is measured on a scratch header, so the one on screen is
                              // not disturbed. Its timer is stopped and its fields are set
                              // directly, which leaves the measurement to the given words and
                              // speed. Just the choice to show a speed comes from the live header.
                              NavHeader header;
                              header.stopTimer();
                              header.showSpeed = navHeader.showSpeed;
                              header.gearWord = gear;
                              header.entryWord = text;
                              header.shownSpeed = kmh;
                              // The layout is measured against the same rectangle that is exported
                              // as "header", so the row counts hold for the page.
                              const auto l = header.layout(cabin.header);
                              return web::HeaderLine{l.need, l.room, l.rows, shownText(header, l)};
                          }));
    world.setProperty("nav", nav);

    // 11. The face's stills.
    root.setProperty("stills", juce::Array<juce::var>{"still.webp"});

    // 12. The poster plan and the patches.
    posterPlan.placeCount = gears;
    // Taken now, as the notch the lever stands at; posing for a poster moves the lever afterwards.
    posterPlan.mainPlace = gearLever.index;
    // The callbacks below outlive this call. A SafePointer turns null when the editor is deleted,
    // so each of them tests it before touching the editor.
    juce::Component::SafePointer<KestwellEditor> self(this);
    posterPlan.grab = [self](int place, std::function<void(juce::Image)> deliver) {
        if (self != nullptr) self->grabFirstFrame(place, std::move(deliver));
    };
    posterPlan.liveText =
        "the windscreen's first frame for the place: the " +
        juce::String(drive != nullptr ? drive->name() : "") +
        " drive on the GPU from its start, at the place's gear, settled, nothing stepped (t = 0), "
        "TURBO off, the wipers and the lights as the face opens; the top poster is the place the "
        "app opens at";
    posterPlan.pose = [self](int place) {
        if (self != nullptr) self->posePlace(place);
    };
    posterPlan.still = [self](int place) {
        return self != nullptr ? self->stillForPlace(place) : juce::Image();
    };
    posterPlan.window = cabin.windscreen;
    posterPlan.hidden = {windscreen.get()};
    notePatch("gateFader", {&gateFader});
    notePatch("limiterFader", {&limiterFader});
    notePatch("nav", {&navHeader, &monitor, &glassFilm});
    notePatch("learn", {&learnKey});
    std::vector<juce::Component*> wipers;
    for (auto& key : wiperKeys) wipers.push_back(key.get());
    notePatch("wipers", wipers);
}

// Puts the editor on a place's plain channel at once, with no lever travel. Places map to even
// channels: place 1 selects channel 2 and place 2 selects channel 4, and the turbo twin sits one
// above each.
void KestwellEditor::posePlace(int place) {
    const int channel = channels.select(2 * place);
    endTapTempo();
    // Switches to the index that select() returned, not to the one that was asked for.
    engine.switchTo(channel);
    refreshFace();
    // The inner bound keeps the range valid when the lever has no detents; the notch is then 0.
    const int notch = juce::jlimit(0, std::max(0, gearLever.detents - 1), place);
    gearLever.index = notch;
    // Position and target are made equal and the velocity is cleared below, so no movement is left
    // over to blur the grabbed picture.
    gearLever.position = gearLever.target = static_cast<float>(notch);
    gearLever.velocity = 0.0f;
    gearLever.repaint();
    // The fields were written directly, so the listener is told here, after all of them hold their
    // final values.
    if (gearLever.onMove) gearLever.onMove(gearLever.position);
}

// Asks the windscreen to draw the first frame of a new scene and passes the image on through
// `deliver`. The place number is not read, and nothing here poses the editor; that is the work of
// posePlace.
void KestwellEditor::grabFirstFrame(int, std::function<void(juce::Image)> deliver) {
    std::unique_ptr<Drive> fresh = setup->scene ? setup->scene() : nullptr;
    // The frame has two pixels per design unit, rounded to the nearest whole number: a width of
    // 400.3 gives 801.
    const int w = static_cast<int>(std::nearbyint(2.0 * setup->cabin->windscreen.getWidth()));
    const int h = static_cast<int>(std::nearbyint(2.0 * setup->cabin->windscreen.getHeight()));
    // When the windscreen draws through a shared context, that context has to be attached;
    // otherwise its own is asked.
    const bool attached = windscreen != nullptr &&
                          (windscreen->sharedContext != nullptr ? windscreen->sharedContext->isAttached()
                                                                : windscreen->context.isAttached());
    if (fresh != nullptr && attached && !windscreen->glFailed && w >= 1 && h >= 1) {
        // The scene and the callback are both moved away here, so the return is needed: the
        // fallback below would use an emptied callback.
        windscreen->firstFrame(std::move(fresh), w, h, std::move(deliver));
        return;
    }
    // When no frame can be drawn, an empty image is delivered through the message queue. The
    // callback therefore runs after this function has returned, never inside the call.
    juce::MessageManager::callAsync([deliver = std::move(deliver)] { deliver({}); });
}

// The same still serves every place, so the number is ignored.
juce::Image KestwellEditor::stillForPlace(int) {
    return optionalArtImage(*setup, "still.jpg");
}

}  // namespace velomamp::kestwell
