#pragma once

namespace velomamp::engine {

// The amplifier as the render sees it: the captured device's player, which
// lives above the engine. The processor hands the render one of these; tests
// hand it a model stage of their own.
class AmpSection {
public:
    virtual ~AmpSection() = default;

    // prepareToPlay, audio stopped: channels is 1 or 2 (the render never
    // prepares the amplifier for more).
    virtual void prepare(double sampleRate, int maxBlock, int channels) = 0;

    // Audio thread: runs the amplifier in place on exactly the channels given
    // (1 or 2, at most the prepared block). Never allocates, locks or fails.
    virtual void process(float* const* channels, int numChannels, int numSamples) noexcept = 0;

    // Any thread: the larger of the model stages' latencies, in host samples.
    virtual int latencySamples() const noexcept = 0;

    // Audio thread, every block: whether "pack_level_comp" is on.
    virtual void setPackLevelComp(bool /*on*/) noexcept {}
};

}  // namespace velomamp::engine
