/*
 * Exercises how devices are found, read and filtered, using real files on disk. Most tests build
 * pack folders, zip archives or bare captures in their own temporary directory, turn them into
 * packs with readRigPack or readBareModel, and fetch contents by entry name through readEntry,
 * which gives an empty block for whatever it refuses. Later tests work one level up: folder roots
 * resolve to a factory folder and a user devices folder, a set list picks the factory devices, and
 * a scan merges both sides into the library's pack list. Failures are expected as empty results,
 * not as exceptions.
 */
#include "devices/device_library.h"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "devices/device_test_files.h"
#include "support/fixtures.h"
#include "support/qorm_test_writer.h"

using velomamp::device::DeviceLibrary;
using velomamp::device::FolderRoots;
using Pack = DeviceLibrary::Pack;
using namespace devtest;

namespace {

// Serves both as plain payload for byte comparisons and as a bare capture. It has no "metadata",
// so a capture file holding it is listed under its file name.
const std::string capture = R"({"version":"0.5.0","architecture":"Linear","weights":[1]})";

// Keeps the order of the list, so comparing the result checks the display order as well as which
// devices are present.
juce::StringArray names(const DeviceLibrary& library) {
    juce::StringArray out;
    for (const auto& p : library.packs) out.add(p.shownName());
    return out;
}

// A refused entry and an entry without bytes both come back as an empty string, so tests that
// expect a refusal put real text in the file that must not be reached.
std::string readAll(const Pack& pack, const juce::String& entry) {
    return asString(DeviceLibrary::readEntry(pack, entry));
}

}  // namespace

TEST(RigPack, FolderAndArchiveReadAlike) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    // The padding and the mixed case are deliberate: ids, name, slot and tone type are expected
    // trimmed, and the last two matched ignoring case. The first chain entry has an unknown kind,
    // so its "amp" slot must not decide the gear class.
    const std::string rig =
        R"({"format":"velomrig","rig_id":"  lead-2 ","family_id":" leads ","name":" Lead Two ",)"
        R"("chain":[{"kind":"other","slot":"amp"},{"kind":"nam","slot":" Pedal ","tone_type":"Hi-Gain"}]})";
    const Entries entries = {{"models/a.nam", capture}, {"b.nam", "second"}};
    const auto folder = folderPack(root, "Lead.Mk2", rig, entries);
    const auto zip = zipPack(root, "Lead.Mk2.velomrig.zip", rig, entries);
    // Set after the pack's files are written, because adding a file to a folder changes the
    // folder's own time. A fixed value lets the millisecond count be compared exactly below.
    folder.setLastModificationTime(juce::Time(1600000000000));

    // The factory flag and the folder path differ between the two calls on purpose: they come from
    // the caller, not from the pack, and are checked separately after the shared expectations.
    const auto fromFolder = DeviceLibrary::readRigPack(folder, false, {"x"});
    const auto fromZip = DeviceLibrary::readRigPack(zip, true, {});
    ASSERT_TRUE(fromFolder && fromZip);
    for (const Pack* p : {&*fromFolder, &*fromZip}) {
        SCOPED_TRACE(p->path.getFileName());
        // The file name counts up to its first dot, so "Lead.Mk2" and "Lead.Mk2.velomrig.zip" both
        // give "Lead". The name inside the description becomes the alias.
        EXPECT_EQ(p->name, "Lead");
        EXPECT_EQ(p->alias, "Lead Two");
        EXPECT_EQ(p->rigId, "lead-2");
        EXPECT_EQ(p->familyId, "leads");
        // "Hi-Gain" is tone class 3 and " Pedal " is gear class 0, both from the second chain
        // entry.
        EXPECT_EQ(p->toneClass, 3);
        EXPECT_EQ(p->gearClass, 0);
        EXPECT_FALSE(p->bare);
        EXPECT_EQ(readAll(*p, "models/a.nam"), capture);
        EXPECT_EQ(readAll(*p, "b.nam"), "second");
        EXPECT_TRUE(readAll(*p, "missing.nam").empty());
    }
    EXPECT_FALSE(fromFolder->zipped);
    EXPECT_TRUE(fromZip->zipped);
    EXPECT_FALSE(fromFolder->factory);
    EXPECT_TRUE(fromZip->factory);
    EXPECT_EQ(fromFolder->folders, juce::StringArray("x"));
    EXPECT_EQ(fromFolder->modified, 1600000000000);
    // The parsed description must not depend on the container it came from.
    EXPECT_EQ(fromFolder->rig, fromZip->rig);
    // Archive members compare ignoring case; folder files follow the file system.
    EXPECT_EQ(readAll(*fromZip, "MODELS/A.NAM"), capture);
    // Expects a file system that tells upper from lower case; on one that doesn't, the folder
    // would find this file too.
    EXPECT_TRUE(readAll(*fromFolder, "MODELS/A.NAM").empty());
}

