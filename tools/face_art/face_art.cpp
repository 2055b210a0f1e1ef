/*
 * Paints the still artwork of the console face in code, so that the pictures follow the shared
 * layout and palette. sprites() lists a file name, a pixel size and a painter for each picture,
 * and render() runs one painter on a cleared image of that size. The dashboard painter scales its
 * context and then works in design units, while the other sprite painters work in pixels from the
 * box they are given. The windscreen still, the app icon and the SVG mark have entry points of
 * their own. Random details use fixed seeds, so a run repeats the same picture.
 */
#include "face_art.h"

#include <cmath>
#include <numbers>

#include "constants/kestwell_layout.h"
#include "constants/palette_console.h"
#include "constants/palette_panel.h"
#include "constants/palette_text.h"

namespace faceart {
namespace {

namespace Palette = velomamp::face::Palette;
using velomamp::kestwell::roverLayout;
using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;
constexpr float pi = std::numbers::pi_v<float>;

// The metals and shadows of the cabin, all taken from the face palette: the
// dark panel colours lit a little with the brand's lavender.
juce::Colour shade(float amount) {
    // An amount of 0 gives the plain panel colour and 1 the full lavender; the painters here stay
    // between 0.02 and 0.32.
    return Palette::panelFill.interpolatedWith(Palette::lavender, amount);
}
const juce::Colour deepShadow = Palette::chartFill;
// Where these two end the same gradient, the light one is at the top or left and the dark one at
// the bottom or right, so that the metal parts seem lit from one side.
const juce::Colour metalLight = Palette::textMuted;
const juce::Colour metalDark = Palette::textFaint.darker(0.6f);

int pixels(float designUnits) {
    // Rounds to the nearest whole pixel, since an image can't have a fractional size. Sizes are
    // rounded one by one, so sums of rounded parts may differ by a pixel from the rounded sum.
    return juce::roundToInt(designUnits * designScale);
}

// A faint, fixed grain over an area: small dots of light and dark.
void grain(juce::Graphics& g, Rect area, int count, float strength, juce::int64 seed) {
    // Each dot takes five values from this generator in a fixed order: x, y, size, light or dark,
    // and strength. Adding or moving a draw changes the dots that follow, even with the same seed.
    juce::Random random(seed);
    for (int i = 0; i < count; ++i) {
        const float x = area.getX() + random.nextFloat() * area.getWidth();
        const float y = area.getY() + random.nextFloat() * area.getHeight();
        const float size = 0.6f + random.nextFloat() * 1.2f;
        const bool light = random.nextBool();
        // The dot's opacity lies anywhere from 0 to strength, so on average it is half of what the
        // caller passes.
        g.setColour((light ? Palette::lavender : deepShadow).withAlpha(strength * random.nextFloat()));
        g.fillEllipse(x, y, size, size);
    }
}

// A hole in the panel: dark inside, shadow on the upper edge, light on the lower.
void recess(juce::Graphics& g, const juce::Path& shape, Rect bounds) {
    // Both gradient points share one x, which makes the shading run straight down. The bounds must
    // be those of the shape, or the dark and light ends miss its edges.
    g.setGradientFill(juce::ColourGradient(deepShadow, bounds.getX(), bounds.getY(), shade(0.04f),
                                           bounds.getX(), bounds.getBottom(), false));
    g.fillPath(shape);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.strokePath(shape, juce::PathStrokeType(1.6f));
    // The light line is the same outline moved down by 1 unit. The dark stroke reaches 0.8 units
    // to either side of the edge and the light one covers 0.6 to 1.4 below it, so at the bottom it
    // shows outside the hole and at the top just inside.
    juce::Path lower = shape;
    lower.applyTransform(juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(Palette::lavender.withAlpha(0.10f));
    g.strokePath(lower, juce::PathStrokeType(0.8f));
}

void recessRect(juce::Graphics& g, Rect r, float corner) {
    juce::Path p;
    // A corner of half the shorter side gives fully round ends, as with the fader grooves that are
    // 6 wide with a corner of 3.
    p.addRoundedRectangle(r, corner);
    recess(g, p, r);
}

void recessCircle(juce::Graphics& g, Point centre, float radius) {
    juce::Path p;
    // The rectangle takes the diameter, and its position is set by withCentre afterwards.
    p.addEllipse(Rect(radius * 2, radius * 2).withCentre(centre));
    recess(g, p, Rect(radius * 2, radius * 2).withCentre(centre));
}

// A raised metal ring round a control.
void bezel(juce::Graphics& g, Point centre, float radius, float width) {
    // The radius is the outer edge and the width grows inwards. Round the tuner the ring's radius
    // is 4 more than the recess and its width 4, so its inner edge meets the hole exactly.
    const Rect outer = Rect(radius * 2, radius * 2).withCentre(centre);
    g.setGradientFill(juce::ColourGradient(metalLight.withAlpha(0.55f), outer.getX(), outer.getY(), metalDark,
                                           outer.getRight(), outer.getBottom(), false));
    juce::Path ring;
    ring.addEllipse(outer);
    ring.addEllipse(outer.reduced(width));
    // Even-odd filling leaves the inner ellipse open. Both ellipses run the same way round, so the
    // default winding rule would fill the whole disc and hide the recess painted before it.
    ring.setUsingNonZeroWinding(false);
    g.fillPath(ring);
}

// A countersunk screw with its slot at an angle of its own.
void screw(juce::Graphics& g, Point centre, float angle) {
    const Rect head = Rect(9, 9).withCentre(centre);
    g.setGradientFill(juce::ColourGradient(metalLight, head.getX(), head.getY(), metalDark, head.getRight(),
                                           head.getBottom(), false));
    g.fillEllipse(head);
    // The slot reaches 3.4 units to each side of the centre, within the head's radius of 4.5. The
    // angle is in radians, and a half turn covers every position because both ends of the slot
    // look alike.
    const Point along(3.4f * std::cos(angle), 3.4f * std::sin(angle));
    g.setColour(deepShadow);
    g.drawLine(juce::Line<float>(centre - along, centre + along), 1.2f);
}

// ---- Dashboard -----------------------------------------------------------------

void drawDashboard(juce::Graphics& g, Rect) {
    const auto& L = roverLayout;
    // From here on the coordinates are design units, 1672 by 941, as in the layout. The box
    // argument is in pixels and is left unnamed for that reason. Later shapes cover earlier ones,
    // so wells come after the surface they are cut into.
    g.addTransform(juce::AffineTransform::scale(designScale));
    const Rect face(0, 0, 1672, 941);

    // The dashboard below the windscreen; the glass itself stays clear, since
    // the editor's scene shows through it from behind the picture.
    {
        // The exclusion must end with this block, or it would also hold back whatever is painted
        // later over that area. The excluded part keeps the transparent pixels that render()
        // starts with.
        const juce::Graphics::ScopedSaveState clear(g);
        g.excludeClipRegion(L.windscreen.toNearestInt());
        g.setColour(deepShadow);
        g.fillRect(face);
    }
    const Rect dash = face.withTop(L.windscreen.getBottom());
    g.setGradientFill(
        juce::ColourGradient(shade(0.10f), 0, dash.getY(), Palette::backdrop, 0, dash.getBottom(), false));
    g.fillRect(dash);
    // The grain goes on before the wells and plates, which then cover it and stay smooth.
    grain(g, dash, 26000, 0.10f, 0x5eed);

    // The dashboard's upper lip, lit from the windscreen.
    g.setGradientFill(juce::ColourGradient(Palette::accent.withAlpha(0.45f), 0, dash.getY(),
                                           Palette::accent.withAlpha(0.0f), 0, dash.getY() + 18, false));
    g.fillRect(dash.withHeight(18));
    g.setColour(Palette::lavender.withAlpha(0.35f));
    g.fillRect(dash.withHeight(1.2f));

    // The roof rail with the history and snapshot keys.
    const Rect roof(560, 0, 552, 58);
    // The rail runs from x 560 to 1112, centred on the face's middle at 836. It comes before the
    // holes, which are sunk into it.
    g.setGradientFill(juce::ColourGradient(shade(0.12f), 0, 0, shade(0.02f), 0, roof.getBottom(), false));
    g.fillRoundedRectangle(roof, 10);
    for (const Point hole : L.holes) recessCircle(g, hole, 13);

    // Monitor, tuner, learn key and wiper keys on the left.
    recessRect(g, L.screen, 6);
    recessCircle(g, L.tuner.getCentre(), L.tuner.getWidth() / 2);
    bezel(g, L.tuner.getCentre(), L.tuner.getWidth() / 2 + 4, 4);
    recessCircle(g, L.learnButtonCentre, L.learnButtonSize / 2 + 2);
    // Each well is 4 units larger than its key, which leaves a gap of 2 units on every side; the
    // learn key above gets the same gap through its radius.
    for (const Point key : L.wiperKeys)
        recessRect(g, Rect(L.wiperKeySize + 4, L.wiperKeySize + 4).withCentre(key), 5);

    // The drive knob's well with its scale of eleven marks.
    recessCircle(g, L.drive.centre, L.drive.radius + 6);
    bezel(g, L.drive.centre, L.drive.radius + 10, 3);
    for (int i = 0; i <= 10; ++i) {
        // The marks are 27 degrees apart, from -135 at i = 0 through 0 at i = 5 to 135 at i = 10.
        // Zero means straight up, because y grows downwards and the direction is (sin a, -cos a).
        const float a = (-135.0f + 27.0f * static_cast<float>(i)) * pi / 180.0f;
        const Point dir(std::sin(a), -std::cos(a));
        g.setColour(Palette::labelLilac.withAlpha(i == 0 || i == 10 ? 0.7f : 0.45f));
        // Marks start 4 units outside the bezel, whose outer edge is at radius + 10. The first,
        // middle and last (i = 0, 5, 10) are 10 units long and the others 6.
        g.drawLine(juce::Line<float>(L.drive.centre + dir * (L.drive.radius + 14),
                                     L.drive.centre + dir * (L.drive.radius + (i % 5 == 0 ? 24.0f : 20.0f))),
                   i % 5 == 0 ? 2.0f : 1.2f);
    }

    // The tone section: one sunken panel under the three knobs and the key row.
    recessRect(g, Rect(1150, 515, 404, 215), 14);

    // Gear plate with its slot and notches, and the turbo key's bezel.
    g.setGradientFill(juce::ColourGradient(metalLight.withAlpha(0.5f), L.plate.getX(), 0, metalDark,
                                           L.plate.getRight(), 0, false));
    g.fillRoundedRectangle(L.plate, 8);
    recessRect(g, L.slot, L.slot.getWidth() / 2);
    // Each notch gets a line on both sides of the slot, from 3 units inside the plate's edge to 2
    // units short of the slot, so the slot's own outline stays unbroken.
    for (const float y : L.notches) {
        g.setColour(Palette::lavender.withAlpha(0.5f));
        g.drawLine(L.plate.getX() + 3, y, L.slot.getX() - 2, y, 1.2f);
        g.drawLine(L.slot.getRight() + 2, y, L.plate.getRight() - 3, y, 1.2f);
    }
    // The ring's inner edge lies 2 units outside the turbo key, since 4 of the 6 added units are
    // the ring itself.
    bezel(g, L.turboCentre, L.turboSize / 2 + 6, 4);

    // Meters, faders and their lamps at both ends.
    for (const Rect meter : {L.inMeter, L.outMeter}) recessRect(g, meter.expanded(3), 5);
    // The upright faders get a groove 6 units wide over the full height of their box; the gate and
    // limiter faders below lie flat, so there the height is cut down instead.
    for (const Rect slot : {L.inFaderBox, L.outFaderBox})
        recessRect(g, slot.withSizeKeepingCentre(6, slot.getHeight()), 3);
    for (const Rect fader : {L.gateFader, L.limiterFader})
        recessRect(g, fader.withSizeKeepingCentre(fader.getWidth(), 6), 3);
    // The added 3 units equal the ring's width, so the opening is as large as the lamp's picture.
    for (const Rect lamp : L.lamps) bezel(g, lamp.getCentre(), lamp.getWidth() / 2 + 3, 3);

    // The three plate sliders' grooves.
    for (const Rect track : L.sliderTracks)
        recessRect(g, track.withSizeKeepingCentre(track.getWidth(), 8), 4);

    // Read-out glasses: preset, memory, load and version.
    for (const Rect glass : {L.preset, L.memory, L.load, L.version}) {
        recessRect(g, glass, 6);
        g.setColour(Palette::accent.withAlpha(0.22f));
        // The coloured line is inset by 1.5 units with a slightly smaller corner, so that it runs
        // inside the dark edge of the recess.
        g.drawRoundedRectangle(glass.reduced(1.5f), 5, 1.0f);
    }

    // The seam between the upper and the lower dashboard, and the screws that
    // hold the panels.
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    // The dark line ends at y 782.75 and the light one below starts at 783, so together they read
    // as one groove with a lit lower lip.
    g.drawLine(0, 782, 1672, 782, 1.5f);
    g.setColour(Palette::lavender.withAlpha(0.08f));
    g.drawLine(0, 783.5f, 1672, 783.5f, 1.0f);
    // The screws take their angles in list order, so a point put in the middle turns those after
    // it. The last four points stand 6 units beside and 7 above or below the corners of the tone
    // panel at 1150, 515, and should move with it.
    juce::Random turns(0x5c2e);
    for (const Point at :
         {Point{14, 440}, Point{1658, 440}, Point{14, 926}, Point{1658, 926}, Point{690, 440},
          Point{982, 440}, Point{1144, 508}, Point{1560, 508}, Point{1144, 737}, Point{1560, 737}})
        screw(g, at, turns.nextFloat() * pi);

    // The emblem's raised face; the emblem itself sits on it.
    juce::Path plate;
    // The outline starts at the first point and the loop adds the rest, so the layout must hold at
    // least one point.
    plate.startNewSubPath(L.emblemFace[0]);
    for (size_t i = 1; i < L.emblemFace.size(); ++i) plate.lineTo(L.emblemFace[i]);
    plate.closeSubPath();
    const Rect plateBox = plate.getBounds();
    // The shading follows the path's own bounds, so it still fits when the layout moves or
    // reshapes the plate.
    g.setGradientFill(
        juce::ColourGradient(shade(0.22f), 0, plateBox.getY(), shade(0.05f), 0, plateBox.getBottom(), false));
    g.fillPath(plate);
    g.setColour(Palette::lavender.withAlpha(0.3f));
    g.strokePath(plate, juce::PathStrokeType(1.2f));
}

// ---- Knobs, sockets, lamps -----------------------------------------------------------

void drawKnob(juce::Graphics& g, Rect box, juce::Colour pointer) {
    const Point c = box.getCentre();
    // All measures below are shares of this radius, so one painter serves the drive and tone knobs
    // at their own sizes. It is taken from the width alone, which calls for a square box.
    const float r = box.getWidth() / 2;
    // Shadow, knurled skirt, then the cap.
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.fillEllipse(box.reduced(r * 0.02f).translated(0, r * 0.03f));
    const Rect skirt = box.reduced(r * 0.06f);
    g.setGradientFill(juce::ColourGradient(shade(0.30f), skirt.getX(), skirt.getY(), Palette::backdrop,
                                           skirt.getRight(), skirt.getBottom(), false));
    g.fillEllipse(skirt);
    // The 60 ridges are 6 degrees apart and run from 0.80 to 0.93 of the radius. That keeps them
    // between the cap, which ends at 0.74, and the skirt's edge at 0.94.
    for (int i = 0; i < 60; ++i) {
        const float a = 2.0f * pi * static_cast<float>(i) / 60.0f;
        const Point dir(std::sin(a), -std::cos(a));
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.drawLine(juce::Line<float>(c + dir * (r * 0.80f), c + dir * (r * 0.93f)), r * 0.018f);
    }
    const Rect cap = box.reduced(r * 0.26f);
    g.setGradientFill(juce::ColourGradient(metalLight.withAlpha(0.9f), cap.getX(), cap.getY(), metalDark,
                                           cap.getRight(), cap.getBottom(), false));
    g.fillEllipse(cap);
    // The shine fades out at the centre line, and beyond the last gradient point the colour stays
    // transparent, so the lower half of the cap gets none.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.18f), c.x, cap.getY(),
                                           juce::Colours::white.withAlpha(0.0f), c.x, c.y, false));
    g.fillEllipse(cap.reduced(r * 0.04f));
    // The pointer points up; the knob painter turns the image.
    g.setColour(pointer);
    // Drawn last because it crosses from the skirt onto the cap, from 0.90 to 0.45 of the radius.
    g.drawLine(juce::Line<float>(c.x, c.y - r * 0.90f, c.x, c.y - r * 0.45f), r * 0.06f);
}

void drawSocket(juce::Graphics& g, Rect box) {
    const float r = box.getWidth() / 2;
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.7f), box.getCentreX(), box.getY(),
                                           Palette::lavender.withAlpha(0.12f), box.getCentreX(),
                                           box.getBottom(), false));
    // The second, smaller disc covers all of this one but a rim 0.08 of the radius wide, dark
    // above and light below, which makes the socket look sunken.
    g.fillEllipse(box.reduced(r * 0.04f));
    g.setColour(deepShadow);
    g.fillEllipse(box.reduced(r * 0.12f));
    g.setColour(Palette::lavender.withAlpha(0.18f));
    g.drawEllipse(box.reduced(r * 0.12f), r * 0.02f);
}

