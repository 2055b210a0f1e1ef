#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "constants/product_hooks.h"

namespace velomamp {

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
