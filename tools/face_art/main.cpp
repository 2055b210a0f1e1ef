// Draws the faceplate art into an art folder (the factory folder's
// "Faces/<product key>"): the WebP face images, "mark.svg", "midi.txt" and
// "still.jpg".
//
//   velo_face_art <art folder>

#include <cstdio>

#include <juce_graphics/juce_graphics.h>

#include "face_art.h"
#include "panel/widgets/webp_sprites.h"

namespace {

int fail(const juce::String& message) {
    std::fprintf(stderr, "velo_face_art: %s\n", message.toRawUTF8());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return fail("usage: <art folder>");
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!folder.createDirectory()) return fail("cannot make " + folder.getFullPathName());

    for (const auto& sprite : faceart::sprites())
        if (!velomamp::face::writeWebP(folder.getChildFile(sprite.file), faceart::render(sprite), 90.0f))
            return fail(juce::String("cannot write ") + sprite.file);

    const juce::File still = folder.getChildFile("still.jpg");
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.9f);
    juce::MemoryOutputStream bytes;
    if (!jpeg.writeImageToStream(faceart::stillPicture(), bytes) ||
        !still.replaceWithData(bytes.getData(), bytes.getDataSize()))
        return fail("cannot write still.jpg");

    for (const auto& [name, text] :
         {std::pair{"mark.svg", faceart::markSvg()}, std::pair{"midi.txt", faceart::midiCommands()}})
        if (!folder.getChildFile(name).replaceWithText(text, false, false, "\n"))
            return fail(juce::String("cannot write ") + name);
    return 0;
}
