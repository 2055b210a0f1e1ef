// Items of the "Devices" folder made to break the scan: each is read or refused
// promptly, in bounded memory and without undefined behaviour (the sanitizer run
// of these tests sees that).

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "devices/device_library.h"
#include "devices/device_test_files.h"
#include "support/fixtures.h"

using velomamp::device::DeviceLibrary;
using namespace devtest;

TEST(HostileItems, BareCaptureWithAnIntegerBeyond64Bits) {
    VELO_REQUIRE_FIXTURE(path, "hostile/pack/bare-nam-big-integer.nam");
    const auto pack = DeviceLibrary::readBareModel(juce::File(path.string()), false, {});
    EXPECT_EQ(pack.name, "x");
    EXPECT_EQ(pack.gearClass, 2);
}

// A document nested far deeper than any rig description is refused before the
// parser builds its tree (30 million brackets had taken 2.2 GB).
TEST(HostileItems, DeeplyNestedRigDescriptionIsRefused) {
    const std::string rig = rigJson("r", "Rig");
    const auto withExtra = [&](const std::string& extra) {
        return R"({"extra":)" + extra + "," + rig.substr(1);
    };
    bool accepted = false;
    (void)DeviceLibrary::parsePack(withExtra(std::string(127, '[') + std::string(127, ']')), accepted);
    EXPECT_TRUE(accepted) << "nesting within the capture loader's bound is read";
    (void)DeviceLibrary::parsePack(withExtra(std::string(1000000, '[') + std::string(1000000, ']')),
                                   accepted);
    EXPECT_FALSE(accepted);
}

// Eight folder levels each holding ten links to the next: no loop, but 10^8
// paths. Every resolved folder is scanned once, so each level's capture is
// listed once, under the first path that reached it.
TEST(HostileItems, LinkFanOutScansEachFolderOnce) {
    velotest::TempDir dir;
    const auto root = folderOf(dir);
    const auto devices = root.getChildFile("Devices");
    devices.createDirectory();
    auto parent = devices;
    for (int level = 1; level <= 8; ++level) {
        const auto target = root.getChildFile("real").getChildFile("F" + juce::String(level));
        writeBytes(target.getChildFile("level" + juce::String(level) + ".nam"), namWithMeta("{}"));
        for (int link = 0; link < 10; ++link)
            std::filesystem::create_directory_symlink(
                target.getFullPathName().toStdString(),
                parent.getChildFile("to" + juce::String(link)).getFullPathName().toStdString());
        parent = target;
    }
    DeviceLibrary library;
    library.scan(2, juce::File(), devices, {});
    ASSERT_EQ(library.packs.size(), 8);
    for (int level = 1; level <= 8; ++level) {
        int seen = 0;
        for (const auto& p : library.packs) seen += p.name == "level" + juce::String(level) ? 1 : 0;
        EXPECT_EQ(seen, 1) << level;
    }
}