void drawLamp(juce::Graphics& g, Rect box, juce::Colour colour) {
    const Point c = box.getCentre();
    const float r = box.getWidth() / 2;
    // The last argument makes the gradient radial, with the distance between its two points as
    // radius. The halo therefore reaches zero right at the edge of the box and shows no hard rim.
    g.setGradientFill(
        juce::ColourGradient(colour.withAlpha(0.55f), c.x, c.y, colour.withAlpha(0.0f), c.x + r, c.y, true));
    g.fillEllipse(box);
    const Rect lens = box.reduced(r * 0.45f);
    // The lens takes its brightest point a little above the centre, which together with the small
    // white spot makes it look domed.
    g.setGradientFill(juce::ColourGradient(colour.brighter(0.8f), c.x, c.y - r * 0.1f, colour.darker(0.3f),
                                           c.x + r * 0.55f, c.y, true));
    g.fillEllipse(lens);
    g.setColour(juce::Colours::white.withAlpha(0.6f));
    g.fillEllipse(Rect(r * 0.18f, r * 0.12f).withCentre(c.translated(-r * 0.12f, -r * 0.18f)));
}

// ---- Keys, toggles, turbo ---------------------------------------------------------------

void drawKey(juce::Graphics& g, Rect box, bool down) {
    const Rect cap = box.reduced(box.getWidth() * 0.06f);
    const float corner = cap.getWidth() * 0.16f;
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    // A raised key has its shadow 3 pixels below the cap. A pressed one sinks by 2 pixels with its
    // shadow at 1, so no shadow shows beneath it. These shifts are in pixels but the margin is 6%
    // of the width, so it takes a box of 50 pixels to hold the full 3.
    g.fillRoundedRectangle(cap.translated(0, down ? 1.0f : 3.0f), corner);
    const juce::Colour top = down ? shade(0.14f) : shade(0.30f);
    const juce::Colour bottom = down ? Palette::backdrop : shade(0.08f);
    g.setGradientFill(juce::ColourGradient(top, 0, cap.getY(), bottom, 0, cap.getBottom(), false));
    g.fillRoundedRectangle(cap.translated(0, down ? 2.0f : 0.0f), corner);
    g.setColour((down ? Palette::orange : Palette::lavender).withAlpha(down ? 0.55f : 0.22f));
    g.drawRoundedRectangle(cap.translated(0, down ? 2.0f : 0.0f).reduced(1.0f), corner, 1.6f);
}

