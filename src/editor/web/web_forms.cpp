/*
 * Builds the JSON values and filter sign images for the web page from the face layout, the setup
 * and a drive. Most functions follow one pattern: an object is created inside a var, filled
 * through a raw pointer and returned by value. They keep no state between calls; the speeds and
 * the navigation lines share one conversion and one rounding helper, and the gear names are
 * matched to gears by the same rule in two places. navLines asks its caller to lay out each header
 * text, so the measuring stays with the editor.
 */
#include "editor/web/web_forms.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "constants/palette_console.h"
#include "editor/scene/drive.h"
#include "panel/console/web_export.h"
#include "panel/widgets/face_kit.h"

namespace velomamp::kestwell::web {

namespace {

using face::web::colourText;
using face::web::makeObject;
using face::web::widened;

// Under the default rounding mode halves go to the even neighbour: 42.5 gives 42 and 43.5 gives
// 44.
int nearest(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// The factor 3.6 turns metres per second into kilometres per hour, so 10 becomes 36. Gears count
// from 1 here, while places and channels count from 0.
double kmh(const Drive& drive, int gear, bool turbo) {
    return static_cast<double>(drive.speedFor(gear, turbo)) * 3.6;
}

juce::var numbers(const std::vector<double>& values) {
    juce::Array<juce::var> array;
    for (double v : values) array.add(v);
    return array;
}

}  // namespace

juce::var writeRect(juce::Rectangle<float> r) {
    return face::web::rect(r);
}

juce::var writePoint(juce::Point<float> p) {
    return face::web::point(p);
}

juce::var writeKnob(const Cabin::Dial& knob) {
    // The var keeps the object alive and the pointer merely fills it, so the pointer must not be
    // used once the var is gone. The same holds for the other builders below.
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("centre", writePoint(knob.centre));
    o->setProperty("radius", widened(knob.radius));
    o->setProperty("width", widened(knob.width));
    o->setProperty("knob", widened(knob.knob));
    return v;
}

juce::var writeTextLook(const juce::String& text, float sizeOfHeight, float kerning, float centreYOfHeight) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("text", text);
    o->setProperty("sizeOfHeight", widened(sizeOfHeight));
    o->setProperty("kerning", widened(kerning));
    o->setProperty("centreYOfHeight", widened(centreYOfHeight));
    return v;
}

// Lines the names up with the gears from the end. Four names and three gears use names 1, 2 and 3;
// two names and three gears use 0, 0 and 1, because the index is clamped. Without names the list
// is empty, whatever the gear count.
juce::StringArray leverNames(const juce::StringArray& names, int gears) {
    juce::StringArray shown;
    const int count = names.size();
    for (int m = 0; m < gears && count > 0; ++m)
        shown.add(names[juce::jlimit(0, count - 1, m + count - gears)]);
    return shown;
}

// Describes the windscreen, lever, turbo key and wiper keys in the layout's own units. The gear
// count limits the notches and the lever names, and is written out as well.
juce::var roverObject(const Cabin& cabin, int gears, const juce::StringArray& gearNames) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("windscreen", writeRect(cabin.windscreen));
    juce::Array<juce::var> corners;
    for (auto p : cabin.windscreenCorners) corners.add(writePoint(p));
    o->setProperty("windscreenCorners", corners);

    juce::var lever;
    auto* l = makeObject(lever);
    l->setProperty("slot", writeRect(cabin.slot));
    l->setProperty("slotX", widened(cabin.slotX));
    l->setProperty("notchX", widened(cabin.notchX));
    juce::Array<juce::var> notches;
    // Stops at the shorter of the two, so a lever with more gears than the layout has notches does
    // not read past the array.
    for (int i = 0; i < gears && i < static_cast<int>(cabin.notches.size()); ++i)
        notches.add(widened(cabin.notches[static_cast<size_t>(i)]));
    l->setProperty("notches", notches);
    juce::Array<juce::var> names;
    for (const auto& name : leverNames(gearNames, gears)) names.add(name);
    l->setProperty("names", names);
    l->setProperty("leverWidth", widened(cabin.leverWidth));
    l->setProperty("collarSink", widened(cabin.collarSink));
    l->setProperty("gripBar", widened(0.85f));
    l->setProperty("leverBox", writePoint(cabin.leverBox));
    l->setProperty("plate", writeRect(cabin.plate));
    l->setProperty("glowPad", 26);
    o->setProperty("lever", lever);

    juce::var turbo;
    auto* t = makeObject(turbo);
    t->setProperty("centre", writePoint(cabin.turboCentre));
    t->setProperty("size", widened(cabin.turboSize));
    t->setProperty("name", writePoint(cabin.turboName));
    t->setProperty("kind", "pair");
    o->setProperty("turbo", turbo);

