#pragma once

#include "devices/block/captured_block.h"
#include "engine/render/amp_section.h"

namespace velomamp {

// The captured device as the render's amplifier: the block's player, then the
// level of the capture files that play and the block's mute (a device the
// state asks for but this machine lacks keeps the amplifier silent).
//
// Threads: prepare with the audio stopped; process and setPackLevelComp on
// the audio thread, reading the block's gains and mute as relaxed atomics and
// owning its ramp values (`levelGain`, `muteGain`); latencySamples anywhere.
class RigAmp final : public engine::AmpSection {
public:
    explicit RigAmp(core::CapturedBlock& capturedBlock) : block(capturedBlock) {}

    void prepare(double sampleRate, int maxBlock, int channels) override;
    void process(float* const* channels, int numChannels, int numSamples) noexcept override;
    int latencySamples() const noexcept override { return block.player.latencySamples(); }
    void setPackLevelComp(bool on) noexcept override {
        block.player.useCaptureLevels.store(on, std::memory_order_relaxed);
    }

    // The level the player's output is brought to: slot A's file gain, slot
    // B's, or between them by the share of slot B that plays.
    float levelTarget() const noexcept;

private:
    core::CapturedBlock& block;
};

}  // namespace velomamp
