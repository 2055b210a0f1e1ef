/*
 * Tests how a cabinet's impulse response is identified, stored, chosen and installed. Bytes get a
 * key made of their hash and length, `EmbeddedIrStore` holds them under it within size limits, and
 * the state tree refers to them by that key. `IrChoice::fromState` combines tree, store and
 * factory list into one choice with a source tag, and `InstalledIr` uses that kind of tag to
 * decide whether anything must be replaced. The last tests cover user files, which go into the
 * store and leave their key, name and origin in the tree.
 */
#include "cabinets/ir_choice.h"

#include <gtest/gtest.h>

#include "cabinets/ir_test_files.h"
#include "cabinets/user_irs.h"
#include "constants/factory_irs.h"
#include "support/fixtures.h"

namespace {

using velomamp::cabs::CabinetProduct;
using velomamp::cabs::EmbeddedIrStore;
using velomamp::cabs::FactoryIrLibrary;
using velomamp::cabs::FolderRoots;
using velomamp::cabs::IrChoice;

using irtest::folderOf;
using irtest::writeBytes;

// One frame more or less changes the bytes, so calls with 64 and 65 give two responses with
// different keys.
std::string smallWav(std::uint32_t frames = 64) {
    irtest::FileLayout layout;
    layout.frames = frames;
    return irtest::wav(layout);
}

TEST(EmbeddedIrKey, HashesEveryByte) {
    // The key is 16 hex digits, a hyphen and the byte count, so "abc" ends in "-3". The digits are
    // pinned because saved states refer to responses by key; another hash would leave those
    // references pointing at nothing.
    EXPECT_EQ(velomamp::cabs::embeddedIrKey(juce::MemoryBlock("abc", 3)), "e71fa2190541574b-3");
    EXPECT_EQ(velomamp::cabs::embeddedIrKey(juce::MemoryBlock()), "cbf29ce484222325-0");
    // Hashes with leading zero nibbles keep 16 digits: search a few one-byte blocks.
    bool sawLeadingZero = false;
    for (int b = 0; b < 256 && !sawLeadingZero; ++b) {
        const char byte = static_cast<char>(b);
        const auto key = velomamp::cabs::embeddedIrKey(juce::MemoryBlock(&byte, 1));
        EXPECT_EQ(key.indexOfChar('-'), 16) << key;
        sawLeadingZero = key.startsWithChar('0');
    }
    // Two-byte blocks are tried if no one-byte block gave a leading zero. The loops stop at the
    // first hit.
    for (int a = 0; a < 256 && !sawLeadingZero; ++a)
        for (int b = 0; b < 256 && !sawLeadingZero; ++b) {
            const char bytes[2] = {static_cast<char>(a), static_cast<char>(b)};
            const auto key = velomamp::cabs::embeddedIrKey(juce::MemoryBlock(bytes, 2));
            ASSERT_EQ(key.indexOfChar('-'), 16) << key;
            sawLeadingZero = key.startsWithChar('0');
        }
    // Without a hit the width checks above would have proved nothing about padding, so the test
    // insists on one.
    EXPECT_TRUE(sawLeadingZero);
}

// A store that fills after a few large responses, so the tests stay light.
constexpr std::size_t smallTotal = 4 * EmbeddedIrStore::maxEntryBytes + 4096;

TEST(EmbeddedIrStore, AddsOnceWithinEntryAndTotalLimits) {
    EXPECT_EQ(EmbeddedIrStore().getTotalLimit(), EmbeddedIrStore::maxTotalBytes);
    EmbeddedIrStore store(smallTotal);
    const juce::MemoryBlock a("abc", 3);
    EXPECT_EQ(store.add(a), "e71fa2190541574b-3");
    // Adding the same bytes again returns the same key and does not add an entry.
    EXPECT_EQ(store.add(a), "e71fa2190541574b-3");
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.add(juce::MemoryBlock()), "");

