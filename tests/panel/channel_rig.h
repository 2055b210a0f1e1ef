#pragma once

// A processor the channel model can run against: a plain juce processor with
// the parameters the model reads (ranges and defaults of the real layout),
// and a ProductHost over it that records what the model asks of the
// processor. Device lists are the device library's real records, read from
// rig descriptions written here.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "constants/product_hooks.h"
#include "constants/rover_spec.h"
#include "devices/device_folders.h"
#include "devices/device_library.h"
#include "panel/channels/channel_engine.h"
#include "support/fixtures.h"
#include "support/quiet_processor.h"

namespace chantest {

using Lib = velomamp::device::DeviceLibrary;

// A "rig.json" with one neural stage holding the given tone controls and
// switches (JSON array texts).
std::string rigWith(const std::string& tones, const std::string& controls);

// A tone control with a measured sweep of 10 steps.
std::string sweepTone(const std::string& name, const std::string& defaultValue = "");

// The usual test device: tones Bass (default 7), Middle, Treble; switches
// Gain (gain role), Boost ("off", "on"), Bright ("a", "b"), Voice ("x", "y"),
// Single ("one").
std::string standardRig();

// A pack record named `name` read from `rig`; fails the test when refused.
Lib::Pack packOf(const juce::String& name, const std::string& rig);

// The three devices this product's channels name, each the standard rig.
juce::Array<Lib::Pack> productDevices();

// This product's channel record, changed to keep user cabinet files rather
// than drawn slots.
velomamp::kestwell::RoverSpec fileCabinetSpec();

class TestProcessor : public velo::test::QuietProcessor {
public:
    explicit TestProcessor(const velomamp::LayoutOptions& options, const velomamp::Product& product);
    explicit TestProcessor(juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : apvts(*this, nullptr, "state", std::move(layout)) {}
    juce::AudioProcessorValueTreeState apvts;

    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

class TestHost : public velomamp::ProductHost {
public:
    // `spec` null: this product's own channel record.
    explicit TestHost(juce::Array<Lib::Pack> devices = productDevices(),
                      const velomamp::kestwell::RoverSpec* spec = nullptr);

    velotest::TempDir temp;
    velomamp::Product productRecord;
    velomamp::LayoutOptions options;
    std::unique_ptr<TestProcessor> processor;
    Lib library;

    juce::String pendingName;
    int pendingIndex = -1;
    std::vector<int> selected;
    int capturedSyncs = 0;
    int measuredSyncs = 0;
    float seen = 0.0f;
    float resolved = -1.0f;
    std::vector<juce::File> loadedIrs;
    std::vector<std::string> cabRequests;
    juce::String missingIr;
    int gestureDepth = 0;
    int gestures = 0;
    bool busy = false;
    std::vector<juce::String> labels;
    int saves = 0;

    juce::RangedAudioParameter& param(const juce::String& id);
    float plain(const juce::String& id);
    void setPlain(const juce::String& id, float value);
    // Every parameter's plain value by id.
    std::map<juce::String, float> allValues();

    const velomamp::Product& product() const override { return productRecord; }
    juce::AudioProcessorValueTreeState& parameters() override { return processor->apvts; }
    float parameterDefault(const juce::RangedAudioParameter& p) const override { return p.getDefaultValue(); }
    juce::File dataFolder() const override;
    juce::File factoryFolder() const override;
    const Lib& devices() const override { return library; }
    juce::String pendingDeviceName() const override { return pendingName; }
    int pendingDeviceIndex() const override { return pendingIndex; }
    void setPendingDevice(const juce::String& name, int index) override {
        pendingName = name;
        pendingIndex = index;
    }
    void selectDevice(int index) override { selected.push_back(index); }
    void syncCapturedDevice() override { ++capturedSyncs; }
    void syncMeasuredPositions() override { ++measuredSyncs; }
    bool onDeviceChanged(bool) override;
    float deviceValueSeen() const override { return seen; }
    void setDeviceValueResolved(float normalised) override { resolved = normalised; }
    bool loadUserIrFile(const juce::File& file) override;
    void requestCabSynth(const cabir::State& state) override;
    juce::String missingIrName() const override { return missingIr; }
    juce::String embeddedIrKey(const juce::MemoryBlock& bytes) const override;
    void embedCabIrs(juce::ValueTree& tree) override;
    void writeProductHeader(juce::ValueTree& tree) const override;
    void adoptFirstUserIr(juce::ValueTree&) override {}
    bool checkProductChain(const juce::ValueTree& tree) const override;
    juce::String prepareLoadedState(juce::ValueTree&) override { return {}; }
    bool workspaceBusy() const override { return busy; }
    void beginGesture() override {
        ++gestureDepth;
        ++gestures;
    }
    void endGesture() override { --gestureDepth; }
    void storeActiveEntry(const juce::ValueTree& state, const juce::String& label) override;
    void markSaved() override { ++saves; }
};

// The live parameter state as one line of XML, for "nothing changed" checks.
juce::String stateText(velomamp::ProductHost& host);

// The three devices the product's channels name, as pack folders of the
// standard test device (each under the rig id its channel names) in the
// user's "Devices" folder of `roots`; the first takes `firstRig` when given.
void installChannelDevices(const velomamp::device::FolderRoots& roots, const std::string& firstRig = {});

}  // namespace chantest
