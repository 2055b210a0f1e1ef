/*
 * Checks what is offered and written when a capture is saved: the file name with its clock suffix,
 * the model bytes and the replacement of an existing file. It also checks how the drive knob snaps
 * to measured gains. The clock and the snapping share one DriveControl, whose sweep in degrees
 * relates a gain setting to a knob position. The last test takes a plain model and a packed one
 * through captureModelBytes() and replaceFileContent() and loads what was written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"
#include "panel/console/capture_saving.h"
#include "support/fixtures.h"
#include "support/qorm_test_writer.h"

namespace {

using namespace velomamp::face;
using Record = velomamp::device::DeviceLibrary::CaptureFile;

// A knob turning through 300 degrees, measured at 30 and 90, which are the knob values 0.1 and
// 0.3.
DriveControl gain300() {
    DriveControl g;
    g.loaded = true;
    g.name = "Gain";
    g.sweep = 300;
    g.positions = {30.0, 90.0};
    return g;
}

Record record(const std::string& file, const std::string& gainText, double inputDb = 0.0) {
    Record r;
    r.file = file;
    // An empty text leaves the setting out of the record altogether.
    if (!gainText.empty()) r.settings["Gain"] = gainText;
    r.inputDb = inputDb;
    return r;
}

TEST(CaptureSaving, ClockSuffixFromTheGainSetting) {
    // The middle of the sweep, 150 degrees, is 12 o'clock and 30 degrees make an hour. So 240 is
    // three hours past 12, and 135.5 is 14.5 / 30 of an hour before it, 29 minutes, giving 11h31.
    const std::pair<const char*, const char*> cases[] = {{"150", "-12h"},     {"240", "-3h"}, {"15", "-7h30"},
                                                         {"135.5", "-11h31"}, {"0", "-7h"},   {"300", "-5h"}};
    for (const auto& [setting, suffix] : cases) {
        SCOPED_TRACE(setting);
        const auto t = captureClock({record("a.nam", setting)}, "a.nam", gain300());
        ASSERT_TRUE(t.has_value());
        EXPECT_GT(*t, 0.0);
        EXPECT_LE(*t, 12.0);
        EXPECT_EQ(clockSuffix(*t), suffix);
    }
    EXPECT_EQ(clockSuffix(2.5), "-2h30");
    // A tenth of an hour is 6 minutes, written with two digits; full hours have no minutes.
    EXPECT_EQ(clockSuffix(3.1), "-3h06");
    EXPECT_EQ(clockSuffix(12.0), "-12h");
}

TEST(CaptureSaving, OnlyPlainDegreesAtZeroInputCount) {
    const auto g = gain300();
    // Unusable texts are skipped and the next record of the same file is tried.
    EXPECT_EQ(clockSuffix(*captureClock({record("a.nam", "-10"), record("a.nam", "1/2"),
                                         record("b.nam", "150"), record("a.nam", ""), record("a.nam", "240")},
                                        "a.nam", g)),
              "-3h");
    EXPECT_FALSE(captureClock({record("a.nam", "150", 6.0)}, "a.nam", g).has_value());
    // A tiny input offset still counts as zero, while the 6 dB above rules the record out.
    EXPECT_TRUE(captureClock({record("a.nam", "150", 0.0004)}, "a.nam", g).has_value());
    auto unknown = g;
    // Without a sweep, degrees can't be placed on the clock.
    unknown.sweep = 0;
    EXPECT_FALSE(captureClock({record("a.nam", "150")}, "a.nam", unknown).has_value());
    auto notLoaded = g;
    notLoaded.loaded = false;
    EXPECT_FALSE(captureClock({record("a.nam", "150")}, "a.nam", notLoaded).has_value());
}

TEST(CaptureSaving, OfferedFileName) {
    const auto g = gain300();
    EXPECT_EQ(captureFileName("SorrelbyAmp", {record("Lead.nam", "240")}, "Lead.nam", g),
              "SorrelbyAmp-NamA2-Lead-3h.nam");
    // The gain text "x" gives no clock, so there is no suffix. The slash is dropped from the name,
    // and only the final ".nam" is taken as the extension, so ".v2" stays.
    EXPECT_EQ(captureFileName("SorrelbyAmp", {record("caps/Crunch.v2.nam", "x")}, "caps/Crunch.v2.nam", g),
              "SorrelbyAmp-NamA2-capsCrunch.v2.nam");
    EXPECT_EQ(captureFileName("SorrelbyAmp", {}, "plain", g), "SorrelbyAmp-NamA2-plain.nam");
}

TEST(CaptureSaving, DriveStepsSnapToTheNearestMeasuredGain) {
    const auto g = gain300();
    EXPECT_FLOAT_EQ(snapDrive(0.2f, true, g), 0.1f);  // 60 degrees: the earlier of 30 and 90
    // 0.25 is 75 degrees, nearer to 90 than to 30, and 90 / 300 is 0.3.
    EXPECT_FLOAT_EQ(snapDrive(0.25f, true, g), 0.3f);
    EXPECT_FLOAT_EQ(snapDrive(0.9f, true, g), 0.3f);
    EXPECT_FLOAT_EQ(snapDrive(0.2f, false, g), 0.2f);
    EXPECT_FLOAT_EQ(snapDrive(1.4f, false, g), 1.4f);  // the knob clamps what it is given back
    DriveControl none;
    EXPECT_FLOAT_EQ(snapDrive(0.37f, true, none), 0.37f);
    // With nothing to snap to, the value passes through but is still kept from going below zero.
    EXPECT_FLOAT_EQ(snapDrive(-0.5f, true, none), 0.0f);
    auto unmeasured = g;
    unmeasured.positions.clear();
    EXPECT_FLOAT_EQ(snapDrive(0.37f, true, unmeasured), 0.37f);
}

// Whatever the pack holds, the saved file is a model the loader builds.
TEST(CaptureSaving, TheSavedFileLoadsAsAModel) {
    VELO_REQUIRE_FIXTURE(path, "captures/lite-drive.nam");
    juce::MemoryBlock plain;
    ASSERT_TRUE(juce::File(juce::String(path.string())).loadFileAsData(plain));

    auto doc = nlohmann::json::parse(static_cast<const char*>(plain.getData()),
                                     static_cast<const char*>(plain.getData()) + plain.getSize());
    // Builds the packed form of the same model: the weights move into a binary array and the
    // document keeps just a number in their place. Saving has to put the list back, or the loader
    // would find no weights.
    velotest::QormSpec spec;
    spec.arrays.push_back(velotest::floatWords(doc["weights"].get<std::vector<float>>()));
    doc["weights"] = 0;
    spec.document = doc.dump();
    const auto container = velotest::writeQorm(spec);
    const juce::MemoryBlock packed(container.data(), container.size());

    velotest::TempDir temp;
    const juce::File folder(juce::String(temp.path().string()));
    // The cast gives both pointers one type, which the braced list needs to be deduced.
    for (const juce::MemoryBlock* entry : {static_cast<const juce::MemoryBlock*>(&plain), &packed}) {
        const auto bytes = captureModelBytes(*entry);
        ASSERT_GT(bytes.getSize(), 0u);
        const auto target = folder.getChildFile("saved.nam");
        target.replaceWithText(
            "an older, longer file that must not leave a tail behind .........................");
        ASSERT_TRUE(replaceFileContent(target, bytes));
        juce::MemoryBlock back;
        ASSERT_TRUE(target.loadFileAsData(back));
        EXPECT_EQ(back, bytes);
        const auto json = nlohmann::json::parse(static_cast<const char*>(back.getData()),
                                                static_cast<const char*>(back.getData()) + back.getSize());
        EXPECT_NE(nam::get_dsp(json), nullptr);
    }
    EXPECT_EQ(captureModelBytes(plain), plain);  // a plain model is saved byte for byte

    // A malformed container gives nothing to save; a missing folder fails the write.
    juce::MemoryBlock broken(packed.getData(), 12);
    EXPECT_EQ(captureModelBytes(broken).getSize(), 0u);
    EXPECT_FALSE(replaceFileContent(folder.getChildFile("no/such/folder/x.nam"), plain));
}

}  // namespace