    // The block is exactly 8388608 bytes, the largest size an entry may have. One byte more is
    // refused below with an empty key.
    juce::MemoryBlock limit(EmbeddedIrStore::maxEntryBytes, true);
    EXPECT_TRUE(store.add(limit).endsWith("-8388608"));
    limit.setSize(EmbeddedIrStore::maxEntryBytes + 1, true);
    EXPECT_EQ(store.add(limit), "");
    const auto* found = store.find("e71fa2190541574b-3");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, a);
    // The length matches an entry but the hash does not, so the lookup must fail.
    EXPECT_EQ(store.find("0000000000000000-3"), nullptr);

    // Many distinct 8 MiB responses fill the store up to its total, then it
    // refuses the next ones; what it holds stays readable.
    int stored = 0;
    for (int i = 0; i < 10; ++i) {
        juce::MemoryBlock big(EmbeddedIrStore::maxEntryBytes, true);
        // The values 1 to 10 make these blocks differ from one another and from the zero-filled
        // one stored above. Equal blocks would be answered as present and would not fill the
        // store.
        static_cast<char*>(big.getData())[0] = static_cast<char>(i + 1);
        if (store.add(big).isNotEmpty()) ++stored;
    }
    // With four large entries and the 3 bytes of "abc" the total is 33554435, within the limit of
    // 33558528. A fifth large entry would exceed it.
    EXPECT_EQ(stored, 3);  // with the 8 MiB one above: four
    EXPECT_LE(store.totalBytes(), smallTotal);
    EXPECT_EQ(store.add(a), "e71fa2190541574b-3");  // present entries still answer
}

TEST(EmbeddedIrStore, RoundTripsThroughTheSavedStateAndBoundsARestore) {
    EmbeddedIrStore store;
    const auto first = store.add(irtest::block(smallWav(64)));
    const auto second = store.add(irtest::block(smallWav(65)));
    juce::ValueTree saved("state");
    velomamp::cabs::writeEmbeddedIrs(store, saved);
    ASSERT_EQ(saved.getChildWithName("EmbeddedIRs").getNumChildren(), 2);

    // A restored state with a copy of those and oversize, empty and too many entries.
    juce::ValueTree restored = saved.createCopy();
    // This is a handle into `restored`, so appending to it changes the restored state itself.
    auto irs = restored.getChildWithName("EmbeddedIRs");
    juce::ValueTree empty("IR");
    empty.setProperty("data", juce::var(juce::MemoryBlock()), nullptr);
    irs.appendChild(empty, nullptr);
    juce::ValueTree oversize("IR");
    oversize.setProperty("data", juce::var(juce::MemoryBlock(EmbeddedIrStore::maxEntryBytes + 1, true)),
                         nullptr);
    irs.appendChild(oversize, nullptr);
    for (int i = 0; i < 8; ++i) {
        juce::MemoryBlock big(EmbeddedIrStore::maxEntryBytes, true);
        // Gives the eight blocks different contents, so that the size limit turns some away and
        // not the check for duplicates.
        static_cast<char*>(big.getData())[1] = static_cast<char>(i + 1);
        juce::ValueTree ir("IR");
        ir.setProperty("data", juce::var(big), nullptr);
        irs.appendChild(ir, nullptr);
    }

    EmbeddedIrStore back(smallTotal);
    velomamp::cabs::restoreEmbeddedIrs(back, restored);
    // Restoring takes the child out of the tree, so the bytes are not kept both there and in the
    // store.
    EXPECT_FALSE(restored.getChildWithName("EmbeddedIRs").isValid());
    ASSERT_NE(back.find(first), nullptr);
    ASSERT_NE(back.find(second), nullptr);
    // Compares the bytes themselves, so the data survived the trip and not just its key.
    EXPECT_EQ(*back.find(first), *store.find(first));
    EXPECT_LE(back.totalBytes(), smallTotal);
    // The small entries come first in the tree and go in first. Of the eight large ones four fit,
    // and the empty and oversize entries are skipped without ending the restore.
    EXPECT_EQ(back.size(), 6u);  // the two small ones and the four large ones that fit
}

