/*
 * Checks the order in which devices are displayed. Most tests fill a library by hand, call
 * putInDisplayOrder and compare the shown names; the last one gets its order from a scan of real
 * folders, which sorts without a further call. Factory devices come before user devices, user
 * folders follow depth first, and inside one folder families stay together as groups sorted by
 * label. Within a family the tone class decides, then the name.
 */
#include <gtest/gtest.h>

#include "devices/device_library.h"
#include "devices/device_test_files.h"

using velomamp::device::DeviceLibrary;
using Pack = DeviceLibrary::Pack;

namespace {

// One table row per device. The defaults let a row name just what matters to its case: a user
// device, no family, tone class 0, directly in the top folder.
struct Device {
    Device(juce::String n, bool f = false, juce::String family = {}, int tone = 0,
           juce::StringArray path = {}, juce::String a = {})
        : name(std::move(n)),
          factory(f),
          familyId(std::move(family)),
          toneClass(tone),
          folders(std::move(path)),
          alias(std::move(a)) {}
    juce::String name;
    bool factory;
    juce::String familyId;
    int toneClass;
    juce::StringArray folders;
    juce::String alias;
};

// Adds the devices in table order without touching the disk, then returns the shown names after
// sorting. Table order matters where sort keys are equal.
juce::StringArray ordered(const std::vector<Device>& devices) {
    DeviceLibrary library;
    for (const auto& d : devices) {
        Pack p;
        p.name = d.name;
        p.alias = d.alias;
        p.factory = d.factory;
        p.familyId = d.familyId;
        p.toneClass = d.toneClass;
        p.folders = d.folders;
        library.add(std::move(p));
    }
    library.putInDisplayOrder();
    juce::StringArray names;
    for (const auto& p : library.packs) names.add(p.shownName());
    return names;
}

}  // namespace