    // A key size of 0 means the face has no wiper keys. The property is still written, as void, so
    // the page finds the same members either way; the size follows in both cases.
    if (cabin.wiperKeySize > 0.0f) {
        juce::Array<juce::var> keys;
        for (auto p : cabin.wiperKeys) keys.add(writePoint(p));
        o->setProperty("wiperKeys", keys);
    } else {
        o->setProperty("wiperKeys", juce::var());
    }
    o->setProperty("wiperKeySize", widened(cabin.wiperKeySize));
    o->setProperty("gears", gears);
    return v;
}

// Gives the ring's geometry, sweep and lighting. The sweep starts at -135 and covers 270, so it
// ends at +135. Values with "Hand" in their names stand beside the plain ones as a second set.
juce::var knobRingObject(const Setup& setup, const Cabin& cabin) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("drive", writeKnob(cabin.drive));
    // The first tone dial speaks for all tone dials, so their sizes are expected to match.
    o->setProperty("tone", writeKnob(cabin.tones[0]));
    o->setProperty("from", -135.0);
    o->setProperty("sweep", 270.0);
    o->setProperty("light", colourText(setup.light));
    // The resting colour lies 62 % of the way from the light to the dark tone: a red of 242
    // against 5 comes to about 95.
    o->setProperty("rest", colourText(setup.light.interpolatedWith(juce::Colour(0xff05090bu), 0.62f)));
    o->setProperty("litAlpha", widened(0.7f));
    o->setProperty("litAlphaHand", widened(0.3f));
    o->setProperty("glowAlpha", widened(0.35f));
    o->setProperty("glowAlphaHand", widened(0.4f));
    o->setProperty("glowRadius", 3.0);
    o->setProperty("glowRadiusHand", 4.0);
    o->setProperty("rimOfKnob", widened(0.46f));
    o->setProperty("rimAlpha", widened(0.8f));
    return v;
}

juce::var knobNamesObject(const Setup& setup, const Cabin& cabin) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("drive", juce::String(setup.driveLabel));
    o->setProperty("driveY", widened(cabin.driveY));
    o->setProperty("tonesY", widened(cabin.tonesY));
    o->setProperty("px", widened(cabin.px));
    o->setProperty("shadow", colourText(setup.textShadow));
    return v;
}

juce::var claimedKeysArray(const Cabin& cabin) {
    juce::Array<juce::var> keys;
    // The left key's index decides for both: when it is negative the array stays empty, and
    // otherwise the right key is written without a test of its own.
    if (cabin.searchlightLeftKey >= 0) {
        const auto add = [&](int key, const char* name, const char* does, const char* sign) {
            juce::var k;
            auto* o = makeObject(k);
            o->setProperty("key", key);
            o->setProperty("name", name);
            o->setProperty("does", does);
            o->setProperty("latching", true);
            o->setProperty("sign", sign);
            keys.add(k);
        };
        add(cabin.searchlightLeftKey, "SEARCHLIGHT LEFT", "lights.left", "lamp-left");
        add(cabin.searchlightRightKey, "SEARCHLIGHT RIGHT", "lights.right", "lamp-right");
    }
    return keys;
}

juce::var wipersObject() {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("names", juce::Array<juce::var>{"OFF", "INT", "LO", "HI"});
    // An index into the names above, so the wipers open at "INT". The four names stand in the
    // order of the values 0 to 3 that setWipers takes.
    o->setProperty("opening", 1);
    o->setProperty("does", "wipers (Drive::setWipers 0..3)");
    return v;
}

// Lists the plain and turbo speeds per gear, then the easing for each of the three views. Entry 0
// in every list belongs to gear 1, and the lists have one entry per gear, so the page can use one
// index for all.
juce::var speedsObject(const Drive& drive, int gears) {
    std::vector<double> plain, turbo, texels;
    static constexpr double texelSteps[] = {2, 5, 10, 16};
    for (int g = 1; g <= gears; ++g) {
        plain.push_back(kmh(drive, g, false));
        turbo.push_back(kmh(drive, g, true));
        // The table has four steps, and gears above the fourth reuse the last: gear 2 gives 5,
        // gear 6 gives 16.
        texels.push_back(texelSteps[std::min(g, 4) - 1]);
    }
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("kmh", numbers(plain));
    o->setProperty("turboKmh", numbers(turbo));

    juce::var ease;
    auto* e = makeObject(ease);
    juce::var gpu;
    makeObject(gpu)->setProperty("tau", drive.speedTau());
    e->setProperty("gpu", gpu);
    juce::var view;
    auto* w = makeObject(view);
    w->setProperty("tau", widened(0.28f));
    w->setProperty("texelsPerSecond", numbers(texels));
    w->setProperty("turboFactor", 2.0);
    // Worked through for gear 2, whose step is 5: a pace of 5 reads as that gear's listed speed,
    // and the doubled turbo pace of 10 reads as twice that speed.
    w->setProperty("reading", "km/h = pace / texelsPerSecond[the gear asked now] * kmh[the gear asked now]");
    e->setProperty("view1993", view);
    juce::var still;
    // A time constant of 0 means the still has no easing.
    makeObject(still)->setProperty("tau", 0.0);
    e->setProperty("still", still);
    o->setProperty("ease", ease);
    return v;
}

