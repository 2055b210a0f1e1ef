// The rig's own onset, for the acceptance test's expected delay: the program's
// processor, built as the app builds it (same product, factory folder and
// default state), rendered offline at the app's rate and block with the
// acceptance test's plucks. A note does not stand out at the processor's
// latency exactly: the capture and the cabinet take a few samples to rise.
//
//   rig_onset <rate> <block>   prints "latency=N", "offline_delay=N" and
//                              "rig_onset=N" (delay minus latency); exits 0,
//                              or 2 when the rig did not load.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "editor/factory/editor_factory.h"
#include "probe_signals.h"
#include "processor/amp_processor.h"
#include "processor/product.h"
#include "processor/rig_fixture.h"

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 48000;
    const int block = argc > 2 ? std::atoi(argv[2]) : 256;
    if (rate <= 0 || block <= 0) return 2;
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& product = velomamp::describeProduct(velomamp::kestwell::productWiring());
    const auto processor = std::make_unique<velomamp::AmpProcessor>(product);
    processor->setPlayConfigDetails(2, 2, rate, block);
    processor->prepareToPlay(rate, block);
    if (!velotest::waitForRig(*processor, 30000)) {
        std::fprintf(stderr, "rig_onset: the factory device did not load\n");
        return 2;
    }
    // The cabinet and the device settle as they do in the app's first seconds.
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2 * rate / block; ++i) {
        buffer.clear();
        processor->processBlock(buffer, midi);
        processor->timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    std::vector<std::size_t> starts;
    const auto played = probe::plucks(rate, 3, starts);
    std::vector<float> recorded(played.size(), 0.0f);
    for (std::size_t at = 0; at + static_cast<std::size_t>(block) <= played.size(); at += block) {
        for (int c = 0; c < 2; ++c) buffer.copyFrom(c, 0, played.data() + at, block);
        processor->processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), block, recorded.begin() + static_cast<long>(at));
    }
    const long at = probe::onset(recorded, starts.front(), static_cast<std::size_t>(rate) / 2);
    if (at < 0) {
        std::fprintf(stderr, "rig_onset: the rig played nothing\n");
        return 2;
    }
    const long delay = at - static_cast<long>(starts.front());
    const int latency = processor->getLatencySamples();
    std::printf("latency=%d\noffline_delay=%ld\nrig_onset=%ld\n", latency, delay, delay - latency);
    return 0;
}
