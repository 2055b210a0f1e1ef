/*
 * Paints the tuner from the current readings on each timer tick. paint() settles the mode first,
 * strings ahead of strobe and strobe ahead of the plain pitch display, and then the layout: placed
 * when needleLength is positive, else compact, else the full panel. The finished layout branches
 * return early, so the full pitch panel is simply what remains at the end. Colours and flags
 * worked out at the top are shared by the pitch and strobe layouts, and the helpers draw into
 * whatever rectangle or circle they are handed.
 */
#include "panel/widgets/tuner_face.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "constants/palette_brand.h"
#include "constants/palette_text.h"
#include "panel/widgets/face_kit.h"

namespace velomamp::face {

namespace {

const juce::Colour accent = Palette::accent;
const juce::Colour lilac = Palette::lavender;
const juce::Colour amber = Palette::orange;
const juce::Colour green = Palette::inTune;
const juce::Colour paper = Palette::tunerNote;
const juce::Colour hubTop{0xff4a4a52u};
const juce::Colour hubBottom{0xff101013u};
constexpr float pi = juce::MathConstants<float>::pi;

// The sign of the deviation is ignored: 10 cents either way mixes in 40 % amber, and from 25 cents
// on the colour is pure amber.
juce::Colour towardsAmber(float cents) {
    return green.interpolatedWith(amber, std::min(std::abs(cents) / 25.0f, 1.0f));
}

// The framework's string width (the pen's advance), not the glyph box that
// face::textWidth measures.
float advanceWidth(const juce::Font& font, const juce::String& text) {
    return font.getStringWidthFloat(text);
}

// The final false turns the ellipsis off, so text too wide for its area gets no dots. Leaves the
// colour and font set on the graphics context.
void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
              juce::Justification j, float height = TunerFace::fontHeight) {
    g.setColour(colour);
    g.setFont(faceFont(height));
    g.drawText(text, area, j, false);
}

void dash(juce::Graphics& g, juce::Rectangle<float> bar, float corner) {
    g.setColour(lilac.withAlpha(0.35f));
    g.fillRoundedRectangle(bar, corner);
}

// Steadiness, presence, wash and stripe strength of a strobe band.
struct BandLook {
    float wash, stripes;
};
// A band that moves slowly shows crisp stripes, and one that moves fast blurs into an even wash.
// Steadiness a is 1 while k times the speed is at most 8 and falls to 0 at 14; presence e rises
// from 0 at level 0.05 to 1 at level 0.5. With k = 2, speed 5.5 and level 0.275 both are 0.5,
// giving a wash of 0.125 and stripes of 0.1625.
BandLook bandLook(const tuner::StrobeBand& band, int k) {
    const float a = std::clamp(
        1.0f - (static_cast<float>(k) * static_cast<float>(std::abs(band.speed)) - 8) / 6, 0.0f, 1.0f);
    const float e = std::clamp((band.level - 0.05f) / 0.45f, 0.0f, 1.0f);
    // The 0.3 keeps a faint but steady band visible: stripes start near 0.15 as soon as e leaves
    // zero and reach 0.5 at most.
    const float s = e > 0 ? (0.7f * e + 0.3f) * 0.5f * a : 0.0f;
    return {(1 - a) * e * 0.5f, s};
}

// JUCE measures these angles in radians clockwise from twelve o'clock, so -sweep to sweep is an
// arc centred on the top. The hole is passed as a fraction of the outer radius, which must
// therefore not be zero.
juce::Path annulus(juce::Point<float> c, float inner, float outer, float from, float to) {
    juce::Path p;
    p.addPieSegment(c.x - outer, c.y - outer, 2 * outer, 2 * outer, from, to, inner / outer);
    return p;
}

// The straight version of the strobe rings in paint(). B is the stripe period of the lowest band
// in pixels and G the gap between bands; without a pitch just the dim backgrounds are drawn.
void strobeBands(juce::Graphics& g, juce::Rectangle<float> area, const tuner::StrobeReading& reading,
                 bool pitch, juce::Colour stripe, float B, float G) {
    // Three bands share the height left after two gaps: 36 px with G = 3 gives 10 px each. Band 0
    // lies at the bottom.
    const float h = (area.getHeight() - 2 * G) / 3;
    for (int i = 0; i < 3; ++i) {
        const juce::Rectangle<float> band{area.getX(), area.getBottom() - (i + 1) * h - i * G,
                                          area.getWidth(), h};
        g.setColour(accent.withAlpha(0.16f));
        g.fillRect(band);
        if (!pitch) continue;
        const int k = 1 << i;
        const auto look = bandLook(reading.bands[i], k);
        if (look.wash > 0) {
            g.setColour(lilac.withAlpha(0.5f).withMultipliedAlpha(look.wash));
            g.fillRect(band);
        }
        if (look.stripes <= 0) continue;
        // Each band up halves the period, so B = 48 gives 48, 24 and 12 px. One unit of phase
        // shifts the pattern by B: phase 0.75 in the middle band is 36 px, which wraps to 12. The
        // product is taken in double so that a phase that has grown large still wraps finely.
        const float p = B / static_cast<float>(k);
        const float offset =
            static_cast<float>(std::fmod(reading.bands[i].phase * B, static_cast<double>(p)));
        // A stripe is at least 2 px wide so that it stays visible, yet never more than half the
        // period. At p = 12 a strength of 0.1 asks for 1.2 px and gets 2.
        const float w = std::min(std::max(look.stripes * p, 2.0f), p / 2);
        juce::Graphics::ScopedSaveState saved(g);
        // Stripes start left of the band and may run past its right edge, so they are clipped. The
        // saved state lifts the clip again before the next band is drawn.
        g.reduceClipRegion(band.toNearestIntEdges());
        g.setColour(stripe);
        // offset is always below p, also when a negative phase makes it negative, so starting one
        // period early leaves no gap at the left edge. Centring the stripe in the first half of
        // its period lets its width change without shifting it sideways.
        for (float start = area.getX() + offset - p; start < area.getRight(); start += p)
            g.fillRect(juce::Rectangle<float>(start + (p / 2 - w) / 2, band.getY(), w, h));
    }
}

// Cents scale: 21 ticks, -50..+50 in steps of 5.
void centsTicks(juce::Graphics& g, juce::Rectangle<float> zone, float tickWidth, float majorFrac,
                float minorFrac) {
    // Multiples of 25 are the tall, strong ticks, and only zero is amber. On a 200 px zone the
    // tick for +10 sits at 120 px. paint() repeats this mapping for the labels, so both must
    // change together.
    for (int c = -50; c <= 50; c += 5) {
        const bool major = c % 25 == 0;
        const float x = zone.getX() + (c + 50) / 100.0f * zone.getWidth();
        const float h = (major ? majorFrac : minorFrac) * zone.getHeight();
        g.setColour((c == 0 ? amber : accent).withAlpha(major ? 0.9f : 0.4f));
        g.fillRect(juce::Rectangle<float>(tickWidth, h).withCentre({x, zone.getCentreY()}));
    }
}

// Uses the same mapping as centsTicks. Cents beyond 50 pin the marker to the end of the zone,
// where half its width overhangs. The shadow has the marker's own colour and no offset, which
// makes it a glow, and it has to be drawn first to lie underneath.
void marker(juce::Graphics& g, juce::Rectangle<float> zone, float cents, float width, float corner,
            int shadow, juce::Colour colour) {
    const float x = zone.getX() + (std::clamp(cents, -50.0f, 50.0f) + 50) / 100.0f * zone.getWidth();
    juce::Path m;
    m.addRoundedRectangle(juce::Rectangle<float>(width, zone.getHeight()).withCentre({x, zone.getCentreY()}),
                          corner);
    juce::DropShadow(colour, shadow, {0, 0}).drawForPath(g, m);
    g.setColour(colour);
    g.fillPath(m);
}

// The diameter is 0.14 R, so the hub ends 0.07 R below the pivot, just where the placed layouts
// begin their title area.
void hub(juce::Graphics& g, juce::Point<float> c, float R) {
    const auto circle = juce::Rectangle<float>(0.14f * R, 0.14f * R).withCentre(c);
    g.setGradientFill(
        juce::ColourGradient(hubTop, c.x, circle.getY(), hubBottom, c.x, circle.getBottom(), false));
    g.fillEllipse(circle);
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.drawEllipse(circle, 0.8f);
}

// One string's display state, rebuilt by paint() for each frame. The defaults describe an idle
// string; inTune is set only while measuring, and sharp only while measuring or far off.
struct StringRow {
    int note = 0;
    int state = 0;  // 0 idle, 1 pluck alone, 2 measuring, 3 far off
    float cents = 0;
    bool inTune = false, sharp = false;
};

void plectrum(juce::Graphics& g, juce::Rectangle<float> r, float fontH) {
    const float s = 0.85f * std::min(r.getHeight(), fontH);
    const float W = 0.86f * s;
    // The top edge bulges 0.12 s above y0 (three quarters of the 0.16 s control offset), so the
    // outline reaches from 0.5 s above the centre to 0.5 s below it and is exactly s tall.
    const float cx = r.getCentreX(), cy = r.getCentreY(), y0 = cy - 0.38f * s;
    juce::Path p;
    p.startNewSubPath(cx - 0.5f * W, y0);
    p.cubicTo(cx - 0.3f * W, y0 - 0.16f * s, cx + 0.3f * W, y0 - 0.16f * s, cx + 0.5f * W, y0);
    p.cubicTo(cx + 0.52f * W, cy + 0.05f * s, cx + 0.16f * W, cy + 0.42f * s, cx, cy + 0.5f * s);
    p.cubicTo(cx - 0.16f * W, cy + 0.42f * s, cx - 0.52f * W, cy + 0.05f * s, cx - 0.5f * W, y0);
    p.closeSubPath();
    g.setColour(amber);
    g.strokePath(p, juce::PathStrokeType(std::max(0.09f * s, 1.2f)));
}

// States 3, 0 and 1 each draw their own sign and return; what is left is a measuring string, which
// gets the small cents meter.
void stringMeter(juce::Graphics& g, const StringRow& row, juce::Rectangle<float> r) {
    const float fh = TunerFace::fontHeight;
    if (row.state == 3) {
        const float w = advanceWidth(faceFont(fh), "FAR");
        // With room to spare the word moves to the side on which the string is off, right for
        // sharp. A word 30 px wide needs more than 48 px for that; in less space the shift would
        // hardly show, so it is centred.
        auto j = juce::Justification::centred;
        if (r.getWidth() > 1.6f * w)
            j = row.sharp ? juce::Justification::centredRight : juce::Justification::centredLeft;
        drawText(g, "FAR", r, amber, j);
        return;
    }
    if (row.state == 0) {
        const float w = std::min(0.85f * fh, 0.45f * r.getWidth());
        const float h = std::max(0.14f * fh, 2.0f);
        dash(g, juce::Rectangle<float>(w, h).withCentre(r.getCentre()), h / 2);
        return;
    }
    if (row.state == 1) {
        plectrum(g, r, fh);
        return;
    }
    g.setColour(accent.withAlpha(0.9f));
    g.fillRect(juce::Rectangle<float>(r.getX(), r.getCentreY() - 0.5f, r.getWidth(), 1.0f));
    // The end stops are centred half a pixel inside the area, so their full 1 px width falls
    // within it.
    g.fillRect(juce::Rectangle<float>(1.0f, r.getHeight() / 2).withCentre({r.getX() + 0.5f, r.getCentreY()}));
    g.fillRect(
        juce::Rectangle<float>(1.0f, r.getHeight() / 2).withCentre({r.getRight() - 0.5f, r.getCentreY()}));
    g.setColour(amber.withAlpha(0.9f));
    g.fillRect(juce::Rectangle<float>(1.5f, 0.9f * r.getHeight()).withCentre(r.getCentre()));
    // The marker is 4 px wide, so its centre is held 2 px from the ends: in a 100 px area, +50
    // cents maps to 100 and is pulled back to 98.
    const float x =
        std::clamp(r.getX() + (50 + row.cents) / 100.0f * r.getWidth(), r.getX() + 2, r.getRight() - 2);
    // In-tune rows are plain green, since the blend would already hold 10 % amber at 2.5 cents.
    g.setColour(row.inTune
                    ? green
                    : green.interpolatedWith(amber, std::clamp(std::abs(row.cents) / 25.0f, 0.0f, 1.0f)));
    g.fillRoundedRectangle(juce::Rectangle<float>(4, r.getHeight()).withCentre({x, r.getCentreY()}), 2);
}

// A far-off row gets the normal paper colour here; callers that want it amber choose that
// themselves.
juce::Colour rowNameColour(const StringRow& row) {
    if (row.inTune) return green;
    if (row.state == 0) return lilac.withAlpha(0.35f);
    return paper;
}

// L is the label width shared by all cells of a layout, so the meters start at the same distance
// from the left of each cell.
void stringCell(juce::Graphics& g, const StringRow& row, juce::Rectangle<float> cell, float L) {
    const float fh = TunerFace::fontHeight;
    const auto name = TunerFace::noteName(row.note);
    const float labelW = std::min(cell.getWidth(), L);
    const auto label = cell.withWidth(labelW);
    const auto rest = cell.withTrimmedLeft(labelW);
    // When FAR does not fit beside the label, a bare sign replaces it and the name turns amber to
    // carry the warning. With a 100 px cell and L = 40, a word wider than 60 px takes this path.
    if (row.state == 3 && advanceWidth(faceFont(fh), "FAR") > cell.getWidth() - L) {
        drawText(g, name, label, amber, juce::Justification::centredLeft);
        drawText(g, row.sharp ? "+" : "-", rest, amber, juce::Justification::centred);
        return;
    }
    drawText(g, name, label, rowNameColour(row), juce::Justification::centredLeft);
    stringMeter(g, row, rest);
}

}  // namespace

