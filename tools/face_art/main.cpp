// Draws the faceplate art into an art folder (the factory folder's
// "Faces/<product key>"): the WebP face images, "mark.svg", "midi.txt" and
// "still.jpg"; or the program's icons into an icon theme folder (the
// freedesktop "hicolor" layout): <size>x<size>/apps/<name>.png and
// scalable/apps/<name>.svg.
//
//   velo_face_art <art folder>
//   velo_face_art --icons <theme folder> <name>

#include <cstdio>

#include <juce_graphics/juce_graphics.h>

#include "face_art.h"
#include "panel/widgets/webp_sprites.h"

namespace {

// Prints the message to stderr and returns 1, so a caller can report a failure and pass on the
// exit code in one statement.
int fail(const juce::String& message) {
    std::fprintf(stderr, "velo_face_art: %s\n", message.toRawUTF8());
    return 1;
}

}  // namespace

// Writes four PNG sizes, then the SVG, and returns the process exit code. The first failure ends
// the run, and icons written before it stay on disk.
int icons(const juce::File& theme, const juce::String& name) {
    for (const int size : {48, 64, 128, 256}) {
        const juce::String box = juce::String(size) + "x" + juce::String(size);
        const juce::File file = theme.getChildFile(box).getChildFile("apps").getChildFile(name + ".png");
        juce::PNGImageFormat png;
        juce::MemoryOutputStream bytes;
        // The tests run left to right: the folder must exist before the write, and the PNG is
        // encoded in memory first, so a failed encoding leaves an existing icon untouched.
        if (!file.getParentDirectory().createDirectory() ||
            !png.writeImageToStream(faceart::appIcon(size), bytes) ||
            !file.replaceWithData(bytes.getData(), bytes.getDataSize()))
            return fail("cannot write " + file.getFullPathName());
    }
    const juce::File svg = theme.getChildFile("scalable").getChildFile("apps").getChildFile(name + ".svg");
    if (!svg.getParentDirectory().createDirectory() || !svg.replaceWithText(faceart::markSvg(), false, false, "\n"))
        return fail("cannot write " + svg.getFullPathName());
    return 0;
}

int main(int argc, char* argv[]) {
    // argc counts the program name, so the icon form with its three arguments gives 4 and the art
    // folder form gives 2.
    if (argc == 4 && juce::String(argv[1]) == "--icons")
        return icons(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]), argv[3]);
    if (argc != 2) return fail("usage: <art folder> | --icons <theme folder> <name>");
    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute path as it is.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!folder.createDirectory()) return fail("cannot make " + folder.getFullPathName());

    for (const auto& sprite : faceart::sprites())
        if (!velomamp::face::writeWebP(folder.getChildFile(sprite.file), faceart::render(sprite), 90.0f))
            return fail(juce::String("cannot write ") + sprite.file);

    const juce::File still = folder.getChildFile("still.jpg");
    juce::JPEGImageFormat jpeg;
    // JUCE takes JPEG quality as a fraction from 0 to 1.
    jpeg.setQuality(0.9f);
    juce::MemoryOutputStream bytes;
    if (!jpeg.writeImageToStream(faceart::stillPicture(), bytes) ||
        !still.replaceWithData(bytes.getData(), bytes.getDataSize()))
        return fail("cannot write still.jpg");

    // Both texts go out as UTF-8 without a byte order mark and with plain line feeds on every
    // platform.
    for (const auto& [name, text] :
         {std::pair{"mark.svg", faceart::markSvg()}, std::pair{"midi.txt", faceart::midiCommands()}})
        if (!folder.getChildFile(name).replaceWithText(text, false, false, "\n"))
            return fail(juce::String("cannot write ") + name);
    return 0;
}
