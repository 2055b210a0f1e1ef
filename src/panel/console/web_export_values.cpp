/*
 * Turns plain values, colours, the emblem's light, the look and the poster names into document
 * values, and writes text and JSON to disk. The objects start in makeObject and are filled in a
 * set order, which is the order the keys are written in. Floats pass through widened, so the
 * document shows the exact single-precision value. writeJsonFile goes through writeTextFile, which
 * settles line ends and encoding in one place.
 */
#include <cmath>

#include "app/file_replace.h"
#include "constants/palette_brand.h"
#include "constants/palette_console.h"
#include "constants/palette_text.h"
#include "panel/console/web_export.h"
#include "panel/widgets/emblem.h"
#include "panel/widgets/webp_sprites.h"

namespace velomamp::face::web {

// Any value the holder had is replaced. The pointer is borrowed: it stays good only while the
// holder, or a copy of it, keeps the object alive.
juce::DynamicObject* makeObject(juce::var& holder) {
    holder = juce::var(new juce::DynamicObject());
    return holder.getDynamicObject();
}

juce::var rect(juce::Rectangle<float> r) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("x", widened(r.getX()));
    o->setProperty("y", widened(r.getY()));
    o->setProperty("w", widened(r.getWidth()));
    o->setProperty("h", widened(r.getHeight()));
    return v;
}

juce::var namedRect(juce::Rectangle<float> r, const juce::String& name) {
    juce::var v = rect(r);
    v.getDynamicObject()->setProperty("name", name);
    return v;
}

juce::var point(juce::Point<float> p) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("x", widened(p.x));
    o->setProperty("y", widened(p.y));
    return v;
}

juce::var ring(float inner, float outer, float width) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("inner", widened(inner));
    o->setProperty("outer", widened(outer));
    o->setProperty("width", widened(width));
    return v;
}

juce::String colourText(juce::Colour c) {
    // Alpha goes last here, while a juce::Colour literal has it first: 0xffd9c8ff becomes
    // "#d9c8ffff".
    return juce::String::formatted("#%02x%02x%02x%02x", c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}

juce::var list(const std::vector<juce::var>& items) {
    juce::Array<juce::var> array;
    for (const auto& item : items) array.add(item);
    return array;
}

juce::var points(const std::vector<juce::Point<float>>& ps) {
    juce::Array<juce::var> array;
    for (auto p : ps) array.add(point(p));
    return array;
}

juce::var rects(const std::vector<juce::Rectangle<float>>& rs) {
    juce::Array<juce::var> array;
    for (auto r : rs) array.add(rect(r));
    return array;
}

juce::var parameter(juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("param", id);
    o->setProperty("value", widened(value));
    if (const auto* p = parameters.getParameter(id)) {
        // The limits are in the parameter's own units, not 0 to 1, and the value above is not
        // clamped to them.
        const auto& range = p->getNormalisableRange();
        o->setProperty("min", widened(range.start));
        o->setProperty("max", widened(range.end));
    }
    return v;
}

// Velocity is updated first and the position then uses the new velocity; swapping the two lines
// would change the time. With stiffness 100 and damping 20, the first step gives v = 1.667 and x =
// 0.028, the second v = 2.731 and x = 0.073.
float settleSeconds(float stiffness, float damping) {
    const float dt = 1.0f / 60.0f;
    float x = 0.0f, v = 0.0f, t = 0.0f;
    // The test comes after the step, so the shortest result is one step of 1/60. A stiffness of 0
    // never moves x, and the time limit ends the loop.
    do {
        v = v + dt * (stiffness * (1.0f - x) - damping * v);
        x = x + dt * v;
        if (std::abs(v) < 0.001f && std::abs(1.0f - x) < 0.0001f) {
            x = 1.0f;
            v = 0.0f;
        }
        t = t + dt;
    } while (x < 0.95f && t < 5.0f);
    return t;
}

juce::var emblemLight(Emblem& emblem, const SpriteWriter& writeSprite) {
    const juce::Image lit = emblem.renderLit(2.0f);
    // Leaves before the writer is called, so an emblem without light leaves no sprite behind.
    if (!lit.isValid()) return {};
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("sprite", writeSprite("emblem-lit", lit));
    // The margin is in stage units: a mark at 100,200 sized 40 by 30 gives a box at 95,195 sized
    // 50 by 40.
    auto box = emblem.markArea.expanded(5.0f);
    box.setSize(std::max(0.0f, box.getWidth()), std::max(0.0f, box.getHeight()));
    // The box grows to take in the whole hit area only when both the face and the sheen colour
    // have some alpha. An empty outline leaves it as it is.
    if (!emblem.faceFrom.isTransparent() && !emblem.sheenColour.isTransparent()) {
        const auto outline = emblem.hitArea.getBounds();
        if (box.isEmpty())
            box = outline;
        else if (!outline.isEmpty())
            box = box.getUnion(outline);
    }
    o->setProperty("box", rect(box));
    o->setProperty("lamp", colourText(emblem.litColour));
    o->setProperty("lights", "mark");
    o->setProperty("stiffness", widened(emblem.stiffness));
    o->setProperty("damping", widened(emblem.damping));
    // One time serves both ways because the spring is linear: falling from 1 to 0.05 mirrors
    // rising from 0 to 0.95.
    const double settle = widened(settleSeconds(emblem.stiffness, emblem.damping));
    o->setProperty("riseSeconds", settle);
    o->setProperty("fallSeconds", settle);
    o->setProperty(
        "how",
        "laid over the badge at the light's share, a spring with no overshoot toward 1 under the hand "
        "and 0 off it; the quillfen's floor lit through, its walls kept, a bloom past its edges");
    return v;
}

juce::var boostLevel(juce::AudioProcessorValueTreeState& parameters) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("param", "out_boost");
    // A fixed list, not read from the parameter, so a change to the parameter's steps must be
    // repeated here.
    o->setProperty("levels", juce::Array<juce::var>{-3, 0, 3, 6, 9});
    if (const auto* p = parameters.getParameter("out_boost"))
        o->setProperty("default", widened(p->convertFrom0to1(p->getDefaultValue())));
    else
        o->setProperty("default", 3);
    return v;
}

