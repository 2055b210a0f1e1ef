#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/amp_processor.h"
#include "support/fixtures.h"

namespace velotest {

// A descriptor like this build's, without the editor family's hooks.
velomamp::Product plainProduct();

// Device folders in a fresh temporary folder: no devices installed.
struct EmptyRoots {
    TempDir dir;
    velomamp::device::FolderRoots roots() const;
};

// A channel model that only counts on the processor's calls; tests override
// what they watch.
struct QuietChannels : velomamp::ProductEngine {
    void sync() override {}
    int channelFromParameter() override { return 0; }
    void resetCabCache() override {}
    bool usesCabSlots() const override { return false; }
    std::optional<float> fixedBlend() const override { return std::nullopt; }
    void addStateNames(juce::StringArray&, juce::StringArray&) const override {}
};

// A processor on `product` with no devices installed (the product must
// outlive it).
std::unique_ptr<velomamp::AmpProcessor> makeProcessor(const velomamp::Product& product);

// The plain value of a parameter by id.
float plainValue(velomamp::AmpProcessor& processor, const char* id);
void setPlain(velomamp::AmpProcessor& processor, const char* id, float value);

// Runs the message loop for about `ms` milliseconds (timer callbacks fire).
void runMessageLoop(int ms);

}  // namespace velotest