// Tone and gear class come from one and the same stage: the first whose kind is known. Later
// stages never fill in what that stage lacks.
TEST(RigPack, ClassesComeFromTheFirstStageOfAKnownKind) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    struct Case {
        const char* chain;
        int tone, gear;
    };
    // In the first row kind "x" is passed over, so "modern" and "amp" are ignored and " Crunch"
    // with " Pedal " gives 2 and 0. In the second row "ir" is a known kind, so the preamp wins
    // over the later pedal: 1 and 1. Without a known kind the classes are 0 and 2. An unknown tone
    // type gives 0 without disturbing the gear class, as the "cab" row shows with 0 and 3.
    const Case cases[] = {
        {R"([{"kind":"x","slot":"amp","tone_type":"modern"},{"kind":"nam","slot":" Pedal ","tone_type":" Crunch"}])",
         2, 0},
        {R"([{"kind":"ir","slot":"preamp","tone_type":"edge"},{"kind":"nam","slot":"pedal"}])", 1, 1},
        {R"([{"kind":"x","slot":"pedal","tone_type":"edge"}])", 0, 2},
        {R"([{"kind":"nam","slot":"AMP","tone_type":"high-gain"}])", 3, 1},
        {R"([{"kind":"nam","slot":"cab","tone_type":"weird"}])", 0, 3},
    };
    // Gives each case a folder of its own (p0, p1 and so on), so no case can read a description
    // left by another.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        const auto folder = folderPack(root, "p" + juce::String(n++),
                                       std::string(R"({"format":"velomrig","chain":)") + c.chain + "}");
        const auto pack = DeviceLibrary::readRigPack(folder, false, {});
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->toneClass, c.tone);
        EXPECT_EQ(pack->gearClass, c.gear);
    }
}

// A pack needs a "rig.json" at its top level that parses, has the right format and keeps at least
// one chain entry. If any of these is missing the result is an empty optional.
TEST(RigPack, UnusablePacksAreLeftOut) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    struct Case {
        const char* name;
        Entries entries;
        bool listed;
    };
    const std::string good = rigJson("r", "Good");
    // Chain entries that are not objects are skipped, so [1,2] ends up as an empty chain and is
    // refused like one. The description is read as text up to the first zero byte: trailing
    // garbage after it does no harm, but a zero byte in front leaves no text at all. The zero is
    // built with an explicit length because a plain literal would stop there.
    const Case cases[] = {
        {"upper-case member name", {{"RIG.JSON", good}}, true},
        {"description in a folder", {{"pack/rig.json", good}}, false},
        {"no description", {{"a.nam", capture}}, false},
        {"empty description", {{"rig.json", ""}}, false},
        {"refused description", {{"rig.json", R"({"format":"other","chain":[]})"}}, false},
        {"empty chain", {{"rig.json", R"({"format":"velomrig","chain":[]})"}}, false},
        {"only skipped chain entries", {{"rig.json", R"({"format":"velomrig","chain":[1,2]})"}}, false},
        {"text ends at a zero byte", {{"rig.json", good + std::string(1, '\0') + "garbage"}}, true},
        {"zero byte first", {{"rig.json", std::string(1, '\0') + good}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive name is the same for all cases, so each read has to reflect the bytes just
        // written and not an earlier result for that path.
        const auto zip = zipFile(root.getChildFile("t.velomrig.zip"), c.entries);
        EXPECT_EQ(DeviceLibrary::readRigPack(zip, false, {}).has_value(), c.listed);
    }

    // A name with only spaces before its first dot takes the rig's name.
    const auto spaced = zipPack(root, "   .velomrig.zip", rigJson("r", "From Rig"));
    const auto pack = DeviceLibrary::readRigPack(spaced, false, {});
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->name, "From Rig");
}

// Entry names come from pack descriptions, so a name that climbs out of the pack, or is absolute,
// must give nothing even when a file really exists at that place.
TEST(RigPack, EntryNamesNeverLeaveThePack) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    // Real files next to the pack act as bait: a lookup that escaped would return "outside"
    // instead of nothing, so the checks below cannot pass merely because the target is absent.
    writeBytes(root.getChildFile("other/rig.json"), "outside");
    writeBytes(root.getChildFile("secret.nam"), "outside");
    const auto folder = folderPack(root, "pack", rigJson("r", "P"), {{"sub/a.nam", capture}});
    // The archive really holds members with forbidden names. An empty result therefore shows that
    // the name itself is refused, not that the member was not found.
    const auto zip = zipPack(root, "z.velomrig.zip", rigJson("r", "P"),
                             {{"../secret.nam", "inside"}, {"/abs.nam", "inside"}, {"sub/a.nam", capture}});
    const auto fromFolder = DeviceLibrary::readRigPack(folder, false, {});
    const auto fromZip = DeviceLibrary::readRigPack(zip, false, {});
    ASSERT_TRUE(fromFolder && fromZip);
    // Covers parent steps at the start and in the middle, a path that ends on the pack folder
    // itself ("sub/.."), rooted and home paths, and backslashes. The step count does not matter:
    // "sub/../../secret.nam" leaves the pack although it begins inside it.
    const juce::StringArray refused = {
        "../other/rig.json", "../secret.nam", "sub/../../secret.nam", "sub/..", "..",
        "/abs.nam",          "~/secret.nam",  "..\\secret.nam",       ""};
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readAll(*fromFolder, name).empty());
        EXPECT_TRUE(readAll(*fromZip, name).empty());
    }
    // The same bait file by its full path, which a plain join of folder and name could accept as
    // it stands.
    EXPECT_TRUE(readAll(*fromFolder, root.getChildFile("secret.nam").getFullPathName()).empty());
    EXPECT_EQ(readAll(*fromFolder, "sub/a.nam"), capture);
    EXPECT_EQ(readAll(*fromZip, "sub/a.nam"), capture);
    // A single dot stays inside the pack, so it is resolved and not refused: this reads
    // "sub/a.nam".
    EXPECT_EQ(readAll(*fromFolder, "sub/./a.nam"), capture);
}

