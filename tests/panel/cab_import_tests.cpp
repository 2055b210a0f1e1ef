/*
 * Runs the cabinet import on real files in a temporary folder: single files, archives, folder
 * trees, links, pipes and devices. Rig lays out a drop folder for the sources and a library folder
 * beside it. A test writes sources, passes full paths to copyCabinetFiles() and compares the
 * library's files with the expected names. Refusals come back in two lists, too large and not a
 * response, which refusedCabinetsMessage() turns into text. Files that are skipped for their name
 * or place appear in neither list, so the tests check the lists as well as the library.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "panel/console/cab_import.h"
#include "support/fixtures.h"
#include "support/named_pipe.h"

namespace {

using velomamp::face::copyCabinetFiles;
using velomamp::face::refusedCabinetsMessage;

// A valid mono 24-bit WAV in memory: one sample of 0.9, then silence.
juce::MemoryBlock responseBytes(int frames = 64) {
    juce::MemoryBlock block;
    {
        // The writer owns the stream. Both must be gone before the block is returned, since
        // closing them completes the WAV header and trims the block to the bytes written.
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 24, {}, 0));
        juce::AudioBuffer<float> buffer(1, frames);
        buffer.clear();
        buffer.setSample(0, 0, 0.9f);
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }
    return block;
}

// The members initialise in this order, each path built from the one before, so temp must stay
// first. The library folder isn't created here: the import has to cope with a missing one.
struct Rig {
    velotest::TempDir temp;
    juce::File root{juce::String(temp.path().string())};
    juce::File library = root.getChildFile("Amps/IRs");
    juce::File outside = root.getChildFile("drop");

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) {
        const auto f = outside.getChildFile(name);
        f.getParentDirectory().createDirectory();
        f.replaceWithData(bytes.getData(), bytes.getSize());
        return f;
    }
    // Entry paths go to the builder unchanged, so a test can store names with "..", backslashes or
    // leading dots.
    juce::File zip(const juce::String& name,
                   const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries) {
        juce::ZipFile::Builder builder;
        for (const auto& [path, bytes] : entries)
            builder.addEntry(new juce::MemoryInputStream(bytes, true), 6, path, juce::Time::getCurrentTime());
        const auto f = outside.getChildFile(name);
        f.getParentDirectory().createDirectory();
        // This stream appends to a file that exists, so an archive name can be used only once per
        // rig.
        juce::FileOutputStream out(f);
        builder.writeToStream(out, nullptr);
        return f;
    }
    juce::StringArray libraryFiles() const {
        juce::StringArray names;
        // Hidden files are found too, so one copied by mistake shows up in the comparison. The
        // names are relative, with forward slashes and sorted, to compare alike on different
        // platforms.
        for (const auto& f : library.findChildFiles(juce::File::findFiles, true, "*"))
            names.add(f.getRelativePathFrom(library).replaceCharacter('\\', '/'));
        names.sort(true);
        return names;
    }
    // Every file under the temporary root that is neither a source nor in the library.
    juce::StringArray strayFiles() const {
        juce::StringArray names;
        // The library lies two folders below the root, so an archive entry that climbs one or two
        // levels out of it still lands where this search finds it.
        for (const auto& f : root.findChildFiles(juce::File::findFiles, true, "*"))
            if (!f.isAChildOf(library) && !f.isAChildOf(outside)) names.add(f.getFullPathName());
        return names;
    }
};

TEST(CabImport, SingleFilesAreCheckedForSizeAndContent) {
    Rig rig;
    const auto good = rig.write("Small.wav", responseBytes());
    // One byte over 8 x 1024 x 1024. The zeros are no WAV either, yet the file is reported only as
    // too large: size decides before content.
    juce::MemoryBlock huge(8388609, true);
    const auto big = rig.write("Huge.wav", huge);
    const auto fake = rig.write("Fake.aif", juce::MemoryBlock("not a response", 14));
    // This file and notes.txt hold valid WAV data. They are passed over for their names alone,
    // without being reported.
    const auto hidden = rig.write(".Hidden.wav", responseBytes());
    const auto text = rig.write("notes.txt", responseBytes());

    // Small.wav is given twice and the second copy becomes "Small 2.wav" instead of replacing the
    // first. The relative path is ignored without a report.
    const auto result = copyCabinetFiles(
        {good.getFullPathName(), big.getFullPathName(), fake.getFullPathName(), hidden.getFullPathName(),
         text.getFullPathName(), good.getFullPathName(), "relative/Small.wav"},
        rig.library);
    EXPECT_EQ(result.tooLarge, juce::StringArray({"Huge.wav"}));
    EXPECT_EQ(result.notResponses, juce::StringArray({"Fake.aif"}));
    EXPECT_EQ(rig.libraryFiles(), juce::StringArray({"Small 2.wav", "Small.wav"}));
    EXPECT_EQ(rig.library.getChildFile("Small.wav").getSize(), good.getSize());

    // A file already in the library is not copied again.
    const auto again =
        copyCabinetFiles({rig.library.getChildFile("Small.wav").getFullPathName()}, rig.library);
    EXPECT_TRUE(again.tooLarge.isEmpty());
    EXPECT_EQ(rig.libraryFiles().size(), 2);
}

TEST(CabImport, ArchivesLandInOneFolderAndNeverOutsideTheLibrary) {
    Rig rig;
    const auto r = responseBytes();
    // The entries share the top folder "Cabs", so that names the folder in the library, not
    // "pack". Importing the archive a second time makes "Cabs 2" and doesn't merge into the first.
    const auto common =
        rig.zip("pack.zip", {{"Cabs/a.wav", r}, {"Cabs/deep/b.AIFF", r}, {"Cabs/readme.txt", r}});
    // With no common top folder the archive's own name is used. A backslash counts as a separator,
    // so the second entry lands in "sub". Entries that climb with ".." or have a hidden part are
    // dropped without a report, while bad.wav, which has only the start of a header, and huge.wav
    // are reported.
    const auto loose = rig.zip("Loose Set.zip", {{"one.wav", r},
                                                 {"sub\\two.wav", r},
                                                 {"../escape.wav", r},
                                                 {"sub/../../escape2.wav", r},
                                                 {".hidden/x.wav", r},
                                                 {"sub/.x.wav", r},
                                                 {"bad.wav", juce::MemoryBlock("RIFF????", 8)},
                                                 {"huge.wav", juce::MemoryBlock(8388609, true)}});

    const auto result = copyCabinetFiles(
        {common.getFullPathName(), common.getFullPathName(), loose.getFullPathName()}, rig.library);
    EXPECT_EQ(result.tooLarge, juce::StringArray({"huge.wav"}));
    EXPECT_EQ(result.notResponses, juce::StringArray({"bad.wav"}));
    EXPECT_EQ(rig.libraryFiles(),
              juce::StringArray({"Cabs 2/a.wav", "Cabs 2/deep/b.AIFF", "Cabs/a.wav", "Cabs/deep/b.AIFF",
                                 "Loose Set/one.wav", "Loose Set/sub/two.wav"}));
    EXPECT_TRUE(rig.strayFiles().isEmpty()) << rig.strayFiles().joinIntoString("\n");
}

TEST(CabImport, FoldersAreCopiedAsATree) {
    Rig rig;
    rig.write("Mine/x.wav", responseBytes());
    rig.write("Mine/inner/y.wav", responseBytes());
    rig.write("Mine/z.txt", responseBytes());
    // The dropped folder's own name becomes the top folder in the library.
    copyCabinetFiles({rig.outside.getChildFile("Mine").getFullPathName()}, rig.library);
    EXPECT_EQ(rig.libraryFiles(), juce::StringArray({"Mine/inner/y.wav", "Mine/x.wav"}));
}

TEST(CabImport, FilesInsideFoldersPassTheSameChecksAndLinksStayInTheTree) {
    Rig rig;
    const auto r = responseBytes();
    rig.write("Set/good.wav", r);
    rig.write("Set/huge.wav", juce::MemoryBlock(8388609, true));
    rig.write("Set/fake.aif", juce::MemoryBlock("not a response", 14));
    // The data is WAV under an AIFF name and is still accepted, so the content check doesn't
    // insist that the two agree.
    rig.write("Set/nested/inner.AIFF", r);
    rig.write("Set/nested/deeper/bad.wav", juce::MemoryBlock("RIFF????", 8));
    rig.write("Set/notes.txt", r);
    rig.write("Set/.hidden.wav", r);
    // Links out of the dropped tree, to a response and to a folder of them.
    const auto away = rig.write("Elsewhere/away.wav", r);
    const juce::File set = rig.outside.getChildFile("Set");
    // The call is made on the target, and its argument is the link to create. A failure ends the
    // test, because without the links it would pass having checked nothing.
    ASSERT_TRUE(away.createSymbolicLink(set.getChildFile("linked.wav"), true));
    ASSERT_TRUE(away.getParentDirectory().createSymbolicLink(set.getChildFile("nested/linkedDir"), true));
    // A link that stays inside the tree is followed.
    ASSERT_TRUE(set.getChildFile("good.wav").createSymbolicLink(set.getChildFile("nested/again.wav"), true));

    const auto result = copyCabinetFiles({set.getFullPathName()}, rig.library);
    // The order in which a folder's files are visited depends on the file system, so the refusals
    // are compared sorted.
    auto sorted = [](juce::StringArray names) {
        names.sort(true);
        return names;
    };
    EXPECT_EQ(sorted(result.tooLarge), juce::StringArray({"huge.wav"}));
    EXPECT_EQ(sorted(result.notResponses), juce::StringArray({"bad.wav", "fake.aif"}));
    // The two outward links are missing and also unreported. The inner link arrives under its own
    // name, again.wav.
    EXPECT_EQ(rig.libraryFiles(),
              juce::StringArray({"Set/good.wav", "Set/nested/again.wav", "Set/nested/inner.AIFF"}));
    EXPECT_EQ(rig.library.getChildFile("Set/good.wav").loadFileAsString(),
              set.getChildFile("good.wav").loadFileAsString());
    EXPECT_TRUE(rig.strayFiles().isEmpty()) << rig.strayFiles().joinIntoString("\n");

    const auto message = refusedCabinetsMessage(result);
    for (const char* name : {"huge.wav", "bad.wav", "fake.aif"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(message.contains(name));
    }
    EXPECT_FALSE(message.contains("good.wav"));
}

// The library is Amps/IRs and the dropped folder is Amps. Only fresh.wav may be copied; walking
// into the library would add a second kept.wav under Amps/IRs and could pick up files just copied.
TEST(CabImport, AFolderHoldingTheLibraryDoesNotCopyTheLibraryIntoItself) {
    Rig rig;
    const auto r = responseBytes();
    rig.library.createDirectory();
    rig.library.getChildFile("kept.wav").replaceWithData(r.getData(), r.getSize());
    const auto fresh = rig.root.getChildFile("Amps/fresh.wav");
    fresh.replaceWithData(r.getData(), r.getSize());
    const auto result = copyCabinetFiles({rig.root.getChildFile("Amps").getFullPathName()}, rig.library);
    EXPECT_TRUE(result.tooLarge.isEmpty());
    EXPECT_TRUE(result.notResponses.isEmpty());
    EXPECT_EQ(rig.libraryFiles(), juce::StringArray({"Amps/fresh.wav", "kept.wav"}));
}

// A pipe waits for a writer and a device such as /dev/zero never ends: named
// like a response or an archive, neither is read, and the import goes on at
// once (a pipe named like an archive held the window for good).
TEST(CabImport, APipeOrADeviceNamedLikeACabinetIsNotRead) {
    Rig rig;
    ASSERT_TRUE(rig.outside.createDirectory());
    const velotest::NamedPipe pack(rig.outside.getChildFile("pack.zip").getFullPathName().toStdString());
    const velotest::NamedPipe pipe(rig.outside.getChildFile("pipe.wav").getFullPathName().toStdString());
    ASSERT_TRUE(pack.made() && pipe.made());
    for (const char* name : {"zero.zip", "zero.wav"})
        ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(rig.outside.getChildFile(name), true));
    const auto good = rig.write("Small.wav", responseBytes());
    juce::StringArray paths;
    for (const char* name : {"pack.zip", "pipe.wav", "zero.zip", "zero.wav"})
        paths.add(rig.outside.getChildFile(name).getFullPathName());
    // The good file comes last, so it reaches the library only if the import gets past the four
    // before it.
    paths.add(good.getFullPathName());

    const auto start = std::chrono::steady_clock::now();
    const auto result = copyCabinetFiles(paths, rig.library);
    // Some 25 ms beside a load on every core; a pipe read waits 2 s for its
    // writer, /dev/zero for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(rig.libraryFiles(), juce::StringArray({"Small.wav"}));
    EXPECT_TRUE(result.tooLarge.isEmpty());
    // Only the names ending in .wav are reported; the two posing as archives are skipped silently.
    EXPECT_EQ(result.notResponses, juce::StringArray({"pipe.wav", "zero.wav"}));
}

TEST(CabImport, RefusedMessage) {
    velomamp::face::CabImportResult result;
    EXPECT_TRUE(refusedCabinetsMessage(result).isEmpty());
    result.tooLarge = {"A.wav", "B.wav"};
    // The names come one per line, then a blank line and the reason. An empty result gives an
    // empty text, so a caller can tell that nothing was refused.
    EXPECT_EQ(refusedCabinetsMessage(result),
              "A.wav\nB.wav\n\nA cabinet is kept inside the session it plays in, and an IR over 8 MB does "
              "not fit.");
    result.notResponses = {"C.wav"};
    // tooLarge is still filled here, so the second group must follow the first.
    EXPECT_TRUE(
        refusedCabinetsMessage(result).endsWith("C.wav\n\nThese do not read as WAV or AIFF responses."));
}

}  // namespace
