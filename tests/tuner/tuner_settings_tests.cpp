#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tuner/tracker.h"
#include "tuner/tuner_settings.h"
#include "tuner/tunings.h"

using namespace velomamp::tuner;

namespace {

// A settings file as a map; counts how often it is read.
struct MapReader : SettingsReader {
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    int reads = 0;
    int readInt(std::string_view key, int fallback) override {
        ++reads;
        auto it = ints.find(std::string(key));
        return it == ints.end() ? fallback : it->second;
    }
    std::string readString(std::string_view key, std::string_view fallback) override {
        ++reads;
        auto it = texts.find(std::string(key));
        return it == texts.end() ? std::string(fallback) : it->second;
    }
};

}  // namespace

TEST(TunerSettings, RangeRulesSnapStoredValues) {
    struct Case {
        int stored, mode, reference, floor;
    };
    const Case cases[] = {
        {0, 0, 432, -50},       {1, 1, 432, -50},     {2, 0, 432, -50},    {-1, 0, 432, -50},
        {434, 0, 432, -50},     {435, 0, 436, -50},   {433, 0, 432, -50},  {436, 0, 436, -50},
        {440, 0, 440, -50},     {445, 0, 445, -50},   {500, 0, 445, -50},  {-65, 0, 432, -70},
        {-55, 0, 432, -60},     {-75, 0, 432, -80},   {-100, 0, 432, -80}, {-60, 0, 432, -60},
        {INT32_MIN, 0, 432, -80}, {INT32_MAX, 0, 445, -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(snapDisplayMode(c.stored), c.mode);
        EXPECT_EQ(snapReferenceA(c.stored), c.reference);
        EXPECT_EQ(snapFloorDb(c.stored), c.floor);
    }
    for (int v : referenceValues) EXPECT_EQ(snapReferenceA(v), v);
    for (int v : floorValues) EXPECT_EQ(snapFloorDb(v), v);
}

TEST(TunerSettings, TuningIdsMatchOnlyTheProductsKind) {
    struct Case {
        const char* id;
        bool bass;
        int row;
    } const cases[] = {
        {"guitar", false, 0},   {"guitar-drop-d", false, 1}, {"guitar-whole-down", false, 3},
        {"Guitar", false, 0},   {"bass-5", false, 0},        {"", false, 0},
        {"", true, 4},          {"bass-5", true, 5},         {"bass-half-down", true, 8},
        {"guitar-drop-d", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(tuningRowFor(c.id, c.bass), c.row);
    }
}

TEST(TunerSettings, CachedOncePerProductAndWritable) {
    MapReader empty;
    EXPECT_EQ(storedMode("test-product-a", empty), 0);
    EXPECT_EQ(storedReferenceA("test-product-a", empty), 440);
    EXPECT_EQ(storedThresholdDb("test-product-a", empty), -60);
    EXPECT_EQ(storedTuning("test-product-a", false, empty), 0);
    EXPECT_EQ(storedTuning("test-product-bass", true, empty), 4);

    MapReader stored;
    stored.ints = {{"tuner_display", 1}, {"tuner_reference_hz", 435}, {"tuner_floor_db", -65}};
    stored.texts = {{"tuner_tuning", "guitar-half-down"}};
    EXPECT_EQ(storedMode("test-product-b", stored), 1);
    EXPECT_EQ(storedReferenceA("test-product-b", stored), 436);
    EXPECT_EQ(storedThresholdDb("test-product-b", stored), -70);
    EXPECT_EQ(storedTuning("test-product-b", false, stored), 2);
    const int readsAfterFirstUse = stored.reads;

    // Later reads come from the cache; the console writes through the reference.
    int& reference = storedReferenceA("test-product-b", stored);
    reference = 442;
    EXPECT_EQ(storedReferenceA("test-product-b", stored), 442);
    EXPECT_EQ(stored.reads, readsAfterFirstUse);
    // The other product keeps its own values.
    EXPECT_EQ(storedReferenceA("test-product-a", stored), 440);
    EXPECT_EQ(storedMode("test-product-a", stored), 0);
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
        EXPECT_NEAR(t.stringTop, c.top, 1e-3);
        EXPECT_NEAR(t.analysisTop, c.analysisTop, 1e-3);
    }
}
