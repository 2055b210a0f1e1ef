#pragma once

// This product's descriptor for the tests of the console and the editor: the
// real channel hooks and the given setup (the editor's tests pass one with a
// scene of their own).

#include <memory>

#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "processor/amp_processor.h"

namespace velo::test {

inline std::unique_ptr<velomamp::ProductEngine> editorChannels(velomamp::AmpProcessor& processor) {
    return velomamp::kestwell::buildChannels(processor);
}

inline velomamp::Product editorProduct(const velomamp::kestwell::Setup& setup) {
    velomamp::Product p;
    p.id = "SorrelbyAmp";
    p.setup = &setup;
    p.addParameters = velomamp::kestwell::addChannelParameter;
    p.adjustLayout = velomamp::kestwell::stagesPresent;
    p.makeChannels = editorChannels;
    p.legacyInputOffsetId = "rover_input_zero";
    p.version = "1.0.0";
    return p;
}

}  // namespace velo::test