// A toggle bat: its pivot at the bottom of the image, pointing up ("up") or
// its pivot at the top, pointing down ("down").
void drawToggle(juce::Graphics& g, Rect box, bool up) {
    const float w = box.getWidth();
    // The ball's radius is 0.35 of the width and its centre 0.36 from the end, so it just fits. In
    // the 32 by 40 picture of the upper position the centre is at y 11.52 and the ball runs from
    // 0.32 to 22.72.
    const float ballY = up ? box.getY() + w * 0.36f : box.getBottom() - w * 0.36f;
    const Rect ball = Rect(w * 0.7f, w * 0.7f).withCentre({box.getCentreX(), ballY});
    // The stem runs from the ball's centre to the pivot end of the box. Its height is already
    // right after the cut, so the resize just narrows it about the middle; the ball painted later
    // hides its end.
    const Rect stem = up ? box.withTop(ballY).withSizeKeepingCentre(w * 0.28f, box.getBottom() - ballY)
                         : box.withBottom(ballY).withSizeKeepingCentre(w * 0.28f, ballY - box.getY());
    g.setGradientFill(juce::ColourGradient(metalLight, stem.getX(), 0, metalDark, stem.getRight(), 0, false));
    g.fillRoundedRectangle(stem, w * 0.12f);
    g.setGradientFill(juce::ColourGradient(Palette::text, ball.getX(), ball.getY(), metalDark,
                                           ball.getRight(), ball.getBottom(), false));
    g.fillEllipse(ball);
}