// The limit is checked against the size before any bytes are loaded. It applies alike to folder
// files, descriptions, bare captures and archive members, and a refusal of one entry does not make
// the pack itself unusable.
TEST(RigPack, OversizedFilesAndMembersAreRefusedUnread) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    const auto folder = folderPack(root, "pack", rigJson("r", "P"), {{"big.nam", "x"}, {"edge.nam", "x"}});
    // Sparse files: large on paper, cheap on disk.
    std::filesystem::resize_file(folder.getChildFile("big.nam").getFullPathName().toStdString(),
                                 DeviceLibrary::maxEntryBytes + 1);
    // The limit is inclusive: exactly maxEntryBytes is still read in full, one byte more is
    // refused.
    std::filesystem::resize_file(folder.getChildFile("edge.nam").getFullPathName().toStdString(),
                                 DeviceLibrary::maxEntryBytes);
    const auto pack = DeviceLibrary::readRigPack(folder, false, {});
    // Listing the pack reads its description and does not fail over the large file beside it; that
    // file is refused when it is asked for.
    ASSERT_TRUE(pack);
    EXPECT_EQ(DeviceLibrary::readEntry(*pack, "big.nam").getSize(), 0u);
    EXPECT_EQ(DeviceLibrary::readEntry(*pack, "edge.nam").getSize(),
              std::size_t(DeviceLibrary::maxEntryBytes));

    // A huge "rig.json" keeps the pack out.
    const auto hugeRig = folderPack(root, "huge", rigJson("r", "P"));
    std::filesystem::resize_file(hugeRig.getChildFile("rig.json").getFullPathName().toStdString(),
                                 DeviceLibrary::maxEntryBytes + 1);
    EXPECT_FALSE(DeviceLibrary::readRigPack(hugeRig, false, {}));

    // A bare capture above the limit is still listed, by its file name, but not read.
    const auto bare = root.getChildFile("Huge Capture.nam");
    // The metadata stays at the start of the file, since growing it adds zeros at the end. If the
    // capture were parsed in spite of its size, the pack would be called "Never Read".
    writeBytes(bare, namWithMeta(R"({"gear_model":"Never Read"})"));
    std::filesystem::resize_file(bare.getFullPathName().toStdString(), DeviceLibrary::maxEntryBytes + 1);
    const auto bigBare = DeviceLibrary::readBareModel(bare, false, {});
    EXPECT_EQ(bigBare.name, "Huge Capture");
    EXPECT_EQ(DeviceLibrary::readEntry(bigBare, "").getSize(), 0u);

    // A pipe or a device named like a capture is listed but never opened.
    const auto fifo = root.getChildFile("pipe.nam");
    // Opening a pipe for reading waits until something writes to it, and "/dev/zero" never ends. A
    // reader that does not check the file type first would hang here instead of failing an
    // expectation.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero",
                                    root.getChildFile("zero.nam").getFullPathName().toStdString());
    for (const char* name : {"pipe.nam", "zero.nam"}) {
        const auto device = DeviceLibrary::readBareModel(root.getChildFile(name), false, {});
        EXPECT_EQ(DeviceLibrary::readEntry(device, "").getSize(), 0u) << name;
    }
    // The same for a pipe or a device named like a pack archive: not a pack, and
    // the scan goes on past it.
    const auto pipePack = root.getChildFile("pipe.velomrig.zip");
    ASSERT_EQ(mkfifo(pipePack.getFullPathName().toRawUTF8(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero",
                                    root.getChildFile("zero.velomrig.zip").getFullPathName().toStdString());
    for (const char* name : {"pipe.velomrig.zip", "zero.velomrig.zip"})
        EXPECT_FALSE(DeviceLibrary::readRigPack(root.getChildFile(name), false, {})) << name;

    // An archive member whose size is above the limit.
    const auto zip = zipPack(root, "z.velomrig.zip", rigJson("r", "P"),
                             {{"big.nam", std::string(std::size_t(DeviceLibrary::maxEntryBytes) + 1, '\0')}});
    // The description is small, so the archive is a valid pack; the refusal concerns the one
    // member.
    const auto zipped = DeviceLibrary::readRigPack(zip, false, {});
    ASSERT_TRUE(zipped);
    EXPECT_EQ(DeviceLibrary::readEntry(*zipped, "big.nam").getSize(), 0u);
}

// Any damage may turn the archive into "not a pack", but must not crash the reader or hand out
// wrong amounts of data. Both loops try each position in the file, so the archive is kept tiny.
TEST(RigPack, DamagedArchivesNeverCrashTheReader) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    const auto good = zipPack(root, "good.velomrig.zip", rigJson("r", "Good"), {{"a.nam", capture}});
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto cut = root.getChildFile("cut.velomrig.zip");
    // Writes each proper prefix of the archive, from zero bytes up to one byte short of the whole.
    for (std::size_t n = 0; n < bytes.getSize(); ++n) {
        SCOPED_TRACE(n);
        cut.replaceWithData(data, n);
        if (const auto pack = DeviceLibrary::readRigPack(cut, false, {})) {
            // Only a cut inside the closing record can leave the directory readable.
            EXPECT_GT(n + 22, bytes.getSize());
            EXPECT_EQ(pack->rig.name, "Good");
            // A truncated archive may lose the member, but must not return part of it.
            const auto entry = readAll(*pack, "a.nam");
            EXPECT_TRUE(entry.empty() || entry == capture);
        }
    }

    // Every single damaged byte: the reader gives a pack or nothing, and never more
    // than the member holds.
    juce::MemoryBlock damaged(bytes);
    for (std::size_t i = 0; i < damaged.getSize(); ++i) {
        SCOPED_TRACE(i);
        auto* p = static_cast<std::uint8_t*>(damaged.getData());
        const auto keep = p[i];
        // XOR with a non-zero value changes the byte whatever it was, so no pass tests an
        // undamaged file by accident.
        p[i] = static_cast<std::uint8_t>(keep ^ 0xA5);
        cut.replaceWithData(damaged.getData(), damaged.getSize());
        if (const auto pack = DeviceLibrary::readRigPack(cut, false, {})) {
            // The content may be wrong after damage, but a corrupted size field must not inflate
            // it. The real member is under 100 bytes, so 4096 is a generous ceiling.
            EXPECT_LE(readAll(*pack, "a.nam").size(), 4096u);
        }
        // Restores the byte so that each pass has exactly one damaged position; without this the
        // damage would add up.
        p[i] = keep;
    }
}

