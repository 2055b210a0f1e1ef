#pragma once

#include <cstdint>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace velomamp {

class AmpProcessor;
class ProductEngine;
struct LayoutOptions;

namespace kestwell {
struct Setup;
}

// How this build wires the processor and its editor: one static record per
// build, filled once by the plug-in entry and read-only afterwards, so every
// thread reads it without a lock. The processor keeps a reference for life.
struct Product {
    using EditorFactory = juce::AudioProcessorEditor* (*)(AmpProcessor&);
    using AddParameters = void (*)(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout&);
    using MakeChannels = std::unique_ptr<ProductEngine> (*)(AmpProcessor&);
    using AdjustLayout = void (*)(const Product&, LayoutOptions&);
    using CabinetText = juce::String (*)();

    const char* id = nullptr;                   // key of the product table
    EditorFactory createEditor = nullptr;       // the caller owns the editor
    AddParameters addParameters = nullptr;      // appends after the shared layout
    MakeChannels makeChannels = nullptr;        // non-null: the product has channels
    const kestwell::Setup* setup = nullptr;     // the editor family's static setup
    const char* legacyInputOffsetId = nullptr;  // folded into the trims on restore
    AdjustLayout adjustLayout = nullptr;        // runs before the layout is built
    bool hasTuner = true;                       // false: the tuner stage always runs
    std::int32_t chain = 0;                     // 0 guitar, 1 bass
    bool hasComp = false;                       // the four guitar-only stage switches
    bool hasOctave = false;
    bool hasDrive = false;
    bool hasPhaser = false;
    bool fixedBlendCrossover = false;  // blend at 20 kHz instead of "amp_blend_hz"
    double tunerLowestHz = 40.0;
    bool litByGuitarDefault = false;       // default of "view_lit_by_guitar"
    CabinetText defaultCabText = nullptr;  // null: adopt the first user response
    const char* version = nullptr;

    bool isBass() const noexcept { return chain == 1; }

    // The tuner's lowest tracked pitch: 20 Hz at the least, 400 Hz at most.
    double tunerFloorHz() const noexcept {
        return tunerLowestHz < 20.0 ? 20.0 : juce::jmin(tunerLowestHz, 400.0);
    }
};

// What the editor family hands the plug-in entry. The entry lives below the
// editor family, so the family passes its functions in rather than the entry
// naming them.
struct ProductWiring {
    void (*buildSetup)() = nullptr;        // fills the static setup once; may throw
    const char* (*productId)() = nullptr;  // the setup's product id
    Product::EditorFactory createEditor = nullptr;
    Product::AddParameters addParameters = nullptr;
    Product::MakeChannels makeChannels = nullptr;
    const kestwell::Setup* (*setup)() = nullptr;
    Product::AdjustLayout adjustLayout = nullptr;
};

// The build's descriptor, filled on the first call (any thread; concurrent
// first calls fill it once and the others wait). A throwing setup builder
// leaves it unfilled, so a later call starts again.
const Product& describeProduct(const ProductWiring& wiring);

// A new processor on the build's descriptor; the caller owns it. May be called
// again (the standalone holder recreates its plug-in). Any thread.
juce::AudioProcessor* createPluginFilter(const ProductWiring& wiring);

}  // namespace velomamp
