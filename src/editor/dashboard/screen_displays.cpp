/*
 * Draws the gear and speed read-outs and a worn-glass film, all of which let mouse clicks pass
 * through. NavHeader and SpeedHud poll speedSource ten times a second and repaint when the whole
 * number changes. NavHeader recomputes its layout in each paint, so the boxes always match the
 * text being drawn. GlassFilm renders its texture once for a pixel scale and then reuses the
 * image.
 */
#include "editor/dashboard/screen_displays.h"

#include <algorithm>
#include <cmath>

#include "app/face_typeface.h"
#include "editor/dashboard/face_text.h"

namespace velomamp::kestwell {
namespace {

const juce::Colour orange{0xffff8a3du};
const juce::Colour bright{0xffece9f6u};
const juce::Colour unitColour{0xffc9b8f5u};
const juce::Colour hudColour{0xff9dffc8u};
const juce::String unitText{"KM/H"};

juce::Font bigFont() {
    return face::faceFont(headerBigHeight).withExtraKerningFactor(0.04f);
}
juce::Font smallFont() {
    return face::faceFont(headerSmallHeight).withExtraKerningFactor(0.04f);
}

// The polled read-outs repaint only when the rounded speed changes.
bool pollSpeed(const std::function<float()>& source, int& shown) {
    // Without a source the speed is 0. A move from 42.1 to 42.4 keeps 42 and causes no repaint;
    // 42.6 shows 43.
    const int v = source ? static_cast<int>(std::nearbyint(source())) : 0;
    if (v == shown) return false;
    shown = v;
    return true;
}

}  // namespace

NavHeader::NavHeader() {
    setInterceptsMouseClicks(false, false);
    startTimerHz(10);
}

NavHeader::~NavHeader() = default;

// Measures the words and places them in one row if they fit, else in two or three. With a gear
// word 60 wide, speed 40, unit 30 and entry 50, the speed block is 88 and need is 212, which fits
// a header 228 wide after its 8-unit margins.
NavHeader::Layout NavHeader::layout(juce::Rectangle<float> bounds) const {
    const float left = bounds.getX() + 8.0f;
    const float top = bounds.getY();
    float avail = std::max(bounds.getWidth() - 16.0f, 0.0f);
    const float height = std::max(bounds.getHeight(), 0.0f);
    const juce::String speedText(std::max(shownSpeed, 0));
    const auto big = bigFont();
    const auto small = smallFont();
    const float w1 = face::textWidth(big, gearWord);
    const float speedWidth = face::textWidth(big, speedText);
    const float unitWidth = face::textWidth(small, unitText);
    const float entryWidth = face::textWidth(small, entryWord);
    const float speedBlock = showSpeed ? speedWidth + 2.0f + 8.0f + 6.0f + unitWidth + 2.0f : 0.0f;
    const float need = w1 + 2.0f + 10.0f + speedBlock + entryWidth + 2.0f;

    Layout l;
    l.need = need;
    l.room = avail;
    if (need > avail) {
        // Three rows hold gear, entry and speed; without an entry word two are enough. Stacking
        // also needs the height for that many small lines.
        const int m = entryWord.isNotEmpty() ? 3 : 2;
        if (height >= static_cast<float>(m) * headerSmallHeight) l.rows = m;
    }
    if (l.rows == 1) {
        if (showSpeed) {
            // Space is dealt from the right, each piece taking at most what is left, so no width
            // goes negative. In 300 units the example's unit takes 32, its gap 6, the speed 42 and
            // its gap 8, leaving 212; the gear takes 62, a gap 10, and the entry gets 140.
            const float k = std::min(avail, unitWidth + 2.0f);
            l.unit = {left + avail - k, top, k, height};
            avail -= k;
            avail -= std::min(avail, 6.0f);
            const float s = std::min(avail, speedWidth + 2.0f);
            l.speed = {left + avail - s, top, s, height};
            avail -= s;
            avail -= std::min(avail, 8.0f);
        }
        const float g1 = std::min(avail, w1 + 2.0f);
        l.gear = {left, top, g1, height};
        const float rest = avail - g1;
        const float gap = std::min(rest, 10.0f);
        l.entry = {left + g1 + gap, top, rest - gap, height};
        return l;
    }
    const float q = std::min(height, height / static_cast<float>(l.rows));
    l.gear = {left, top, avail, q};
    float lastTop = top + q;
    if (l.rows == 3) {
        const float q2 = std::min(height - q, height / 3.0f);
        const float wide = entryWidth + 2.0f;
        l.entry = {left, top + q, std::max(avail, wide), q2};
        // The box keeps the full text width and paint narrows it about its left edge: a box of 200
        // in 160 units gets 0.8. Cutting the box itself would truncate the word.
        if (wide > avail) l.squeeze = avail / wide;
        lastTop += q2;
    }
    if (showSpeed) {
        // The last row takes whatever height remains, so the rows end exactly at the bottom edge.
        const float lastHeight = top + height - lastTop;
        const float s = std::min(avail, speedWidth + 2.0f);
        l.speed = {left, lastTop, s, lastHeight};
        const float gap = std::min(avail - s, 6.0f);
        l.unit = {left + s + gap, lastTop, avail - s - gap, lastHeight};
    }
    return l;
}

void NavHeader::paint(juce::Graphics& g) {
    const auto l = layout(getLocalBounds().toFloat());
    const juce::String speedText(std::max(shownSpeed, 0));
    const auto left = juce::Justification::centredLeft;
    if (l.rows == 1) {
        if (showSpeed) {
            g.setFont(smallFont());
            g.setColour(unitColour.withAlpha(0.8f));
            g.drawText(unitText, l.unit, juce::Justification::centredRight, false);
            g.setFont(bigFont());
            g.setColour(bright);
            g.drawText(speedText, l.speed, juce::Justification::centredRight, false);
        }
        g.setFont(bigFont());
        g.setColour(orange);
        g.drawText(gearWord, l.gear, left, false);
        g.setFont(smallFont());
        g.setColour(bright);
        // The entry word has the leftover space in this row, so it may end in an ellipsis.
        g.drawText(entryWord, l.entry, left, true);
        return;
    }
    g.setFont(bigFont());
    g.setColour(orange);
    g.drawText(gearWord, l.gear, left, false);
    // In the two-row layout no entry box is set, so it is empty and skipped.
    if (!l.entry.isEmpty()) {
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::scale(l.squeeze, 1.0f, l.entry.getX(), l.entry.getY()));
        g.setFont(smallFont());
        g.setColour(bright);
        g.drawText(entryWord, l.entry, left, false);
    }
    if (showSpeed) {
        g.setFont(bigFont());
        g.setColour(bright);
        g.drawText(speedText, l.speed, left, false);
        g.setFont(smallFont());
        g.setColour(unitColour.withAlpha(0.8f));
        g.drawText(unitText, l.unit, left, false);
    }
}