// A bare capture is described by its own metadata, with the file name as the fallback. Unreadable
// or missing metadata never keeps it out of the list; it just gets the default classes, tone 0 and
// gear 2.
TEST(BareModel, MetadataNamesAndClassesTheDevice) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    struct Case {
        const char* file;
        std::string bytes;
        juce::String name, alias;
        int tone, gear;
        std::string circuit;
    };
    // Builds a compact capture in which the metadata is a part of its own, apart from the model
    // document, so these rows cover a different way to the same fields than the JSON captures.
    const auto qormWith = [](const std::string& meta) {
        velotest::QormSpec spec;
        spec.meta = meta;
        spec.document = R"({"architecture":"Linear","weights":0})";
        spec.arrays = {velotest::floatWords({1.0f})};
        const auto b = velotest::writeQorm(spec);
        return std::string(b.begin(), b.end());
    };
    // The name keeps its spaces while the alias is trimmed. "slot" wins over "gear_type": row b
    // says preamp and pedal, and gets 1. Numbers and booleans are taken as text (5 gives "5", true
    // gives "1"), while null and arrays count as absent. The 5000 nested brackets must not exhaust
    // the parser's stack, and a file that merely begins with "QORM" falls back to its file name.
    const Case cases[] = {
        {"a.nam",
         namWithMeta(
             R"({"gear_model":"  Spaced  ","alias":"  Al  ","tone_type":"crunch","slot":"","gear_type":"pedal","device":"TS"})"),
         "  Spaced  ", "Al", 2, 0, "TS"},
        {"b.NAM", namWithMeta(R"({"slot":"preamp","gear_type":"pedal","tone_type":"Modern"})"), "b", "", 4, 1,
         ""},
        {"c.nam", namWithMeta(R"({"slot":"cab"})"), "c", "", 0, 3, ""},
        {"d.nam", namWithMeta(R"([1,2])"), "d", "", 0, 2, ""},
        {"e.nam", "not json", "e", "", 0, 2, ""},
        {"f.nam", namWithMeta(R"({"gear_model":5})"), "5", "", 0, 2, ""},
        {"f2.nam", namWithMeta(R"({"gear_model":1.5,"alias":true})"), "1.5", "1", 0, 2, ""},
        {"f3.nam", namWithMeta(R"({"gear_model":-7,"alias":null,"device":[1]})"), "-7", "", 0, 2, ""},
        {"g.nam", "{\"metadata\":" + std::string(5000, '[') + std::string(5000, ']') + "}", "g", "", 0, 2,
         ""},
        {"h.qorm", qormWith(R"({"gear_model":"Compact","tone_type":"edge","gear_type":"amp","alias":" Q "})"),
         "Compact", "Q", 1, 1, ""},
        {"i.QORM", "QORM but not a container", "i", "", 0, 2, ""},
        {"j.qorm", qormWith(""), "j", "", 0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = root.getChildFile(c.file);
        writeBytes(file, c.bytes);
        // As with packs, the factory flag and folder path are simply carried over from the caller.
        const Pack pack = DeviceLibrary::readBareModel(file, true, {"f1"});
        EXPECT_TRUE(pack.bare);
        EXPECT_FALSE(pack.zipped);
        EXPECT_TRUE(pack.factory);
        EXPECT_EQ(pack.folders, juce::StringArray("f1"));
        EXPECT_EQ(pack.name, c.name);
        EXPECT_EQ(pack.alias, c.alias);
        EXPECT_EQ(pack.toneClass, c.tone);
        EXPECT_EQ(pack.gearClass, c.gear);
        // Without a rig id a bare capture cannot be a duplicate of anything, which is why two
        // captures with the same name both survive a scan. The modification time stays 0 although
        // the file has one.
        EXPECT_TRUE(pack.rigId.isEmpty() && pack.familyId.isEmpty());
        EXPECT_EQ(pack.modified, 0);
        // The capture is wrapped as a rig with one stage whose single file is the capture itself,
        // so it has the same shape as a pack read from a description.
        ASSERT_EQ(pack.rig.chain.size(), 1u);
        const auto& stage = pack.rig.chain[0];
        EXPECT_EQ(stage.kind, 0);
        EXPECT_EQ(stage.circuit, c.circuit);
        EXPECT_EQ(pack.rig.name, pack.shownName().toStdString());
        EXPECT_EQ(stage.controlSet.model, pack.rig.name);
        ASSERT_EQ(stage.controlSet.files.size(), 1u);
        EXPECT_EQ(stage.controlSet.files[0].file, c.file);
        // The whole file, whatever the entry name.
        EXPECT_EQ(readAll(pack, ""), c.bytes);
        EXPECT_EQ(readAll(pack, "../anything"), c.bytes);
    }
}

