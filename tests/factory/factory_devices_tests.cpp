#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "devices/device_library.h"
#include "factory_test_support.h"
#include "processor/parameter_layout.h"
#include "stage/nam_stage.h"
#include "support/fixtures.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::device::DeviceLibrary;

// The factory devices as the program lists them: the factory set of the
// build's folder and an empty "Devices" folder.
DeviceLibrary factoryLibrary() {
    velotest::TempDir devices;
    DeviceLibrary library;
    library.scan(2, factorytest::folder(), juce::File(devices.path().string()), factorytest::setList());
    return library;
}

const DeviceLibrary::Pack* byRigId(const DeviceLibrary& library, const char* rigId) {
    for (const auto& pack : library.packs)
        if (pack.rigId == rigId) return &pack;
    return nullptr;
}

const DeviceLibrary::Control* control(const DeviceLibrary::Stage& stage, const std::string& name) {
    for (const auto& c : stage.controlSet.controls)
        if (c.name == name) return &c;
    return nullptr;
}

// The channels' devices, by the rig ids the channel entries name.
struct Expected {
    const char* rigId;
    const char* name;
    std::int32_t toneClass;
    std::vector<std::string> tones;
};
const Expected expected[] = {
    {"v4-copper-4ae0", "Sorrelby Clean", 0, {"Bass", "Middle", "Treble"}},
    {"v4-sheriff-ch1-82ab", "Sorrelby Crunch", 2, {"Bass", "Middle", "Treble"}},
    {"v4-kraken-ch1-f7fc", "Sorrelby Hi-Gain", 3, {"Bass", "Treble", "Presence"}},
};

TEST(FactoryDevices, TheLibraryListsEveryChannelsDevice) {
    const DeviceLibrary library = factoryLibrary();
    ASSERT_EQ(library.packs.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.rigId);
        // Display order: one family, clean before crunch before hi-gain.
        const auto& pack = library.packs.getReference(i);
        EXPECT_EQ(pack.rigId, e.rigId);
        EXPECT_EQ(pack.shownName(), e.name);
        EXPECT_TRUE(pack.factory);
        EXPECT_EQ(pack.toneClass, e.toneClass);
        EXPECT_EQ(pack.gearClass, 1);
        ASSERT_EQ(pack.rig.chain.size(), 1u);
        const auto& stage = pack.rig.chain.front();
        EXPECT_EQ(stage.kind, 0);

        // Every channel holds the device's "Boost" switch off or on.
        const auto* boost = control(stage, "Boost");
        ASSERT_NE(boost, nullptr);
        EXPECT_EQ(boost->role, 2);
        EXPECT_EQ(boost->values, (std::vector<std::string>{"off", "on"}));

        // The tone knobs the faceplate binds, flat at their default step.
        std::vector<std::string> names;
        for (const auto& tone : stage.tones) {
            names.push_back(tone.name);
            EXPECT_EQ(tone.sweep, 10);
            EXPECT_EQ(tone.defaultValue, tone.reference);
            EXPECT_EQ(tone.sections.size(), 1u);
        }
        EXPECT_EQ(names, e.tones);
    }
}

// The default device rule looks for our own device's name.
TEST(FactoryDevices, TheDefaultDeviceIsInstalled) {
    const DeviceLibrary library = factoryLibrary();
    const auto named = std::count_if(library.packs.begin(), library.packs.end(), [](const auto& pack) {
        return pack.shownName() == velomamp::preferredDeviceName;
    });
    EXPECT_EQ(named, 1);
}

// Every combination of the captured controls has its capture, so every
// setting the faceplate can reach plays, and the hi-gain device's gain knob
// crossfades between captures at steps 5 and 10.
TEST(FactoryDevices, EveryControlCombinationHasACapture) {
    const DeviceLibrary library = factoryLibrary();
    for (const auto& pack : library.packs) {
        SCOPED_TRACE(pack.rigId.toStdString());
        const auto& set = pack.rig.chain.front().controlSet;
        std::set<std::map<std::string, std::string>> captured;
        for (const auto& file : set.files) captured.insert(file.settings);
        std::size_t combinations = 1;
        for (const auto& c : set.controls) combinations *= c.values.size();
        EXPECT_EQ(captured.size(), combinations);
        EXPECT_EQ(set.files.size(), combinations);
        for (const auto& file : set.files)
            for (const auto& c : set.controls) {
                const auto it = file.settings.find(c.name);
                ASSERT_NE(it, file.settings.end()) << file.file;
                EXPECT_NE(std::find(c.values.begin(), c.values.end(), it->second), c.values.end());
            }
    }
    const auto* hiGain = byRigId(library, "v4-kraken-ch1-f7fc");
    ASSERT_NE(hiGain, nullptr);
    const auto* gain = control(hiGain->rig.chain.front(), "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->role, 1);
    EXPECT_EQ(gain->sweep, 10);
    EXPECT_EQ(gain->values, (std::vector<std::string>{"5", "10"}));
}

// Each capture of each device loads into the model stage and plays a plucked
// string: finite, audible, not clipped to nothing.
TEST(FactoryDevices, EveryCapturePlaysAPluckedString) {
    const DeviceLibrary library = factoryLibrary();
    ASSERT_FALSE(library.packs.isEmpty());
    velotest::PluckSettings pluck;
    pluck.fundamentalHz = 82.4;
    pluck.numSamples = 24000;
    pluck.amplitude = 0.3f;
    const std::vector<float> input = velotest::pluckedString(pluck);
    for (const auto& pack : library.packs) {
        std::set<std::string> played;
        for (const auto& file : pack.rig.chain.front().controlSet.files) {
            if (!played.insert(file.file).second) continue;
            SCOPED_TRACE(pack.name.toStdString() + " / " + file.file);
            const juce::MemoryBlock bytes = DeviceLibrary::readEntry(pack, file.file);
            ASSERT_GT(bytes.getSize(), 0u);
            tarnwick::nam::NamStage stage;
            stage.prepare(48000.0, 256, 1);
            ASSERT_TRUE(stage.loadModelFromMemory(bytes.getData(), bytes.getSize(), 0.0f));
            std::vector<float> y = input;
            for (std::size_t at = 0; at < y.size(); at += 256) {
                float* p = y.data() + at;
                ASSERT_TRUE(
                    stage.process(&p, 1, static_cast<int>(std::min<std::size_t>(256, y.size() - at)), true));
            }
            EXPECT_TRUE(velotest::allFinite(y));
            EXPECT_GT(velotest::rmsDb(y), -40.0);
            EXPECT_LT(velotest::peak(y), 4.0);
            // The capture changes the sound: it is no wire.
            EXPECT_GT(velotest::relativeErrorDb(y, input), -20.0);
        }
        EXPECT_FALSE(played.empty());
    }
}

}  // namespace