// Keeps the pointers, not copies, so each frame sees the latest values. Any of them may be null;
// the code that reads them checks.
TunerFace::TunerFace(const tuner::PitchReading* pitch, const tuner::StrobeReading* strobe,
                     const tuner::StringsReading* strings)
    : pitchReading(pitch), strobeReading(strobe), stringsReading(strings) {
    setInterceptsMouseClicks(false, false);
    startTimerHz(30);
}

TunerFace::~TunerFace() {
    stopTimer();
}

void TunerFace::timerCallback() {
    repaint();
}

juce::String TunerFace::noteName(int note) {
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    int i = note % 12;
    // The remainder of a negative number is negative in C++: note -1 gives -1, which becomes 11, a
    // B.
    if (i < 0) i += 12;
    return names[i];
}

// Counts octaves so that note 60 is C4: 40 / 12 is 3, less 1 makes 2.
int TunerFace::octaveOf(int note) {
    return note / 12 - 1;
}

// A valid note from the active strobe wins; otherwise the note is the semitone nearest to the
// frequency, counted from the reference A at 69. With A at 440 Hz, 82.41 Hz lies 29 semitones
// below it and gives 40. The fallback 0 is never painted, because paint() shows a note only when
// there is a frequency.
int TunerFace::displayedNote() const {
    if (strobeReading != nullptr && strobeReading->active && strobeReading->note >= 0)
        return strobeReading->note;
    const float f = pitchReading != nullptr ? pitchReading->frequency : 0.0f;
    if (f > 0) return static_cast<int>(std::nearbyint(12.0 * std::log2(f / pitchReading->referenceA) + 69.0));
    return 0;
}