// Sizes and offsets are written as fractions of the display's height, so the look scales with the
// rectangle exported as "speedHud".
juce::var speedHudLook() {
    const juce::Colour green(0xff9dffc8u);
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty(
        "reads",
        "the shown view's speed (Windscreen::speedKmh), rounded, at least 0, refreshHz times a second");
    o->setProperty("refreshHz", 10);
    o->setProperty("font",
                   "labelFont: the family's label face (Michroma), its size its height as JUCE counts it");
    o->setProperty("number", writeTextLook("<km/h>", 0.62f, 0.06f, 0.4f));
    o->setProperty("unit", writeTextLook("KM/H", 0.2f, 0.2f, 0.86f));
    o->setProperty("centredX", true);
    o->setProperty("fill", colourText(green.withAlpha(0.82f)));
    juce::var glow;
    auto* g = makeObject(glow);
    g->setProperty("colour", colourText(green.withAlpha(0.55f)));
    g->setProperty("radiusOfHeight", widened(0.16f));
    g->setProperty("how", "juce::DropShadow round the glyphs' outlines, no offset, drawn under the fill");
    o->setProperty("glow", glow);
    return v;
}

// Describes how the two signal traces are drawn: colours, widths, tap points, the window into the
// tap and the fading in silence. Just the band and the fade switch come from the caller; the rest
// is constant.
juce::var shapeObject(juce::Rectangle<float> band, bool fades) {
    juce::var v;
    auto* o = makeObject(v);
    // Both traces go through this one helper, so they have the same members.
    const auto trace = [](juce::Colour c, float width, const char* tap) {
        juce::var t;
        auto* d = makeObject(t);
        d->setProperty("colour", colourText(c));
        d->setProperty("width", widened(width));
        d->setProperty("tap", tap);
        return t;
    };
    o->setProperty("dry",
                   trace(face::Palette::lavender.withAlpha(0.75f), 1.0f,
                         "the amp's input: the captured block's own, after INPUT and the gate, before the "
                         "model; channel 0"));
    o->setProperty("wet",
                   trace(face::Palette::orange, 1.6f,
                         "the amp's output: the model's, before the tone stack, the delay, the room and the "
                         "cabinet; channel 0"));
    o->setProperty("tapSamples", 2048);
    o->setProperty(
        "window", "back from the last rising zero crossing of dry in the tap's later half (its end if none)");
    o->setProperty("samples", 600);
    o->setProperty("fill", widened(0.92f));
    o->setProperty("peakFloor", widened(0.02f));
    o->setProperty("fps", 60);
    o->setProperty("noFrame", "no fresh tap since the last frame: nothing drawn");
    // The caller has already moved the band into the monitor's parent's coordinates, so it is
    // written unchanged.
    o->setProperty("band", writeRect(band));
    juce::var silence;
    auto* s = makeObject(silence);
    s->setProperty("fades", fades);
    s->setProperty("judgedOn", "dry's peak over the tap; no frame is no sound");
    s->setProperty("quietDb", -50);
    s->setProperty("quietMs", 100);
    s->setProperty("fadeOutMs", 200);
    s->setProperty("fadeInMs", 30);
    o->setProperty("silence", silence);
    return v;
}

// Fixed type sizes, gaps and colours of the navigation header. Nothing here is measured, so they
// must be kept equal to what the header really draws.
juce::var typeObject() {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("gearPx", 24.4921875);
    o->setProperty("channelPx", 21.2265625);
    o->setProperty("speedPx", 24.4921875);
    o->setProperty("unitPx", 21.2265625);
    o->setProperty("unit", "KM/H");
    o->setProperty("kerning", widened(0.04f));
    o->setProperty("insetX", 8.0);
    o->setProperty("afterGear", 10.0);
    o->setProperty("beforeSpeed", 8.0);
    o->setProperty("beforeUnit", 6.0);
    o->setProperty("widthPad", 2.0);
    o->setProperty("gearColour", colourText(face::Palette::orange));
    o->setProperty("wordsColour", colourText(juce::Colour(0xffece9f6u)));
    o->setProperty("unitColour", colourText(face::Palette::labelLilac.withAlpha(0.8f)));
    return v;
}

