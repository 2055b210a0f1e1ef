// Where the running tests press the faceplate: the editor the app opens, made
// by the app's own factory at the size the app's editor has on screen, asked
// where its controls are. Prints editor pixels, one "name x y" a line:
//
//   face_points <width> <height> [--drag <pixels>] [--cc23 <value>] [<id>...]
//     drive x y          the drive knob's centre
//     delay x y          the DELAY legend's centre (its clicks tap the tempo)
//     preset x y         the PRESET legend's centre (its click opens the
//                        presets' menu)
//     plate x y          a faceplate spot on no control, the windscreen or
//                        the screen (its right click opens the settings menu)
//     scale s            editor pixels per design unit
//     drag_gain v        the drive parameter after the knob is dragged up by
//                        that many pixels from its default
//     cc23_gain v        the drive parameter that controller 23 at that value
//                        sets
//     default <id> v     a parameter's default (plain values throughout)
//
// Lives beside the app, so that it finds the same factory folder. Exits 0, or
// 2 when the factory opens no full editor (the missing-data editor has none
// of these).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/factory/editor_factory.h"
#include "editor/kestwell/kestwell_editor.h"
#include "processor/midi_commands.h"
#include "processor/amp_processor.h"
#include "processor/product.h"

namespace {

void print(const char* name, juce::Point<int> p) {
    std::printf("%s %d %d\n", name, p.x, p.y);
}

// A point of the face whose neighbourhood is all bare faceplate.
bool bare(velomamp::kestwell::KestwellEditor& editor, juce::Point<int> p) {
    for (const int dx : {-8, 0, 8})
        for (const int dy : {-8, 0, 8}) {
            const juce::Point<int> q(p.x + dx, p.y + dy);
            if (editor.layer.getComponentAt(q) != &editor.layer || editor.onScreen(q)) return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: face_points <width> <height>\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto& product = velomamp::describeProduct(velomamp::kestwell::productWiring());
    auto processor = std::make_unique<velomamp::AmpProcessor>(product);
    std::unique_ptr<juce::AudioProcessorEditor> made(processor->createEditor());
    auto* editor = dynamic_cast<velomamp::kestwell::KestwellEditor*>(made.get());
    if (editor == nullptr) {
        std::fprintf(stderr, "face_points: the factory made no full editor\n");
        return 2;
    }
    editor->setSize(width, height);
    const auto centreOf = [editor](juce::Component& c) {
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre());
    };
    print("drive", centreOf(editor->driveKnob));
    print("delay", centreOf(editor->delayLegend));
    print("preset", centreOf(editor->presetLegend));
    bool found = false;
    // Below the windscreen, from the middle outwards.
    for (int y = 440; y < 930 && !found; y += 10)
        for (int dx = 0; dx < 836 && !found; dx += 10)
            for (const int x : {836 - dx, 836 + dx})
                if (!found && bare(*editor, {x, y})) {
                    print("plate", editor->getLocalPoint(&editor->layer, juce::Point<int>(x, y)));
                    found = true;
                }
    std::printf("scale %.6f\n", editor->layer.getTransform().mat00);

    auto& state = processor->parameters();
    const auto plain = [&state](const char* id, float normalised) {
        auto* p = state.getParameter(id);
        return p != nullptr ? p->convertFrom0to1(std::clamp(normalised, 0.0f, 1.0f)) : 0.0f;
    };
    for (int a = 3; a < argc; ++a) {
        const juce::String arg(argv[a]);
        if (arg == "--drag" && a + 1 < argc) {
            const float pixels = static_cast<float>(std::atof(argv[++a]));
            const float from = state.getParameter("preamp_gain")->getDefaultValue();
            std::printf("drag_gain %.4f\n",
                        plain("preamp_gain", from + pixels / velomamp::face::ArtKnob::dragPixels));
        } else if (arg == "--cc23" && a + 1 < argc) {
            std::printf("cc23_gain %.4f\n",
                        plain("preamp_gain", velomamp::midiDriveValue(std::atoi(argv[++a]))));
        } else if (auto* p = state.getParameter(arg)) {
            std::printf("default %s %.4f\n", argv[a], p->convertFrom0to1(p->getDefaultValue()));
        } else {
            std::fprintf(stderr, "face_points: no parameter %s\n", argv[a]);
            return 2;
        }
    }
    made.reset();
    processor.reset();
    return found ? 0 : 2;
}
