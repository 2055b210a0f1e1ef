#pragma once

// The processor as the processor's benchmarks play it: the product in folders
// of its own, the devices its benchmark writes there, the real cabinet.

#include <filesystem>
#include <memory>

#include "processor/rig_fixture.h"
#include "support/fixtures.h"

namespace velobench {

struct BenchProcessor {
    velotest::TempDir folders;
    velomamp::device::FolderRoots roots;
    velomamp::Product product;
    std::unique_ptr<velomamp::AmpProcessor> processor;

    BenchProcessor() {
        product.id = "SorrelbyAmp";
        product.version = "1.0.0";
        roots.userData = juce::File(folders.path().string()).getChildFile("user");
        roots.shareRoots.add(juce::File(folders.path().string()).getChildFile("share"));
    }

    // Makes the processor once the devices are written.
    void open() { processor = std::make_unique<velomamp::AmpProcessor>(product, roots); }

    // Parameters this product lacks are skipped.
    void set(const char* id, float plain) {
        auto* parameter = processor->parameters().getParameter(id);
        if (parameter == nullptr) return;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }

    // Prepares for the host settings, loads the real cabinet and waits until the
    // device plays; false when the cabinet is missing or anything fails.
    bool start(double rate, int block) {
        const auto cabinet = velotest::fixture(velotest::realCabinet);
        if (!cabinet) return false;
        processor->prepareToPlay(rate, block);
        return velotest::loadCabinet(*processor, *cabinet) && velotest::waitForRig(*processor, 20000);
    }
};

}  // namespace velobench