void drawTurbo(juce::Graphics& g, Rect box, bool lit) {
    const Point c = box.getCentre();
    const float r = box.getWidth() / 2;
    if (lit) {
        // The button covers the inner 84% of the radius, so just the faint outer part of the glow
        // is seen, falling from an opacity of about 0.1 to nothing.
        g.setGradientFill(juce::ColourGradient(Palette::orange.withAlpha(0.6f), c.x, c.y,
                                               Palette::orange.withAlpha(0.0f), c.x + r, c.y, true));
        g.fillEllipse(box);
    }
    const Rect button = box.reduced(r * 0.16f);
    g.setGradientFill(juce::ColourGradient(
        lit ? Palette::orange.brighter(0.4f) : shade(0.32f), c.x, button.getY(),
        lit ? Palette::orange.darker(0.5f) : Palette::backdrop, c.x, button.getBottom(), false));
    g.fillEllipse(button);
    g.setColour((lit ? Palette::text : Palette::orange).withAlpha(lit ? 0.7f : 0.45f));
    g.drawEllipse(button.reduced(r * 0.05f), r * 0.05f);
}

// ---- Caps, lever, key-row frame --------------------------------------------------------

void drawCap(juce::Graphics& g, Rect box, bool light) {
    // Margin, corner and line are taken from the height, also across the width, so they keep their
    // shape on long slider caps and on narrower fader caps alike.
    const Rect cap = box.reduced(box.getHeight() * 0.08f);
    const float corner = cap.getHeight() * 0.25f;
    g.setGradientFill(juce::ColourGradient(light ? Palette::text : metalLight, 0, cap.getY(),
                                           light ? metalLight : metalDark, 0, cap.getBottom(), false));
    g.fillRoundedRectangle(cap, corner);
    g.setColour(light ? Palette::orange : deepShadow);
    // The marker line is shortened by one corner at each end to stay inside the rounded outline.
    g.fillRect(cap.withSizeKeepingCentre(cap.getWidth() - corner * 2, cap.getHeight() * 0.1f));
}

