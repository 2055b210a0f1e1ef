#pragma once

// A plug-in processor that does nothing, for tests that need a juce::AudioProcessor
// to own a parameter tree or to receive blocks: override only what the test watches.

#include <juce_audio_processors/juce_audio_processors.h>

namespace velo::test {

class QuietProcessor : public juce::AudioProcessor {
public:
    using juce::AudioProcessor::AudioProcessor;

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

}  // namespace velo::test
