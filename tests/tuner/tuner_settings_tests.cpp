/*
 * Checks how stored tuner settings become usable values and how a tuning row becomes string
 * frequencies. The settings tests hand a map-backed reader to the stored... functions, which keep
 * what they read under the product's name, so the cases use product names of their own. The
 * frequency test leaves the settings out and fills a Tracker by hand before it calls
 * stringFrequencies.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "constants/tunings.h"
#include "tuner/tracker.h"
#include "tuner/tuner_settings.h"

using namespace velomamp::tuner;

namespace {

// A settings file as a map; counts how often it is read.
struct MapReader : SettingsReader {
    std::map<std::string, juce::var> values;
    int reads = 0;
    juce::var read(const juce::Identifier& key) override {
        ++reads;
        auto it = values.find(key.toString().toStdString());
        // An absent key comes back as a void var, which leads the settings functions to their
        // defaults; the read is counted all the same.
        return it == values.end() ? juce::var() : it->second;
    }
};

}  // namespace

// The first read of a product goes through the shared range rules.
TEST(TunerSettings, FirstReadBringsStoredValuesIntoRange) {
    struct Case {
        const char* product;
        juce::var display, reference, floor, tuning;
        bool bass;
        int mode, referenceA, floorDb, row;
    };
    // Steps round to the lower neighbour on a tie: 434 becomes 432 and -65 becomes -70, while 435
    // becomes 436. Numbers beyond the range stop at its ends, as 500 does at 445, but a display of
    // -1, 2 or 3 falls back to 0. "bass-5" gives row 5 for a bass and row 0 otherwise.
    const Case cases[] = {
        {"first-read-empty", {}, {}, {}, {}, false, 0, 440, -60, 0},
        {"first-read-empty-bass", {}, {}, {}, {}, true, 0, 440, -60, 4},
        {"first-read-a", 2, 434, -65, "Guitar", false, 0, 432, -70, 0},
        {"first-read-b", -1, 435, -55, "bass-5", false, 0, 436, -60, 0},
        {"first-read-c", 1, 0, 0, "guitar-half-down", false, 1, 432, -50, 2},
        {"first-read-d", 3, 500, -100, "bass-5", true, 0, 445, -80, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        MapReader reader;
        for (auto [key, value] :
             {std::pair{"tuner_display", c.display}, std::pair{"tuner_reference_hz", c.reference},
              std::pair{"tuner_floor_db", c.floor}, std::pair{"tuner_tuning", c.tuning}})
            if (!value.isVoid()) reader.values[key] = value;
        EXPECT_EQ(storedMode(c.product, reader), c.mode);
        EXPECT_EQ(storedReferenceA(c.product, reader), c.referenceA);
        EXPECT_EQ(storedThresholdDb(c.product, reader), c.floorDb);
        EXPECT_EQ(storedTuning(c.product, c.bass, reader), c.row);
    }
}

TEST(TunerSettings, CachedOncePerProductAndWritable) {
    MapReader stored;
    stored.values = {{"tuner_display", 1}, {"tuner_reference_hz", 438}};
    EXPECT_EQ(storedMode("test-product-b", stored), 1);
    EXPECT_EQ(storedReferenceA("test-product-b", stored), 438);
    const int readsAfterFirstUse = stored.reads;

    // Later reads come from the cache; the console writes through the reference.
    int& reference = storedReferenceA("test-product-b", stored);
    reference = 442;
    // The reader still holds 438, so getting 442 back shows that the value came from the cache.
    EXPECT_EQ(storedReferenceA("test-product-b", stored), 442);
    EXPECT_EQ(stored.reads, readsAfterFirstUse);
    // Another product keeps its own values.
    MapReader empty;
    EXPECT_EQ(storedReferenceA("test-product-a", empty), 440);
    EXPECT_EQ(storedMode("test-product-a", empty), 0);
}

TEST(TunerSettings, StringFrequenciesOfTheTuning) {
    struct Case {
        int row;
        std::vector<double> hz;
        double top, analysisTop;
    } const cases[] = {
        {0, {82.4069, 110, 146.8324, 195.9977, 246.9417, 329.6276}, 748.587, 864.0},
        {4, {41.2034, 55, 73.4162, 97.9989}, 222.556, 275.940},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        Tracker t;
        t.tuning = tunings[static_cast<std::size_t>(c.row)];
        t.referenceA = 440;
        t.decimatedRate = 2400;
        // Set beforehand to show that new string frequencies end a run under way.
        t.runActive = true;
        stringFrequencies(t);
        EXPECT_FALSE(t.runActive);
        ASSERT_EQ(t.reading.stringCount, static_cast<int>(c.hz.size()));
        for (std::size_t i = 0; i < c.hz.size(); ++i) {
            EXPECT_NEAR(t.stringHz[i], c.hz[i], 1e-4);
            EXPECT_EQ(t.stringOrder[i], static_cast<int>(i));
            EXPECT_FLOAT_EQ(t.reading.strings[i].nominalHz, static_cast<float>(t.stringHz[i]));
            EXPECT_EQ(t.reading.strings[i].levelDb, -200.0f);
        }
        // stringTop is about 2.271 times the highest string: 97.9989 gives 222.556. For row 4
        // analysisTop is 1.24 times that; for row 0 the same factor would give about 928, and the
        // result is 864, 0.36 of the decimated rate.
        EXPECT_NEAR(t.stringTop, c.top, 1e-3);
        EXPECT_NEAR(t.analysisTop, c.analysisTop, 1e-3);
    }
}