void drawLever(juce::Graphics& g, Rect box) {
    const Rect handle = box.reduced(2);
    const float corner = handle.getHeight() * 0.45f;
    g.setGradientFill(
        juce::ColourGradient(metalLight, 0, handle.getY(), metalDark, 0, handle.getBottom(), false));
    g.fillRoundedRectangle(handle, corner);
    g.setColour(deepShadow.withAlpha(0.8f));
    for (int i = 1; i <= 5; ++i) {
        // The five grip lines stand at 25, 35, 45, 55 and 65% of the handle's width.
        const float x = handle.getX() + handle.getWidth() * (0.25f + 0.1f * static_cast<float>(i - 1));
        g.drawLine(x, handle.getY() + handle.getHeight() * 0.25f, x,
                   handle.getBottom() - handle.getHeight() * 0.25f, 2.0f);
    }
    g.setColour(Palette::orange);
    // A strip 3 pixels high, starting at 80% of the handle's height and cut by the corner size at
    // both ends so that it doesn't stick out of the round sides.
    g.fillRect(handle.withHeight(3).withY(handle.getBottom() - handle.getHeight() * 0.2f).reduced(corner, 0));
}

// The glow around the lever handle: a white shape whose alpha the lever fills
// with its glow colour, the handle's box plus 26 pixels on every side.
void drawLeverGlow(juce::Graphics& g, Rect box) {
    // The layers are inset by 0, 2 and so on up to 24 pixels, and their opacity adds up from 0.06
    // at the rim to about 0.55 where all 13 overlap. The last one ends 2 pixels outside the
    // handle, so the count and step must be changed together with the margin of 26 in sprites().
    for (int i = 0; i < 13; ++i) {
        const float inset = 2.0f * static_cast<float>(i);
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        const Rect r = box.reduced(inset);
        g.fillRoundedRectangle(r, r.getHeight() * 0.45f);
    }
}

