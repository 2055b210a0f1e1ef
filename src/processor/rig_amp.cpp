/*
 * Runs the captured block's player, then scales its output in place by the file level and the
 * mute. A change of either gain is spread over one block, starting from the value the previous
 * block ended on, so it makes no jump. prepare sets those starting values and has to run before
 * process.
 */
#include "processor/rig_amp.h"

namespace velomamp {

namespace {

// Multiplies the block by a straight line from `from` (before the first
// sample) to `to` (at the last one).
void ramp(float* const* ch, int numChannels, int n, float from, float to) noexcept {
    if (from == to) {
        if (to == 1.0f) return;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i) ch[c][i] *= to;
        return;
    }
    // Needs n above 0, which process checks. From 0 to 1 over four samples the gains are 0.25,
    // 0.5, 0.75 and 1.
    const float step = (to - from) / static_cast<float>(n);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i) ch[c][i] *= from + step * static_cast<float>(i + 1);
}

}  // namespace

void RigAmp::prepare(double sampleRate, int maxBlock, int channels) {
    block.player.prepare(sampleRate, maxBlock, channels);
    // Nothing plays yet: the ramps start where they are headed.
    block.levelGain[0] = block.levelGain[1] = levelTarget();
    block.muteGain = block.muted.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
}

float RigAmp::levelTarget() const noexcept {
    const float a = block.fileGain[0].load(std::memory_order_relaxed);
    const float b = block.fileGain[1].load(std::memory_order_relaxed);
    const float share = block.player.mixNow.load(std::memory_order_relaxed);
    // Written negated so that a NaN share also gives slot A. A share of 0.25 between gains 1 and 2
    // gives 1.25.
    if (!(share > 0.0f)) return a;
    if (share >= 1.0f) return b;
    return a + share * (b - a);
}

void RigAmp::process(float* const* channels, int numChannels, int numSamples) noexcept {
    block.player.process(channels, numChannels, numSamples);
    if (numSamples <= 0 || numChannels <= 0 || channels == nullptr) return;

    const float level = levelTarget();
    ramp(channels, numChannels, numSamples, block.levelGain[0], level);
    block.levelGain[0] = block.levelGain[1] = level;

    const bool muted = block.muted.load(std::memory_order_relaxed);
    const float mute = muted ? 0.0f : 1.0f;
    if (mute != block.muteGain) {
        ramp(channels, numChannels, numSamples, block.muteGain, mute);
        block.muteGain = mute;
    } else if (muted) {
        // Once the fade is done, zeros are written outright, so even a NaN from the player is
        // silenced.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i) channels[c][i] = 0.0f;
    }
}

}  // namespace velomamp
