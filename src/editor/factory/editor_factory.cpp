#include "editor/factory/editor_factory.h"

#include "editor/factory/missing_editor.h"
#include "editor/kestwell/kestwell_editor.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "processor/amp_processor.h"

namespace velomamp::kestwell {

namespace {

// The full editor when the product's cabin picture resolves; otherwise the
// editor that says where the product's data belongs, so a faceplate is never
// shown without its art. A build whose scene is not registered has no
// windscreen to show and gets the same answer instead of a failed build.
juce::AudioProcessorEditor* createEditor(AmpProcessor& processor) {
    const Setup* s = processor.product().setup;
    if (s != nullptr && artFound(*s) && s->scene) return new KestwellEditor(processor);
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
