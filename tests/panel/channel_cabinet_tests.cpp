/*
 * Exercises the cabinet side of a channel engine in its two forms: response files gathered from a
 * factory and a user folder, and numbered slots that hold a drawn cabinet as text. The engine
 * tests build it on a test host, change files, parameters or the host's state tree, and read back
 * what the host recorded in loadedIrs or cabRequests. What a channel or slot remembers sits on the
 * state child "rover", so some tests write there directly to stand for a stored session. The rest
 * need no engine and call static helpers of Channels that clean names, find an unused file name
 * and copy a folder tree.
 */
#include <gtest/gtest.h>

#include "cabinets/cabinet_state.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"

namespace {

using chantest::TestHost;
using velomamp::channels::Channels;

// Writes a zero-filled file, making its parent folders first so that nested names such as
// "deep/x.aiff" work. The content is no real audio; the tests here depend on name, place and size.
void touch(const juce::File& f, size_t bytes = 16) {
    f.getParentDirectory().createDirectory();
    juce::MemoryBlock data(bytes, true);
    f.replaceWithData(data.getData(), data.getSize());
}

// A product that keeps user cabinet files rather than drawn slots.
struct FileRig {
    // Declared before host, which receives its address. Members are built in this order, and
    // factory and user in turn ask the finished host for its folders.
    velomamp::kestwell::RoverSpec spec = chantest::fileCabinetSpec();
    TestHost host{chantest::productDevices(), &spec};
    juce::File factory = host.factoryFolder();
    juce::File user = host.dataFolder().getChildFile("IRs");
};

TEST(ChannelCabinets, TheListHoldsSetListFactoryFilesThenUserFilesInNaturalOrder) {
    FileRig rig;
    // outside.wav really exists, so when the set list reaches it through "..", it is left out for
    // lying outside IRs and not for being absent.
    for (const char* name :
         {"IRs/b/02-red-giant.wav", "IRs/a/10 big.wav", "IRs/a/9 big.wav", "outside.wav", "IRs/c.txt"})
        touch(rig.factory.getChildFile(name));
    rig.factory.getChildFile("sets").createDirectory();
    // Names the files in neither folder nor number order, and pads one line with spaces, so the
    // order expected below has to come from sorting. The "#" line, the .txt entry and the missing
    // file add nothing to that list.
    rig.factory.getChildFile("sets/SorrelbyAmp.txt")
        .replaceWithText(
            "# factory set\nIRs/b/02-red-giant.wav\nIRs/a/10 big.wav\n  IRs/a/9 big.wav  \n"
            "IRs/../outside.wav\nIRs/a/../../outside.wav\nIRs/c.txt\nIRs/missing.wav\n");
    for (const char* name : {"10 big.wav", "9 big.WAV", ".hidden.wav", "notes.txt", "deep/x.aiff"})
        touch(rig.user.getChildFile(name));
    // One byte more than 8 MiB (8 x 1048576 + 1); the list expected below has no huge.wav.
    touch(rig.user.getChildFile("huge.wav"), 8388609);

    auto engine = velomamp::kestwell::buildChannels(rig.host);
    auto& ch = engine->channels;
    juce::StringArray names;
    for (const auto& f : ch.irFiles) names.add(f.getFileName());
    // The three factory entries come first, by folder and then by number (9 before 10), and the
    // user files follow in the same order among themselves. An upper-case .WAV counts too, and
    // x.aiff shows that subfolders are searched.
    EXPECT_EQ(names, juce::StringArray({"9 big.wav", "10 big.wav", "02-red-giant.wav", "9 big.WAV",
                                        "10 big.wav", "x.aiff"}));
    EXPECT_EQ(ch.factoryIrCount, 3);
    EXPECT_EQ(ch.defaultIrIndex(), 2);  // "red-giant" once cleaned
    // The relative path is the folder below IRs without the file name: entry 0 is IRs/a/9 big.wav,
    // so it gives "a".
    EXPECT_EQ(ch.irRelativePath(0), "a");
    EXPECT_EQ(ch.irRelativePath(2), "b");
    EXPECT_EQ(ch.irRelativePath(3), "");  // a user file
    // A fresh state with no user response takes the default factory file.
    ASSERT_FALSE(rig.host.loadedIrs.empty());
    EXPECT_EQ(rig.host.loadedIrs.front().getFileName(), "02-red-giant.wav");
    EXPECT_EQ(ch.currentIrIndex(), 2);
    EXPECT_FALSE(ch.userIrStale());
}

TEST(ChannelCabinets, DefaultIndexWithoutANamedFactoryFile) {
    FileRig rig;
    auto engine = velomamp::kestwell::buildChannels(rig.host);
    auto& ch = engine->channels;
    EXPECT_EQ(ch.defaultIrIndex(), -1);
    // Added after the build, when the list was still empty and the index -1. With no factory file
    // to prefer, the first entry becomes the default once the folder has been looked at again.
    touch(rig.user.getChildFile("any.wav"));
    ch.userIrFolder();
    EXPECT_EQ(ch.defaultIrIndex(), 0);
}

TEST(ChannelCabinets, CleanAndDisplayNames) {
    struct Case {
        const char* file;
        const char* clean;
        const char* shown;
    };
    // Cleaning drops a leading number and the separators after it: "007_. _blue_box" loses "007_.
    // _". A name of digits alone, such as 2024, is kept whole, while "12.-" has nothing left after
    // its separators and becomes empty. The display name also turns "-" and "_" into spaces.
    for (const Case& c :
         {Case{"01-red-giant.wav", "red-giant", "red giant"}, Case{"2024.wav", "2024", "2024"},
          Case{"007_. _blue_box.aif", "blue_box", "blue box"}, Case{"plain.wav", "plain", "plain"},
          Case{"12.-.wav", "", ""}}) {
        SCOPED_TRACE(c.file);
        const juce::File f = juce::File("/tmp").getChildFile(c.file);
        EXPECT_EQ(Channels::cleanIrName(f), c.clean);
        EXPECT_EQ(Channels::irDisplayName(f), c.shown);
    }
}

TEST(ChannelCabinets, ChannelsRememberTheirCabinetFile) {
    FileRig rig;
    touch(rig.user.getChildFile("alpha.wav"), 20);
    touch(rig.user.getChildFile("beta.wav"), 30);
    auto engine = velomamp::kestwell::buildChannels(rig.host);
    // Loaded while channel 0 is current, so the switch to channel 2 in the next sync() files it on
    // channel 0's node, by name without extension.
    rig.host.loadUserIrFile(rig.user.getChildFile("beta.wav"));
    rig.host.setPlain("rover_channel", 2.0f);
    engine->sync();
    const auto node0 = rig.host.parameters().state.getChildWithName("rover").getChildWithProperty("i", 0);
    EXPECT_EQ(node0.getProperty("cabinet").toString(), "beta");
    // Channel 2 now plays another file. Clearing the host's record afterwards leaves just the load
    // caused by going back to channel 0.
    rig.host.loadUserIrFile(rig.user.getChildFile("alpha.wav"));
    rig.host.loadedIrs.clear();
    rig.host.setPlain("rover_channel", 0.0f);
    engine->sync();
    ASSERT_EQ(rig.host.loadedIrs.size(), 1u);
    EXPECT_EQ(rig.host.loadedIrs[0].getFileName(), "beta.wav");
}

TEST(ChannelCabinets, CabSlotIsClampedToTheSlots) {
    TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    // The 12 slots are numbered 0 to 11, so a stored 40 is read as 11 and a stored -2 as 0.
    for (const auto& [stored, expected] : {std::pair{40, 11}, {-2, 0}, {7, 7}}) {
        SCOPED_TRACE(stored);
        host.parameters().state.getChildWithName("rover").setProperty("cabinet_slot", stored, nullptr);
        EXPECT_EQ(ch.cabSlot(), expected);
    }
}

TEST(ChannelCabinets, EverySlotNamesAFactoryCabinetWithAValidDefinition) {
    TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    ASSERT_EQ(host.product().setup->device->cabSlots.size(), 12u);
    juce::StringArray texts;
    for (int slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        // Names count from 1 while slots and their keys count from 0: slot 3 is shown as "4: ..."
        // but kept under cabinet_slot_3.
        EXPECT_TRUE(ch.cabSlotName(slot).startsWith(juce::String(slot + 1) + ": "));
        const juce::String text = ch.cabSlotText(slot);
        EXPECT_TRUE(cabir::State::fromText(text).second);
        // Duplicates are not added, so a final size of 12 proves that no two slots give the same
        // text.
        texts.addIfNotAlreadyThere(text);
    }
    EXPECT_EQ(texts.size(), 12);
    EXPECT_EQ(ch.cabSlotName(12), "");
    EXPECT_EQ(ch.cabSlotText(-1), "");
    EXPECT_EQ(Channels::cabSlotKey(3).toString(), "cabinet_slot_3");
}

TEST(ChannelCabinets, ASlotWithoutPresetUsesItsKeptTextOrItsDefaultCabinet) {
    velomamp::kestwell::RoverSpec spec = velomamp::kestwell::roverSpec();
    // The null pointers leave slot 1 without a preset, so its text has to be made from the box
    // name, with the second microphone off and an even blend.
    spec.cabSlots[1] = {"4x12-closed", true, nullptr, nullptr};
    TestHost host(chantest::productDevices(), &spec);
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    const auto [fallback, fallbackValid] = cabir::State::fromText(ch.cabSlotText(1));
    ASSERT_TRUE(fallbackValid);
    EXPECT_EQ(fallback.box, "4x12-closed");
    EXPECT_FALSE(fallback.mic_b.on);
    EXPECT_DOUBLE_EQ(fallback.blend, 0.5);
    // Slot 0's text is known to parse, so once stored under slot 1's key it wins over the default.
    // Stored text that does not parse is passed over, and the default cabinet returns.
    const juce::String kept = ch.cabSlotText(0);
    host.parameters().state.getChildWithName("rover").setProperty("cabinet_slot_1", kept, nullptr);
    EXPECT_EQ(ch.cabSlotText(1), kept);
    host.parameters().state.getChildWithName("rover").setProperty("cabinet_slot_1", "not a cabinet", nullptr);
    EXPECT_EQ(cabir::State::fromText(ch.cabSlotText(1)).first, fallback);
}

TEST(ChannelCabinets, SelectingASlotAsksForItsCabinetEvenWhenCurrent) {
    TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    const size_t before = host.cabRequests.size();
    // selectCabSlot asks again even for the slot already current, which makes two requests here.
    // applyDrawnCab instead compares with the text last asked for and stays silent on a match.
    ch.selectCabSlot(4);
    EXPECT_EQ(ch.cabSlot(), 4);
    ch.selectCabSlot(4);
    EXPECT_EQ(host.cabRequests.size(), before + 2);
    ch.applyDrawnCab(ch.cabSlotText(4));
    EXPECT_EQ(host.cabRequests.size(), before + 2);  // already the one asked for
    // Empty text and text that does not parse make no request.
    ch.applyDrawnCab("");
    ch.applyDrawnCab("no cabinet");
    EXPECT_EQ(host.cabRequests.size(), before + 2);
    // The render arrived: the state names the text itself.
    host.parameters().state.setProperty("cab_ir_from", ch.cabSlotText(4), nullptr);
    // Forgets the remembered request, so drawnCabText falls back on cab_ir_from in the state. That
    // match is what keeps the next applyDrawnCab from asking for the same cabinet again.
    engine->resetCabCache();
    EXPECT_EQ(ch.drawnCabText(), ch.cabSlotText(4));
    ch.applyDrawnCab(ch.cabSlotText(4));
    EXPECT_EQ(host.cabRequests.size(), before + 2);
}

TEST(ChannelCabinets, UniqueChildFileCountsUpFromTwoBeforeTheLastDot) {
    velotest::TempDir dir;
    const juce::File folder(dir.path().string());
    // A free name is returned unchanged. Only the last dot splits off an extension, and a name
    // without a dot gets its number at the end.
    EXPECT_EQ(Channels::uniqueChildFile(folder, "a.b.wav").getFileName(), "a.b.wav");
    touch(folder.getChildFile("a.b.wav"));
    EXPECT_EQ(Channels::uniqueChildFile(folder, "a.b.wav").getFileName(), "a.b 2.wav");
    touch(folder.getChildFile("a.b 2.wav"));
    EXPECT_EQ(Channels::uniqueChildFile(folder, "a.b.wav").getFileName(), "a.b 3.wav");
    touch(folder.getChildFile("noext"));
    EXPECT_EQ(Channels::uniqueChildFile(folder, "noext").getFileName(), "noext 2");
}

TEST(ChannelCabinets, CopyIrTreeCopiesResponsesOnlyAndSurvivesALinkLoop) {
    velotest::TempDir dir;
    const juce::File root(dir.path().string());
    const juce::File source = root.getChildFile("src");
    touch(source.getChildFile("a.wav"));
    touch(source.getChildFile("sub/b.AIFF"));
    touch(source.getChildFile("sub/readme.txt"));
    touch(source.getChildFile(".hidden.wav"));
    source.getChildFile("sub/loop").createSymbolicLink(source, true);
    // Extensions match without regard to case, and a file keeps its place below the source, so
    // sub/b.AIFF lands in dst/sub. Target folders that do not exist yet are made on the way.
    const int copied = Channels::copyIrTree(source, root.getChildFile("dst"));
    EXPECT_GE(copied, 2);
    EXPECT_TRUE(root.getChildFile("dst/a.wav").existsAsFile());
    EXPECT_TRUE(root.getChildFile("dst/sub/b.AIFF").existsAsFile());
    EXPECT_FALSE(root.getChildFile("dst/sub/readme.txt").exists());
    EXPECT_FALSE(root.getChildFile("dst/.hidden.wav").exists());
}

TEST(ChannelCabinets, CopyIrTreeHandsEachResponseToTheCopierAndKeepsLinksInsideTheTree) {
    velotest::TempDir dir;
    const juce::File root(dir.path().string());
    const juce::File source = root.getChildFile("src");
    touch(source.getChildFile("a.wav"));
    touch(source.getChildFile("sub/b.aif"));
    touch(root.getChildFile("outside/c.wav"));
    // createSymbolicLink is called on the target and takes the link to create, so src/c.wav now
    // points at outside/c.wav. This link and the folder link below lead out of the tree and must
    // not reach the copier; b2.wav points at a file inside it and must.
    ASSERT_TRUE(root.getChildFile("outside/c.wav").createSymbolicLink(source.getChildFile("c.wav"), true));
    ASSERT_TRUE(root.getChildFile("outside").createSymbolicLink(source.getChildFile("sub/out"), true));
    ASSERT_TRUE(source.getChildFile("sub/b.aif").createSymbolicLink(source.getChildFile("b2.wav"), true));

    const juce::File destination = root.getChildFile("dst");
    juce::StringArray seen;
    const int copied =
        Channels::copyIrTree(source, destination, [&](const juce::File& from, const juce::File& to) {
            // Recording both relative paths shows that a link is offered under its own name,
            // b2.wav, and not under that of the file it points at.
            seen.add(to.getRelativePathFrom(destination) + " <- " + from.getRelativePathFrom(source));
            // A false return counts as not copied: three responses are offered, one is refused,
            // and the total is 2.
            return from.getFileName() != "b2.wav";
        });
    // Sorted because the order in which a folder walk meets its files is not fixed.
    seen.sort(true);
    EXPECT_EQ(seen, juce::StringArray({"a.wav <- a.wav", "b2.wav <- b2.wav", "sub/b.aif <- sub/b.aif"}));
    EXPECT_EQ(copied, 2);
    // The copier alone writes: nothing was made by the walk itself.
    EXPECT_FALSE(destination.exists());
}

}  // namespace