void drawFrame(juce::Graphics& g, Rect box, int part) {
    const float rail = box.getHeight() * 0.1f;
    g.setGradientFill(juce::ColourGradient(metalLight.withAlpha(0.6f), 0, box.getY(), metalDark, 0,
                                           box.getBottom(), false));
    juce::Path p;
    // Part 0 is the left end, 1 the cell between and 2 the right end. The cell has square corners
    // and no upright, so copies can be laid side by side without a seam. For the ends, JUCE limits
    // the corner to half the rail's sides, so this large value asks for the roundest one.
    const float corner = part == 1 ? 0.0f : box.getWidth() * 0.9f;
    const bool left = part == 0;
    const Rect top = box.withHeight(rail), bottom = box.withTrimmedTop(box.getHeight() - rail);
    p.addRoundedRectangle(top.getX(), top.getY(), top.getWidth(), top.getHeight(), corner, corner, left,
                          !left && part == 2, false, false);
    p.addRoundedRectangle(bottom.getX(), bottom.getY(), bottom.getWidth(), bottom.getHeight(), corner, corner,
                          false, false, left, !left && part == 2);
    if (part != 1)
        p.addRectangle(left ? box.withWidth(rail * 0.6f) : box.withTrimmedLeft(box.getWidth() - rail * 0.6f));
    // Rails and upright go into one path and one fill, because the metal is partly transparent and
    // separate fills would show a brighter patch where they overlap.
    g.fillPath(p);
}

// ---- The mark -----------------------------------------------------------------------------

// A ringed planet: the product's mark, in a unit box.
juce::Path markPlanet() {
    juce::Path p;
    // A circle of radius 0.26 about the middle of the unit box; the emblem, the icon and the SVG
    // share these proportions.
    p.addEllipse(0.24f, 0.24f, 0.52f, 0.52f);
    return p;
}

juce::Path markRing() {
    juce::Path ring;
    ring.addEllipse(0.04f, 0.40f, 0.92f, 0.20f);
    ring.addEllipse(0.10f, 0.44f, 0.80f, 0.12f);
    // Even-odd filling cuts the inner ellipse out of the outer one, leaving a band 0.06 wide at
    // the sides and 0.04 at top and bottom. The tilt comes afterwards and turns both about the
    // middle of the box, so the ring stays centred on the planet.
    ring.setUsingNonZeroWinding(false);
    ring.applyTransform(juce::AffineTransform::rotation(-0.35f, 0.5f, 0.5f));
    return ring;
}

void drawEmblem(juce::Graphics& g, Rect box) {
    // Scales first and moves second; the other way round the box's position would be scaled as
    // well.
    const auto unit =
        juce::AffineTransform::scale(box.getWidth(), box.getHeight()).translated(box.getX(), box.getY());
    juce::Path planet = markPlanet(), ring = markRing();
    planet.applyTransform(unit);
    ring.applyTransform(unit);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffd8d2ee), 0, box.getY(), juce::Colour(0xff5e5b6c),
                                           0, box.getBottom(), false));
    g.fillPath(planet);
    g.setColour(Palette::orange);
    // Painted after the planet, so the whole ring lies across its front.
    g.fillPath(ring);
}

// ---- The windscreen still ----------------------------------------------------------------

