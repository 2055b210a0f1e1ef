#pragma once

// The product's channel model as the processor owns it: follows the channel
// selector parameter, switches channels (storing the outgoing channel and
// loading the incoming one) and applies a channel's fixed settings in bulk.
// Message thread only.

#include <functional>

#include "panel/channels/channels.h"

namespace velomamp::channels {

class Engine : public ProductEngine {
public:
    Channels channels;
    std::function<void()> onChannelChange;  // set by the console; called after a switch it did not ask for
    ProductHost* processor = nullptr;
    juce::RangedAudioParameter* selector = nullptr;
    int current = 0;

    Engine(ProductHost& host, const kestwell::RoverSpec& spec);
    ~Engine() override;

    void sync() override;
    int channelFromParameter() override;
    void resetCabCache() override;
    bool usesCabSlots() const override;
    std::optional<float> fixedBlend() const override;
    // Each tells the console (onChannelChange) when it switched.
    void selectChannel(int channel) override;
    void choosePairSide(bool second) override;
    juce::String toneParameter(int tone) const override;
    void addStateNames(juce::StringArray& elements, juce::StringArray& attributes) const override;

    // Switches to a channel now; the caller refreshes the face.
    void switchTo(int channel);
    // The selected channel's fixed values; `fresh` also resets the per-sound ones.
    void applyChannel(bool fresh);

private:
    int selectorReading() const;
    void writeSelector();
};

}  // namespace velomamp::channels
