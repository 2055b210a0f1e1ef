#pragma once

// The processor services the channel model and the presets call, as one
// interface: the processor's parameters and state, its captured-device block,
// its cabinet state and its workspace. The processor's own members answer
// each (an adapter over the processor binds them); tests implement it over a
// plain processor. Message thread only.

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include "devices/device_library.h"
#include "processor/product.h"

namespace cabir {
struct State;
}

namespace velomamp {

class ProductHost {
public:
    virtual ~ProductHost() = default;

    virtual const Product& product() const = 0;
    virtual juce::AudioProcessorValueTreeState& parameters() = 0;
    // The parameter's default for this product, normalised 0..1.
    virtual float parameterDefault(const juce::RangedAudioParameter& parameter) const = 0;

    // The product data folder (holds "Presets" and "IRs") and the factory
    // data folder; paths only.
    virtual juce::File dataFolder() const = 0;
    virtual juce::File factoryFolder() const = 0;

    // The captured-device block: its device list, the pending device of a
    // channel whose device is not installed, selection and the timer passes.
    virtual const juce::Array<device::DeviceLibrary::Pack>& devices() const = 0;
    virtual juce::String pendingDeviceName() const = 0;
    virtual int pendingDeviceIndex() const = 0;
    virtual void setPendingDevice(const juce::String& name, int index) = 0;
    virtual void selectDevice(int index) = 0;
    virtual void syncCapturedDevice() = 0;
    virtual void syncMeasuredPositions() = 0;
    virtual bool onDeviceChanged(bool clearFirst) = 0;
    // The last raw "preamp_device" value the timer handled, and the store of
    // the normalised value once a change was taken.
    virtual float deviceValueSeen() const = 0;
    virtual void setDeviceValueResolved(float normalised) = 0;

    // The cabinet: user files, drawn-cabinet renders, the embedded store.
    virtual bool loadUserIrFile(const juce::File& file) = 0;
    virtual void requestCabSynth(const cabir::State& state) = 0;
    // The name of the chosen cabinet response when it cannot be found.
    virtual juce::String missingIrName() const = 0;
    virtual juce::String embeddedIrKey(const juce::MemoryBlock& bytes) const = 0;
    virtual void embedCabIrs(juce::ValueTree& tree) = 0;
    virtual void writeProductHeader(juce::ValueTree& tree) const = 0;
    virtual void adoptFirstUserIr(juce::ValueTree& tree) = 0;
    // A loaded state's chain matches this product.
    virtual bool checkProductChain(const juce::ValueTree& tree) const = 0;
    // Prepares a loaded preset as a restored state is prepared: product
    // header, embedded responses written back, legacy migrations, first user
    // response adopted.
    virtual void prepareLoadedState(juce::ValueTree& tree) = 0;

    // The workspace: edit gestures, its busy flag, storing a state into the
    // active register as one labelled step (closing an open edit first), and
    // recording the edit count as saved.
    virtual bool workspaceBusy() const = 0;
    virtual void beginGesture() = 0;
    virtual void endGesture() = 0;
    virtual void storeActiveEntry(const juce::ValueTree& state, const juce::String& label) = 0;
    virtual void markSaved() = 0;
};

// One workspace edit gesture for a scope; ends on every exit.
class HostGesture {
public:
    explicit HostGesture(ProductHost& h) : host(h) { host.beginGesture(); }
    ~HostGesture() { host.endGesture(); }
    HostGesture(const HostGesture&) = delete;
    HostGesture& operator=(const HostGesture&) = delete;

private:
    ProductHost& host;
};

}  // namespace velomamp