TEST(IrChoice, SourceTagsOfEachKindOfChoice) {
    velotest::TempDir dir;
    FolderRoots roots;
    roots.shareRoots = {folderOf(dir)};
    const auto factoryDir = folderOf(dir).getChildFile("Quillfen/Amps/ChoiceAmp/Factory");
    writeBytes(factoryDir.getChildFile("IRs/Deep Space/11-red-giant.wav"), smallWav());
    // The list names two files, but the first is the only one that exists. A listed row without
    // its file gives a "missing:" tag with the file name, while the unlisted rows 28 and 30 keep
    // their plain factory tag.
    writeBytes(factoryDir.getChildFile("sets/ChoiceAmp.txt"),
               "IRs/Deep Space/11-red-giant.wav\nIRs/Other/01-cookie-monster.wav\n");
    FactoryIrLibrary factory(roots);
    const CabinetProduct guitar{"ChoiceAmp", false};
    // Has the same name as the guitar product, so a different result can come from the bass flag
    // alone.
    const CabinetProduct bass{"ChoiceAmp", true};

    EmbeddedIrStore store;
    const auto key = store.add(irtest::block(smallWav()));
    // The factory row is rounded, then held between 0 and 30: 40.6 gives 41 and ends at 30, -3
    // ends at 0. 28.5 gives 28, where rounding halves up would give 29. A user key takes
    // precedence over the row. If its bytes are not in the store, the tag shows the name, or the
    // key when there is no name.
    const struct {
        const char* name;
        float cabIr;
        const char* user;
        const char* userName;
        bool cabinetMode;
        const CabinetProduct* product;
        // Null marks the row with a stored response, whose expected tag is put together from the
        // key in the loop.
        const char* tag;
    } cases[] = {
        {"default factory row present", 29.0f, "", "", false, &guitar, "factory:29"},
        {"rounded and clamped", 40.6f, "", "", false, &guitar, "factory:30"},
        {"negative is row 0, listed but absent", -3.0f, "", "", false, &guitar,
         "missing:01-cookie-monster.wav"},
        {"a tie rounds to even", 28.5f, "", "", false, &guitar, "factory:28"},
        {"cabinet mode skips the factory list", 0.0f, "", "", true, &guitar, "factory:0"},
        {"bass has no factory rows", 0.0f, "", "", false, &bass, "factory:0"},
        {"stored user response", 3.0f, key.toRawUTF8(), "mine", false, &guitar, nullptr},
        {"missing user response, named", 3.0f, "0123456789abcdef-9", "gone", false, &guitar, "missing:gone"},
        {"missing user response, unnamed", 3.0f, "0123456789abcdef-9", "", false, &guitar,
         "missing:0123456789abcdef-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::ValueTree tree("state");
        tree.setProperty("cab_ir_user", c.user, nullptr);
        tree.setProperty("cab_ir_name", c.userName, nullptr);
        tree.setProperty("cab_ir_from", "a/mine.wav", nullptr);
        const auto choice = IrChoice::fromState(tree, c.cabIr, store, *c.product, c.cabinetMode, factory);
        if (c.tag != nullptr) {
            EXPECT_EQ(choice.sourceTag(), c.tag);
            EXPECT_EQ(choice.data, nullptr);
            EXPECT_TRUE(choice.userKey.isEmpty());
        } else {
            EXPECT_EQ(choice.sourceTag(), "user:" + key);
            // Compares pointers: the choice refers to the very block the store holds, not to a
            // copy.
            EXPECT_EQ(choice.data, store.find(key));
            EXPECT_EQ(choice.name, "mine");
            EXPECT_EQ(choice.origin, "a/mine.wav");
        }
    }
}

TEST(InstalledIr, InstallsOnlyANewTag) {
    velomamp::cabs::InstalledIr installed;
    auto bytes = std::make_shared<const juce::MemoryBlock>("abc", 3);
    EXPECT_TRUE(installed.install(bytes, "factory:29", nullptr));
    EXPECT_EQ(installed.installCount, 1);
    // The same tag is already installed, so the call does nothing, and the null bytes passed here
    // must not replace the good ones.
    EXPECT_FALSE(installed.install(nullptr, "factory:29", nullptr));
    EXPECT_EQ(installed.bytes, bytes);
    auto parts = std::make_shared<const velomamp::cabs::CabParts>();
    // A new tag is installed even with null bytes. The old bytes go, so they cannot be taken for
    // the new choice.
    EXPECT_TRUE(installed.install(nullptr, "user:k", parts));
    EXPECT_EQ(installed.installCount, 2);
    EXPECT_EQ(installed.bytes, nullptr);
    EXPECT_EQ(installed.parts, parts);
    installed.installed = false;  // the live preview clears it
    // The tag has not changed, but with the flag cleared the same response is installed again.
    EXPECT_TRUE(installed.install(nullptr, "user:k", nullptr));
}

TEST(UserIrs, StoringAFileWritesItsKeys) {
    velotest::TempDir dir;
    const auto irs = folderOf(dir).getChildFile("IRs");
    writeBytes(irs.getChildFile("x/good one.wav"), smallWav());
    // Has the look of a WAV header with junk behind it, so a check of the first letters alone
    // would let it through. The three failing calls cover this file, an empty one and one that
    // does not exist, and they leave the tree untouched.
    writeBytes(irs.getChildFile("bad.wav"), "RIFF....WAVEjunk");
    writeBytes(irs.getChildFile("empty.wav"), "");
    EmbeddedIrStore store;
    juce::ValueTree tree("state");
    EXPECT_EQ(velomamp::cabs::storeUserIrFile(store, tree, irs.getChildFile("bad.wav"), irs), "");
    EXPECT_EQ(velomamp::cabs::storeUserIrFile(store, tree, irs.getChildFile("empty.wav"), irs), "");
    EXPECT_EQ(velomamp::cabs::storeUserIrFile(store, tree, irs.getChildFile("none.wav"), irs), "");
    EXPECT_FALSE(tree.hasProperty("cab_ir_user"));
    const auto key = velomamp::cabs::storeUserIrFile(store, tree, irs.getChildFile("x/good one.wav"), irs);
    EXPECT_EQ(key, velomamp::cabs::embeddedIrKey(irtest::block(smallWav())));
    EXPECT_EQ(tree["cab_ir_user"].toString(), key);
    // The name drops the folder and the extension, while the origin below keeps the path relative
    // to the folder passed in.
    EXPECT_EQ(tree["cab_ir_name"].toString(), "good one");
    EXPECT_EQ(tree["cab_ir_from"].toString(), "x/good one.wav");
    // Here the name is written first and the key third, unlike `adoptDrawnCab`, which writes the
    // key first.
    EXPECT_EQ(tree.getPropertyName(0).toString(), "cab_ir_name");  // the written order
    EXPECT_EQ(tree.getPropertyName(2).toString(), "cab_ir_user");
}

TEST(UserIrs, FirstUsableFileGoesToEveryBassStateWithoutOne) {
    velotest::TempDir dir;
    const auto irs = folderOf(dir).getChildFile("IRs");
    // Sorts before b.wav but cannot be read as a response, so the search has to go on to the next
    // file.
    writeBytes(irs.getChildFile("a.wav"), "not a response");
    writeBytes(irs.getChildFile("b.wav"), smallWav(64));
    EmbeddedIrStore store;
    const CabinetProduct bass{"BassAmp", true};

    juce::ValueTree root("Workspace");
    juce::ValueTree live("state"), chosen("state"), snaps("Snaps"), snap("state");
    // This key is not in the store, yet it counts as a choice: a state that names a response is
    // left as it is.
    chosen.setProperty("cab_ir_user", "kept", nullptr);
    // The state sits one level deeper, so the walk has to go down into children that are not
    // states themselves.
    snaps.appendChild(snap, nullptr);
    root.appendChild(live, nullptr);
    root.appendChild(chosen, nullptr);
    root.appendChild(snaps, nullptr);
    velomamp::cabs::adoptFirstUserIr(root, store, bass, irs);
    EXPECT_EQ(live["cab_ir_name"].toString(), "b");
    EXPECT_EQ(snap["cab_ir_name"].toString(), "b");
    EXPECT_EQ(chosen["cab_ir_user"].toString(), "kept");
    EXPECT_FALSE(chosen.hasProperty("cab_ir_name"));

    // A sub-folder's file comes first; a guitar product is left alone.
    writeBytes(irs.getChildFile("x/c.wav"), smallWav(65));
    // Here the state is the root that is passed in, not a child of it.
    juce::ValueTree again("state");
    velomamp::cabs::adoptFirstUserIr(again, store, bass, irs);
    EXPECT_EQ(again["cab_ir_from"].toString(), "x/c.wav");
    juce::ValueTree guitar("state");
    velomamp::cabs::adoptFirstUserIr(guitar, store, CabinetProduct{"GuitarAmp", false}, irs);
    EXPECT_FALSE(guitar.hasProperty("cab_ir_user"));
    // Nothing usable: nothing changes.
    velotest::TempDir other;
    juce::ValueTree none("state");
    velomamp::cabs::adoptFirstUserIr(none, store, bass, folderOf(other));
    // Not even an empty key may be left behind when the folder offers no file.
    EXPECT_EQ(none.getNumProperties(), 0);
}

}  // namespace