// Draws one filter curve at two pixels per unit on a clear image. The curve is fitted to the
// opaque part of the key image, so it sits on the visible key and not on its transparent margin.
juce::Image filterSign(bool highPass, const juce::Image& keyImage, float signSize, juce::Colour colour) {
    // A sign size of 33.6 gives 67 pixels. A size that rounds to 0 gives a null image, since a
    // picture needs at least one pixel.
    const int side = nearest(2.0 * static_cast<double>(signSize));
    if (side < 1) return {};
    juce::Image image(juce::Image::ARGB, side, side, true);
    juce::Graphics g(image);
    // From here on drawing is in sign units, and the transform doubles them into pixels.
    g.addTransform(juce::AffineTransform::scale(2.0f));
    const juce::Rectangle<float> square(0.0f, 0.0f, signSize, signSize);
    juce::Rectangle<float> box = square;
    const auto trimmed = face::opaqueBounds(keyImage);
    // A key image with nothing opaque leaves the box as the full square, which also avoids a
    // division by zero below.
    if (trimmed.getWidth() > 0.0f && trimmed.getHeight() > 0.0f) {
        // The smaller ratio keeps the shape inside the square: opaque bounds of 100 x 80 and a
        // sign size of 40 give min(0.4, 0.5) = 0.4, so a box of 40 x 32 with 4 units free above
        // and below.
        const float k = std::min(signSize / trimmed.getWidth(), signSize / trimmed.getHeight());
        box = juce::Rectangle<float>(trimmed.getWidth() * k, trimmed.getHeight() * k)
                  .withCentre(square.getCentre());
    }
    face::drawKneeCurve(g, highPass, colour, box);
    return image;
}

// Makes one entry per channel with its header text at its own speed, and a table of the texts for
// every whole speed the page may pass through. `setup.device` must not be null. The layout
// callback is called again and again within this function and is not kept.
juce::var navLines(const Setup& setup, const Drive& drive, int gears, const juce::StringArray& gearNames,
                   const HeaderLayout& layout) {
    int fastest = 0;
    // Just the turbo speeds are scanned, so the table's range rests on turbo being at least as
    // fast as plain.
    for (int g = 1; g <= gears; ++g) fastest = std::max(fastest, nearest(kmh(drive, g, true)));
    // One more than the top speed, so the loop takes in both ends: a top speed of 120 gives the
    // 121 speeds 0 to 120.
    const int k = 1 + fastest;
    const int count = gearNames.size();

    juce::Array<juce::var> lines;
    const auto& spec = *setup.device;
    for (size_t i = 0; i < spec.channels.size(); ++i) {
        const int c = static_cast<int>(i);
        // Channels come in pairs per gear, so channel 5 is place 2 with turbo and channel 4 is the
        // same place without.
        const int place = c / 2;
        const bool turbo = (c % 2) == 1;
        // The same alignment from the end as in leverNames, so the header and the lever show the
        // same word for a place.
        const juce::String gear =
            count > 0 ? gearNames[juce::jlimit(0, count - 1, place + count - gears)] : "";
        const juce::String text = setup.packOnScreen ? juce::String(spec.channels[i].name).toUpperCase() : "";
        // The drive counts gears from 1, hence the step up from the place.
        const int speed = nearest(kmh(drive, place + 1, turbo));
        const HeaderLine shown = layout(gear, text, speed);

        juce::var line;
        auto* o = makeObject(line);
        o->setProperty("place", place);
        o->setProperty("channel", c);
        o->setProperty("turbo", turbo);
        o->setProperty("gear", gear);
        o->setProperty("text", text);
        o->setProperty("kmh", speed);
        o->setProperty("wanted", shown.wanted);
        o->setProperty("room", shown.room);
        o->setProperty("lines", shown.lines);
        o->setProperty("shown", shown.shown);
        juce::Array<juce::var> byKmh;
        juce::String previous;
        for (int m = 0; m < k; ++m) {
            const juce::String at = layout(gear, text, m).shown;
            // An entry is kept just where the text changes, and holds until the next entry's
            // speed. A header that shows no speed and keeps its layout therefore needs one entry.
            // The test for 0 keeps the first entry even when its text is empty and so equals the
            // initial `previous`.
            if (m == 0 || at != previous) byKmh.add(juce::Array<juce::var>{m, at});
            previous = at;
        }
        o->setProperty("shownByKmh", byKmh);
        lines.add(line);
    }
    return lines;
}

// A value that holds no object copies nothing. Members that already exist in the target under the
// same name are replaced, and nested objects are shared with the source, not duplicated.
void copyMembers(const juce::var& from, juce::DynamicObject& to) {
    if (auto* o = from.getDynamicObject())
        for (const auto& member : o->getProperties()) to.setProperty(member.name, member.value);
}

}  // namespace velomamp::kestwell::web
