/*
 * Checks that the process-wide product descriptor is filled once, by the first setup that
 * succeeds, and that the tuner floor is clamped. The setup function here counts its calls and
 * throws until a flag is cleared. The descriptor test needs to be the first user of the descriptor
 * in its process.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace {

int setupCalls = 0;
bool setupThrows = true;

// Counts before throwing, so one failed and one successful try make 2.
void buildSetup() {
    ++setupCalls;
    if (setupThrows) throw std::runtime_error("setup failed");
}
const char* productId() {
    return "SorrelbyAmp";
}

// The descriptor is process-wide, so its whole life is one test.
TEST(PluginEntry, FillsTheDescriptorOnceAfterAFailedFirstTry) {
    velomamp::ProductWiring wiring;
    wiring.buildSetup = buildSetup;
    wiring.productId = productId;

    // The throw must leave the descriptor unfilled, or the next call would not run the setup
    // again.
    EXPECT_THROW(velomamp::describeProduct(wiring), std::runtime_error);
    setupThrows = false;
    const auto& product = velomamp::describeProduct(wiring);
    EXPECT_EQ(setupCalls, 2);
    EXPECT_STREQ(product.id, "SorrelbyAmp");
    EXPECT_STREQ(product.version, "1.0.0");
    EXPECT_STREQ(product.legacyInputOffsetId, "rover_input_zero");
    EXPECT_TRUE(product.hasTuner);
    EXPECT_EQ(product.chain, 0);
    EXPECT_FALSE(product.hasComp || product.hasOctave || product.hasDrive || product.hasPhaser);
    EXPECT_FALSE(product.fixedBlendCrossover);
    EXPECT_EQ(product.tunerLowestHz, 40.0);
    EXPECT_FALSE(product.litByGuitarDefault);
    EXPECT_EQ(product.defaultCabText, nullptr);

    // Later calls keep every field and make a new processor each time.
    velomamp::ProductWiring other;
    // A different id and no buildSetup: neither has any effect once the descriptor is filled.
    other.productId = [] { return "VelomBass"; };
    std::unique_ptr<juce::AudioProcessor> a(velomamp::createPluginFilter(other));
    std::unique_ptr<juce::AudioProcessor> b(velomamp::createPluginFilter(wiring));
    EXPECT_EQ(setupCalls, 2);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(&velomamp::describeProduct(other), &product);
    EXPECT_STREQ(product.id, "SorrelbyAmp");
    EXPECT_EQ(a->getName(), "Sorrelby Amp");
    EXPECT_EQ(&dynamic_cast<velomamp::AmpProcessor&>(*a).product(), &product);
}

// Values outside move to the nearer limit: 10 becomes 20 and 1000 becomes 400.
TEST(Product, TunerFloorIsHeldBetween20And400Hz) {
    auto product = velotest::plainProduct();
    for (auto [lowest, floor] : {std::pair{10.0, 20.0}, {1000.0, 400.0}, {40.0, 40.0}, {20.0, 20.0}}) {
        product.tunerLowestHz = lowest;
        EXPECT_EQ(product.tunerFloorHz(), floor);
    }
}

}  // namespace
