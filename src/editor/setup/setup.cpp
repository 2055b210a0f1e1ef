/*
 * Builds the product's two constant records and finds its art files. The first call of setup()
 * builds the Setup, which in turn builds the channel record and keeps a pointer to it; both are
 * function-local statics, so the pointer stays good until the program shuts down. The art lookup
 * tries a folder named by an environment variable and then the factory folder, and the Setup uses
 * it once, for its MIDI text.
 */
#include "editor/setup/setup.h"

#include <mutex>

#include "cabinets/factory_presets.h"
#include "devices/device_folders.h"
#include "scene/registration/titan_scene.h"

namespace velomamp::kestwell {

namespace {

using Channel = RoverSpec::Channel;

// Gear 1 to 3, each without and with turbo; the turbo twin holds the device's
// boost switch on.
const Channel roverChannels[] = {
    {"Clean", "v4-copper-4ae0", "Plate", 20.0f, 15.0f, false, "Boost", "off", 0, {}, false, {}},
    {"Clean Turbo", "v4-copper-4ae0", "Plate", 30.0f, 30.0f, false, "Boost", "on", 0, {}, false, {}},
    {"Crunch", "v4-sheriff-ch1-82ab", "Plate", 15.0f, 8.0f, false, "Boost", "off", 0, {}, false, {}},
    {"Crunch Turbo", "v4-sheriff-ch1-82ab", "Plate", 30.0f, 30.0f, false, "Boost", "on", 0, {}, false, {}},
    {"Hi-Gain", "v4-kraken-ch1-f7fc", "Plate", 10.0f, 0.0f, true, "Boost", "off", 0, {}, false, {}},
    {"Hi-Gain Turbo", "v4-kraken-ch1-f7fc", "Plate", 30.0f, 0.0f, true, "Boost", "on", 0, {}, false, {}},
};

constexpr int guitarCabinets = 2;

RoverSpec makeRoverSpec() {
    RoverSpec spec;
    // The table's order is the channel numbering: each gear takes two neighbours, plain at the
    // even index and turbo at the odd one. The navigation lines and the poster poses compute with
    // that pairing.
    spec.channels.assign(std::begin(roverChannels), std::end(roverChannels));
    spec.key = "rover";
    spec.channelParam = "rover_channel";
    spec.defaultCab = "red-giant";
    spec.channelsFixed = true;
    spec.defaultChannel = 0;
    spec.fixedCabs = true;
    // Each preset name becomes one slot, with the slot's other two pointers left null.
    for (const char* preset : cabir::catalog::presetNames(guitarCabinets))
        spec.cabSlots.push_back(RoverSpec::CabSlot{nullptr, true, nullptr, preset});
    spec.outBoost = 0.0f;
    return spec;
}

// The plate colours, plate mark style, plate lamp and plate grain are not set and keep the
// defaults of Setup, in step with drawnPlate being false.
Setup makeSetup() {
    Setup s;
    s.key = "SorrelbyAmp";
    s.device = &roverSpec();
    s.cabin = &roverLayout;
    s.artEnv = "SORRELBY_ART_DIR";
    s.light = juce::Colour(0xfff2f6ffu);
    s.labelStyle = {
        juce::Colour(0xffc9b8f5u), juce::Colour(0xffece9f6u), juce::Colour(0xffff8a3du), {}, 0.0f, {}, 0.0f};
    s.textShadow = juce::Colours::black.withAlpha(0.7f);
    // Needs key and artEnv set above. The text is read once, so a file changed later has no effect
    // until the program restarts.
    s.midiText = artText(s.key, s.artEnv, "midi.txt");
    // Stored, not run: no scene is made until someone calls it.
    s.scene = [] { return titan(roverSpec()); };
    s.landscapes = {"Titan (GPU)", "1993 (CPU)", "Still"};
    s.driveLabel = "GAIN";
    s.showMark = true;
    s.inLabel = "IN";
    s.outLabel = "OUT";
    s.packOnScreen = false;
    s.firstScreen = 3;
    s.drawnPlate = false;
    s.emblemLamp = juce::Colour(0xffd48a45u);
    s.markStyle = {juce::Colour(0xffa29fb0u), juce::Colour(0xff5e5b6cu), 0.8f, 0.28f,
                   juce::Colour(0xffd8d2eeu)};
    s.emblemImage = true;
    return s;
}

}  // namespace

const RoverSpec& roverSpec() {
    static const RoverSpec spec = makeRoverSpec();
    return spec;
}

const Setup& setup() {
    // A function-local static retries its initialisation when it throws.
    static const Setup record = makeSetup();
    return record;
}

juce::File artFile(const char* key, const char* artEnv, const juce::String& fileName) {
    // An unset, empty or relative folder is passed over, since juce::File expects an absolute
    // path. The choice is made file by file, so the folder may hold just some of the art.
    if (const char* folder = std::getenv(artEnv);
        folder != nullptr && *folder != '\0' && juce::File::isAbsolutePath(folder))
        if (const juce::File f = juce::File(folder).getChildFile(fileName); f.existsAsFile()) return f;
    // Returned without a check that it exists; a caller must test it, as artText does.
    return device::factoryFolder(key).getChildFile("Faces").getChildFile(key).getChildFile(fileName);
}

juce::String artText(const char* key, const char* artEnv, const juce::String& fileName) {
    const juce::File f = artFile(key, artEnv, fileName);
    return f.existsAsFile() ? f.loadFileAsString() : juce::String();
}

}  // namespace velomamp::kestwell
