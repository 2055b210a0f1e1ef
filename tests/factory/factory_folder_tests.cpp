#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "constants/factory_irs.h"
#include "devices/device_folders.h"
#include "factory_test_support.h"

namespace {

using velomamp::device::FolderRoots;

// A program installed in the build's folder for executables looks for its
// factory data exactly where the build put it, and finds it.
TEST(FactoryFolder, IsWhereTheBuildsProgramLooks) {
    const juce::File app = juce::File(VELO_RUNTIME_DIR).getChildFile("program");
    const FolderRoots roots = FolderRoots::forExecutable(app);
    const auto candidates = velomamp::device::factoryFolderCandidates(factorytest::productKey(), roots);
    ASSERT_FALSE(candidates.isEmpty());
    EXPECT_EQ(candidates.getFirst().getFullPathName(), factorytest::folder().getFullPathName());
    EXPECT_EQ(velomamp::device::factoryFolder(factorytest::productKey(), roots), factorytest::folder());
}

// Every entry of the set list names something in the folder: a rig pack folder
// with its description, or a response file.
TEST(FactoryFolder, EverySetListEntryExists) {
    const juce::StringArray set = factorytest::setList();
    ASSERT_FALSE(set.isEmpty());
    for (const auto& entry : set) {
        SCOPED_TRACE(entry.toStdString());
        const juce::File item = factorytest::folder().getChildFile(entry);
        if (entry.startsWith("IRs/"))
            EXPECT_TRUE(item.existsAsFile());
        else
            EXPECT_TRUE(item.getChildFile("rig.json").existsAsFile());
    }
}

// Every row of the factory table is listed, so none falls back to the default
// row, and each file is a 48 kHz, 24-bit mono response the library accepts.
TEST(FactoryFolder, EveryFactoryResponseIsListedAndDecodes) {
    const juce::StringArray set = factorytest::setList();
    juce::WavAudioFormat wav;
    for (const auto& row : velomamp::cabs::factoryIrTable) {
        SCOPED_TRACE(row.displayName);
        const juce::String path = juce::String("IRs/") + row.group + "/" + row.fileName;
        EXPECT_TRUE(set.contains(path));
        juce::MemoryBlock bytes;
        ASSERT_TRUE(factorytest::folder().getChildFile(path).loadFileAsData(bytes));
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::MemoryInputStream(bytes, false), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->bitsPerSample, 24u);
        EXPECT_EQ(reader->numChannels, 1u);
        EXPECT_GT(reader->lengthInSamples, 0);
        EXPECT_LE(reader->lengthInSamples, 5 * 48000);
    }
}

// The notes that say where the data comes from, and the licence it carries,
// lie beside it.
TEST(FactoryFolder, CarriesItsNotesAndLicence) {
    for (const char* name : {"NOTICE.txt", "DEVICES.md", "LICENSE-GPL-3.0.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(factorytest::folder().getChildFile(name).getSize(), 0);
    }
    EXPECT_TRUE(factorytest::folder()
                    .getChildFile("LICENSE-GPL-3.0.txt")
                    .loadFileAsString()
                    .contains("GNU GENERAL PUBLIC LICENSE"));
}

// What the program compiles in from outside travels with it: each licence
// text lies beside the notice, and the notice names it.
TEST(FactoryFolder, TheNoticeNamesTheLicenceOfEverythingCompiledIn) {
    struct Case {
        const char* file;
        const char* text;  // a line of the licence itself
    };
    const juce::String notice = factorytest::folder().getChildFile("NOTICE.txt").loadFileAsString();
    for (const Case& c : {Case{"LICENSE-GPL-3.0.txt", "GNU GENERAL PUBLIC LICENSE"},
                          Case{"LICENSE-OFL-1.1.txt", "SIL OPEN FONT LICENSE Version 1.1"},
                          Case{"FONT.md", "michroma-regular.woff"},
                          Case{"LICENSE-MPL-2.0.txt", "Mozilla Public License Version 2.0"},
                          Case{"LICENSE-MIT-nlohmann-json.txt", "Niels Lohmann"}}) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(factorytest::folder().getChildFile(c.file).loadFileAsString().contains(c.text));
        EXPECT_TRUE(notice.contains(c.file));
    }
    EXPECT_TRUE(notice.contains("Michroma"));
    EXPECT_TRUE(notice.contains("SIL Open Font License"));
}

}  // namespace
