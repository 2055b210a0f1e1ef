/*
 * Draws the render's load meters as a graph, a table and two buttons, and turns the same figures
 * into text for copying. One row filter and one label function serve both the table and the
 * report, so the two list the same stages under the same names. Each repaint reads the atomics
 * afresh and keeps no copy, so figures within one frame may come from different blocks. The timer
 * drives the repaints and also times the COPIED label. Clicks are matched against fixed boxes
 * measured from the bottom edge, which must agree with the boxes paint draws.
 */
#include "panel/console/load_breakdown.h"

#include <algorithm>
#include <cmath>

#include "app/face_typeface.h"
#include "engine/render/stage_table.h"
#include "panel/widgets/face_kit.h"

namespace velomamp {

namespace {

using namespace engine;

const juce::Colour titleColour{0xffece9f6u};
const juce::Colour brightColour = juce::Colour(0xffc9b8f5u).withAlpha(0.85f);
const juce::Colour dimColour = juce::Colour(0xffc9b8f5u).withAlpha(0.45f);
const juce::Colour accent{0xff9778ffu};
const juce::Colour hot{0xffff8a3du};
constexpr int historyPoints = 360;
constexpr int copiedFor = 24;  // 1.6 s at 15 Hz

juce::Font panelFont() {
    return face::faceFont(13.0f);
}

// The stage a meter row times; both amp rows belong to the amp.
int stageOfRow(int row) {
    // Rows up to 6 share their stage's index. Rows 7 and 8 both give the amp, so every later row
    // lies one ahead of its stage: row 9 is stage 8.
    if (row <= 6) return row;
    if (row <= 8) return kStageAmp;
    return row - 1;
}

}  // namespace

LoadBreakdown::LoadBreakdown(Source s) : source(std::move(s)) {
    copyText = [](const juce::String& text) { juce::SystemClipboard::copyTextToClipboard(text); };
}

LoadBreakdown::~LoadBreakdown() {
    stopTimer();
}

bool LoadBreakdown::rowShown(int row, const Render::ChainFlags& chain) {
    if (row == kMeterTotal) return true;
    // A bass chain is settled here, before the switch, so its comp and octave rows show whatever
    // the has flags say.
    if (chain.bass) return row != kMeterDrive && row != kMeterPhaser;
    switch (row) {
        case kMeterEnvelope:
        case kMeterChorus:
            return false;
        case kMeterComp:
            return chain.hasComp;
        case kMeterOctave:
            return chain.hasOctave;
        case kMeterDrive:
            return chain.hasDrive;
        case kMeterPhaser:
            return chain.hasPhaser;
        default:
            return true;
    }
}

// Expects a row from 0 to kMeterCount - 1, since it indexes the label table unchecked.
juce::String LoadBreakdown::rowLabel(int row) const {
    juce::String label(meterLabels[static_cast<size_t>(row)][0]);
    if (source.stereoMode == 2 && (row == kMeterChorus || row == kMeterCab || row == kMeterLimit))
        label << " x2";
    return label;
}

int LoadBreakdown::shownRows() const {
    int n = 0;
    for (int row = 0; row < kMeterCount; ++row) n += rowShown(row, source.chain) ? 1 : 0;
    return n;
}

// Uses the row filter of the table on screen. At 44100 Hz the heading reads 44.1 kHz, and a stereo
// mode outside 0..2 is clamped so that it cannot index past the three names.
juce::String LoadBreakdown::reportText() const {
    static const char* const modes[] = {"Mono", "Stereo", "Stereo Space"};
    const auto& m = *source.meters;
    juce::String text = source.productName + " DSP report  |  " +
                        juce::String(source.sampleRate / 1000.0, 1) + " kHz  |  block " +
                        juce::String(source.blockSize) + "  |  " +
                        juce::String(modes[std::clamp(source.stereoMode, 0, 2)]).toUpperCase() + "\n";
    text << juce::String::formatted("%-8s %8s %8s\n", "STAGE", "MEAN", "WORST");
    for (int row = 0; row < kMeterCount; ++row) {
        if (!rowShown(row, source.chain)) continue;
        // The temporary label lives until the whole expression ends, so its raw pointer stays
        // valid while the line is formatted.
        text << juce::String::formatted(
            "%-8s %7.1f%% %7.0f%%\n", rowLabel(row).toRawUTF8(),
            static_cast<double>(m.stageLoad[static_cast<size_t>(row)].load()),
            static_cast<double>(m.stageLoadPeak[static_cast<size_t>(row)].load()));
    }
    text << "OVERRUNS " << juce::String(m.overruns.load()) << "\n";
    return text;
}

// A label is dim only when its stage has a switch, the processor has that parameter and its value
// is 0.5 or less. A stage without a switch id, or a switch the processor lacks, stays bright.
juce::Colour LoadBreakdown::labelColour(int row) const {
    if (row == kMeterTotal) return titleColour;
    if (row == kMeterOut) return brightColour;
    const int stage = row == kMeterAmpEq ? kStageAmp : stageOfRow(row);
    const char* id = stageTable[static_cast<size_t>(stage)].onId;
    if (id == nullptr || !source.switchValue) return brightColour;
    const auto value = source.switchValue(id);
    return !value || *value > 0.5f ? brightColour : dimColour;
}

void LoadBreakdown::drawButton(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text,
                               bool isHot) const {
    g.setColour(juce::Colour(0xff111119u));
    g.fillRoundedRectangle(box, 12.0f);
    g.setColour(isHot ? hot : accent.withAlpha(0.24f));
    // The half-pixel inset keeps the whole one-pixel outline inside the box.
    g.drawRoundedRectangle(box.reduced(0.5f), 12.0f, 1.0f);
    g.setColour(isHot ? hot : brightColour);
    face::drawTrackedText(g, text, panelFont(), juce::Justification::centred, box, 0.1f);
}

void LoadBreakdown::paint(juce::Graphics& g) {
    const auto& m = *source.meters;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // Each section below is cut from the top of this area, so the order of the cuts is the layout.
    // Every cut is limited to the height left, so a short component squeezes the last sections to
    // nothing.
    juce::Rectangle<float> area{12.0f, 4.0f, std::max(0.0f, w - 24.0f), std::max(0.0f, h - 8.0f)};
    const auto font = panelFont();

    const auto header = area.removeFromTop(std::min(24.0f, area.getHeight()));
    g.setColour(titleColour);
    face::drawTrackedText(g, "DSP LOAD", font, juce::Justification::centredLeft, header, 0.1f);
    g.setColour(brightColour);
    face::drawTrackedText(g, "MEAN / WORST", font, juce::Justification::centredRight, header, 0.08f);

    const auto graph = area.removeFromTop(std::min(64.0f, area.getHeight()));
    g.setColour(juce::Colour(0xff050509u));
    g.fillRoundedRectangle(graph, 3.0f);
    g.setColour(accent.withAlpha(0.24f));
    // Marks 100 % load. Bars reach full height at 250 %, and 100 / 250 is 0.4 of the height.
    g.fillRect(graph.getX(), graph.getBottom() - 0.4f * graph.getHeight(), graph.getWidth(), 1.0f);
    // Read once, so all bars of a frame share one starting point while the audio thread moves on.
    const int latest = m.loadHistoryIndex.load();
    const float step = graph.getWidth() / static_cast<float>(historyPoints);
    for (int i = 0; i < historyPoints; ++i) {
        // Walks the ring from the oldest point to the newest: with latest at 10, the first bar is
        // point 11 and the last, 370 % 360, is point 10. The second modulo keeps a negative index
        // in range.
        const int at = ((latest + 1 + i) % historyPoints + historyPoints) % historyPoints;
        const float v = m.loadHistory[static_cast<size_t>(at)].load();
        if (v <= 0.01f) continue;
        const float bar = std::min(1.0f, v / 250.0f) * graph.getHeight();
        g.setColour(v > 100.0f ? hot : accent.withAlpha(0.75f));
        // In a graph narrower than 360 the step falls below one pixel; bars then overlap rather
        // than fade out.
        g.fillRect(graph.getX() + static_cast<float>(i) * step, graph.getBottom() - bar, std::max(1.0f, step),
                   bar);
    }
    area.removeFromTop(std::min(6.0f, area.getHeight()));

    for (int row = 0; row < kMeterCount; ++row) {
        if (!rowShown(row, source.chain)) continue;
        auto line = area.removeFromTop(std::min(22.0f, area.getHeight()));
        const float mean = m.stageLoad[static_cast<size_t>(row)].load();
        const float worst = m.stageLoadPeak[static_cast<size_t>(row)].load();
        const auto colour = labelColour(row);
        // The label is cut from the left, then worst and mean from the right, worst outermost. The
        // load bar gets what remains.
        const auto label = line.removeFromLeft(std::min(96.0f, line.getWidth()));
        const auto worstBox = line.removeFromRight(std::min(58.0f, line.getWidth()));
        const auto meanBox = line.removeFromRight(std::min(52.0f, line.getWidth()));
        g.setColour(colour);
        face::drawTrackedText(g, rowLabel(row), font, juce::Justification::centredLeft, label, 0.06f);
        // Worst turns hot only past the full block budget, the mean already past half of it.
        g.setColour(worst > 100.0f ? hot : dimColour);
        face::drawTrackedText(g, juce::String(juce::roundToInt(worst)) + "%", font,
                              juce::Justification::centredRight, worstBox, 0.06f);
        g.setColour(mean > 50.0f ? hot : colour);
        face::drawTrackedText(g, juce::String(mean, 1) + "%", font, juce::Justification::centredRight,
                              meanBox, 0.06f);
        // In a full 22-pixel line this leaves a bar 8 pixels high.
        const juce::Rectangle<float> bar{line.getX() + 6.0f, line.getY() + 7.0f,
                                         std::max(0.0f, line.getWidth() - 12.0f),
                                         std::max(0.0f, line.getHeight() - 14.0f)};
        g.setColour(accent.withAlpha(0.12f));
        g.fillRoundedRectangle(bar, 2.0f);
        g.setColour(row == kMeterTotal ? accent : hot.withAlpha(0.8f));
        // Here full width is 100 %, not the graph's 250 %, so a mean of 35 fills 0.35 of the bar
        // and anything above 100 just fills it.
        g.fillRoundedRectangle(bar.withWidth(std::clamp(mean / 100.0f, 0.0f, 1.0f) * bar.getWidth()), 2.0f);
    }

    const int overruns = m.overruns.load();
    const auto overrunLine = area.removeFromTop(std::min(26.0f, area.getHeight()));
    g.setColour(overruns > 0 ? hot : brightColour);
    face::drawTrackedText(g,
                          "OVERRUNS  " + juce::String(overruns) + (overruns > 0 ? "  = AUDIBLE DROPS" : ""),
                          font, juce::Justification::centredLeft, overrunLine, 0.08f);

    // Both boxes are repeated as numbers in mouseDown: 12 + 78 gives its limit of 90 and 98 + 78
    // gives 176. Change them together.
    drawButton(g, {12.0f, h - 32.0f, 78.0f, 24.0f}, "RESET", false);
    drawButton(g, {98.0f, h - 32.0f, 78.0f, 24.0f}, countdown > 0 ? "COPIED" : "COPY", countdown > 0);
}

void LoadBreakdown::mouseDown(const juce::MouseEvent& e) {
    const int x = e.getPosition().x, y = e.getPosition().y, h = getHeight();
    // The rows from h - 32 up to but not including h - 8 match the 24-pixel button height.
    if (y < h - 32 || y >= h - 8) return;
    auto& m = *source.meters;
    if (x >= 12 && x < 90) {
        // Every value is cleared on its own, so the audio thread may refill one while the others
        // are still being reset. The running means and the history index are left alone, so the
        // graph continues from its current place.
        for (auto& worst : m.stageLoadPeak) worst.exchange(0.0f);
        m.overruns.exchange(0);
        for (auto& point : m.loadHistory) point.exchange(0.0f);
        repaint();
    } else if (x >= 98 && x < 176) {
        if (copyText) copyText(reportText());
        // Another click while COPIED shows starts the time again.
        countdown = copiedFor;
        repaint();
    }
}

void LoadBreakdown::timerCallback() {
    // Only ticks shorten the label's time, so it runs at the pace set by start.
    if (countdown > 0) --countdown;
    repaint();
}

}  // namespace velomamp
