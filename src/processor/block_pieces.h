#pragma once

#include <algorithm>

#include <juce_audio_basics/juce_audio_basics.h>

namespace velomamp {

// The rig is built for at most two channels; a host block wider than that
// keeps its first two channels and hears silence on the rest.
inline constexpr int maxRigChannels = 2;

// Fits a host block to what the rig was prepared for and hands each piece to
// `render` (called with a juce::AudioBuffer<float>&):
// - prepared for stereo (`stereo` 2) with a mono host block: the host channel
//   is copied into both channels of `work`, rendered there, and channel 0 is
//   copied back;
// - a host block longer than `block` samples is rendered in views of at most
//   `block` samples;
// - host channels beyond the rig's two are cleared, never rendered.
// Before the first preparation (`block` 0) the block is rendered whole. A
// block without channels is not rendered (the caller advances the stages).
// Audio thread: views keep their channel pointers in place, so nothing here
// allocates.
template <typename Render>
void renderInPieces(juce::AudioBuffer<float>& host, int block, int stereo, juce::AudioBuffer<float>& work,
                    Render&& render) {
    const int n = host.getNumSamples();
    const int channels = host.getNumChannels();
    if (channels == 0) return;

    if (stereo > 0 && block > 0 && channels < stereo) {
        const int workChannels = std::min(stereo, work.getNumChannels());
        for (int start = 0; start < n; start += block) {
            const int length = std::min(n - start, block);
            for (int k = 0; k < workChannels; ++k) {
                if (host.hasBeenCleared()) {
                    if (!work.hasBeenCleared()) work.clear(k, 0, length);
                } else {
                    work.copyFrom(k, 0, host, std::min(k, channels - 1), start, length);
                }
            }
            work.setNotClear();
            juce::AudioBuffer<float> view(work.getArrayOfWritePointers(), workChannels, 0, length);
            render(view);
            for (int k = 0; k < channels; ++k) {
                if (!view.hasBeenCleared()) {
                    host.copyFrom(k, start, work, k, 0, length);
                } else if (!host.hasBeenCleared()) {
                    host.clear(k, start, length);
                }
            }
        }
        return;
    }

    const int rigChannels = std::min(channels, maxRigChannels);
    for (int k = rigChannels; k < channels; ++k) host.clear(k, 0, n);
    if (block > 0 && n > block) {
        for (int start = 0; start < n; start += block) {
            const int length = std::min(n - start, block);
            juce::AudioBuffer<float> view(host.getArrayOfWritePointers(), rigChannels, start, length);
            render(view);
        }
    } else if (rigChannels < channels) {
        juce::AudioBuffer<float> view(host.getArrayOfWritePointers(), rigChannels, 0, n);
        render(view);
    } else {
        render(host);
    }
}

}  // namespace velomamp