TEST(DeviceOrder, FamiliesGroupAndGroupsSortByLabel) {
    struct Case {
        const char* name;
        std::vector<Device> devices;
        juce::StringArray expected;
    };
    // Labels decide where a family lands. "Foo Amp Lead" and "Foo Amp Clean" share "Foo Amp",
    // which follows "Bar". "Lead Stack" and "Crunch Box" share no first word, so the id "F7"
    // places them between "Da" and "Ga". "Foo" and "foo" count as different words, so that label
    // is the id "f", which sorts before "Fa"; the label "Foo" would have come after it. Natural
    // order puts 2 before 10, and tone class goes before names: "X 1" with class 3 comes last.
    const Case cases[] = {
        {"family members by tone class, group labelled by common words",
         {{"Foo Amp Lead", true, "foo", 3}, {"Bar", true}, {"Foo Amp Clean", true, "foo", 0}},
         {"Bar", "Foo Amp Clean", "Foo Amp Lead"}},
        {"no common first word: the family id labels the group",
         {{"Ga", true}, {"Lead Stack", true, "F7", 0}, {"Da", true}, {"Crunch Box", true, "F7", 0}},
         {"Da", "Crunch Box", "Lead Stack", "Ga"}},
        {"labels in natural order ignoring case",
         {{"Amp 10", true}, {"amp 2", true}, {"AMP 1", true}},
         {"AMP 1", "amp 2", "Amp 10"}},
        {"equal tone class: natural order of names",
         {{"X 10", true, "x", 2}, {"x 9", true, "x", 2}, {"X 1", true, "x", 3}},
         {"x 9", "X 10", "X 1"}},
        {"common words are compared with their case",
         {{"Foo Lead", true, "f", 0}, {"foo Clean", true, "f", 1}, {"E", true}, {"Fa", true}},
         {"E", "Foo Lead", "foo Clean", "Fa"}},
        {"the shown name falls back to the alias",
         {{"", true, "", 0, {}, "Beta"}, {"Alpha", true}},
         {"Alpha", "Beta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ordered(c.devices), c.expected);
    }
}

TEST(DeviceOrder, EqualLabelsAreStable) {
    // Groups with the same label stay in the order of their first members: the
    // family "one" (listed first) comes before "two".
    DeviceLibrary library;
    // The "two" pack stands between the members of "one" and has the lowest tone class. Neither
    // may pull it forward: tone class orders members within a family, not the groups.
    for (const auto& [family, tone] : {std::pair{"one", 1}, std::pair{"two", 0}, std::pair{"one", 0}}) {
        Pack p;
        p.name = "Same";
        p.factory = true;
        p.familyId = family;
        p.toneClass = tone;
        library.add(std::move(p));
    }
    library.putInDisplayOrder();
    // Also shows that packs with equal names and no rig id are not merged when added; stops the
    // test before the indexing below if they were.
    ASSERT_EQ(library.packs.size(), 3);
    EXPECT_EQ(library.packs[0].familyId, "one");
    EXPECT_EQ(library.packs[0].toneClass, 0);
    EXPECT_EQ(library.packs[1].familyId, "one");
    EXPECT_EQ(library.packs[2].familyId, "two");
}

// Origin splits a family: the two "fam" devices are not grouped, because one is factory and one is
// user. Devices without a folder precede those in folders. Folder "a" is then finished with "sub"
// and "deeper" before "B" begins, ignoring case, and "x 2" comes before "x 10".
TEST(DeviceOrder, OriginsThenFoldersDepthFirst) {
    const std::vector<Device> devices = {
        {"Zulu Nested", false, "", 0, {"B"}},   {"Aardvark User", false},
        {"Inner", false, "", 0, {"a", "sub"}},  {"Zebra Factory", true},
        {"Own of a", false, "", 0, {"a"}},      {"Shared Fam User", false, "fam", 0},
        {"Shared Fam Factory", true, "fam", 0}, {"Deeper", false, "", 0, {"a", "sub", "deeper"}},
        {"Amp 10 dir", false, "", 0, {"x 10"}}, {"Amp 2 dir", false, "", 0, {"x 2"}},
        {"Also in a", false, "", 0, {"a"}},
    };
    EXPECT_EQ(ordered(devices), juce::StringArray({"Shared Fam Factory", "Zebra Factory", "Aardvark User",
                                                   "Shared Fam User", "Also in a", "Own of a", "Inner",
                                                   "Deeper", "Zulu Nested", "Amp 2 dir", "Amp 10 dir"}));
}

// The same rules starting from files, with merging of duplicates before the ordering.
TEST(DeviceOrder, ScanOfAMixedTreeIsStable) {
    velotest::TempDir dir;
    const auto root = devtest::folderOf(dir);
    const auto factory = root.getChildFile("Factory");
    const auto devices = root.getChildFile("Devices");
    using devtest::folderPack;
    using devtest::rigJson;
    using devtest::zipPack;
    zipPack(factory, "Stack Lead.velomrig.zip",
            rigJson("stack-lead", "Stack Lead", "amp", "hi-gain", "stack"));
    zipPack(factory, "Stack Clean.velomrig.zip",
            rigJson("stack-clean", "Stack Clean", "amp", "clean", "stack"));
    folderPack(factory, "Boost", rigJson("boost", "Boost", "pedal", "edge"));
    // Selects the factory devices but does not order them: "Boost" is last here and first in the
    // result.
    const juce::StringArray set = {"Stack Lead.velomrig.zip", "Stack Clean.velomrig.zip", "Boost"};
    // A user copy of a factory pack is merged away; a user family stays apart.
    zipPack(devices, "Stack Lead Copy.velomrig.zip",
            rigJson("stack-lead", "Stack Lead", "amp", "hi-gain", "stack"));
    folderPack(devices, "Mine Crunch", rigJson("mine-crunch", "Mine Crunch", "amp", "crunch", "mine"));
    folderPack(devices, "Mine Clean", rigJson("mine-clean", "Mine Clean", "amp", "clean", "mine"));
    devtest::writeBytes(devices.getChildFile("Loose.nam"), devtest::namWithMeta(R"({"tone_type":"modern"})"));
    // Captures without metadata, named after their files. "b" is written before "A", so the
    // expected order cannot come from the order of creation.
    devtest::writeBytes(devices.getChildFile("b/Second.nam"), "{}");
    devtest::writeBytes(devices.getChildFile("A/First.nam"), "{}");
    devtest::writeBytes(devices.getChildFile("A/deep/Third.nam"), "{}");

    const juce::StringArray expected = {"Boost",       "Stack Clean", "Stack Lead", "Loose", "Mine Clean",
                                        "Mine Crunch", "First",       "Third",      "Second"};
    // A fresh library each time, so the second run cannot profit from an already sorted list.
    for (int run = 0; run < 2; ++run) {
        DeviceLibrary library;
        library.scan(2, factory, devices, set);
        juce::StringArray names;
        for (const auto& p : library.packs) names.add(p.shownName());
        EXPECT_EQ(names, expected);
        // Position 2 is "Stack Lead", which exists on both sides with the same rig id; the factory
        // one has to be the survivor.
        EXPECT_TRUE(library.packs[2].factory);
    }
}