juce::Image drawStill() {
    const Rect screen = roverLayout.windscreen;
    // An image without alpha, since the sky and the sea together cover it fully. The windscreen
    // gives the size but not the position: the drawing starts at 0, 0.
    juce::Image image(juce::Image::RGB, pixels(screen.getWidth()), pixels(screen.getHeight()), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(designScale));
    const float w = screen.getWidth(), h = screen.getHeight(), horizon = h * 0.58f;
    // Titan's haze above a dark, calm sea.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a2418), 0, 0, Palette::orange.darker(0.2f), 0,
                                           horizon, false));
    g.fillRect(0.0f, 0.0f, w, horizon);
    g.setGradientFill(
        juce::ColourGradient(Palette::orange.darker(1.2f), 0, horizon, deepShadow, 0, h, false));
    g.fillRect(0.0f, horizon, w, h - horizon);
    // Saturn through the haze, with its rings.
    const Rect saturn(1120, 40, 150, 150);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff0d9b0).withAlpha(0.75f), saturn.getX(),
                                           saturn.getY(), Palette::orange.darker(0.5f).withAlpha(0.6f),
                                           saturn.getRight(), saturn.getBottom(), false));
    g.fillEllipse(saturn);
    juce::Path rings;
    // Growing sideways and shrinking upright turns the planet's 150 by 150 box into 370 by 50, and
    // the next line into 290 by 34. The even-odd fill keeps the band between the two.
    rings.addEllipse(saturn.expanded(110, -50));
    rings.addEllipse(saturn.expanded(70, -58));
    rings.setUsingNonZeroWinding(false);
    rings.applyTransform(juce::AffineTransform::rotation(-0.18f, saturn.getCentreX(), saturn.getCentreY()));
    g.setColour(juce::Colour(0xfff0d9b0).withAlpha(0.45f));
    g.fillPath(rings);
    // Low shores on the horizon and long bands of light on the sea.
    juce::Random random(0x717a);
    juce::Path shore;
    shore.startNewSubPath(0, horizon);
    // Every 24 units the shore rises 4 to 18 units above the horizon. The slow sine wave scales
    // the random part, so stretches of low and higher land alternate about every 1000 units
    // instead of looking evenly ragged.
    for (float x = 0; x <= w; x += 24)
        shore.lineTo(x, horizon - 4 - 14 * random.nextFloat() * (0.5f + 0.5f * std::sin(x / 160)));
    shore.lineTo(w, horizon + 2);
    // The shape closes 2 units below the horizon, which covers the line where sky and sea meet.
    shore.lineTo(0, horizon + 2);
    shore.closeSubPath();
    g.setColour(juce::Colour(0xff1e130d));
    g.fillPath(shore);
    for (int i = 0; i < 60; ++i) {
        // The power pushes the bands towards the horizon: a random 0.5 becomes 0.33, so half of
        // them lie in about the upper third of the sea.
        const float y = horizon + 6 + (h - horizon) * std::pow(random.nextFloat(), 1.6f);
        const float len = 40 + 220 * random.nextFloat();
        const float x = random.nextFloat() * w;
        g.setColour(Palette::orange.withAlpha(0.05f + 0.12f * random.nextFloat()));
        // Lines get thicker towards the viewer, from about 1 unit near the horizon to 2 at 90
        // units below it. A band that starts near the right edge is cut off there.
        g.drawLine(x, y, x + len, y, 1.0f + (y - horizon) / 90);
    }
    return image;
}

}  // namespace

std::vector<Sprite> sprites() {
    const auto& L = roverLayout;
    // One size serves all four lamp pictures, so the layout's lamps are expected to match the
    // first.
    const int lamp = pixels(L.lamps[0].getWidth());
    const int key = pixels(L.keySize);
    const int turbo = pixels(L.turboSize);
    const int lever = pixels(L.leverWidth);
    // Taken from the rounded width, so that the handle keeps its 5 to 2 shape to within half a
    // pixel.
    const int leverHeight = juce::roundToInt(static_cast<float>(lever) * 0.4f);
    // The glow is the handle's box with 26 pixels on every side.
    const int glowMargin = 26;
    const int frameHeight = pixels(L.frameHeight);
    // The distance from the first to the fourth key holds three gaps, so a third of it is the
    // pitch at which the cells repeat.
    const int cell = pixels((L.keyFrameRow[3].x - L.keyFrameRow[0].x) / 3.0f);
    const juce::Colour lampColours[] = {Palette::orange, Palette::orange, Palette::inTune, Palette::accent};

    std::vector<Sprite> list;
    list.push_back({"dashboard.webp", pixels(1672), pixels(941), drawDashboard});
    for (int i = 0; i < 4; ++i) {
        static const char* const names[] = {"lamp-0.webp", "lamp-1.webp", "lamp-2.webp", "lamp-3.webp"};
        // The painter is called after this loop has ended, so it holds its own copy of the colour.
        const juce::Colour colour = lampColours[i];
        list.push_back(
            {names[i], lamp, lamp, [colour](juce::Graphics& g, Rect r) { drawLamp(g, r, colour); }});
    }
    list.push_back({"knob-drive.webp", pixels(L.drive.knob), pixels(L.drive.knob),
                    [](juce::Graphics& g, Rect r) { drawKnob(g, r, Palette::orange); }});
    list.push_back({"knob-tone.webp", pixels(L.tones[0].knob), pixels(L.tones[0].knob),
                    [](juce::Graphics& g, Rect r) { drawKnob(g, r, Palette::labelLilac); }});
    // This painter needs nothing beyond the context and the box, so it is listed directly; those
    // with a further argument are wrapped in a lambda that fixes it.
    list.push_back({"socket.webp", pixels(L.socketSize), pixels(L.socketSize), drawSocket});
    list.push_back({"key-frame-left.webp", pixels(L.capLeft), frameHeight,
                    [](juce::Graphics& g, Rect r) { drawFrame(g, r, 0); }});
    list.push_back(
        {"key-frame-cell.webp", cell, frameHeight, [](juce::Graphics& g, Rect r) { drawFrame(g, r, 1); }});
    list.push_back({"key-frame-right.webp", pixels(L.capRight), frameHeight,
                    [](juce::Graphics& g, Rect r) { drawFrame(g, r, 2); }});
    list.push_back({"lever.webp", lever, leverHeight, drawLever});
    // The picture is larger than the handle by the margin on each side, so it must be placed that
    // much further up and left to line up.
    list.push_back({"lever-glow.webp", lever + 2 * glowMargin, leverHeight + 2 * glowMargin, drawLeverGlow});
    list.push_back({"slider-cap.webp", pixels(L.sliderCapLength), pixels(L.sliderValue),
                    [](juce::Graphics& g, Rect r) { drawCap(g, r, false); }});
    list.push_back({"fader-cap.webp", pixels(L.faderWidth), pixels(L.faderCapLength),
                    [](juce::Graphics& g, Rect r) { drawCap(g, r, false); }});
    // The same size as the plain fader cap, so one can replace the other without moving anything.
    list.push_back({"fader-cap-light.webp", pixels(L.faderWidth), pixels(L.faderCapLength),
                    [](juce::Graphics& g, Rect r) { drawCap(g, r, true); }});
    // The toggle bats of the history keys: the painter scales them to 20
    // units wide (the ball) and stands them on the key's centre, so a bat
    // 40 pixels long reaches some 36 units, inside the roof rail.
    list.push_back({"toggle-up.webp", 32, 40, [](juce::Graphics& g, Rect r) { drawToggle(g, r, true); }});
    list.push_back({"toggle-down.webp", 32, 40, [](juce::Graphics& g, Rect r) { drawToggle(g, r, false); }});
    list.push_back({"key-up.webp", key, key, [](juce::Graphics& g, Rect r) { drawKey(g, r, false); }});
    list.push_back({"key-down.webp", key, key, [](juce::Graphics& g, Rect r) { drawKey(g, r, true); }});
    list.push_back(
        {"turbo-up.webp", turbo, turbo, [](juce::Graphics& g, Rect r) { drawTurbo(g, r, false); }});
    list.push_back(
        {"turbo-down.webp", turbo, turbo, [](juce::Graphics& g, Rect r) { drawTurbo(g, r, true); }});
    list.push_back(
        {"emblem.webp", pixels(L.emblemMark.getWidth()), pixels(L.emblemMark.getHeight()), drawEmblem});
    return list;
}

