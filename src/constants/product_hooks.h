#pragma once

// What the processor and a product with channels say to each other: the
// product descriptor's fields the product hooks read, the defaults record the
// hooks fill before the parameter layout is built, the channel model the
// processor owns and ticks, and the processor services that channel model
// calls. Header only, so the processor can implement ProductHost without
// linking the faceplate. Everything here runs on the message thread.

#include <cstdint>
#include <memory>
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace cabir {
struct State;
}

namespace velomamp {

namespace device {
class DeviceLibrary;
}
namespace kestwell {
struct Setup;
}

class AmpProcessor;
class ProductEngine;
struct LayoutOptions;

// How this build wires the processor and its editor: one static record per
// build, filled once by the plug-in entry and read-only afterwards, so every
// thread reads it without a lock. The processor keeps a reference for life.
struct Product {
    using EditorFactory = juce::AudioProcessorEditor* (*)(AmpProcessor&);
    using AddParameters = void (*)(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout&);
    using MakeChannels = std::unique_ptr<ProductEngine> (*)(AmpProcessor&);
    using AdjustLayout = void (*)(const Product&, LayoutOptions&);
    using CabinetText = juce::String (*)();

    const char* id = nullptr;                   // "SorrelbyAmp", the key of the product table
    EditorFactory createEditor = nullptr;       // the caller owns the editor
    AddParameters addParameters = nullptr;      // appends after the shared layout
    MakeChannels makeChannels = nullptr;        // non-null: the product has channels
    const kestwell::Setup* setup = nullptr;     // the editor family's static setup
    const char* legacyInputOffsetId = nullptr;  // "rover_input_zero"; may be null
    AdjustLayout adjustLayout = nullptr;        // runs before the layout is built
    bool hasTuner = true;                       // false: the tuner stage always runs
    std::int32_t chain = 0;                     // 0 guitar chain, 1 bass chain
    bool hasComp = false;                       // the four guitar-only stage switches
    bool hasOctave = false;
    bool hasDrive = false;
    bool hasPhaser = false;
    bool fixedBlendCrossover = false;  // blend at 20 kHz instead of "amp_blend_hz"
    double tunerLowestHz = 40.0;
    bool litByGuitarDefault = false;       // default of "view_lit_by_guitar"
    CabinetText defaultCabText = nullptr;  // null: adopt the first user response
    const char* version = nullptr;

    bool isBass() const noexcept { return chain == 1; }

    // The tuner's lowest tracked pitch: 20 Hz at the least, 400 Hz at most.
    double tunerFloorHz() const noexcept {
        return tunerLowestHz < 20.0 ? 20.0 : (tunerLowestHz < 400.0 ? tunerLowestHz : 400.0);
    }
};

// The product-adjustable defaults of the parameter layout. The constructor
// fills it, the product's hook adjusts it, then the constructor sets the last
// word on `stereoMode` and `bassChain`.
struct LayoutOptions {
    const char* deviceKey = nullptr;  // rig id of the preferred default captured device
    const char* reverbType = "Plate";
    float reverbMix = 30.0f;
    float delayMix = 0.0f;
    std::int32_t stereoMode = 0;
    bool delayOn = true;
    bool reverbOn = true;
    float comp = 0.5f;
    bool bassLpfOn = false;
    bool compOn = true;
    bool filterPresent = true;
    bool reverbPresent = false;
    bool compPresent = false;
    bool octavePresent = false;
    float b1Hz = 400.0f;
    float spareValue = 1.0f;  // the product's amp blend default, when it gives one
    float boostDb = 3.0f;
    bool bassChain = false;
};

// The product's channel model as the processor sees it. The processor owns
// it for its whole life and calls it on the message thread only.
class ProductEngine {
public:
    virtual ~ProductEngine() = default;
    // Follows the channel selector parameter; every timer tick.
    virtual void sync() = 0;
    // Re-reads the channel from the selector after a state restore.
    virtual int channelFromParameter() = 0;
    // Forgets the drawn cabinet last asked for (a render result was dropped).
    virtual void resetCabCache() = 0;
    // True when the product's cabinets are its drawn-cabinet slots.
    virtual bool usesCabSlots() const = 0;
    // The selected channel's fixed amp blend, when it forces one.
    virtual std::optional<float> fixedBlend() const = 0;

    // What the processor's MIDI commands ask of the channels. A program
    // change selects that channel now (a number past the last does nothing);
    // controller 20 picks a side of the current pair (nothing without pairs);
    // controllers 24 to 26 set the parameter of the current device's Bass (0),
    // Middle (1) or Treble (2) control, empty when it has none.
    virtual void selectChannel(int) {}
    virtual void choosePairSide(bool) {}
    virtual juce::String toneParameter(int) const { return {}; }
    // Adds the element types and attribute names the channel model writes
    // into a state (its channel store) to those the processor writes.
    virtual void addStateNames(juce::StringArray& elements, juce::StringArray& attributes) const = 0;
};

// The processor services the channel model and the presets use. The
// processor implements each with the member of the same name (the captured-
// device block, the cabinet state and the workspace behind it); tests
// implement it over a plain processor.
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
    virtual const device::DeviceLibrary& devices() const = 0;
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
    // header, embedded responses written back, what it carries bounded,
    // legacy migrations, first user response adopted. Why it cannot be
    // taken (its own settings more than a state of this program holds);
    // empty when it can.
    virtual juce::String prepareLoadedState(juce::ValueTree& tree) = 0;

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