// Classes 0 and 2 are the defaults, and the name is the file's: the same outcome as the
// metadata-free rows above, here with a real capture.
TEST(BareModel, RealCaptureIsListedUnderItsFileName) {
    VELO_REQUIRE_FIXTURE(path, "captures/feather-pedal.nam");
    const juce::File file(path.string());
    const Pack pack = DeviceLibrary::readBareModel(file, false, {});
    EXPECT_EQ(pack.name, "feather-pedal");
    EXPECT_EQ(pack.toneClass, 0);
    EXPECT_EQ(pack.gearClass, 2);
    EXPECT_EQ(DeviceLibrary::readEntry(pack, "x").getSize(), std::size_t(file.getSize()));
}

// Folder lookup works on paths: it prefers what exists but creates nothing itself. The existence
// of the candidates is changed step by step, so the order of these checks matters.
TEST(DeviceFolders, FactoryCandidatesAndDataFolderFollowTheRoots) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    FolderRoots roots;
    roots.userData = root.getChildFile("config");
    roots.shareRoots = {root.getChildFile("a"), root.getChildFile("b")};

    // A known amp id maps to its folder name with a space; an unknown id is used as the folder
    // name unchanged.
    EXPECT_EQ(velomamp::device::devicesFolder("SorrelbyAmp", roots),
              root.getChildFile("config/Quillfen/Amps/Sorrelby Amp/Devices"));
    EXPECT_EQ(velomamp::device::devicesFolder("Unknown", roots),
              root.getChildFile("config/Quillfen/Amps/Unknown/Devices"));
    // Without a user data root there is no path to build on, and the null file is returned instead
    // of a relative one.
    EXPECT_EQ(velomamp::device::devicesFolder("SorrelbyAmp", FolderRoots{}), juce::File());
    // One candidate per share root, in the order of the roots.
    const auto candidates = velomamp::device::factoryFolderCandidates("SorrelbyAmp", roots);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], root.getChildFile("a/Quillfen/Amps/Sorrelby Amp/Factory"));
    EXPECT_EQ(velomamp::device::factoryFolder("SorrelbyAmp", roots), candidates[0]);  // none exists
    candidates[1].createDirectory();
    // The first existing candidate wins: with "b" alone present it is chosen, and once "a" exists
    // too, the earlier root takes over again.
    EXPECT_EQ(velomamp::device::factoryFolder("SorrelbyAmp", roots), candidates[1]);
    candidates[0].createDirectory();
    EXPECT_EQ(velomamp::device::factoryFolder("SorrelbyAmp", roots), candidates[0]);
    EXPECT_EQ(velomamp::device::factoryFolder("SorrelbyAmp", FolderRoots{}), juce::File());
    EXPECT_FALSE(root.getChildFile("config").exists());

    // The list mixes line endings, blank lines, padded names and an indented comment, and its last
    // line has no line break. Three names remain, trimmed and in file order.
    writeBytes(
        candidates[0].getChildFile("sets/SorrelbyAmp.txt"),
        "# factory devices\r\n\n  Clean.velomrig.zip  \r\nIRs/Other/01.wav\n   # indented comment\n\t\nLast");
    EXPECT_EQ(velomamp::device::readFactorySet(candidates[0], "SorrelbyAmp"),
              juce::StringArray({"Clean.velomrig.zip", "IRs/Other/01.wav", "Last"}));
    // A folder without a list gives an empty set, not an error.
    EXPECT_TRUE(velomamp::device::readFactorySet(candidates[1], "SorrelbyAmp").isEmpty());
}

