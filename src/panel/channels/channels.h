#pragma once

// The product's channels: each channel names a captured device and keeps its
// own parameter values, voicing switches and cabinet in a channel store inside
// the processor's parameter state (so it is saved, snapshotted and undone with
// the rest). This class holds the per-channel lists and every helper on that
// store, on the channel's device and on its cabinet; the channel engine
// (channel_engine.h) switches between channels with them. Message thread only.

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "constants/product_hooks.h"
#include "constants/rover_spec.h"
#include "devices/block/captured_block.h"
#include "devices/device_library.h"
#include "devices/player/rig_player.h"

namespace cabir::catalog {
struct FactoryPreset;
}

namespace velomamp::channels {

using Tone = device::DeviceLibrary::Tone;

// One selectable switch of a channel's device, driven by "preamp_sel1" or
// "preamp_sel2".
struct Selector {
    int index = 0;
    juce::String name;
    juce::StringArray options;
    int defaultIndex = 0;  // the channel's forced option when fixed, else the switch's own default
    bool fixed = false;    // the channel holds this switch
};

// The live values of the selected channel's measured controls, by position.
using MeasValues = std::array<std::optional<float>, 6>;

// Which of a bass device's controls play which part.
struct ControlClasses {
    std::vector<int> measured;    // controls with a sweep
    std::vector<int> positional;  // controls without a sweep whose positions carry a response
    int selectorIndex = -1;       // the control that picks among positions
};

class Channels {
public:
    ProductHost* processor = nullptr;
    const kestwell::RoverSpec* spec = nullptr;
    juce::StringArray channelIds;  // what every channel remembers
    juce::StringArray measIds;     // measured-control ids of every channel, once each
    juce::Array<juce::File> irFiles;
    int factoryIrCount = 0;
    std::vector<std::optional<juce::String>> irKeys;
    juce::String drawnText;
    juce::String drawnFrom;

    Channels(ProductHost& host, const kestwell::RoverSpec& product);

    // ---- channel store -------------------------------------------------------
    int count() const;
    int clampChannel(int channel) const;
    int pairEven(int channel) const;  // of a clamped channel
    const kestwell::RoverSpec::Channel& entry(int channel) const;

    int selected() const;
    int select(int channel) const;
    juce::ValueTree productNode();
    juce::ValueTree channelNode(juce::ValueTree product, int i);
    juce::var productProperty(const juce::Identifier& id) const;
    void setProductProperty(const juce::Identifier& id, const juce::var& value);
    float channelDefault(int channel, const juce::String& id) const;
    void storeChannel(juce::ValueTree node);
    void loadChannel(int channel, const juce::ValueTree& node);

    // ---- parameters (set-if-different writes; a missing parameter reads 0) ---
    juce::RangedAudioParameter* parameter(const juce::String& id) const;
    float plain(const juce::String& id) const;
    int integer(const juce::String& id) const;
    void setIfDifferent(const juce::String& id, float plainValue);
    juce::ValueTree state() const;

    // ---- the channel's device ------------------------------------------------
    const juce::Array<device::DeviceLibrary::Pack>& deviceList() const;
    int deviceIndexOf(int channel) const;
    std::vector<Tone> deviceControls(int channel) const;
    static ControlClasses classifyControls(const std::vector<Tone>& controls);
    juce::StringArray measLabels(int channel) const;
    juce::String measEq(int channel, int position) const;
    juce::String bassMeasId(int channel, int position) const;
    int toneStackIndex(int channel, int which) const;
    static float controlPosition(const Tone& control);
    MeasValues currentMeasValues() const;
    void applyMeasValues(int channel, const MeasValues& values);
    std::vector<Selector> selectors(int channel) const;
    void applySelectors(int channel);
    bool voicing(int kind) const;
    void setVoicing(int kind, bool on);
    bool deviceFromParameter();
    void applyDevice();

    // ---- the channel's cabinet -----------------------------------------------
    void userIrFolder();
    static juce::Array<juce::File> irFilesIn(const juce::Array<juce::File>& files, const juce::File& base);
    static juce::String cleanIrName(const juce::File& file);
    static juce::String irDisplayName(const juce::File& file);
    juce::String irRelativePath(int index) const;
    int defaultIrIndex() const;
    juce::String userIrName() const;
    int currentIrIndex();
    juce::String irKeyAt(int index);
    bool userIrStale();
    void noteUserIrFile(const juce::File& file);
    bool cabOn() const;
    void setCabOn(bool on);
    int cabSlot() const;
    juce::String cabSlotName(int slot) const;
    juce::String cabSlotText(int slot) const;
    static juce::Identifier cabSlotKey(int slot);
    juce::String drawnCabText();
    void applyDrawnCab(const juce::String& text);
    void selectCabSlot(int slot);
    // The factory presets of a mode and the index of `name` in `table`, or
    // (the presets, -1).
    static std::pair<const std::vector<cabir::catalog::FactoryPreset>*, int> findFactoryCab(
        const char* name, const std::array<const char*, 12>& table, int mode);
    static juce::File uniqueChildFile(const juce::File& folder, const juce::String& fileName);
    // Does one file's copy for `copyIrTree` (source file, target) and says
    // whether it copied; it creates the target's folder itself.
    using IrFileCopier = std::function<bool(const juce::File& from, const juce::File& to)>;
    // Copies the responses of the tree at `source` into `destination`, each to
    // the same relative place; by default each copied as it is. Links are
    // followed only while they stay inside `source`. Returns how many copied.
    static int copyIrTree(const juce::File& source, const juce::File& destination,
                          const IrFileCopier& copyFile = {});

    juce::File userIrsFolder() const;  // the user "IRs" folder, created when missing

private:
    bool isBass() const;
    juce::String stateText(const char* id) const;
};

// Equal within float precision (or both the same non-finite value).
bool approximatelyEqual(float a, float b);

// Lets the processor take a device change at once.
void settleDevice(ProductHost& processor, bool force);

// The voicing switches in kind order.
inline constexpr std::array<const char*, 4> voicingKinds{"fat", "bright", "depth", "presence"};

}  // namespace velomamp::channels
