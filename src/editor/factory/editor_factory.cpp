#include "editor/factory/editor_factory.h"

#include "editor/factory/missing_editor.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "processor/amp_processor.h"

namespace velomamp::kestwell {

namespace {

// The faceplate editor is not part of this build yet, so every request gets
// the editor that says where the product's data belongs; with the art in
// place it will build the faceplate instead.
juce::AudioProcessorEditor* createEditor(AmpProcessor& processor) {
    auto* editor = new ui::FactoryMissingEditor(processor, processor.product());
    editor->setSize(720, 420);
    return editor;
}

void buildSetup() {
    (void)setup();
}
const char* productId() {
    return setup().key;
}
const Setup* setupRecord() {
    return &setup();
}

// The processor owns the channel model for its whole life.
std::unique_ptr<ProductEngine> makeChannels(AmpProcessor& processor) {
    return buildChannels(processor);
}

}  // namespace

bool artFound(const Setup& s) {
    return artFile(s.key, s.artEnv, "dashboard.webp").existsAsFile();
}

const ProductWiring& productWiring() {
    static const ProductWiring wiring = [] {
        ProductWiring w;
        w.buildSetup = buildSetup;
        w.productId = productId;
        w.createEditor = createEditor;
        w.addParameters = addChannelParameter;
        w.makeChannels = makeChannels;
        w.setup = setupRecord;
        w.adjustLayout = stagesPresent;
        return w;
    }();
    return wiring;
}

}  // namespace velomamp::kestwell