// Zero points straight up and positive angles turn clockwise, so sharp leans right. With sweep =
// 0.8, -25 cents gives -0.4.
float TunerFace::needleAngle() const {
    const float cents = pitchReading != nullptr ? pitchReading->cents : 0.0f;
    return std::clamp(cents, -50.0f, 50.0f) * sweep / 50.0f;
}

// Off hides mute: MUTE appears only while the tuner is on.
juce::String TunerFace::title() const {
    return on ? (mute ? "MUTE" : "ON") : "OFF";
}

void TunerFace::paint(juce::Graphics& g) {
    // Default readings take the place of null pointers, so the drawing code below needs no null
    // checks.
    static const tuner::PitchReading noPitch;
    static const tuner::StrobeReading noStrobe;
    static const tuner::StringsReading noStrings;
    const auto& pitch = pitchReading != nullptr ? *pitchReading : noPitch;
    const auto& strobe = strobeReading != nullptr ? *strobeReading : noStrobe;
    const auto& strings = stringsReading != nullptr ? *stringsReading : noStrings;

    const bool stringMode = strings.active;
    const bool strobeMode = !stringMode && strobe.active;
    const bool hasFrequency = pitch.frequency > 0;
    // Switching the tuner off hides the pitch even if the reading still holds a frequency. The
    // empty frame, the title and the dash are drawn all the same.
    const bool hasPitch = on && hasFrequency;
    const int note = displayedNote();
    const bool humShown = on && hasFrequency && pitch.hum != 0;
    const juce::String humText = "HUM " + juce::String(pitch.hum);
    const float cents = pitch.cents;
    const juce::Colour titleColour = on ? amber : accent;
    // A hum reading fades the deviation colour to 40 % and greys the strobe stripes to lilac,
    // because its text also takes the place of the note name. Otherwise anything within 2.5 cents
    // is pure green.
    const juce::Colour deviation = humShown ? towardsAmber(cents).withMultipliedAlpha(0.4f)
                                   : (hasFrequency && std::abs(cents) <= 2.5f) ? green
                                                                               : towardsAmber(cents);
    const juce::Colour stripeColour = humShown ? lilac.withAlpha(0.4f) : deviation;
    const juce::Colour noteColour = hasFrequency && std::abs(cents) <= 2.5f ? green : paper;
    const juce::String noteText = noteName(note) + juce::String(octaveOf(note));
    const auto local = getLocalBounds().toFloat();
    const float R = needleLength;
    // pivot and readout arrive in parent coordinates while painting is relative to this component.
    // A pivot at (200, 150) with the face at (120, 60) becomes (80, 90).
    const auto origin = getPosition().toFloat();
    const auto pv = pivot - origin;
    const auto box = readout.translated(-origin.x, -origin.y);

    auto referenceLabel = [&](int refA) { return "A " + juce::String(refA); };

    if (stringMode) {
        std::vector<StringRow> rows;
        // The readings have room for six strings, so the count is clamped before it is used as an
        // index.
        const int count = std::clamp(strings.stringCount, 0, 6);
        bool anyPluck = false;
        for (int i = 0; i < count; ++i) {
            StringRow row;
            row.note = strings.notes[i];
            // Strings without a result yet stay idle but still show their names, as do all strings
            // while the tuner is off.
            if (on && i < strings.resultCount) {
                const int st = strings.state[i];
                if (st == 1) row.state = 1;
                if (st == 2) {
                    row.state = 2;
                    row.cents = std::clamp(strings.cents[i], -50.0f, 50.0f);
                    row.inTune = std::abs(row.cents) <= 2.5f;
                    row.sharp = row.cents > 0;
                }
                if (st == 3) {
                    row.state = 3;
                    // Left unclamped, unlike the measuring case, because only its sign is used.
                    row.cents = strings.cents[i];
                    row.sharp = row.cents > 0;
                }
            }
            anyPluck = anyPluck || row.state == 1;
            rows.push_back(row);
        }
        // Rounded to whole hertz before the comparison with 440, so a reference of 440.4 shows no
        // label.
        const int refA = static_cast<int>(std::nearbyint(strings.referenceA));
        const auto font = faceFont(fontHeight);
        float widest = 0;
        for (const auto& row : rows) widest = std::max(widest, advanceWidth(font, noteName(row.note)));
        // The widest note name plus 6 px (21.2 / 4 rounded up), which lines up the meters of all
        // cells.
        const float L = widest + std::ceil(fontHeight / 4);
        if (R > 0) {
            // Two columns filled row by row, with the count rounded up: five strings need three
            // rows and the last one has a single cell.
            const int gridRows = (count + 1) / 2;
            const float rowGap = 1.4858594f;
            const float gridH = gridRows * fontHeight + std::max(gridRows - 1, 0) * rowGap;
            // The grid grows upwards from the lower edge of the hub. Its columns are 0.5 R wide
            // with 0.16 R between them, spanning -0.58 R to +0.58 R about the pivot, and the hub
            // fits in that gap.
            const float gridBottom = pv.y + 0.07f * R;
            const float left = pv.x - 0.58f * R;
            for (int i = 0; i < count; ++i) {
                const float x = left + (i % 2) * (0.5f * R + 0.16f * R);
                const float y = gridBottom - gridH + (i / 2) * (fontHeight + rowGap);
                stringCell(g, rows[static_cast<size_t>(i)], {x, y, 0.5f * R, fontHeight}, L);
            }
            drawText(g, title(),
                     {pv.x - box.getWidth(), pv.y + 0.07f * R, 2 * box.getWidth(),
                      std::max(box.getY() - (pv.y + 0.07f * R), 0.0f)},
                     titleColour, juce::Justification::centred);
            // There is no single note to show in this mode, so the reference label can use the
            // readout box.
            if (refA != 440)
                drawText(g, referenceLabel(refA), box, lilac.withAlpha(0.8f), juce::Justification::centred);
            hub(g, pv, R);
            return;
        }
        if (compact) {
            const auto titleBox = juce::Rectangle<float>(
                local.getX() + 10, local.getY() + 1, std::min(std::max(local.getWidth() - 20, 0.0f), 64.0f),
                std::max(local.getHeight() - 2, 0.0f));
            drawText(g, title(), titleBox, titleColour, juce::Justification::centredLeft);
            auto rest = local.withLeft(titleBox.getRight());
            rest.removeFromLeft(std::min(rest.getWidth(), 6.0f));
            // Equal cells with 8 px gaps: four strings in 424 px get 100 px each. The test on
            // count also avoids dividing by zero.
            const float w = count > 0 ? std::max((rest.getWidth() - 8 * (count - 1)) / count, 0.0f) : 0.0f;
            for (int i = 0; i < count; ++i)
                stringCell(g, rows[static_cast<size_t>(i)],
                           {rest.getX() + i * (w + 8), rest.getY(), w, rest.getHeight()}, L);
            return;
        }
        const juce::Rectangle<float> content{local.getX() + 18, local.getY() + 10, local.getWidth() - 36,
                                             std::max(local.getHeight() - 20, 0.0f)};
        auto area = content;
        const auto bottomRow = area.removeFromBottom(std::min(24.0f, content.getHeight()));
        drawText(g, title(), bottomRow, titleColour, juce::Justification::centredLeft);
        if (refA != 440)
            drawText(g, referenceLabel(refA), bottomRow, lilac.withAlpha(0.8f),
                     juce::Justification::centredRight);
        // One string in state 1 is enough to bring up the hint. fromUTF8 is needed because the
        // literal contains a middle dot, which is not ASCII.
        if (anyPluck)
            drawText(g, juce::String::fromUTF8("DAMP \xc2\xb7 PLUCK ALONE"), bottomRow, amber,
                     juce::Justification::centred);
        area.removeFromBottom(std::min(area.getHeight(), 6.0f));
        const float w = count > 0 ? std::max((area.getWidth() - 16 * (count - 1)) / count, 0.0f) : 0.0f;
        const float bigH = 26.125002f;
        for (int i = 0; i < count; ++i) {
            auto column =
                juce::Rectangle<float>(area.getX() + i * (w + 16), area.getY(), w, area.getHeight());
            // The name, then a small spacer, are cut from the top of the column, and the meter
            // takes all that is left. Each cut is limited to the remaining height, so a low panel
            // loses the meter first.
            const auto nameBox = column.removeFromTop(std::min(column.getHeight(), bigH));
            const auto& row = rows[static_cast<size_t>(i)];
            drawText(g, noteName(row.note), nameBox, row.state == 3 ? amber : rowNameColour(row),
                     juce::Justification::centred, bigH);
            column.removeFromTop(std::min(column.getHeight(), 0.15f * bigH));
            stringMeter(g, row, column);
        }
        return;
    }

    const int refA = static_cast<int>(std::nearbyint(pitch.referenceA));
    if (R > 0) {
        if (strobeMode) {
            const float inner = 0.28f * R, outer = 0.86f * R;
            // Three rings with two 2 px gaps. R = 100 gives inner 28, outer 86 and rings 18 px
            // thick: 28 to 46, 48 to 66 and 68 to 86. The lowest band is the innermost ring.
            const float t = (outer - inner - 4) / 3;
            for (int i = 0; i < 3; ++i) {
                const float r0 = inner + i * (t + 2), r1 = r0 + t;
                const auto ring = annulus(pv, r0, r1, -sweep, sweep);
                g.setColour(accent.withAlpha(0.16f));
                g.fillPath(ring);
                if (!hasPitch) continue;
                const int k = 1 << i;
                const auto look = bandLook(strobe.bands[i], k);
                if (look.wash > 0) {
                    g.setColour(lilac.withAlpha(0.5f).withMultipliedAlpha(look.wash));
                    g.fillPath(ring);
                }
                if (look.stripes <= 0) continue;
                // The innermost ring has twelve periods to a full turn, 30 degrees each; the next
                // two have 15 and 7.5. Phase counts twelfths of a turn, so 0.75 is 22.5 degrees,
                // which wraps to 7.5 in the middle ring.
                const float P = 2 * pi / (12.0f * static_cast<float>(k));
                const float offset = static_cast<float>(
                    std::fmod(strobe.bands[i].phase * 2 * pi / 12, static_cast<double>(P)));
                // The lower limit is an angle of about 2 px at the mean radius of the rings,
                // matching the 2 px minimum of strobeBands.
                const float w = std::min(std::max(look.stripes * P, 4.0f / (inner + outer)), P / 2);
                juce::Graphics::ScopedSaveState saved(g);
                g.reduceClipRegion(ring);
                g.setColour(stripeColour);
                // Begins one period before the arc and is clipped to the ring, for the same
                // reasons as the straight bands.
                for (float start = -sweep - P + offset; start < sweep; start += P) {
                    const float a = start + (P / 2 - w) / 2;
                    g.fillPath(annulus(pv, r0, r1, a, a + w));
                }
            }
        } else if (hasPitch) {
            // The needle is built pointing up with the pivot at the origin: 3.2 px wide at the
            // tail, 1.2 px at the tip. The rotation must come before the move, because it turns
            // about the origin.
            juce::Path needle;
            needle.startNewSubPath(-1.6f, 0.14f * R);
            needle.lineTo(-0.6f, -R);
            needle.lineTo(0.6f, -R);
            needle.lineTo(1.6f, 0.14f * R);
            needle.closeSubPath();
            needle.applyTransform(juce::AffineTransform::rotation(needleAngle()).translated(pv));
            juce::DropShadow(deviation, 6, {0, 0}).drawForPath(g, needle);
            g.setColour(deviation);
            g.fillPath(needle);
        }
        if (humShown) {
            const float w = advanceWidth(faceFont(fontHeight), humText);
            // A hum text wider than the readout widens the box evenly on both sides, so it stays
            // centred on the same spot.
            const auto humBox = w > box.getWidth() ? box.withSizeKeepingCentre(w + 4, box.getHeight()) : box;
            drawText(g, humText, humBox, paper, juce::Justification::centred);
        } else if (hasPitch) {
            drawText(g, noteText, box, noteColour, juce::Justification::centred);
        } else {
            dash(g, juce::Rectangle<float>(18, 3).withCentre(box.getCentre()), 1.5f);
        }
        drawText(g, title(),
                 {pv.x - box.getWidth(), pv.y + 0.07f * R, 2 * box.getWidth(),
                  std::max(box.getY() - (pv.y + 0.07f * R), 0.0f)},
                 titleColour, juce::Justification::centred);
        if (refA != 440)
            drawText(g, referenceLabel(refA),
                     juce::Rectangle<float>(2 * box.getWidth(), box.getHeight())
                         .withCentre({pv.x, pv.y - 0.45f * R}),
                     lilac.withAlpha(0.8f), juce::Justification::centred);
        // Drawn last so that it covers the needle where it crosses the pivot.
        hub(g, pv, R);
        return;
    }

    if (compact) {
        const auto titleBox = juce::Rectangle<float>(local.getX() + 10, local.getY() + 1,
                                                     std::min(std::max(local.getWidth() - 20, 0.0f), 64.0f),
                                                     std::max(local.getHeight() - 2, 0.0f));
        drawText(g, title(), titleBox, titleColour, juce::Justification::centredLeft);
        auto rest = local.withLeft(titleBox.getRight());
        const float humW = advanceWidth(faceFont(fontHeight), humText);
        // The readout is normally 54 px wide; a longer hum text takes more and the scale that
        // follows gets less.
        const float readW = humShown ? std::min(rest.getWidth(), std::max(humW + 4, 54.0f))
                                     : std::min(rest.getWidth(), 54.0f);
        const auto read = rest.removeFromLeft(readW);
        if (humShown)
            drawText(g, humText, read, paper, juce::Justification::centredLeft);
        else if (hasPitch)
            drawText(g, noteText, read, noteColour, juce::Justification::centredLeft);
        else
            dash(g, {read.getX() + 3, read.getCentreY() - 1.5f, 18, 3}, 1.5f);
        rest.removeFromLeft(std::min(rest.getWidth(), 6.0f));
        if (strobeMode) {
            strobeBands(g, rest.reduced(0, 2), strobe, hasPitch, stripeColour, 32, 1.5f);
        } else {
            centsTicks(g, rest, 1.5f, 0.8f, 0.4f);
            // The marker goes over the ticks, so it has to be drawn after them.
            if (hasPitch) marker(g, rest, cents, 3, 1.5f, 5, deviation);
        }
        return;
    }

    const juce::Rectangle<float> column{local.getX() + 18, local.getY() + 10,
                                        std::min(std::max(local.getWidth() - 36, 0.0f), 96.0f),
                                        std::max(local.getHeight() - 20, 0.0f)};
    const float contentH = column.getHeight();
    if (refA != 440)
        drawText(g, referenceLabel(refA), column.withHeight(20), lilac.withAlpha(0.8f),
                 juce::Justification::centredLeft);
    drawText(g, title(), column.withTrimmedTop(std::max(contentH - 24, 0.0f)), titleColour,
             juce::Justification::centredLeft);
    if (humShown) {
        const float w = advanceWidth(faceFont(24), humText) + 2;
        // The right edge stays 4 px inside the column, so a longer hum text grows to the left,
        // away from the scale.
        drawText(g, humText, {column.getRight() - 4 - w, column.getY(), w, contentH}, paper,
                 juce::Justification::centredRight, 24);
    } else if (hasPitch) {
        // The name ends 26 px before the column's right edge, which leaves room for the 24 px
        // octave box and a 2 px gap.
        drawText(g, noteName(note), column.withTrimmedRight(26), noteColour,
                 juce::Justification::centredRight, 52);
        const float boxW = std::min(24.0f, column.getWidth());
        drawText(g, juce::String(octaveOf(note)),
                 {column.getRight() - boxW, column.getY() + 0.42f * contentH, boxW, fontHeight},
                 lilac.withAlpha(0.8f), juce::Justification::centredLeft);
    } else {
        dash(g, juce::Rectangle<float>(30, 5).withCentre(column.getCentre()), 2.5f);
    }
    // Takes the width to the right of the column, less an 18 px margin, and the column's own top
    // and height, so both halves line up.
    auto scale =
        local.withLeft(column.getRight()).withTrimmedRight(18).withY(column.getY()).withHeight(contentH);
    scale.removeFromLeft(std::min(scale.getWidth(), 8.0f));
    if (strobeMode) {
        strobeBands(g, {scale.getX(), column.getY() + 4, scale.getWidth(), std::max(contentH - 8, 0.0f)},
                    strobe, hasPitch, stripeColour, 48, 3);
        return;
    }
    auto zone = scale;
    const auto labels = zone.removeFromBottom(std::min(contentH, 24.0f));
    centsTicks(g, zone, 2.0f, 0.8f, 0.45f);
    for (int c : {-50, -25, 0, 25, 50}) {
        const float x = zone.getX() + (c + 50) / 100.0f * zone.getWidth();
        // Only positive numbers need a sign added, as negative ones bring their own. The 60 px
        // boxes are centred on their ticks, so the outer two reach beyond the zone.
        drawText(g, (c > 0 ? "+" : "") + juce::String(c),
                 juce::Rectangle<float>(60, labels.getHeight()).withCentre({x, labels.getCentreY()}),
                 lilac.withAlpha(0.6f), juce::Justification::centred);
    }
    if (hasPitch) marker(g, zone, cents, 4, 2, 8, deviation);
}

}  // namespace velomamp::face