void NavHeader::timerCallback() {
    if (pollSpeed(speedSource, shownSpeed)) repaint();
}

SpeedHud::SpeedHud() {
    setInterceptsMouseClicks(false, false);
    startTimerHz(10);
}

SpeedHud::~SpeedHud() = default;

void SpeedHud::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    const float h = b.getHeight();
    juce::Path path;
    // Centres the glyph outlines by their drawn bounds, not by font metrics, so the digits sit
    // evenly about the point. All text joins one path, which lets a single shadow and a single
    // fill cover both lines.
    const auto addCentred = [&path](const juce::String& text, const juce::Font& font,
                                    juce::Point<float> centre) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, text, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        const auto box = outline.getBounds();
        outline.applyTransform(juce::AffineTransform::translation(centre - box.getCentre()));
        path.addPath(outline);
    };
    // Sizes follow the height: at 100 the number is 62 high about y 40 and the unit 20 high about
    // y 86.
    addCentred(juce::String(std::max(shownSpeed, 0)), face::faceFont(0.62f * h).withExtraKerningFactor(0.06f),
               {b.getCentreX(), b.getY() + 0.4f * h});
    addCentred(unitText, face::faceFont(0.2f * h).withExtraKerningFactor(0.2f),
               {b.getCentreX(), b.getY() + 0.86f * h});
    const juce::DropShadow glowShadow(hudColour.withAlpha(0.55f), static_cast<int>(std::nearbyint(0.16f * h)),
                                      {});
    glowShadow.drawForPath(g, path);
    g.setColour(hudColour.withAlpha(0.82f));
    g.fillPath(path);
}

void SpeedHud::timerCallback() {
    if (pollSpeed(speedSource, shownSpeed)) repaint();
}

GlassFilm::GlassFilm() {
    setInterceptsMouseClicks(false, false);
}

GlassFilm::~GlassFilm() = default;