// Runs the whole path from folder roots to the ordered list. The same library object is scanned
// again and again while the folders change.
TEST(DeviceScan, FactorySetDevicesFolderMergeAndFilter) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    FolderRoots roots;
    roots.userData = root.getChildFile("config");
    // The first share root does not exist, so the factory folder has to be found under the second.
    roots.shareRoots = {root.getChildFile("missing"), root.getChildFile("share")};
    const auto factory = root.getChildFile("share/Quillfen/Amps/Sorrelby Amp/Factory");
    const auto devices = root.getChildFile("config/Quillfen/Amps/Sorrelby Amp/Devices");

    // Factory: only what the set list names, and never inside its sub-folders.
    zipPack(factory, "Clean.velomrig.zip", rigJson("dup", "Factory Clean"));
    // Differs from the listed archive in case alone and must stay out: set list names are matched
    // exactly.
    zipPack(factory, "clean.velomrig.zip", rigJson("other", "Lower Case"));
    writeBytes(factory.getChildFile("Bare.nam"), namWithMeta(R"({"gear_model":"Factory Bare"})"));
    // "Nested" is on the list but has no "rig.json" of its own, so it is not a pack, and the scan
    // does not go on to look for "Inner" inside it.
    folderPack(factory.getChildFile("Nested"), "Inner", rigJson("inner", "Inner"));
    writeBytes(factory.getChildFile("sets/SorrelbyAmp.txt"), "Clean.velomrig.zip\nBare.nam\nNested\n");

    DeviceLibrary library;
    library.scanFolders("SorrelbyAmp", 2, roots);
    EXPECT_TRUE(devices.isDirectory());  // created when missing
    // The archive shows its file name, the bare capture the name from its metadata.
    EXPECT_EQ(names(library), juce::StringArray({"Clean", "Factory Bare"}));
    EXPECT_TRUE(library.packs[0].factory);

    // User devices: duplicates of the factory pack lose, duplicates among themselves
    // keep the newest, then the name that sorts first byte-wise.
    folderPack(devices, "Shadow", rigJson("dup", "User Copy"));
    const auto older = folderPack(devices.getChildFile("x"), "Older", rigJson("twin", "Older"));
    const auto newer = folderPack(devices.getChildFile("y"), "Newer", rigJson("twin", "Newer"));
    // Without explicit times both folders could carry nearly the same stamp, and which twin is
    // newer would be left to chance.
    older.setLastModificationTime(juce::Time(1500000000000));
    newer.setLastModificationTime(juce::Time(1600000000000));
    // With equal rig ids and equal times the byte order of the names decides: "A" sorts before
    // "a", so "Alpha" stays and "alpha" goes.
    const auto lower = folderPack(devices.getChildFile("p"), "alpha", rigJson("tie", "a"));
    const auto upper = folderPack(devices.getChildFile("q"), "Alpha", rigJson("tie", "A"));
    lower.setLastModificationTime(juce::Time(1500000000000));
    upper.setLastModificationTime(juce::Time(1500000000000));
    // Same shown name but no rig id, so both are expected in the list.
    writeBytes(devices.getChildFile("One.nam"), namWithMeta(R"({"gear_model":"Same"})"));
    writeBytes(devices.getChildFile("Two.nam"), namWithMeta(R"({"gear_model":"Same"})"));
    folderPack(devices, "Cabinet", rigJson("cab", "Cabinet", "cab"));
    folderPack(devices, "Drive", rigJson("drive", "Drive", "pedal"));
    folderPack(devices, "Loose", rigJson("loose", "Loose", ""));
    // A leading dot does not hide a capture; it is listed as ".hidden". The text file is ignored
    // for its extension.
    writeBytes(devices.getChildFile(".hidden.nam"), capture);
    writeBytes(devices.getChildFile("notes.txt"), "not a device");

    // A scan replaces the previous list. If it appended, the two factory devices would appear
    // twice.
    library.scanFolders("SorrelbyAmp", 2, roots);
    EXPECT_EQ(names(library), juce::StringArray({"Clean", "Factory Bare", ".hidden", "Drive", "Loose", "Same",
                                                 "Same", "Alpha", "Newer"}));
    EXPECT_TRUE(library.packs[0].factory);

    // The number selects a gear: 0 keeps pedals, 1 keeps amps, 2 keeps both. Devices without a
    // clear gear class pass each of these filters, and "Cabinet" passes none.
    library.scanFolders("SorrelbyAmp", 0, roots);
    EXPECT_EQ(names(library),
              juce::StringArray({"Factory Bare", ".hidden", "Drive", "Loose", "Same", "Same"}));
    library.scanFolders("SorrelbyAmp", 1, roots);
    EXPECT_EQ(names(library), juce::StringArray({"Clean", "Factory Bare", ".hidden", "Loose", "Same", "Same",
                                                 "Alpha", "Newer"}));

    // Without a set list no factory device is listed.
    factory.getChildFile("sets/SorrelbyAmp.txt").deleteFile();
    library.scanFolders("SorrelbyAmp", 2, roots);
    EXPECT_EQ(library.packs[0].name, ".hidden");
    for (const auto& p : library.packs) EXPECT_FALSE(p.factory);
    // "Shadow" comes back: it was dropped as a duplicate of the factory pack, and that pack is no
    // longer listed.
    EXPECT_TRUE(names(library).contains("Shadow"));

    // No roots at all: nothing found and nothing created.
    library.scanFolders("SorrelbyAmp", 2, FolderRoots{});
    EXPECT_TRUE(library.packs.isEmpty());
}

