// The pass that carries the device parameters into the captured-device block
// and its player, and drives the block's background work. Each step compares
// with what it applied last and acts only on a change, so the timer can run it
// thirty times a second and a second run in a row does nothing new.

#include <algorithm>
#include <cmath>
#include <vector>

#include "processor/amp_processor.h"

namespace velomamp {

namespace {

// Without a message manager any thread counts as the message thread, so the blend step in
// syncCapturedDevice still runs in a process that has no message loop.
bool onMessageThread() {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

// The gain control's captured steps, increasing, each once.
std::vector<double> gainPoints(const tarnwick::rigplayer::RigPlayer& player) {
    // Values that stepNumber can't read are left out, so the list may be empty, which boostedGain
    // handles apart.
    std::vector<double> points;
    for (const auto& control : player.stage.controlSet.controls)
        if (control.name == player.gainControl)
            for (const auto& value : control.values)
                if (const auto n = device::stepNumber(value)) points.push_back(*n);
    // unique only drops neighbours that are equal, so the sort must come first. Distinct,
    // increasing points also keep boostedGain's division by the gap between two steps away from
    // zero.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

}  // namespace

// Turns a wanted gain into a control position plus a make-up level in dB. Without smooth the
// position snaps to a captured step; with it, positions between steps stand. Boost then moves the
// result up by two steps, and points must be increasing without repeats.
GainTarget boostedGain(double target, const std::vector<double>& points, bool smooth, bool boost) {
    GainTarget out{target, 0.0f};
    if (!smooth && !points.empty()) {
        // The lower of two equally near steps wins.
        double best = points.front();
        for (const double p : points)
            if (std::abs(p - target) < std::abs(best - target)) best = p;
        out.position = best;
    }
    if (!boost) return out;
    // Two steps up needs at least two points to measure a step by. With none or one, the boost is
    // a flat 6 dB, the same as two missing steps would give.
    const int n = static_cast<int>(points.size());
    if (n == 0) {
        out.boostDb = 6.0f;
        return out;
    }
    if (n == 1) {
        out.position = points.front();
        out.boostDb = 6.0f;
        return out;
    }
    // Two captured steps up: beyond the top step each missing step is 3 dB.
    int segment = 0;
    while (segment < n - 2 && out.position > points[static_cast<size_t>(segment + 1)]) ++segment;
    const double lo = points[static_cast<size_t>(segment)];
    const double hi = points[static_cast<size_t>(segment + 1)];
    // k is the position counted in steps rather than in control units, with the boost's two added.
    // For points 0, 2, 4, 6, 8, 10 and position 4, segment is 1, so k = 1 + (4 - 2) / 2 + 2 = 4,
    // which reads back as position 8.
    const double k = segment + (out.position - lo) / (hi - lo) + 2.0;
    const int last = n - 1;
    // With the same points, position 8 gives k = 6 against last = 5: the control stays at 10 and 3
    // dB makes up the one missing step.
    if (k >= last) {
        out.position = points.back();
        out.boostDb = static_cast<float>(3.0 * (k - last));
    } else if (k < 0.0) {
        // Reached only when a smooth target lies more than two steps below the first point; the
        // first gap is extended downwards. Points 5, 6, 7 and target 1 give k = -2 and position 3.
        out.position = points[0] + k * (points[1] - points[0]);
    } else {
        const int f = static_cast<int>(std::floor(k));
        const double a = points[static_cast<size_t>(f)];
        const double b = points[static_cast<size_t>(f + 1)];
        out.position = a + (k - f) * (b - a);
    }
    return out;
}

// One whole pass, under passLock. The order matters: the device is selected first because the
// selectors, tones and gain control read afterwards belong to it, and the render gets its gains
// only once syncGain has worked them out.
void AmpProcessor::syncCapturedDevice() {
    const juce::ScopedLock passes(passLock);
    auto& block = capturedBlock;
    auto& player = block.player;

    const int device = static_cast<int>(std::nearbyint(rawValue("preamp_device")));
    if (block.selectedIndex != device) block.select(device);

    // A device with its own boost switch takes the place of ours.
    const auto selectors = block.selectors();
    // Only the first two selectors are looked at, the same two that the loop below drives from
    // parameters.
    int boostSelector = -1;
    for (int k = 0; k < std::min(2, selectors.size()) && boostSelector < 0; ++k)
        if (selectors.getReference(k).name.equalsIgnoreCase("boost")) boostSelector = k;
    const bool switchBoost = boostSelector < 0 && rawValue("preamp_boost") > 0.5f && !productRef.isBass();

    const bool universal = productRef.isBass()
                               ? !block.hasToneControls
                               : static_cast<int>(std::nearbyint(rawValue("preamp_eq_mode"))) == 1;
    // Going to the reference applies the block's controls at once. Coming back, the remembered
    // positions are set to -1, which no knob position from 0 to 1 equals, so syncMeasuredControls
    // sends every tone again.
    if (universal != block.tonesAtReference) {
        block.tonesAtReference = universal;
        if (universal)
            block.applyControls();
        else
            block.lastMeasPos.fill(-1.0f);
    }

    for (int k = 0; k < std::min(2, selectors.size()); ++k) {
        const auto& selector = selectors.getReference(k);
        // Kept at 0 or above so that clamp has a valid range even for a selector without values,
        // which is then skipped.
        const int last = std::max(0, selector.values.size() - 1);
        const int choice = std::clamp(
            static_cast<int>(std::nearbyint(rawValue(core::selectorParamId("preamp", k).toRawUTF8()))), 0,
            last);
        if (choice == block.lastSelector[static_cast<size_t>(k)] || selector.values.isEmpty()) continue;
        block.lastSelector[static_cast<size_t>(k)] = choice;
        player.setControl(selector.name.toStdString(), selector.values[choice].toStdString());
    }
    block.updateFileGain();

    const bool smooth = rawValue("preamp_smooth") > 0.5f;
    if (smooth != block.lastSmooth) {
        block.lastSmooth = smooth;
        player.xfadeCentre = 0.5;
        player.xfadeWidth = smooth ? 1.0 : 0.0;
        if (player.active) player.update();
        // Forgetting the last gain makes syncGain work out the position again, since smooth
        // decides whether it snaps to a step.
        block.lastGain = -1.0f;
    }

    syncGain(switchBoost, smooth);
    // The render's amplifier step ramps to these.
    render.deviceInputGain.store(block.driveGain.load());
    render.deviceMakeupDb.store(block.boostDb.load());
    syncMeasuredControls();

    block.pump(devicePool.get());
    block.serveFit(devicePool.get());

    if (bound.bass.blendWet != nullptr && onMessageThread()) {
        // A fixed crossover, or a missing crossover parameter, passes 20 kHz in place of a knob
        // value.
        const float hz = productRef.fixedBlendCrossover || bound.bass.blendHz == nullptr
                             ? 20000.0f
                             : bound.bass.blendHz->load();
        core::syncCapturedBlock(block, bound.bass.blendWet->load(),
                                channels != nullptr ? channels->fixedBlend() : std::nullopt, hz,
                                productRef.fixedBlendCrossover);
    }

    reportLatency(render.checkBypassWire());
    syncCabinet();
}

// Sets driveGain, boostDb and the gain control's position from the gain knob. An inactive player
// only has its boost cleared.
void AmpProcessor::syncGain(bool switchBoost, bool smooth) {
    auto& block = capturedBlock;
    auto& player = block.player;
    const float g = rawValue("preamp_gain");
    if (!player.active) {
        block.boostDb.store(0.0f);
        return;
    }
    // The knob's middle is neutral: 5 gives 0 dB and a factor of 1, 10 gives +20 dB and a factor
    // of 10, 0 gives -20 dB and 0.1.
    if (player.gainControl.empty()) {
        // No gain control to turn: the gain knob drives the device's input.
        const float db = (g - 5.0f) * 4.0f;
        block.driveGain.store(db <= -100.0f ? 0.0f : std::pow(10.0f, db / 20.0f));
        block.boostDb.store(switchBoost ? 6.0f : 0.0f);
        return;
    }
    block.driveGain.store(1.0f);
    if (juce::approximatelyEqual(g, block.lastGain) && switchBoost == block.lastBoost) return;
    block.lastGain = g;
    block.lastBoost = switchBoost;
    // The knob's 0 to 10 is spread over the control's steps: with gainSteps at 8, a knob at 5 asks
    // for position 4.
    const double target = player.gainSteps * std::clamp(g / 10.0, 0.0, 1.0);
    const auto gain = boostedGain(target, gainPoints(player), smooth, switchBoost);
    block.lastGainPosition = gain.position;
    block.boostDb.store(gain.boostDb);
    player.applyControl(player.gainControl, gain.position);
    block.updateFileGain();
}

void AmpProcessor::syncMeasuredControls() {
    auto& block = capturedBlock;
    auto& player = block.player;
    if (block.tonesAtReference || !player.active) return;
    const auto tones = player.stage.tones;
    for (size_t i = 0; i < std::min<size_t>(6, tones.size()); ++i) {
        const float u = rawValue(("preamp_meas" + juce::String(static_cast<int>(i) + 1)).toRawUTF8());
        if (juce::approximatelyEqual(u, block.lastMeasPos[i])) continue;
        block.lastMeasPos[i] = u;
        const auto& tone = tones[i];
        // A tone without a sweep has only listed positions, so the knob picks the nearest: with
        // five of them, 0.6 gives 2.4 and so index 2. A sweep scales instead: 10 at 0.25 gives
        // 2.5.
        if (tone.sweep <= 0) {
            const int n = static_cast<int>(tone.positions.size());
            if (n == 0) continue;
            const int at = std::clamp(static_cast<int>(std::lrint(u * static_cast<float>(n - 1))), 0, n - 1);
            player.setControl(tone.name, tone.positions[static_cast<size_t>(at)].value);
        } else {
            player.applyControl(tone.name, tone.sweep * std::clamp(static_cast<double>(u), 0.0, 1.0));
        }
    }
    block.updateFileGain();
}

}  // namespace velomamp
