// Saved states: whatever a host hands back is checked and restored on a live
// processor. A state it takes must come out again as one it would take.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <juce_events/juce_events.h>

#include "processor/amp_processor.h"
#include "processor/state_blob.h"

namespace {

velomamp::Product& product() {
    static velomamp::Product p = [] {
        velomamp::Product q;
        q.id = "SorrelbyAmp";
        q.legacyInputOffsetId = "rover_input_zero";
        q.version = "1.0.0";
        return q;
    }();
    return p;
}

// Both live until the process ends: the framework's shut-down at exit would
// otherwise run after the statics it needs are gone.
velomamp::AmpProcessor& processor() {
    static auto* init = new juce::ScopedJuceInitialiser_GUI;
    static const juce::File dir = [] {
        auto d = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("velo-fuzz-state-" + juce::String(juce::Time::currentTimeMillis()) + "-" +
                                   juce::String(juce::Random::getSystemRandom().nextInt64()));
        d.createDirectory();
        return d;
    }();
    static auto made = [] {
        velomamp::device::FolderRoots roots;
        roots.userData = dir.getChildFile("user");
        roots.shareRoots.add(dir.getChildFile("share"));
        return new velomamp::AmpProcessor(product(), roots);
    }();
    (void)init;
    return *made;
}

struct Quiet : juce::Logger {
    void logMessage(const juce::String&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Quiet quiet;
    juce::Logger::setCurrentLogger(&quiet);
    auto& p = processor();
    p.setStateInformation(data, static_cast<int>(size));
    if (p.pendingRestoreCount() != 0) std::abort();  // restored here, on the message thread
    juce::MemoryBlock out;
    p.getStateInformation(out);
    tarnwick::appkit::StateRefusal refusal;
    if (!velomamp::state::decode(out.getData(), static_cast<int>(out.getSize()), refusal).isValid())
        std::abort();
    return 0;
}