TEST(DeviceScan, FoldersDepthPackFoldersAndLinks) {
    velotest::TempDir dir;
    // "Devices" is a sub-folder of the temporary directory so that a link target can lie outside
    // the scanned tree.
    const auto devices = folderOf(dir).getChildFile("Devices");
    // Eight levels below "Devices" are searched, a ninth is not.
    auto deep = devices;
    for (int level = 1; level <= 9; ++level) {
        deep = deep.getChildFile("L" + juce::String(level));
        writeBytes(deep.getChildFile("depth" + juce::String(level) + ".nam"), capture);
    }
    // A pack folder is never entered.
    const auto pack = folderPack(devices, "Outer", rigJson("outer", "Outer"));
    // Both the nested pack and the capture below are valid devices by themselves; they are skipped
    // because of where they are.
    folderPack(pack, "InnerPack", rigJson("inner", "Inner"));
    writeBytes(pack.getChildFile("inside.nam"), capture);
    // Compact captures count as bare captures, whatever the case of their extension.
    writeBytes(devices.getChildFile("compact.QORM"), "not even a container");
    // Holds a proper capture, but the extension decides, so it is not listed.
    writeBytes(devices.getChildFile("model.json"), capture);
    // A folder named like an archive without "rig.json" is an ordinary folder.
    writeBytes(devices.getChildFile("Fake.velomrig.zip/found.nam"), capture);
    // Links: a loop back to an ancestor is not followed; a link elsewhere is.
    const auto elsewhere = folderOf(dir).getChildFile("elsewhere");
    writeBytes(elsewhere.getChildFile("linked.nam"), capture);
    const auto loops = devices.getChildFile("Loops");
    writeBytes(loops.getChildFile("looped.nam"), capture);
    // Two forms of loop: "again" points to the folder it lies in, "top" to the scanned folder
    // above it.
    std::filesystem::create_directory_symlink(loops.getFullPathName().toStdString(),
                                              loops.getChildFile("again").getFullPathName().toStdString());
    std::filesystem::create_directory_symlink(devices.getFullPathName().toStdString(),
                                              loops.getChildFile("top").getFullPathName().toStdString());
    std::filesystem::create_directory_symlink(elsewhere.getFullPathName().toStdString(),
                                              devices.getChildFile("Link").getFullPathName().toStdString());

    DeviceLibrary library;
    library.scan(2, juce::File(), devices, {});
    const auto found = names(library);
    for (int level = 1; level <= 8; ++level)
        EXPECT_TRUE(found.contains("depth" + juce::String(level))) << level;
    EXPECT_FALSE(found.contains("depth9"));
    EXPECT_TRUE(found.contains("Outer"));
    EXPECT_FALSE(found.contains("Inner"));
    EXPECT_FALSE(found.contains("inside"));
    EXPECT_TRUE(found.contains("found"));
    EXPECT_TRUE(found.contains("compact"));
    EXPECT_FALSE(found.contains("model"));
    EXPECT_TRUE(found.contains("linked"));
    // Counts instead of asking for presence, since a followed loop would list the same capture
    // again under a longer path.
    int looped = 0;
    for (const auto& n : found) looped += n == "looped" ? 1 : 0;
    EXPECT_EQ(looped, 1);

    for (const auto& p : library.packs)
        if (p.name == "depth3") {
            // The path runs from just below the scanned folder down to the one holding the file;
            // the scanned folder itself is not part of it.
            EXPECT_EQ(p.folders, juce::StringArray({"L1", "L2", "L3"}));
        }
}

