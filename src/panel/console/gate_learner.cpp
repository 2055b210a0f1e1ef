/*
 * Runs the gate threshold measurement and draws it. One 30 Hz timer in the learner samples the
 * input level, tracks the loudest counted level and ends the run by writing the parameters or by
 * cancelling. The glass is driven through the learner's two callbacks: the start callback puts it
 * in live mode, the done callback puts it in result mode, and a non-empty result text is what
 * tells the two apart. Its own timer only repaints and counts the result down. In between, its
 * paint reads the learner's samples and peak directly, so both must stay on the message thread.
 */
#include "panel/console/gate_learner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/face_typeface.h"

namespace velomamp {

namespace {

juce::RangedAudioParameter& parameterOf(juce::AudioProcessorValueTreeState& parameters, const char* id) {
    auto* p = parameters.getParameter(id);
    jassert(p != nullptr);
    return *p;
}

// Tolerates only float rounding, relative to the larger value. The first test covers values at or
// next to zero, where the relative tolerance shrinks to nothing.
bool sameValue(float a, float b) {
    const float d = std::abs(a - b);
    return d <= std::numeric_limits<float>::min() ||
           d <= std::max(std::abs(a), std::abs(b)) * std::numeric_limits<float>::epsilon();
}

// A quiet level never reads below the meter's floor.
constexpr float levelFloorDb = -90.0f;
// A peak below this is not a guitar's hum but silence.
constexpr float quietestPeakDb = -75.0f;

}  // namespace

// The attachments have empty callbacks because they serve only to write values as complete
// gestures; changes made elsewhere are found by polling in the timer.
GateLearner::GateLearner(juce::AudioProcessorValueTreeState& parameters, std::function<float()> inputLevelDb)
    : level(std::move(inputLevelDb)),
      gateOn(parameterOf(parameters, "gate_on")),
      gateThreshold(parameterOf(parameters, "gate_threshold")),
      onAttachment(gateOn, [](float) {}),
      thresholdAttachment(gateThreshold, [](float) {}) {
    // A run stores one level per tick, so this one reservation holds a full run and later pushes
    // need not reallocate.
    levels.reserve(ticksPerRun);
}

GateLearner::~GateLearner() {
    stopTimer();
}

// A peak of -60 dB gives -54 and one of -12 gives the upper limit of -10. The lower limit matters
// only to the live preview: a peak at the -90 floor gives -80, whereas a learnt peak is at least
// -75 and gives -69 or more.
float GateLearner::thresholdFor(float peakDb) const {
    return std::clamp(peakDb + margin, lowest, highest);
}

// A restart drops the samples so far without calling onDone for the interrupted run. The peak
// starts below the level floor, so the first counted tick replaces it.
void GateLearner::start() {
    active = true;
    ticks = 0;
    peak = -120.0f;
    levels.clear();
    startOn = gateOn.getValue();
    startThreshold = gateThreshold.getValue();
    startTimerHz(30);
    if (onStart) onStart();
}

// Being inactive already makes this a no-op, so onDone cannot fire twice for one run. The flag is
// cleared first, so the callback finds the learner idle.
void GateLearner::cancel() {
    if (!active) return;
    active = false;
    stopTimer();
    if (onDone) onDone({Take::cancelled, -999.0f});
}

void GateLearner::timerCallback() {
    if (!active) {
        stopTimer();
        return;
    }
    // Both sides are normalised 0..1 values, not dB. The test precedes sampling, so a tick that
    // cancels adds no level.
    if (!sameValue(gateOn.getValue(), startOn) || !sameValue(gateThreshold.getValue(), startThreshold)) {
        cancel();
        return;
    }
    // The floor stands first on purpose: std::max returns its first argument when the comparison
    // fails, so a NaN level also becomes -90.
    const float now = std::max(levelFloorDb, level());
    ++ticks;
    levels.push_back(now);
    // The first half second carries the click of the menu and the last half
    // second the player's move back to the strings.
    if (ticks >= 16 && ticks <= 75) peak = std::max(peak, now);
    if (ticks < ticksPerRun) return;

    // The run ends before the writes below, since they change the very values a running tick
    // compares with its starting snapshot.
    active = false;
    stopTimer();
    Take take;
    // A peak of -76 keeps the default outcome, nothing heard, and leaves both parameters
    // untouched.
    if (peak >= quietestPeakDb) {
        take = {Take::learnt, thresholdFor(peak)};
        // The attachment takes the plain dB value. The threshold goes first, so the gate never
        // switches on with the old one.
        thresholdAttachment.setValueAsCompleteGesture(take.thresholdDb);
        onAttachment.setValueAsCompleteGesture(1.0f);
    }
    if (onDone) onDone(take);
}

namespace face {

namespace {

const juce::Colour titleColour{0xffc9b8f5u};
const juce::Colour valueColour{0xffece9f6u};
const juce::Colour traceColour{0xff9778ffu};
const juce::Colour previewColour{0xffb9a6ffu};
constexpr float titleHeight = 21.2265625f;
constexpr float stripHeight = 28.655859f;
constexpr int resultTicks = 300;  // ten seconds at 30 Hz

juce::Font titleFont() {
    return faceFont(titleHeight).withExtraKerningFactor(0.04f);
}

// Maps -90..-10 dB onto the graph's height, so -50 sits halfway. The top equals the highest
// threshold, which keeps the preview line inside the graph.
float levelHeight(float db, float graphHeight) {
    return (std::clamp(db, -90.0f, -10.0f) + 90.0f) / 80.0f * graphHeight;
}

}  // namespace

LearnGlass::LearnGlass(GateLearner& l) : learner(l) {
    learner.onStart = [this] { begin(); };
    learner.onDone = [this](const GateLearner::Take& take) { finish(take); };
}

// The callbacks capture this glass, so they must be cleared before it goes. The learner has to
// outlive the glass.
LearnGlass::~LearnGlass() {
    learner.onStart = nullptr;
    learner.onDone = nullptr;
    stopTimer();
}

void LearnGlass::begin() {
    result.clear();
    countdown = 0;
    shown = true;
    if (onShow) onShow(true);
    startTimerHz(30);
    repaint();
}

// Setting the text switches painting and the timer to result mode; the timer started by begin
// keeps running and now counts down.
void LearnGlass::finish(const GateLearner::Take& take) {
    success = take.outcome == GateLearner::Take::learnt;
    result = take.outcome == GateLearner::Take::cancelled ? juce::String("CANCELLED")
             : take.outcome == GateLearner::Take::nothingHeard
                 ? juce::String("NOTHING HEARD")
                 : juce::String(juce::roundToInt(take.thresholdDb)) + " dB";
    countdown = resultTicks;
    repaint();
}

void LearnGlass::hide() {
    stopTimer();
    result.clear();
    shown = false;
    if (onShow) onShow(false);
    repaint();
}

void LearnGlass::timerCallback() {
    if (result.isNotEmpty()) {
        // From 300, the 300th tick finds 1 and hides the glass.
        if (countdown-- <= 1) {
            hide();
            return;
        }
    }
    repaint();
}

void LearnGlass::mouseDown(const juce::MouseEvent&) {
    // Cancelling comes back through finish, so the first click shows CANCELLED and a second one
    // hides it.
    if (learner.isActive())
        learner.cancel();
    else
        hide();
}

// While hidden, clicks fall through to whatever lies beneath.
bool LearnGlass::hitTest(int, int) {
    return shown;
}

void LearnGlass::paint(juce::Graphics& g) {
    if (!shown) return;
    auto area = getLocalBounds().toFloat().reduced(std::max(0.0f, inset.x), std::max(0.0f, inset.y));
    area.setSize(std::max(0.0f, area.getWidth()), std::max(0.0f, area.getHeight()));
    const bool showingResult = result.isNotEmpty();

    auto strip = area.removeFromTop(std::min(area.getHeight(), stripHeight));
    g.setColour(titleColour);
    g.setFont(titleFont());
    g.drawText(showingResult ? juce::String("LEARN")
                             : juce::String(juce::CharPointer_UTF8("LEARN \xe2\x80\x94 STAY QUIET")),
               strip, juce::Justification::centredLeft, false);
    area.removeFromTop(std::min(4.0f, area.getHeight()));
    const auto graph = area;

    const auto& samples = learner.samples();
    if (samples.size() >= 2) {
        const float s = showingResult ? 0.35f : 1.0f;
        juce::Path line;
        for (size_t k = 0; k < samples.size(); ++k) {
            // Ninety samples have 89 gaps, so the first lies on the left edge and the last on the
            // right.
            const juce::Point<float> p{graph.getX() + static_cast<float>(k) * graph.getWidth() / 89.0f,
                                       graph.getBottom() - levelHeight(samples[k], graph.getHeight())};
            if (k == 0)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
        }
        juce::Path fill(line);
        const float lastX = graph.getX() + static_cast<float>(samples.size() - 1) * graph.getWidth() / 89.0f;
        fill.lineTo(lastX, graph.getBottom());
        fill.lineTo(graph.getX(), graph.getBottom());
        fill.closeSubPath();
        g.setColour(traceColour.withAlpha(0.18f * s));
        g.fillPath(fill);
        g.setColour(traceColour.withAlpha(s));
        g.strokePath(line,
                     juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The peak stays at -120 until the first counted tick, so no preview appears during the
    // opening half second.
    if (learner.isActive() && !showingResult && learner.peakDb() > -119.0f) {
        const float t = learner.thresholdFor(learner.peakDb());
        const float y = graph.getBottom() - levelHeight(t, graph.getHeight());
        const float dashes[] = {8.0f, 6.0f};
        g.setColour(previewColour);
        g.drawDashedLine({graph.getX(), y, graph.getRight(), y}, dashes, 2, 2.0f);
        const float boxHeight = 25.471876f;
        juce::Rectangle<float> box{graph.getRight() - 160.0f, y - 2.0f - boxHeight, 160.0f, boxHeight};
        // At -10 dB the line lies on the graph's top edge, so the text moves below it instead of
        // running into the title strip.
        if (box.getY() < graph.getY()) box.setY(y + 2.0f);
        g.setColour(valueColour);
        g.setFont(titleFont());
        g.drawText(juce::String(juce::roundToInt(t)) + " dB", box, juce::Justification::centredRight, false);
    }

    if (showingResult) {
        auto font = faceFont(39.1875f).withExtraKerningFactor(0.06f);
        const float width = font.getStringWidthFloat(result);
        float height = 39.1875f;
        // Shrinks in proportion to the width, down to a floor: text 300 wide in a graph of 200
        // gets two thirds of 39.19, about 26.1, and longer text shrinks no further.
        if (width > graph.getWidth() && width > 0.0f) height *= graph.getWidth() / width;
        height = std::max(26.125002f, std::min(height, graph.getHeight()));
        g.setColour(success ? valueColour : titleColour);
        g.setFont(font.withHeight(height));
        g.drawText(result, graph, juce::Justification::centred, false);
    }
}

}  // namespace face
}  // namespace velomamp