juce::Image render(const Sprite& sprite) {
    // The final argument clears the image to transparent. The sprites rely on this for their
    // surroundings, and the dashboard for its windscreen.
    juce::Image image(juce::Image::ARGB, sprite.width, sprite.height, true);
    juce::Graphics g(image);
    // The box starts at 0, 0 and is in pixels; a painter that wants design units has to set the
    // scale itself.
    sprite.draw(g, image.getBounds().toFloat());
    return image;
}

juce::Image stillPicture() {
    return drawStill();
}

juce::String markSvg() {
    // The emblem's planet and ring (markPlanet, markRing) in a 100 x 100 box.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" height=\"100\">\n"
           "  <circle cx=\"50\" cy=\"50\" r=\"26\" fill=\"#" +
           Palette::labelLilac.toDisplayString(false).toLowerCase() +
           "\"/>\n"
           "  <path transform=\"rotate(-20.05 50 50)\" fill-rule=\"evenodd\" fill=\"#" +
           Palette::orange.toDisplayString(false).toLowerCase() +
           "\" d=\"M4 50a46 10 0 1 0 92 0a46 10 0 1 0-92 0zM10 50a40 6 0 1 0 80 0a40 6 0 1 0-80 0z\"/>\n"
           "</svg>\n";
}

juce::Image appIcon(int size) {
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    // The size is in pixels and bypasses the design scale, so icons of any size keep the same
    // proportions. The planet has the flat colour of the SVG mark here, not the emblem's gradient.
    const auto unit = juce::AffineTransform::scale(static_cast<float>(size));
    juce::Path planet = markPlanet(), ring = markRing();
    planet.applyTransform(unit);
    ring.applyTransform(unit);
    g.setColour(Palette::labelLilac);
    g.fillPath(planet);
    g.setColour(Palette::orange);
    g.fillPath(ring);
    return image;
}

juce::String midiCommands() {
    // A fixed text with a tab between number and meaning, to be edited by hand when a command
    // changes. Program numbers come in pairs, the even one plain and the next with Turbo: PC 2 is
    // Crunch and PC 3 Crunch Turbo.
    return "Program change\n"
           "PC 0\tClean\n"
           "PC 1\tClean Turbo\n"
           "PC 2\tCrunch\n"
           "PC 3\tCrunch Turbo\n"
           "PC 4\tHi-Gain\n"
           "PC 5\tHi-Gain Turbo\n"
           "Program changes on any MIDI channel choose the channel.\n"
           "\n"
           "Control change\n"
           "CC 20\tTurbo\n"
           "CC 21\tCab low cut\n"
           "CC 22\tCab high cut\n"
           "CC 23\tGain\n"
           "CC 24\tBass\n"
           "CC 25\tMiddle\n"
           "CC 26\tTreble\n"
           "CC 24 to 26 turn the Bass, Middle and Treble of the channel playing, and nothing where it has none.\n"
           "Switches are on from 64 up; on the tone knobs 64 is the middle.\n";
}

}  // namespace faceart
