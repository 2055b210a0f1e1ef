#pragma once

#include <cstdlib>
#include <memory>

#include "editor/factory/editor_factory.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"

// The app's own product, wired with its channel hooks, over the build's
// factory folder, with a user folder of the test's own.
namespace factorytest {

struct RealProduct {
    RealProduct() {
        setenv("HOME", home.path().c_str(), 1);
        roots = velomamp::device::FolderRoots::forExecutable(
            juce::File(VELO_RUNTIME_DIR).getChildFile("program"));
        roots.userData = juce::File(home.path().string()).getChildFile("user");
    }
    std::unique_ptr<velomamp::AmpProcessor> make() const {
        return std::make_unique<velomamp::AmpProcessor>(
            velomamp::describeProduct(velomamp::kestwell::productWiring()), roots);
    }
    velotest::TempDir home;
    juce::ScopedJuceInitialiser_GUI gui;
    velomamp::device::FolderRoots roots;
};

// Sets a parameter by its plain value, as the faceplate does.
inline void setPlain(velomamp::AmpProcessor& p, const char* id, float value) {
    if (auto* parameter = p.parameters().getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Lets the cabinet pool finish and what it posted run.
inline void settleCabinets(velomamp::AmpProcessor& p) {
    for (int i = 0; i < 1200 && p.cabinetJobs().getNumJobs() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    p.timerCallback();
}

}  // namespace factorytest
