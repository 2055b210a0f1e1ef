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

// The responses differ from one another: each name has a sound of its own.
TEST(FactoryCabinets, NoTwoResponsesAreAlike) {
    const double bands[] = {100.0, 200.0, 400.0, 800.0, 1600.0, 3200.0, 5000.0};
    std::vector<std::vector<double>> levels;
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        const synthtest::Profile p(synthtest::toDouble(synthtest::decodeWav(installed(row)).samples),
                                   48000.0);
        std::vector<double>& at = levels.emplace_back();
        for (const double f : bands) at.push_back(p.at(f));
    }
    for (std::size_t i = 0; i < levels.size(); ++i)
        for (std::size_t j = i + 1; j < levels.size(); ++j) {
            double largest = 0.0;
            for (std::size_t k = 0; k < levels[i].size(); ++k)
                largest = std::max(largest, std::abs(levels[i][k] - levels[j][k]));
            EXPECT_GT(largest, 1.0) << velomamp::cabs::factoryIrTable[i].displayName << " and "
                                    << velomamp::cabs::factoryIrTable[j].displayName;
        }
}

}  // namespace