juce::Image GlassFilm::makeFilm(float scale, float w, float h) {
    // Rounds to whole pixels with at least one, because an image needs a positive size.
    const auto side = [scale](float v) {
        const float n = std::nearbyint(scale * v);
        return n < 2.0f ? 1 : static_cast<int>(n);
    };
    juce::Image image(juce::Image::ARGB, side(w), side(h), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    // A fixed seed repeats the same wear at each rebuild, and positions use w and h, so a new
    // scale does not move the marks. Adding, removing or reordering a call of r() changes
    // everything drawn after it.
    juce::Random random(0x4B53574C);
    const auto r = [&random] { return random.nextFloat(); };
    const juce::Rectangle<float> all(0.0f, 0.0f, w, h);
    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;

    g.setGradientFill(juce::ColourGradient(white.withAlpha(0.045f), 0.18f * w, 0.15f * h,
                                           white.withAlpha(0.0f), 0.75f * w, 0.9f * h, true));
    g.fillRect(all);
    // The darkening's radius reaches from the centre to a corner, so it is clear in the middle and
    // 0.22 at the corners. The sheen after it is clear at both ends and peaks at 0.03 halfway, as
    // a diagonal band.
    g.setGradientFill(juce::ColourGradient(black.withAlpha(0.0f), 0.5f * w, 0.5f * h, black.withAlpha(0.22f),
                                           0.0f, 0.0f, true));
    g.fillRect(all);
    juce::ColourGradient sheen(white.withAlpha(0.0f), 0.3f * w, 0.0f, white.withAlpha(0.0f), 0.58f * w, h,
                               false);
    sheen.addColour(0.5, white.withAlpha(0.03f));
    g.setGradientFill(sheen);
    g.fillRect(all);

    for (int i = 0; i < 420; ++i) {
        const float a = r();
        const float b = r();
        g.setColour(juce::Colour(0xffe8dccfu).withAlpha(0.05f + 0.11f * r()));
        // The product of two random numbers favours small specks: diameters run from 0.5 to just
        // under 2.1, and two halves give 0.9.
        const float d = a * b * 1.6f + 0.5f;
        const float x = r() * w;
        const float y = r() * h;
        g.fillEllipse(x, y, d, d);
    }
    for (int i = 0; i < 18; ++i) {
        // The smudge's radius is also the gradient's, so its tint fades to nothing exactly at the
        // edge.
        const float e = 3.0f + 5.0f * r();
        const float cx = r() * w;
        const float cy = r() * h;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffd8c8b8u).withAlpha(0.05f), cx, cy,
                                               white.withAlpha(0.0f), cx + e, cy, true));
        g.fillEllipse(cx - e, cy - e, 2.0f * e, 2.0f * e);
    }
    for (int n = 0; n < 14; ++n) {
        // The first six scratches are long, a quarter to three fifths of the width; the other
        // eight are 12 to 42 units.
        const float length = n <= 5 ? (0.25f + 0.35f * r()) * w : 12.0f + 30.0f * r();
        float degrees = 14.0f * r() - 18.0f;
        // Scratches lean from -18 to -4 degrees, but numbers 4 and 9 turn to between 52 and 66 and
        // cross the others.
        if (n % 5 == 4) degrees += 70.0f;
        const float angle = juce::degreesToRadians(degrees);
        // Drawn in separate statements because C++ does not fix the order in which arguments are
        // evaluated, and the random sequence depends on that order.
        const float px = r() * w;
        const float py = r() * h;
        const juce::Point<float> p(px, py);
        const juce::Point<float> q = p + juce::Point<float>(std::cos(angle), std::sin(angle)) * length;
        const float bow = r() - 0.5f;
        // Shifts the control point sideways by up to 4 percent of the length; the curve itself
        // bends half as far, at most 2 units for a length of 100.
        const auto control =
            (p + q) * 0.5f + juce::Point<float>(-std::sin(angle), std::cos(angle)) * (bow * length * 0.08f);
        juce::Path curve;
        curve.startNewSubPath(p);
        curve.quadraticTo(control, q);
        const float alpha = n <= 5 ? 0.06f + 0.05f * r() : 0.08f + 0.06f * r();
        g.setColour(juce::Colour(0xffece6f0u).withAlpha(alpha));
        g.strokePath(curve, juce::PathStrokeType(0.45f + 0.3f * r()));
    }
    return image;
}

void GlassFilm::paint(juce::Graphics& g) {
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Building the film takes hundreds of fills, so it is redone just when there is none yet or
    // the pixel scale has really changed; the tolerance ignores float noise.
    if (!film.isValid() || std::abs(s - filmScale) > 0.001f) {
        filmScale = s;
        film = makeFilm(s, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    }
    g.drawImage(film, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

}  // namespace velomamp::kestwell
