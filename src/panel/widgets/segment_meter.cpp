/*
 * Polls a level in dB, smooths its fall, and draws it as a column of bars or dots. The timer is
 * the path by which a new level reaches shownDb; fill() maps that to a fraction, which paint and
 * litCount each compare with the segments. Those two repeat the same tests, so they must be
 * changed together.
 */
#include "panel/widgets/segment_meter.h"

#include <algorithm>

#include "constants/palette_brand.h"

namespace velomamp::face {

SegmentMeter::SegmentMeter(std::function<float()> level) : levelDb(std::move(level)) {
    setInterceptsMouseClicks(false, false);
    startTimerHz(30);
}

float SegmentMeter::fill() const noexcept {
    // The scale spans 66 dB: -30 dB gives 0.45 and 0 dB gives 0.91.
    return std::clamp((shownDb + 60.0f) / 66.0f, 0.0f, 1.0f);
}

juce::Colour SegmentMeter::segmentColour(float t) {
    // On this scale red starts just above +2 dB and orange just above -7.2 dB.
    if (t > 0.94f) return juce::Colour(0xffff4646u);
    if (t > 0.8f) return Palette::orange;
    return Palette::accent;
}

int SegmentMeter::litCount() const noexcept {
    const float f = fill();
    int n = 0;
    if (dots > 0) {
        while (n < dots && f > static_cast<float>(n) / static_cast<float>(dots)) ++n;
        return n;
    }
    for (int i = 1; i <= bars; ++i)
        if ((static_cast<float>(i) - 0.5f) / bars <= f) ++n;
    return n;
}

void SegmentMeter::timerCallback() {
    const float l = levelDb ? levelDb() : -90.0f;
    const float n = std::max(shownDb - fallPerStep, l);
    // Compared with the last stored level, so slow drifts add up until they show.
    if (std::abs(n - shownDb) > 0.05f) {
        shownDb = n;
        repaint();
    }
}

void SegmentMeter::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    const float f = fill();
    if (dots > 0) {
        const float cx = b.getX() + b.getWidth() / 2;
        const float step = b.getHeight() / static_cast<float>(dots);
        const float bottom = b.getBottom();
        for (int i = 0; i < dots && f > static_cast<float>(i) / static_cast<float>(dots); ++i) {
            // Coloured by the dot's upper edge, so the top dot is always red.
            const auto colour = segmentColour(static_cast<float>(i + 1) / static_cast<float>(dots));
            juce::Path dot;
            dot.addEllipse(juce::Rectangle<float>(dotSize, dotSize)
                               .withCentre({cx, bottom - (static_cast<float>(i) + 0.5f) * step}));
            juce::DropShadow(colour, std::max(1, juce::roundToInt(0.6f * dotSize)), {0, 0})
                .drawForPath(g, dot);
            g.setColour(colour);
            g.fillPath(dot);
        }
        return;
    }
    const float s = b.getWidth() < 36 ? 0.2f * b.getWidth() : 12.0f;
    const float barWidth = std::max(b.getWidth() - 2 * s, 0.0f);
    const float H = std::max(b.getHeight() - 28, 0.0f);
    const float bottom = b.getY() + 14 + H;
    // Each bar gives up 3 px of its pitch as a gap: a height of 288 leaves 260, a pitch of 10 and
    // bars 7 px tall.
    const float p = H / bars;
    for (int i = 1; i <= bars; ++i) {
        const float t = (static_cast<float>(i) - 0.5f) / bars;
        const float top = bottom - static_cast<float>(i) * p + 1.5f;
        g.setColour(segmentColour(t).withAlpha(t <= f ? 1.0f : 0.1f));
        g.fillRoundedRectangle(b.getX() + s, top, barWidth, p - 3, 1.5f);
    }
}

}  // namespace velomamp::face
