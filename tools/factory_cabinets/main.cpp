// Makes the cabinet half of the factory folder: renders every row of the
// factory table from its definition text and writes the product's set list,
// which names the factory devices and responses.
//
//   velo_factory_cabinets <product key> <definitions folder> <factory folder> [device item]...
//
// The definition of a row lies at <definitions>/<group>/<file name>.toml (the
// response's file name with ".toml" in place of ".wav"). The render is the
// program's own drawn-cabinet render at full resolution, so the same definition
// gives the same bytes on every build.

#include <cstdio>
#include <memory>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_state.h"
#include "constants/factory_irs.h"
#include "synth/drawn_cab.h"

namespace {

int fail(const juce::String& message) {
    std::fprintf(stderr, "velo_factory_cabinets: %s\n", message.toRawUTF8());
    return 1;
}

// The response's place below the factory folder, as the set list names it.
juce::String responsePath(const velomamp::cabs::FactoryIrRow& row) {
    return juce::String("IRs/") + row.group + "/" + row.fileName;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) return fail("usage: <product key> <definitions folder> <factory folder> [device item]...");
    const juce::String productKey(argv[1]);
    const juce::File definitions(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    const juce::File factory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]));

    juce::StringArray set;
    set.add("# The factory devices and cabinet responses of " + productKey + ", written by the build.");
    for (int i = 4; i < argc; ++i) set.add(juce::String::fromUTF8(argv[i]));

    std::unique_ptr<cabir::synth::PairRenderer> renderer;
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        const juce::String fileName(row.fileName);
        const juce::File source = definitions.getChildFile(row.group).getChildFile(
            fileName.upToLastOccurrenceOf(".", false, false) + ".toml");
        const juce::String text = source.loadFileAsString();
        const auto [state, ok] = cabir::State::fromText(text);
        if (!ok) return fail("no usable definition at " + source.getFullPathName());

        const cabir::synth::DrawnCab drawn = cabir::synth::renderDrawnCab(renderer, state, false);
        if (!drawn.wav) return fail(source.getFileName() + ": " + juce::String(drawn.error));

        const juce::String path = responsePath(row);
        const juce::File target = factory.getChildFile(path);
        if (!target.getParentDirectory().createDirectory() ||
            !target.replaceWithData(drawn.wav->getData(), drawn.wav->getSize()))
            return fail("cannot write " + target.getFullPathName());
        set.add(path);
    }

    const juce::File list =
        factory.getChildFile("sets").getChildFile(juce::File::createLegalFileName(productKey) + ".txt");
    if (!list.getParentDirectory().createDirectory() ||
        !list.replaceWithText(set.joinIntoString("\n") + "\n", false, false, "\n"))
        return fail("cannot write " + list.getFullPathName());
    return 0;
}
