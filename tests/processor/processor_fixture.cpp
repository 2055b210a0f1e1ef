/*
 * Gives the processor tests a temporary home folder, a running JUCE, and helpers that build a
 * processor and access its parameters in plain units. The environment registers itself during
 * static initialisation, so no test has to ask for it.
 */
#include "processor_fixture.h"

#include <cstdlib>

#include "support/headless.h"

namespace velotest {

namespace {

// The processor reads per-product settings from the user's folder: point HOME
// at a folder of the tests' own, and bring up the message thread the
// processor's timer needs.
class ProcessorEnvironment : public ::testing::Environment {
public:
    // HOME is changed before JUCE starts, so that start-up already sees the temporary folder.
    void SetUp() override {
        home = std::make_unique<TempDir>();
        setenv("HOME", home->path().c_str(), 1);
        velo::test::stayHeadless();
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    // Undoes SetUp in reverse, so JUCE shuts down while its home folder still exists.
    void TearDown() override {
        juceInit.reset();
        home.reset();
    }

private:
    std::unique_ptr<TempDir> home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

// GoogleTest takes ownership of the environment, hence the bare new.
[[maybe_unused]] const auto* environment = ::testing::AddGlobalTestEnvironment(new ProcessorEnvironment);

}  // namespace

velomamp::Product plainProduct() {
    velomamp::Product p;
    p.id = "SorrelbyAmp";
    p.legacyInputOffsetId = "rover_input_zero";
    p.version = "1.0.0";
    return p;
}

// Only names the two subfolders; it does not create them.
velomamp::device::FolderRoots EmptyRoots::roots() const {
    velomamp::device::FolderRoots r;
    r.userData = juce::File(dir.path().string()).getChildFile("user");
    r.shareRoots.add(juce::File(dir.path().string()).getChildFile("share"));
    return r;
}

// EmptyRoots lives for this call alone. A test that needs its folders later must build the
// processor itself.
std::unique_ptr<velomamp::AmpProcessor> makeProcessor(const velomamp::Product& product) {
    EmptyRoots empty;
    return std::make_unique<velomamp::AmpProcessor>(product, empty.roots());
}

// The id must exist, as the tree returns null for an unknown one.
float plainValue(velomamp::AmpProcessor& processor, const char* id) {
    return processor.parameters().getRawParameterValue(id)->load();
}

// setValueNotifyingHost takes a normalised value and informs listeners.
void setPlain(velomamp::AmpProcessor& processor, const char* id, float value) {
    auto* parameter = processor.parameters().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void runMessageLoop(int ms) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

}  // namespace velotest
