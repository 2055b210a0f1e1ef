/*
 * Builds a headless console on a real processor and gives tests the handles to drive it. The
 * constructor completes the product and the folder roots and installs the channel devices before
 * it makes the processor, which is handed both; the console comes last because it works on that
 * processor. Tests then move parameters through the rig's helpers and look at the console, while a
 * raw pointer keeps the picture within reach once the console owns it. A rig with a real capture
 * also has the processor's timer run by hand until that capture is in place.
 */
#include "panel/console_rig.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "editor/editor_product.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"

namespace consoletest {

using velomamp::AmpProcessor;
using velomamp::face::Console;

velomamp::Product consoleProduct() {
    return velo::test::editorProduct(velomamp::kestwell::setup());
}

// Tests compare widget bounds with figures worked out from these rectangles and centres, so a
// number changed here has to be changed in those expectations too.
Console::Places testPlaces() {
    Console::Places p;
    p.driveKnob = {700, 500, 120, 120};
    p.knobRow = {100, 480, 560, 120, 100, 80, 0.5f, false, false};
    p.knobSize = 80;
    p.knobLabelY = 600;
    p.knobLabelDrop = 10;
    p.filterKeyCentres = {{{880, 560}, {960, 560}}};
    p.keySize = 50;
    p.keyRow = {1000, 520, 600, 80, 70, 50, 0.5f, false, false};
    p.plateHeight = 60;
    p.captionY = 620;
    p.upperCaptionY = 500;
    p.captionWidth = 70;
    p.undoCentre = {100, 100};
    p.redoCentre = {160, 100};
    p.registerCentres = {{{240, 100}, {300, 100}, {360, 100}, {420, 100}}};
    p.buttonSize = 40;
    p.redoBounds = {140, 140, 50, 30};
    p.reverbMix = {100, 700, 200, 40};
    p.delayMix = {100, 760, 200, 40};
    p.cabSelector = {100, 820, 200, 40};
    p.reverbLegend = {320, 700, 200, 30};
    p.delayLegends = {320, 760, 300, 30};
    p.cabLegend = {320, 820, 200, 30};
    p.inputMeter = {20, 300, 20, 200};
    p.inputFader = {50, 300, 40, 200};
    p.outputMeter = {1600, 300, 20, 200};
    p.outputFader = {1540, 300, 40, 200};
    p.tuner = {700, 150, 260, 120};
    p.lamps = {{{20, 520, 20, 20}, {1600, 520, 20, 20}, {60, 520, 20, 20}, {1560, 520, 20, 20}}};
    p.emblemOutline = {{800, 850}, {880, 850}, {880, 900}, {800, 900}};
    p.emblemMark = {810, 855, 60, 40};
    p.versionLegend = {1400, 20, 100, 24};
    p.loadLegend = {1200, 20, 100, 24};
    p.memoryLegend = {1300, 20, 100, 24};
    p.presetLegend = {1000, 20, 160, 24};
    p.gateLegend = {20, 560, 80, 24};
    p.outputLegend = {1560, 560, 100, 24};
    return p;
}

const velomamp::kestwell::Setup* fileCabinetSetup() {
    // The setup keeps a bare pointer to this spec. Both are function statics with the spec first,
    // so it is built before the setup and outlives it.
    static const velomamp::kestwell::RoverSpec spec = chantest::fileCabinetSpec();
    static const velomamp::kestwell::Setup setup = [] {
        auto s = velomamp::kestwell::setup();
        s.device = &spec;
        return s;
    }();
    return &setup;
}

juce::File writeResponse(const juce::File& file, int samples) {
    // The stream cannot create a missing folder, so the parent has to exist first.
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer(1, samples);
    buffer.clear();
    // The first sample is the peak; the tail starts near 0.5 and decays, reaching about 0.18 at
    // sample 100.
    buffer.setSample(0, 0, 0.9f);
    for (int i = 1; i < samples; ++i) buffer.setSample(0, i, 0.5f * std::exp(-0.01f * static_cast<float>(i)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
    if (writer != nullptr) {
        // Once created, the writer owns the stream, so the first owner must let go or it would be
        // deleted twice. Without a writer the stream stays with its own pointer. The WAV is
        // completed when the writer is destroyed on return.
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, samples);
    }
    return file;
}

namespace {
juce::AudioProcessorEditor* testConsole(AmpProcessor& processor) {
    return new Console(processor, std::make_unique<CountingPicture>(), testPlaces(), Console::Look{});
}
}  // namespace

ConsoleRig::ConsoleRig(Console::Places places, const velomamp::kestwell::Setup* setup,
                       const std::string& firstRig) {
    if (setup != nullptr) product.setup = setup;
    // Set before the processor is made, so that an editor it creates carries a CountingPicture and
    // the test's places.
    product.createEditor = testConsole;
    roots.userData = juce::File(dir.path().string());
    installChannelDevices(roots, firstRig);
    processor = std::make_unique<AmpProcessor>(product, roots);
    auto owned = std::make_unique<CountingPicture>();
    picture = owned.get();
    console = std::make_unique<Console>(*processor, std::move(owned), places, Console::Look{});
}

Console& ConsoleRig::openAsEditor() {
    // The directly built console goes first, and with it its picture; references a test took to
    // either are dead after this call.
    console.reset();
    console.reset(dynamic_cast<Console*>(processor->createEditorIfNeeded()));
    picture = console != nullptr ? dynamic_cast<CountingPicture*>(console->picture.get()) : nullptr;
    EXPECT_EQ(processor->getActiveEditor(), console.get());
    return *console;
}

juce::RangedAudioParameter& ConsoleRig::param(const char* id) {
    auto* p = processor->parameters().getParameter(id);
    EXPECT_NE(p, nullptr) << id;
    return *p;
}

float ConsoleRig::plain(const char* id) {
    auto& p = param(id);
    return p.convertFrom0to1(p.getValue());
}

// Takes the parameter's own units, such as dB, and converts them to the 0 to 1 value the host
// interface expects.
void ConsoleRig::setPlain(const char* id, float value) {
    auto& p = param(id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

const char* const captureRig =
    R"({"format":"velomrig","schema":5,"rig_id":"r","name":"R","chain":[{"kind":"nam","slot":"amp",)"
    R"("controls":[{"name":"Gain","role":"gain","sweep":300,"values":["240"]}],)"
    R"("files":[{"file":"a.nam","settings":{"Gain":"240"}}]}]})";

std::unique_ptr<ConsoleRig> captureConsole(const std::filesystem::path& capture) {
    auto rig = std::make_unique<ConsoleRig>(testPlaces(), nullptr, captureRig);
    auto& block = rig->processor->capturedDevice();
    if (block.selectedIndex < 0) return nullptr;
    const auto& pack = block.library.packs.getReference(block.selectedIndex);
    // The copy must bear the name that captureRig lists under "files".
    if (!juce::File(capture.string()).copyFileTo(pack.path.getChildFile("a.nam"))) return nullptr;
    // At most 20 rounds of a timer tick and 5 ms of message dispatch, ending early once the player
    // reports a capture.
    for (int i = 0; i < 20 && block.player.slotCaptureA < 0; ++i) {
        rig->processor->timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return block.player.slotCaptureA >= 0 ? std::move(rig) : nullptr;
}

}  // namespace consoletest
