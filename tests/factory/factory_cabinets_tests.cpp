#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "cabinets/cabinet_state.h"
#include "constants/factory_irs.h"
#include "factory_test_support.h"
#include "synth/drawn_cab.h"
#include "synth_test_support.h"

namespace {

juce::File definitionOf(const velomamp::cabs::FactoryIrRow& row) {
    const juce::String base = juce::String(row.fileName).upToLastOccurrenceOf(".", false, false);
    return juce::File(VELO_SOURCE_DIR)
        .getChildFile("data/factory/cabinets")
        .getChildFile(row.group)
        .getChildFile(base + ".toml");
}

juce::MemoryBlock installed(const velomamp::cabs::FactoryIrRow& row) {
    juce::MemoryBlock bytes;
    factorytest::folder()
        .getChildFile("IRs")
        .getChildFile(row.group)
        .getChildFile(row.fileName)
        .loadFileAsData(bytes);
    return bytes;
}

// Every factory response passes the checks every drawn guitar cabinet must
// pass.
TEST(FactoryCabinets, EveryResponseIsAPlausibleGuitarCabinet) {
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        SCOPED_TRACE(row.displayName);
        const synthtest::DecodedWav wav = synthtest::decodeWav(installed(row));
        ASSERT_EQ(wav.sampleRate, 48000.0);
        synthtest::expectPlausibleGuitarCab(synthtest::toDouble(wav.samples));
    }
}

// Each response is what its committed definition renders today, byte for
// byte: the build is deterministic and nothing stale is installed. Each
// definition carries the display name of its row.
TEST(FactoryCabinets, EveryResponseIsItsDefinitionRendered) {
    std::unique_ptr<cabir::synth::PairRenderer> renderer;
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        SCOPED_TRACE(row.displayName);
        const juce::String text = definitionOf(row).loadFileAsString();
        EXPECT_TRUE(text.contains("name = \"" + juce::String(row.displayName) + "\""));
        const auto [state, ok] = cabir::State::fromText(text);
        ASSERT_TRUE(ok);
        const cabir::synth::DrawnCab drawn = cabir::synth::renderDrawnCab(renderer, state, false);
        ASSERT_TRUE(drawn.wav) << drawn.error;
        EXPECT_TRUE(*drawn.wav == installed(row));
    }
}

// Levels of every factory response in table order, relative to its 500 Hz ..
// 2 kHz band: the low end, the top and a row of third octaves.
struct Levels {
    double low = 0.0;  // 60 .. 150 Hz
    double top = 0.0;  // 3 .. 8 kHz
    std::vector<double> thirds;
};

const std::vector<Levels>& levels() {
    static const std::vector<Levels> all = [] {
        std::vector<Levels> out;
        for (const auto& row : velomamp::cabs::factoryIrTable) {
            const synthtest::Profile p(synthtest::toDouble(synthtest::decodeWav(installed(row)).samples),
                                       48000.0);
            Levels& l = out.emplace_back();
            l.low = p.band(60.0, 150.0);
            l.top = p.band(3000.0, 8000.0);
            for (const double f : {100.0, 200.0, 400.0, 800.0, 1600.0, 3200.0, 5000.0})
                l.thirds.push_back(p.at(f));
        }
        return out;
    }();
    return all;
}

int rowOf(const char* displayName) {
    for (size_t i = 0; i < velomamp::cabs::factoryIrTable.size(); ++i)
        if (juce::String(velomamp::cabs::factoryIrTable[i].displayName) == displayName)
            return static_cast<int>(i);
    ADD_FAILURE() << displayName;
    return 0;
}

// The responses differ from one another: each name has a sound of its own.
TEST(FactoryCabinets, NoTwoResponsesAreAlike) {
    const auto& all = levels();
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            double largest = 0.0;
            for (size_t k = 0; k < all[i].thirds.size(); ++k)
                largest = std::max(largest, std::abs(all[i].thirds[k] - all[j].thirds[k]));
            EXPECT_GT(largest, 1.0) << velomamp::cabs::factoryIrTable[i].displayName << " and "
                                    << velomamp::cabs::factoryIrTable[j].displayName;
        }
}

// What the definitions' notes promise: the most or the least of the low end
// or the top, among all responses or within the closed 2x12's group (rows 21
// to 30).
TEST(FactoryCabinets, TheSoundsSuitTheirNames) {
    struct Claim {
        const char* name;
        bool top;   // the top, else the low end
        bool most;  // the most, else the least
        int first, last;
    };
    const Claim claims[] = {
        {"WUMBO", false, true, 0, 30},          {"ION CAVITY", true, true, 21, 30},
        {"BROWN DWARF", true, false, 21, 30},   {"PULSAR BEAM", false, false, 21, 30},
        {"COOKIE MONSTER", true, false, 0, 20},
    };
    const auto& all = levels();
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        const int row = rowOf(c.name);
        const auto value = [&](int i) {
            return c.top ? all[static_cast<size_t>(i)].top : all[static_cast<size_t>(i)].low;
        };
        for (int i = c.first; i <= c.last; ++i) {
            if (i == row) continue;
            SCOPED_TRACE(velomamp::cabs::factoryIrTable[static_cast<size_t>(i)].displayName);
            if (c.most)
                EXPECT_GT(value(row), value(i));
            else
                EXPECT_LT(value(row), value(i));
        }
    }
}

// Every response stays within what real close-miked guitar cabinets measure,
// against their 1 .. 3 kHz mean: the low mids (150 .. 250 Hz) within about
// 10 dB either way, and the presence region not cut away like a low-pass
// (at most 13 dB down at 4.1 kHz and 20 dB at 5 kHz).
TEST(FactoryCabinets, EveryResponseStaysInACabinetsRange) {
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        SCOPED_TRACE(row.displayName);
        const synthtest::Profile p(synthtest::toDouble(synthtest::decodeWav(installed(row)).samples),
                                   48000.0);
        const double mid = p.band(1000.0, 3000.0);
        EXPECT_LT(std::abs(p.band(150.0, 250.0) - mid), 11.0);
        EXPECT_GT(p.at(4100.0) - mid, -13.0);
        EXPECT_GT(p.at(5000.0) - mid, -20.0);
    }
}

}  // namespace
