#pragma once

// This product's descriptor for the editor's tests: the real channel hooks,
// a setup of the test's own (with its own scene).

#include <memory>

#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/console_rig.h"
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
