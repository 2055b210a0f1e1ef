/*
 * Fills the build's single product descriptor from the functions passed in and makes processors on
 * it. createPluginFilter goes through describeProduct, so the descriptor is complete before a
 * processor receives it. Once it is filled, later calls return the same object and ignore their
 * wiring.
 */
#include <mutex>

#include "processor/amp_processor.h"
#include "processor/product.h"

namespace velomamp {

namespace {

Product describedProduct;
std::mutex describeMutex;
std::atomic<bool> described{false};

}  // namespace

const Product& describeProduct(const ProductWiring& wiring) {
    if (described.load(std::memory_order_acquire)) return describedProduct;
    const std::lock_guard lock(describeMutex);
    // Another thread may have filled it during the wait; the mutex already gives the ordering.
    if (described.load(std::memory_order_relaxed)) return describedProduct;
    if (wiring.buildSetup != nullptr) wiring.buildSetup();  // a throw leaves the descriptor unfilled
    Product p;
    p.id = wiring.productId != nullptr ? wiring.productId() : nullptr;
    p.createEditor = wiring.createEditor;
    p.addParameters = wiring.addParameters;
    p.makeChannels = wiring.makeChannels;
    p.setup = wiring.setup != nullptr ? wiring.setup() : nullptr;
    p.legacyInputOffsetId = "rover_input_zero";
    p.adjustLayout = wiring.adjustLayout;
    p.hasTuner = true;
    p.chain = 0;
    p.hasComp = p.hasOctave = p.hasDrive = p.hasPhaser = false;
    p.fixedBlendCrossover = false;
    p.tunerLowestHz = 40.0;
    p.litByGuitarDefault = false;
    p.defaultCabText = nullptr;
    p.version = "1.0.0";
    describedProduct = p;
    // Stored last: a thread whose acquire load sees true also sees the whole descriptor.
    described.store(true, std::memory_order_release);
    return describedProduct;
}

juce::AudioProcessor* createPluginFilter(const ProductWiring& wiring) {
    const Product& product = describeProduct(wiring);
    return new AmpProcessor(product);
}

}  // namespace velomamp
