/*
 * Checks a report of processing loads drawn from a set of meters: which rows it shows, the text it
 * copies and what its reset clears. The rig owns the meters and gives the report a pointer to
 * them, so a test writes values into the meters, drives the report by mouse presses, timer ticks
 * or painting, and reads text, meters or pixels back. Each test declares the rig before the
 * report, so that the rig outlives it.
 */
#include <gtest/gtest.h>

#include "panel/console/load_breakdown.h"
#include "support/gui_paint.h"

namespace {

using velomamp::LoadBreakdown;

// Must stay where it is once source() has been called: the pointer and the lambda handed out refer
// to this very object.
struct ReportRig {
    velomamp::engine::Render::Meters meters;
    std::map<juce::String, float> switches{{"tuner_on", 1.0f}, {"gate_on", 0.0f}};
    std::vector<juce::String> copies;

    LoadBreakdown::Source source(int stereoMode = 0) {
        LoadBreakdown::Source s;
        s.meters = &meters;
        s.productName = "Sorrelby Amp";
        s.sampleRate = 48000.0;
        s.blockSize = 128;
        s.stereoMode = stereoMode;
        s.switchValue = [this](const char* id) -> std::optional<float> {
            const auto it = switches.find(id);
            if (it == switches.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }
};

TEST(LoadReport, RowsOfThisProductAndOfABassChain) {
    ReportRig rig;
    LoadBreakdown report(rig.source());
    juce::StringArray shown;
    for (int row = 0; row < 16; ++row)
        if (LoadBreakdown::rowShown(row, {})) shown.add(report.rowLabel(row));
    EXPECT_EQ(shown, juce::StringArray({"TOTAL", "TUNER", "GATE", "AMP", "AMP EQ", "DELAY", "REVERB", "CAB",
                                        "LIMIT", "OUT"}));
    // Ten shown rows of 22 pixels plus 164 for the rest make 384, the height the other tests give
    // the component; their press positions depend on it.
    EXPECT_EQ(report.shownRows() * 22 + 164, 384);

    velomamp::engine::Render::ChainFlags bass;
    bass.bass = true;
    int bassRows = 0;
    for (int row = 0; row < 16; ++row) bassRows += LoadBreakdown::rowShown(row, bass) ? 1 : 0;
    EXPECT_EQ(bassRows, 14);
    EXPECT_FALSE(LoadBreakdown::rowShown(6, bass));  // DRIVE
    velomamp::engine::Render::ChainFlags full{false, true, true, true, true};
    EXPECT_TRUE(LoadBreakdown::rowShown(3, full));
    EXPECT_FALSE(LoadBreakdown::rowShown(9, full));  // CHORUS never on a guitar chain
}

TEST(LoadReport, CopiedReportAndWideLabels) {
    ReportRig rig;
    // Index 0 is the TOTAL row and 13 the CAB row. Means print with one decimal and worsts as
    // whole numbers, so 12.34 becomes 12.3%, 100.4 becomes 100% and 7.6 becomes 8%.
    rig.meters.stageLoad[0] = 12.34f;
    rig.meters.stageLoadPeak[0] = 100.4f;
    rig.meters.stageLoad[13] = 3.0f;
    rig.meters.stageLoadPeak[13] = 7.6f;
    rig.meters.overruns = 3;
    LoadBreakdown report(rig.source(2));
    report.copyText = [&](const juce::String& t) { rig.copies.push_back(t); };
    report.setSize(360, 384);
    const auto text = report.reportText();
    juce::StringArray lines;
    lines.addLines(text);
    EXPECT_EQ(lines[0], "Sorrelby Amp DSP report  |  48.0 kHz  |  block 128  |  STEREO SPACE");
    EXPECT_EQ(lines[1], "STAGE        MEAN    WORST");
    EXPECT_EQ(lines[2], "TOTAL       12.3%     100%");
    EXPECT_TRUE(lines.contains("CAB x2       3.0%       8%"));
    EXPECT_TRUE(lines.contains("LIMIT x2     0.0%       0%"));
    EXPECT_TRUE(text.endsWith("OVERRUNS 3\n"));

    report.mouseDown(velo::test::mouseAt(report, {120.0f, 384.0f - 20.0f}));
    ASSERT_EQ(rig.copies.size(), 1u);
    EXPECT_EQ(rig.copies[0], text);
    EXPECT_EQ(report.copiedTicks(), 24);
    for (int t = 0; t < 24; ++t) report.timerCallback();
    EXPECT_EQ(report.copiedTicks(), 0);
}

TEST(LoadReport, ResetClearsWorstOverrunsAndHistoryButNotMeans) {
    ReportRig rig;
    rig.meters.stageLoad[2] = 4.0f;
    rig.meters.stageLoadPeak[2] = 9.0f;
    rig.meters.overruns = 2;
    rig.meters.loadHistory[10] = 300.0f;
    LoadBreakdown report(rig.source());
    report.setSize(360, 384);

    // Presses outside the two buttons do nothing.
    for (const juce::Point<float> p : {juce::Point<float>{50.0f, 340.0f}, {95.0f, 362.0f}, {50.0f, 377.0f}}) {
        // The points lie above the buttons, in the gap between them and below them; a hit on the
        // reset would take the overruns from 2 to 0.
        report.mouseDown(velo::test::mouseAt(report, p));
        EXPECT_EQ(rig.meters.overruns.load(), 2);
    }
    // A point over 250 % fills the graph in the hot colour.
    const auto before = velo::test::paintComponent(report);
    const auto hotPixel = [](juce::Colour c) {
        // Orange, also where a thin bar is blended into the graph's dark box.
        return c.getRed() > 0x60 && c.getRed() > 2 * c.getBlue() && c.getRed() > c.getGreen() * 1.4f;
    };
    const auto bar = velo::test::litBounds(before, [&](juce::Colour c) { return hotPixel(c); });
    EXPECT_LE(bar.getY(), 28 + 1);  // graph top: 4 + 24
    // The graph runs from y = 28 to 92, and one pixel of slack is left at each end, so the bar has
    // to span its height.
    EXPECT_GE(bar.getBottom(), 28 + 63);

    report.mouseDown(velo::test::mouseAt(report, {40.0f, 364.0f}));
    EXPECT_EQ(rig.meters.overruns.load(), 0);
    EXPECT_FLOAT_EQ(rig.meters.stageLoadPeak[2].load(), 0.0f);
    EXPECT_FLOAT_EQ(rig.meters.loadHistory[10].load(), 0.0f);
    EXPECT_FLOAT_EQ(rig.meters.stageLoad[2].load(), 4.0f);
    const auto after = velo::test::paintComponent(report);
    // The graph is empty again: only its box and the 100 % line.
    const auto graph = after.getClippedImage({12, 28, 336, 64});
    EXPECT_EQ(velo::test::countPixels(graph, hotPixel), 0);
    // The same filter must find the bar in the earlier picture, or the zero above would prove
    // nothing.
    EXPECT_GT(velo::test::countPixels(before.getClippedImage({12, 28, 336, 64}), hotPixel), 0);
}

}  // namespace
