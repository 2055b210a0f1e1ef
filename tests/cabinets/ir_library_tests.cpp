/*
 * Checks where cabinet responses are looked for on disk, how the factory rows get their bytes, and
 * how the user's own folder is scanned and read. Each test builds its files in a fresh
 * velotest::TempDir and hands the code that folder, mostly through FolderRoots, so nothing
 * installed on the machine affects the results. The factory tests depend on order: files are
 * written before the library is first asked for a row, because later changes on disk are seen only
 * through loadOnDemand. Real pipes and symbolic links are created, which needs a POSIX system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "cabinets/factory_ir_library.h"
#include "cabinets/ir_folders.h"
#include "cabinets/ir_test_files.h"
#include "cabinets/user_irs.h"
#include "support/fixtures.h"

namespace {

using velomamp::cabs::CabinetProduct;
using velomamp::cabs::FactoryIrLibrary;
using velomamp::cabs::FolderRoots;

using irtest::folderOf;
using irtest::writeBytes;

TEST(IrFolders, CandidatesFactoryFolderAndUserFolderFollowTheRoots) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    FolderRoots roots;
    roots.userData = root.getChildFile("config");
    // The empty root in the middle yields no candidate, so three roots give two paths, in the
    // order of the roots.
    roots.shareRoots = {root.getChildFile("a"), juce::File(), root.getChildFile("b")};
    const auto candidates = velomamp::cabs::factoryFolderCandidates("SorrelbyAmp", roots);
    ASSERT_EQ(candidates.size(), 2);
    // This key's folder name has a space that the key lacks. That is not a general splitting of
    // words: MysteryAmp below keeps its key as the folder name.
    EXPECT_EQ(candidates[0], root.getChildFile("a/Quillfen/Amps/Sorrelby Amp/Factory"));
    EXPECT_EQ(candidates[1], root.getChildFile("b/Quillfen/Amps/Sorrelby Amp/Factory"));
    // With no candidate on disk the first is returned. Once only the second exists, that one is
    // chosen.
    EXPECT_EQ(velomamp::cabs::factoryFolder("SorrelbyAmp", roots), candidates[0]);
    ASSERT_TRUE(candidates[1].createDirectory());
    EXPECT_EQ(velomamp::cabs::factoryFolder("SorrelbyAmp", roots), candidates[1]);
    // Without any roots the answer is an empty File and not a path relative to the working
    // directory.
    EXPECT_EQ(velomamp::cabs::factoryFolder("SorrelbyAmp", FolderRoots{}), juce::File());

    const auto system = FolderRoots::system();
    ASSERT_EQ(system.shareRoots.size(), 3);
    EXPECT_EQ(system.shareRoots[1], juce::File("/usr/local/share"));
    EXPECT_EQ(system.shareRoots[2], juce::File("/usr/share"));

    const auto irs = velomamp::cabs::userIrFolder("MysteryAmp", roots);
    EXPECT_EQ(irs, root.getChildFile("config/Quillfen/Amps/MysteryAmp/IRs"));
    // Nothing here created the folder, so userIrFolder itself must have done so.
    EXPECT_TRUE(irs.isDirectory());
    EXPECT_EQ(velomamp::cabs::userIrFolder("MysteryAmp", FolderRoots{}), juce::File());
    EXPECT_EQ(velomamp::cabs::factoryIrPath("Other", "01-cookie-monster.wav"),
              "IRs/Other/01-cookie-monster.wav");
}

TEST(IrFolders, SetListsKeepTrimmedEntriesAndNeverBlock) {
    velotest::TempDir dir;
    const auto folder = folderOf(dir);
    // One text covers the parsing cases: CRLF and LF ends, a blank line, a comment after a tab,
    // spaces around an entry, and a last line without a newline.
    writeBytes(folder.getChildFile("sets/SorrelbyAmp.txt"),  // the legal name of the key
               "# list\r\n\n  IRs/Other/01-cookie-monster.wav  \r\n\t# note\nDevices/x.zip");
    EXPECT_EQ(velomamp::cabs::readIrSet(folder, "Sorrelby:Amp"),
              juce::StringArray({"IRs/Other/01-cookie-monster.wav", "Devices/x.zip"}));
    EXPECT_TRUE(velomamp::cabs::readIrSet(folder, "Nothing").isEmpty());
    // A pipe named like a list would block the reader for ever.
    const auto pipe = folder.getChildFile("sets/Piped.txt");
    // Needs the sets folder, which exists since the list above was written. Opening a pipe for
    // reading waits until someone opens it for writing.
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE(velomamp::cabs::readIrSet(folder, "Piped").isEmpty());
}

// Names are refused by their spelling and not tidied up: x/../y.wav would end inside the folder
// and is still turned down. A leading slash or tilde matters because juce::File takes such a name
// as absolute, and getChildFile would then ignore irs.
TEST(IrFolders, StateFileNamesResolveOnlyInsideTheIrsFolder) {
    velotest::TempDir dir;
    const auto irs = folderOf(dir).getChildFile("IRs");
    const struct {
        const char* name;
        const char* expected;  // relative to irs, or null for a refusal
    } cases[] = {
        {"a.wav", "a.wav"},
        {"Marshall/4x12 v30.wav", "Marshall/4x12 v30.wav"},
        {"..", nullptr},
        {"../settings.json", nullptr},
        {"x/../../y.wav", nullptr},
        {"x/../y.wav", nullptr},
        {"./a.wav", nullptr},
        {"/etc/passwd", nullptr},
        {"~/x.wav", nullptr},
        {"~root", nullptr},
        {"x\\..\\..\\y.wav", nullptr},
        {"x//y.wav", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither irs nor any of these files exists, so a result says only that the name is
        // acceptable, not that there is a file to open.
        const auto file = velomamp::cabs::resolveUserIrFile(irs, c.name);
        if (c.expected == nullptr) {
            EXPECT_FALSE(file.has_value());
        } else {
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(*file, irs.getChildFile(c.expected));
        }
    }
    // A good name is refused too when there is no folder to resolve it in.
    EXPECT_FALSE(velomamp::cabs::resolveUserIrFile(juce::File(), "a.wav").has_value());
}

// Gives each test its own share root and the factory path that belongs to the key. SetUp only
// works out the path; the folder appears when a test writes its first file there.
class FactoryRows : public ::testing::Test {
protected:
    void SetUp() override {
        roots.shareRoots = {folderOf(dir)};
        factory = folderOf(dir).getChildFile("Quillfen/Amps/" + juce::String(key) + "/Factory");
    }
    velotest::TempDir dir;
    FolderRoots roots;
    juce::File factory;
    // Serves as the product key, the folder name and the name of the set list, so the three have
    // to stay the same.
    const char* key = "RowsAmp";
};

TEST_F(FactoryRows, ListedRowsCarryTheirBytesAndUnlistedOnesFallBack) {
    writeBytes(factory.getChildFile("IRs/Deep Space/11-red-giant.wav"), "red");
    writeBytes(factory.getChildFile("IRs/Other/04-kaiju-tamer.wav"), "kaiju");  // present, not listed
    writeBytes(factory.getChildFile("sets/RowsAmp.txt"),
               "IRs/Deep Space/11-red-giant.wav\nIRs/Other/01-cookie-monster.wav\n");
    // Built after the files are written, since the rows are cached and a file added later is not
    // noticed by get.
    FactoryIrLibrary library(roots);
    const CabinetProduct product{key, false};

    // Row 29 is the red-giant file. Its bytes are compared with an explicit size, as nothing
    // promises a terminating zero.
    const auto red = library.get(product, 29);
    ASSERT_NE(red.data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(red.data), std::size_t(red.size)), "red");
    EXPECT_STREQ(red.group, "Deep Space");
    EXPECT_TRUE(red.listed);
    // Row 3 has a file on disk, but the set list leaves it out, so get answers with row 29 and
    // reports 29 as the row.
    EXPECT_EQ(library.get(product, 3).data, red.data);  // unlisted: row 29
    EXPECT_EQ(library.get(product, 3).row, 29);
    // Indexes are clamped to the 31 rows: 40 becomes 30 and -5 becomes 0. Row 30 is not in the
    // list and falls back to 29, while row 0 is listed and stays itself with null data.
    EXPECT_EQ(library.get(product, 40).data, red.data);  // 30, unlisted
    const auto cookie = library.get(product, -5);        // row 0: listed, absent
    EXPECT_EQ(cookie.data, nullptr);
    EXPECT_TRUE(cookie.listed);
    EXPECT_EQ(cookie.row, 0);
    // The same key and row with the second field true give no data, although the row is loaded for
    // false.
    EXPECT_EQ(library.get(CabinetProduct{key, true}, 29).data, nullptr);

    // Bytes the state reader found for a listed but absent row fill it.
    writeBytes(factory.getChildFile("IRs/Other/01-cookie-monster.wav"), "cookie");
    EXPECT_EQ(library.get(product, 0).data, nullptr);  // the cache is not read again
    // Reads this one row from disk into the library, after which get returns it.
    EXPECT_TRUE(library.loadOnDemand(key, 0));
    const auto found = library.get(product, 0);
    ASSERT_NE(found.data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(found.data), std::size_t(found.size)), "cookie");
    EXPECT_STREQ(found.group, "Other");
    EXPECT_FALSE(library.loadOnDemand(key, 5));  // no file
    // Just past the last row, 30. Here the index is refused, where get would clamp it.
    EXPECT_FALSE(library.loadOnDemand(key, 31));
}

TEST_F(FactoryRows, WithoutASetListEveryRowIsListedAndNoneLoaded) {
    writeBytes(factory.getChildFile("IRs/Deep Space/11-red-giant.wav"), "red");
    FactoryIrLibrary library(roots);
    const CabinetProduct product{key, false};
    // The file for row 29 is on disk, yet its data is null as well until loadOnDemand asks for it.
    for (int i = 0; i < 31; ++i) {
        const auto row = library.get(product, i);
        EXPECT_EQ(row.data, nullptr) << i;
        EXPECT_TRUE(row.listed) << i;
        EXPECT_EQ(row.row, i);
    }
    EXPECT_TRUE(library.loadOnDemand(key, 29));
    EXPECT_NE(library.get(product, 29).data, nullptr);
}

TEST(UserIrScan, FoldersFirstInNaturalOrderWithoutHiddenOrOddFiles) {
    velotest::TempDir dir;
    const auto irs = folderOf(dir);
    for (const char* name : {"B.wav", "a.aif", "z/inner.aiff", "10.wav", "9.wav", ".hidden.wav", "notes.txt",
                             "empty/.keep", "Cab.WAV"})
        writeBytes(irs.getChildFile(name), "x");
    ASSERT_EQ(::mkfifo(irs.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto tree = velomamp::cabs::scanUserIrs(irs);
    EXPECT_TRUE(tree.isFolder);
    // Two folders and five files: 9.wav, 10.wav, a.aif, B.wav and Cab.WAV. The hidden file, the
    // text file and the pipe are left out, while the folder without responses stays in the tree.
    ASSERT_EQ(tree.children.size(), 7u);
    EXPECT_EQ(tree.children[0].file.getFileName(), "empty");
    EXPECT_TRUE(tree.children[0].children.empty());
    EXPECT_EQ(tree.children[1].file.getFileName(), "z");
    juce::Array<juce::File> files;
    // Flattening goes into a folder before moving on, so z/inner.aiff comes before the top-level
    // files, and the empty folder adds nothing. Numbers sort by value, letters without regard to
    // case.
    velomamp::cabs::flattenIrTree(tree, files);
    juce::StringArray names;
    for (const auto& f : files) names.add(f.getRelativePathFrom(irs));
    EXPECT_EQ(names, juce::StringArray({"z/inner.aiff", "9.wav", "10.wav", "a.aif", "B.wav", "Cab.WAV"}));
}

TEST(UserIrScan, LinksAreFollowedButEveryFolderIsScannedOnce) {
    velotest::TempDir dir;
    const auto irs = folderOf(dir).getChildFile("IRs");
    writeBytes(irs.getChildFile("real/a.wav"), "x");
    namespace fs = std::filesystem;
    const fs::path base = irs.getFullPathName().toStdString();
    // The real folder must exist by now; writing a.wav created it.
    fs::create_directory_symlink(base, base / "real" / "loop");   // back to the top
    fs::create_directory_symlink(base / "real", base / "again");  // a second way in
    // Eight levels of ten links each to the next level: 10^8 paths if each were walked.
    fs::path level = base / "deep";
    for (int d = 0; d < 8; ++d) {
        // Each round makes the next folder and ten links to it, l0 to l9, then steps down. After
        // eight rounds level is the bottom folder, which gets the only deep.wav.
        fs::create_directories(level / "next");
        for (int k = 0; k < 10; ++k)
            fs::create_directory_symlink(level / "next", level / ("l" + std::to_string(k)));
        level /= "next";
    }
    writeBytes(juce::File(level.string()).getChildFile("deep.wav"), "x");
    const auto start = std::chrono::steady_clock::now();
    juce::Array<juce::File> files;
    velomamp::cabs::flattenIrTree(velomamp::cabs::scanUserIrs(irs), files);
    // Some 25 ms beside a load on every core; the 10^8 paths would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    int a = 0, deep = 0;
    for (const auto& f : files) {
        // The comparison counts as 0 or 1.
        a += f.getFileName() == "a.wav";
        deep += f.getFileName() == "deep.wav";
    }
    // Exactly one: none would mean a folder was lost, and two that it was scanned again through a
    // link.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(deep, 1);
}

TEST(UserIrScan, ReadsOnlyRegularFilesWithinTheLimit) {
    velotest::TempDir dir;
    const auto folder = folderOf(dir);
    writeBytes(folder.getChildFile("ok.wav"), "abc");
    writeBytes(folder.getChildFile("empty.wav"), "");
    ASSERT_EQ(::mkfifo(folder.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    auto big = folder.getChildFile("big.wav");
    {
        juce::FileOutputStream out(big);
        ASSERT_TRUE(out.openedOk());
        // Moving past the end and writing one byte makes a file of 8388609 bytes, one more than 8
        // × 1024 × 1024, without writing all of them.
        ASSERT_TRUE(out.setPosition(8388608));
        out.writeByte(1);
    }
    // The block above has closed the stream, so the big file has its full size on disk before it
    // is read.
    const auto ok = velomamp::cabs::readUserIrFile(folder.getChildFile("ok.wav"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->getSize(), 3u);
    // An empty file is a regular file but still gives no result, the same answer as for a missing
    // one.
    EXPECT_FALSE(velomamp::cabs::readUserIrFile(folder.getChildFile("empty.wav")));
    EXPECT_FALSE(velomamp::cabs::readUserIrFile(folder.getChildFile("pipe.wav")));
    EXPECT_FALSE(velomamp::cabs::readUserIrFile(big));
    EXPECT_FALSE(velomamp::cabs::readUserIrFile(folder.getChildFile("none.wav")));
}

}  // namespace
