#pragma once

// A console over a real processor, headless: this product's channels with
// their three devices installed in a user data folder of the rig's own, the
// test's layout and an empty look. Shared by the console's test files.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor/setup/setup.h"
#include "panel/channel_rig.h"
#include "panel/console/console.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"

namespace consoletest {

// A picture that draws nothing and counts its renderings.
class CountingPicture : public velomamp::face::Picture {
public:
    int drawn = 0;

protected:
    void drawFace(juce::Graphics&) override { ++drawn; }
};

velomamp::Product consoleProduct();
velomamp::face::Console::Places testPlaces();
// This product's setup with cabinet files in place of the drawn slots.
const velomamp::kestwell::Setup* fileCabinetSetup();
// The three channel devices under a user data folder.
using chantest::installChannelDevices;
// A short mono WAV response of `samples` samples.
juce::File writeResponse(const juce::File& file, int samples);

// A console on a processor whose three channel devices are installed, in a
// user data folder of its own.
struct ConsoleRig {
    velotest::TempDir dir;
    velomamp::Product product = consoleProduct();
    velomamp::device::FolderRoots roots;
    std::unique_ptr<velomamp::AmpProcessor> processor;
    CountingPicture* picture = nullptr;
    std::unique_ptr<velomamp::face::Console> console;

    // `setup`: another setup of this product; `firstRig`: the first channel
    // device's "rig.json" in place of the standard test rig (its rig id "r"
    // becomes the device's).
    explicit ConsoleRig(velomamp::face::Console::Places places = testPlaces(),
                        const velomamp::kestwell::Setup* setup = nullptr, const std::string& firstRig = {});

    // Puts in place of `console` one the processor made as its editor (on
    // the test's places), as the app's window holds it: the passes that run
    // only while an editor is open, the tuner's analysis, then run too.
    velomamp::face::Console& openAsEditor();

    juce::RangedAudioParameter& param(const char* id);
    float plain(const char* id);
    void setPlain(const char* id, float value);
    // Parameter changes reach the attachments through an async update.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
};

// The first channel device with one capture, taken with the gain at 240
// degrees of a 300-degree sweep and stored as "a.nam".
extern const char* const captureRig;
// A rig on `captureRig` whose "a.nam" is the real capture `capture`, with the
// player's nearest capture settled; null when that failed.
std::unique_ptr<ConsoleRig> captureConsole(const std::filesystem::path& capture);

}  // namespace consoletest