// The pointer arrays decay to plain pointers, so the compiler does not check their length; each
// must hold three floats.
juce::var lookObject(const float drivePointer[3], const float tonePointer[3], juce::Colour press,
                     const Ink& ink) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("drivePointer", ring(drivePointer[0], drivePointer[1], drivePointer[2]));
    o->setProperty("tonePointer", ring(tonePointer[0], tonePointer[1], tonePointer[2]));
    o->setProperty("pointerColour", colourText(juce::Colour(0xffd9c8ffu)));
    o->setProperty("pointerGlow", colourText(Palette::accent));
    o->setProperty("handLight", colourText(press));

    juce::var inkValue;
    auto* i = makeObject(inkValue);
    i->setProperty("words", colourText(ink.words));
    i->setProperty("values", colourText(ink.values));
    i->setProperty("state", colourText(ink.state));
    i->setProperty("edge", colourText(ink.edge));
    i->setProperty("shade", colourText(ink.shade));
    i->setProperty("weight", widened(ink.weight));
    i->setProperty("leastAlpha", widened(ink.leastAlpha));
    i->setProperty("edgeDrop", 1);
    o->setProperty("ink", inkValue);

    o->setProperty("labelLilac", colourText(Palette::labelLilac));
    juce::var px;
    auto* p = makeObject(px);
    // These three are exact in binary and need no widening; px16 is not, and is written as its
    // float value.
    p->setProperty("px11", 17.9609375);
    p->setProperty("px13", 21.2265625);
    p->setProperty("px15", 24.4921875);
    p->setProperty("px16", widened(26.125002f));
    o->setProperty("labelPx", px);
    // Widening the float gives about 0.0399999991; a plain double 0.04 would change the document's
    // text.
    o->setProperty("keyTracking", widened(0.04f));

    const juce::Colour idle = Palette::lavender;
    juce::var tuner;
    auto* t = makeObject(tuner);
    t->setProperty("off", colourText(Palette::accent));
    t->setProperty("on", colourText(Palette::orange));
    t->setProperty("note", colourText(Palette::tunerNote));
    t->setProperty("inTune", colourText(Palette::inTune));
    // withAlpha replaces the palette colour's own alpha rather than scaling it; 0.35 ends as 59 in
    // the last two hex digits.
    t->setProperty("idle", colourText(idle.withAlpha(0.35f)));
    t->setProperty("quiet", colourText(idle.withAlpha(0.8f)));
    t->setProperty("numbers", colourText(idle.withAlpha(0.6f)));
    t->setProperty("tick", colourText(Palette::accent));
    t->setProperty("centreTick", colourText(Palette::orange));
    t->setProperty("majorTickAlpha", widened(0.9f));
    t->setProperty("minorTickAlpha", widened(0.4f));
    t->setProperty("needleWarmsToOrangeByCents", 25);
    o->setProperty("tuner", tuner);
    return v;
}

// "still" and "hole" are written in both cases, so a poster that is not live names its still files
// twice, at the top level and under "still".
juce::var posterFiles(const juce::String& name, bool live) {
    const juce::String still = name + "-still";
    const juce::var shown = spriteRefs(live ? name : still, "poster");
    juce::var v;
    auto* o = makeObject(v);
    for (const auto& property : shown.getDynamicObject()->getProperties())
        o->setProperty(property.name, property.value);
    o->setProperty("still", spriteRefs(still, "poster"));
    o->setProperty("hole", spriteRefs(name + "-hole", "poster"));
    return v;
}

juce::String posterWindowText(int live, int shot, const juce::String& liveText) {
    const juce::String stillText = "still: the still the app ships, as its STILL mode shows it";
    // Tested before the equality below, so 0 live out of 0 shot reads as still, not live.
    if (live == 0) return stillText;
    if (live == shot) return "live: " + liveText;
    // For 2 live out of 3, the still text is reused in brackets with its leading "still: " cut
    // off.
    return "live: " + liveText + "; where a place's frame could not be had, the still (" +
           stillText.fromFirstOccurrenceOf(": ", false, false) + ")";
}

bool writeTextFile(const juce::File& file, const juce::String& text) {
    // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn
    // them into CR CR LF.
    const juce::String crlf = text.replace("\r\n", "\n").replace("\n", "\r\n");
    // The byte count leaves out the terminating zero, and the named string keeps the bytes alive
    // during the call.
    const auto bytes = crlf.toStdString();
    return tarnwick::appkit::replaceFileWith(file, bytes.data(), bytes.size()).wasOk();
}

bool writeJsonFile(const juce::File& file, const juce::var& document) {
    // The false asks for output over several lines instead of one.
    return writeTextFile(file, juce::JSON::toString(document, false, 15));
}

}  // namespace velomamp::face::web
