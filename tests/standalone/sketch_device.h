/*
 * Answers an audio device's questions from the input count and block size given at construction,
 * with two outputs and 48 kHz fixed. Opening, starting and stopping change no state, so it reports
 * itself open and playing throughout, and a callback handed to start is never called from here.
 */
#pragma once

// An audio device for the holder's tests.

#include <juce_audio_devices/juce_audio_devices.h>

namespace velotest {

// A device that only describes itself: the tests call the holder's callbacks
// as the device manager would.
class SketchDevice : public juce::AudioIODevice {
public:
    SketchDevice(int ins, int block, const juce::String& name = "Sketch")
        : juce::AudioIODevice(name, name), inputs(ins), blockSize(block) {}
    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override {
        juce::StringArray names;
        for (int i = 0; i < inputs; ++i) names.add("in " + juce::String(i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }
    // In JUCE an empty string from open means success, so every channel set, rate and block size
    // is accepted.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    // A bit mask, not a count: 3 sets bits 0 and 1, the channels named L and R.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override {
        juce::BigInteger b;
        // Sets bits 0 to inputs - 1, so two inputs give the mask 3 and none leaves it empty.
        b.setRange(0, inputs, true);
        return b;
    }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    int inputs;
    int blockSize;
};

}  // namespace velotest