// Takes a description that uses most stage features through archive, scan and parser in one go,
// then reads the real captures it names.
TEST(RigPack, FullDescriptionAndRealCapturesThroughAnArchive) {
    VELO_REQUIRE_FIXTURE(captureA, "captures/feather-pedal.nam");
    VELO_REQUIRE_FIXTURE(captureB, "captures/lite-drive.nam");
    juce::MemoryBlock a, b;
    ASSERT_TRUE(juce::File(captureA.string()).loadFileAsData(a));
    ASSERT_TRUE(juce::File(captureB.string()).loadFileAsData(b));

    const std::string rig = R"({
      "format": "velomrig", "schema": 5, "rig_id": "full", "family_id": "fam", "name": "Full Rig",
      "url": "https://example.invalid/full",
      "chain": [
        {"kind": "eq", "model": "Five Band", "defaults": {"Bass": 5}, "hidden": ["Presence"]},
        {"kind": "nam", "slot": "amp", "tone_type": "crunch", "gear": {"make": "Mk", "model": "M1", "year": 1970},
         "high_pass": {"hz": 40, "db_per_oct": 12}, "low_pass": {"hz": 9000, "db_per_oct": 6, "placement": "pre"},
         "controls": [{"name": "Gain", "role": "gain", "values": [2, 8], "sweep": 10},
                      {"name": "Bright", "role": "boost", "values": ["off", "on"]}],
         "files": [{"file": "models/Gain2.nam", "settings": {"Gain": 2, "Bright": "off"}, "lag_samples": 3},
                   {"file": "models/gain8.nam", "settings": {"Gain": 8, "Bright": "on"},
                    "clean_match": {"lag_samples": 4, "polarity": -1, "allpass_hz": [120]}}],
         "tone": [
           {"name": "Bass", "grid": {"points": 2}, "reference": "5",
            "positions": [{"value": "0", "db": [-6, -1]}, {"value": "5", "db": [0, 0]}]},
           {"name": "Voice", "reference": "flat",
            "positions": [{"value": "flat", "sections": []},
                          {"value": "scoop", "sections": [{"type": "bell", "hz": 700, "q": 0.8, "gain_db": -4}]}]},
           {"name": "Mid Freq", "sweep": 4, "reference": "2",
            "positions": [{"value": "0", "norm": 0, "hz": 300}, {"value": "2", "norm": 0.5, "hz": 750},
                          {"value": "4", "norm": 1, "hz": 1800}]},
           {"name": "Mid", "sweep": 10, "reference": "5",
            "sections": [{"type": "bell", "hz": 750, "q": 0.9, "range_db": [-10, 10], "hz_by": "Mid Freq"}]}],
         "blend": [{"name": "Mix", "sweep": 10, "reference": "10",
                    "positions": [{"value": "0", "norm": 0, "dry_db": 0, "wet_db": -120},
                                  {"value": "10", "norm": 1, "dry_db": -120, "wet_db": 0}]}]},
        {"kind": "ir", "files": ["cab.wav"]}
      ]})";
    velotest::TempDir dir;
    const auto devices = folderOf(dir).getChildFile("Devices");
    // Built with an explicit length, so a zero byte in a capture would not cut it short.
    const std::string bytesA(static_cast<const char*>(a.getData()), a.getSize());
    const std::string bytesB(static_cast<const char*>(b.getData()), b.getSize());
    // Each member is stored in a different case than the description uses: "Gain2.nam" is named
    // but "gain2.nam" stored, and the reverse for the other.
    zipPack(devices, "Full.velomrig.zip", rig, {{"models/gain2.nam", bytesA}, {"models/Gain8.nam", bytesB}});

    DeviceLibrary library;
    library.scan(2, juce::File(), devices, {});
    ASSERT_EQ(library.packs.size(), 1);
    // Refers into the library's list, as does the stage below, so the library must not be scanned
    // again while these are in use.
    const Pack& pack = library.packs[0];
    EXPECT_EQ(pack.name, "Full");
    EXPECT_EQ(pack.alias, "Full Rig");
    EXPECT_EQ(pack.toneClass, 0);  // from the eq stage, the first of a known kind
    // The eq stage has no slot, so gear is the default 2 even though the next stage says "amp".
    EXPECT_EQ(pack.gearClass, 2);
    EXPECT_EQ(pack.rig.url, "https://example.invalid/full");
    ASSERT_EQ(pack.rig.chain.size(), 3u);
    const auto& stage = pack.rig.chain[1];
    // The high pass gives no placement and gets "post"; the low pass states "pre" and keeps it.
    EXPECT_EQ(stage.highPass, (DeviceLibrary::Filter{40, 12, "post"}));
    EXPECT_EQ(stage.lowPass, (DeviceLibrary::Filter{9000, 6, "pre"}));
    // The model comes from the "gear" object of the stage, not from the rig's name.
    EXPECT_EQ(stage.controlSet.model, "M1");
    ASSERT_EQ(stage.controlSet.controls.size(), 2u);
    ASSERT_EQ(stage.controlSet.files.size(), 2u);
    // The description has the number 2 here. Settings are kept as text, so numeric positions and
    // ones like "off" are handled alike.
    EXPECT_EQ(stage.controlSet.files[0].settings.at("Gain"), "2");
    EXPECT_EQ(stage.controlSet.files[1].cleanMatch->allpassHz, std::vector<double>{120});
    ASSERT_EQ(stage.tones.size(), 4u);
    // The "Mid" bell takes its frequency from another control, and the link is kept as that
    // control's name.
    EXPECT_EQ(stage.tones[3].sections[0].hzBy, "Mid Freq");
    EXPECT_EQ(stage.tones[2].positions.size(), 3u);
    EXPECT_EQ(stage.blends.size(), 1u);
    EXPECT_EQ(pack.rig.chain[2].irFiles, std::vector<std::string>{"cab.wav"});

    // The capture files the description names are read from the archive by name,
    // whatever the case the archive stores them in.
    EXPECT_EQ(DeviceLibrary::readEntry(pack, stage.controlSet.files[0].file), a);
    EXPECT_EQ(DeviceLibrary::readEntry(pack, stage.controlSet.files[1].file), b);
}
