/*
 * Paints the faceplate described by a Setup in layers. drawFace runs drawArt and then drawOverArt,
 * so the sockets, key frame and curves land on top of the picture, mark and labels; drawHistory
 * runs drawLive, whose marks follow state that changes: history, snapshot and lit keys. Positions
 * come from the cabin and from layout() in design units, and the pixel scale matters just to the
 * thin edges of the drawn mark. The setup is held by pointer, so it must outlive the Dashboard.
 */
#include "editor/dashboard/dashboard.h"

#include <algorithm>
#include <cmath>

#include "editor/art/face_images.h"
#include "editor/dashboard/face_text.h"

namespace velomamp::kestwell {

namespace {

// Text heights in design units. A label that is squeezed must be measured with the same height and
// tracking it is drawn with, or the factor will not fit its room.
constexpr float bigText = 21.2265625f;
constexpr float nameText = 17.9609375f;
constexpr float learnText = 13.878907f;

using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;

Rect boxAbout(Point centre, float w, float h) {
    return {centre.x - w / 2.0f, centre.y - h / 2.0f, w, h};
}

// Bundles the style's shadow, highlight and last colours for the engraved-text calls, so the
// static labels and the live ones share one look.
face::Engraving engravingOf(const Setup& s) {
    return {s.labelStyle.shadow, s.labelStyle.highlight, s.labelStyle.last};
}

// A drawn mark: the product's mark outline with a dark and a light edge and
// a vertical gradient, fitted into the box.
void drawMark(juce::Graphics& g, const Setup& setup, Rect box, float scale) {
    // Each step from text to outline can fail (no text, bad XML, no drawable, no shape), and each
    // failure leaves the box without a mark. The SVG's own colours are dropped: its outline alone
    // is kept and filled below.
    const juce::String svg = markOrLogo(setup);
    if (svg.isEmpty()) return;
    const auto xml = juce::XmlDocument::parse(svg);
    if (xml == nullptr) return;
    const auto drawable = juce::Drawable::createFromSVG(*xml);
    if (drawable == nullptr) return;
    juce::Path shape = drawable->getOutlineAsPath();
    if (shape.isEmpty()) return;
    shape.applyTransform(shape.getTransformToScaleToFit(box, true));
    const Setup::MarkStyle& m = setup.markStyle;
    // Edge offsets shrink as the pixel scale grows, which keeps the rims about equally thin on
    // screen. At scale 2, e is 0.5 and the dark copy moves 0.4 left and 0.8 up; below scale 1, e
    // stays 1. The gradient fill comes last and covers both copies except for those rims.
    const float e = 1.0f / std::max(scale, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(m.darkAlpha));
    g.fillPath(shape, juce::AffineTransform::translation(-0.8f * e, -1.6f * e));
    g.setColour(m.light.withAlpha(m.lightAlpha));
    g.fillPath(shape, juce::AffineTransform::translation(0.64f * e, 1.6f * e));
    g.setGradientFill(juce::ColourGradient::vertical(m.top, box.getY(), m.bottom, box.getBottom()));
    g.fillPath(shape);
}

}  // namespace

void drawHistoryArrow(juce::Graphics& g, bool back, juce::Colour colour, Point at) {
    constexpr float radius = 6.0f;
    // Arc angles run clockwise from twelve o'clock, so a point on the arc is (r sin a, -r cos a).
    // At 70 degrees the tip is about (5.64, -2.05) and the clockwise tangent is (0.34, 0.94).
    const float from = juce::degreesToRadians(-140.0f);
    const float to = juce::degreesToRadians(70.0f);
    juce::Path arc;
    arc.addCentredArc(0.0f, 0.0f, radius, radius, 0.0f, from, to, true);
    // The head points along the arc's clockwise tangent at its end.
    const Point tip(radius * std::sin(to), -radius * std::cos(to));
    const Point along(std::cos(to), std::sin(to));
    const Point across(-along.y, along.x);
    juce::Path head;
    // The head reaches 2.6 ahead of the arc's end and 1.2 behind it, with a base 4.8 wide.
    head.addTriangle(tip + along * 2.6f, tip - along * 1.2f + across * 2.4f,
                     tip - along * 1.2f - across * 2.4f);
    auto place = juce::AffineTransform::translation(at);
    // Mirror about the arrow's own centre first, then move; the reverse order would mirror its
    // place on the face as well.
    if (back) place = juce::AffineTransform::scale(-1.0f, 1.0f).followedBy(place);
    // One outline for the arc and its head, so a translucent colour does not
    // darken where they meet.
    juce::Path shape;
    juce::PathStrokeType(1.56f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(shape, arc);
    shape.addPath(head);
    // With the even-odd rule the overlap of arc and head would become a hole.
    shape.setUsingNonZeroWinding(true);
    g.setColour(colour);
    g.fillPath(shape, place);
}

Dashboard::Dashboard(const Setup& s) : setup(&s) {}

Dashboard::~Dashboard() = default;

juce::Colour Dashboard::labelAtLeast(float alpha) const {
    // With a style minimum of 0.5, a request for 0.35 gives 0.5 and a request for 0.8 stays 0.8.
    return setup->labelStyle.label.withAlpha(std::max(setup->labelStyle.minAlpha, alpha));
}

juce::Colour Dashboard::ink() const {
    return labelAtLeast(0.75f);
}

juce::Rectangle<int> Dashboard::historyArea() const {
    const auto& holes = setup->cabin->holes;
    // Runs from 40 left of the first hole to 20 right of the sixth: holes at 100 and 300 give x 60
    // and width 260. drawLive shifts its marks left by pressExtra, towards the wider margin. Marks
    // moved beyond this area or below 47 need it enlarged too.
    return {static_cast<int>(std::nearbyint(holes[0].x - 40.0f)), 0,
            static_cast<int>(std::nearbyint(holes[5].x - holes[0].x + 60.0f)), 47};
}

void Dashboard::drawFace(juce::Graphics& g) {
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    drawArt(g, scale);
    drawOverArt(g, scale);
}

void Dashboard::drawHistory(juce::Graphics& g) {
    drawLive(g);
}

void Dashboard::drawArt(juce::Graphics& g, float scale) {
    const Setup& s = *setup;
    const Cabin& cabin = *s.cabin;
    const FaceImages& art = faceImage(s);
    if (art.dashboard.isValid()) g.drawImage(art.dashboard, Rect(0, 0, 1672, 941));

    // This product's mark is the emblem image, else the drawn mark; the drawn
    // metal plate belongs to products whose layout carries its bolts.
    if (s.showMark && !s.drawnPlate) {
        if (s.emblemImage && art.emblem.isValid()) {
            // drawImage takes its opacity from the current fill, so it is reset before the emblem
            // is drawn.
            g.setOpacity(1.0f);
            g.drawImage(art.emblem, cabin.emblemMark, juce::RectanglePlacement::centred);
        } else {
            drawMark(g, s, cabin.emblemMark, scale);
        }
    }

    const face::Engraving engraving = engravingOf(s);
    const juce::Colour label = s.labelStyle.label;
    // Engraves one line in capitals in a box 28 high about the centre. When the setup has a text
    // shadow, the same line is drawn first 1.5 units lower, so the label covers most of it.
    const auto engrave = [&](const juce::String& text, Point centre, float w, float height,
                             juce::Colour colour, float squeeze) {
        const juce::String upper = text.toUpperCase();
        const Rect box = boxAbout(centre, w, 28.0f);
        if (!s.textShadow.isTransparent())
            drawSqueezedEngraved(g, {}, upper, s.textShadow, box.translated(0.0f, 1.5f), height, 0.08f,
                                 squeeze);
        drawSqueezedEngraved(g, engraving, upper, colour, box, height, 0.08f, squeeze);
    };
    // Measures the capitals with the 0.08 tracking that engrave uses; changing one means changing
    // the other. A text 150 wide in a room of 120 gives 0.8, and a room of 0 or less means no
    // limit.
    const auto squeezeTo = [](const juce::String& text, float height, float room) {
        return room > 0.0f ? squeezeFor(face::textWidth(labelFont(height, 0.08f), text.toUpperCase()), room)
                           : 1.0f;
    };

    engrave(s.driveLabel, {cabin.drive.centre.x, cabin.driveY}, 200.0f, bigText, label, 1.0f);
    engrave("TURBO", cabin.turboName, 140.0f, bigText, s.labelStyle.lit, 1.0f);
    if (cabin.learnButtonSize > 0.0f) {
        const Point words = cabin.learnWordsCentre;
        engrave("LEARN", {words.x, words.y - cabin.learnWordsGap / 2.0f}, 90.0f, learnText, label, 1.0f);
        engrave("GATE", {words.x, words.y + cabin.learnWordsGap / 2.0f}, 90.0f, learnText, label, 1.0f);
    }
    engrave(s.inLabel, cabin.faceLine[0], 170.0f, bigText, label,
            squeezeTo(s.inLabel, bigText, cabin.faceValue));
    engrave(s.outLabel, cabin.faceLine[1], 170.0f, bigText, label,
            squeezeTo(s.outLabel, bigText, cabin.faceValue));
    if (cabin.dashboardSpotSize > 0.0f) {
        // Both names take the smaller factor so their letters keep the same proportions: 0.9 and
        // 0.7 draw both at 0.7.
        const float squeeze = std::min(squeezeTo(makerName(), nameText, cabin.dashboardSpotSize),
                                       squeezeTo(productName(), nameText, cabin.dashboardSpotSize));
        engrave(makerName(), cabin.dashboardSpots[0], 240.0f, nameText, labelAtLeast(0.8f), squeeze);
        engrave(productName(), cabin.dashboardSpots[1], 240.0f, nameText, labelAtLeast(0.8f), squeeze);
    }
}

void Dashboard::drawOverArt(juce::Graphics& g, float) {
    const Setup& s = *setup;
    const Cabin& cabin = *s.cabin;
    const FaceImages& art = faceImage(s);
    const face::FaceLayout& face = layout();

    if (art.socket.isValid()) {
        const float side = cabin.socketSize * face.knobScale;
        for (const auto& knob : face.knobs)
            g.drawImage(art.socket, boxAbout(knob.knobBounds.getCentre(), side, side));
    }

    const Rect row = face.keyPlate;
    if (row.getWidth() > 0.0f && row.getHeight() > 0.0f && art.keyFrameCell.isValid()) {
        const float k = face.keyScale;
        float x = row.getX();
        const float y = row.getY(), h = row.getHeight();
        // Pieces are laid left to right, each half a unit wider than its step, so neighbours
        // overlap and no gap shows at a fractional scale. x advances by the exact step, so the
        // extra halves do not add up.
        g.drawImage(art.keyFrameLeft, Rect(x, y, cabin.capLeft * k + 0.5f, h));
        x += cabin.capLeft * k;
        // The mean pitch of the first four key positions, scaled: x of 100 and 400 at k 0.5 give
        // cells of 50.
        const float cell = (cabin.keyFrameRow[3].x - cabin.keyFrameRow[0].x) / 3.0f * k;
        // Captions before firstKeyCaption get no cell in the frame, though drawLive still writes
        // their names.
        for (int i = face.firstKeyCaption; i < static_cast<int>(face.captions.size()); ++i) {
            g.drawImage(art.keyFrameCell, Rect(x, y, cell + 0.5f, h));
            x += cell;
        }
        g.drawImage(art.keyFrameRight, Rect(x, y, cabin.capRight * k + 0.5f, h));
    }

    static const std::vector<float> flat{0.5f, 0.5f};
    for (const auto& knob : face.knobs) {
        const Rect box = boxAbout(knob.labelBounds.getCentre(), std::min(knob.labelBounds.getWidth(), 52.0f),
                                  face.knobArtSize);
        // A curve with fewer than two values has no line to draw, so two equal values stand in and
        // give a level stroke.
        const std::vector<float>& values = knob.curve.size() < 2 ? flat : knob.curve;
        if (!s.textShadow.isTransparent())
            face::strokeSeries(g, values, s.textShadow, box.translated(0.0f, 1.5f));
        face::strokeSeries(g, values, ink(), box);
    }
}

void Dashboard::drawLive(juce::Graphics& g) {
    const Setup& s = *setup;
    const Cabin& cabin = *s.cabin;
    const face::Engraving engraving = engravingOf(s);
    const float inset = cabin.pressExtra;

    const auto arrow = [&](bool back, Point at, bool bright) {
        const juce::Colour colour = labelAtLeast(bright ? 1.0f : 0.35f);
        // The shadow is dimmed with its arrow: an arrow at 0.35 turns a shadow alpha of 0.8 into
        // 0.28. Otherwise an unavailable arrow would show mostly its shadow.
        if (!s.labelStyle.shadow.isTransparent())
            drawHistoryArrow(g, back, s.labelStyle.shadow.withMultipliedAlpha(colour.getFloatAlpha()),
                             at.translated(0.0f, 1.0f));
        drawHistoryArrow(g, back, colour, at);
    };
    arrow(true, {cabin.holes[0].x - inset, cabin.holes[0].y}, canGoBack());
    arrow(false, {cabin.holes[1].x - inset, cabin.holes[1].y}, canGoForward());

    for (int i = 0; i < 4; ++i) {
        // Holes 2 to 5 carry the letters A to D: i of 2 takes hole 4 and character 67, "C". A
        // snapshot() outside 0 to 3 leaves all four unlit.
        const Point p(cabin.holes[static_cast<std::size_t>(2 + i)].x - inset,
                      cabin.holes[static_cast<std::size_t>(2 + i)].y);
        const juce::Graphics::ScopedSaveState saved(g);
        // Narrows the letter to three quarters about its own centre, so it stays over its hole;
        // the saved state keeps the scale from reaching the next letter.
        g.addTransform(juce::AffineTransform::scale(0.75f, 1.0f, p.x, p.y));
        face::drawEngravedText(engraving, g,
                               juce::String::charToString(static_cast<juce::juce_wchar>(65 + i)),
                               i == snapshot() ? s.labelStyle.lit : labelAtLeast(0.8f),
                               Rect(p.x - 15.0f, p.y - 13.0f, 30.0f, 26.0f), bigText, 0.0f);
    }

    const face::FaceLayout& face = layout();
    for (int i = 0; i < static_cast<int>(face.captions.size()); ++i) {
        const auto& key = face.captions[static_cast<std::size_t>(i)];
        // Hidden keys are skipped but still counted, so keyLit receives the index into captions
        // and not the place among the visible keys.
        if (!key.visible) continue;
        const juce::String name = key.text.toUpperCase();
        const Point c = key.textBounds.getCentre();
        const bool lit = keyLit && keyLit(i);
        // The name is measured and drawn with the same 0.04 tracking, and names wider than the
        // cabin's room are narrowed to it.
        drawSqueezedEngraved(g, engraving, name, labelAtLeast(lit ? 1.0f : 0.3f),
                             Rect(c.x - 60, c.y - 10, 120, 20), nameText, 0.04f,
                             squeezeFor(face::textWidth(labelFont(nameText, 0.04f), name), cabin.room));
    }

    for (const auto& extra : face.groups)
        face::drawEngravedText(engraving, g, extra.text.toUpperCase(), labelAtLeast(1.0f), extra.bounds,
                               nameText, 0.04f);
}

}  // namespace velomamp::kestwell
