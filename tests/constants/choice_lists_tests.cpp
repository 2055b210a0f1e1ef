/*
 * Pins the choice lists down to their texts and order, then the helpers that turn a number or a
 * stored text into an entry. The expected contents come from listCases(), which the first two
 * tests walk; the factory names are held against factoryIrTable and a few literal names instead.
 * The later tests call the lookup helpers directly with values in range, out of range, on a tie or
 * with near-miss spelling. No test changes a list, so they can run in any order.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "constants/area_choice_lists.h"
#include "constants/choice_lists.h"
#include "constants/factory_irs.h"

namespace {

namespace lists = velomamp::ChoiceLists;

// The list is a reference and not a copy, so the object passed in must outlive the case.
struct ListCase {
    const char* name;
    const juce::StringArray& list;
    std::vector<const char*> entries;  // the whole list, index 0 first
};

// Other subsystems index these lists by number (parameter values, engine
// tables, stored keys), so every entry must stand at its place.
const std::vector<ListCase>& listCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the callers.
    static const std::vector<ListCase> cases{
        {"gateMuteAt", lists::gateMuteAt, {"Start", "End"}},
        {"gateDecayModes", lists::gateDecayModes, {"Normal", "Metal"}},
        {"ampEqModes", lists::ampEqModes, {"Device Tone", "Universal EQ"}},
        {"filterSlopes", lists::filterSlopes, {"6", "12", "18", "24", "48"}},
        {"stereoModes", lists::stereoModes, {"Mono", "Stereo", "Stereo Space"}},
        {"inputLineLabels", lists::inputLineLabels, {"Left", "Right", "L+R"}},
        {"inputLineKeys", lists::inputLineKeys, {"left", "right", "both"}},
        {"delayDivisions",
         lists::delayDivisions,
         {"1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T", "1/16.", "1/16",
          "1/16T"}},
        {"effectPlaces", lists::effectPlaces, {"PRE", "POST"}},
        {"reverbTypes", lists::reverbTypes, {"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"}},
        {"gainCharacters", lists::gainCharacters, {"Clean", "Edge", "Crunch", "High-gain", "Modern"}},
        {"slowMedFast", lists::slowMedFast, {"Slow", "Med", "Fast"}},
        {"autoFastSlow", lists::autoFastSlow, {"Auto", "Fast", "Slow"}},
        {"compressorCharacters", lists::compressorCharacters, {"Smooth", "Punchy", "Opto", "FET", "Squash"}},
        {"driveTypes", lists::driveTypes, {"TS"}},
        {"fourOrSix", lists::fourOrSix, {"4", "6"}},
        {"filterTypes", lists::filterTypes, {"LP", "BP"}},
        {"upDown", lists::upDown, {"Up", "Down"}},
        {"lowMidHigh", lists::lowMidHigh, {"Low", "Mid", "High"}},
        {"stringCounts", lists::stringCounts, {"5 Str", "4 Str"}},
        {"playingStyles", lists::playingStyles, {"Fingers", "Slap"}},
        {"toneLabels", lists::toneLabels, {"Bass", "Middle", "Treble"}},
        {"driveTurns", lists::driveTurns, {"Smoothly", "In steps"}},
        {"gearLabels", lists::gearLabels, {"CLEAN", "CRUNCH", "HI-GAIN"}},
        {"landscapeViews", lists::landscapeViews, {"plains", "1993", "still"}},
    };
    return cases;
}

// An entry inserted in the middle fails here even when its text is right. With "Dotted" put before
// "Metal" in gateDecayModes, the size would be 3 against 2, and "Metal" would have moved from
// index 1 to 2.
TEST(ChoiceLists, EveryEntryStandsAtItsIndex) {
    for (const auto& c : listCases()) {
        SCOPED_TRACE(c.name);
        // This has to stop the test, since the loop below runs to the list's own size and would
        // read past the end of entries if the list had grown.
        ASSERT_EQ(c.list.size(), static_cast<int>(c.entries.size()));
        for (int i = 0; i < c.list.size(); ++i)
            EXPECT_EQ(c.list[i], juce::String(c.entries[i])) << "index " << i;
    }
}

// A repeated text could not be found again from its stored form, because StringArray::indexOf
// stops at the first match and the later index would be lost.
TEST(ChoiceLists, NoListIsEmptyOrRepeatsAnEntry) {
    std::vector<const juce::StringArray*> all;
    for (const auto& c : listCases()) all.push_back(&c.list);
    // factoryIrNames has no row in listCases(), so it is added by hand to get the same check.
    all.push_back(&lists::factoryIrNames);
    for (const auto* list : all) {
        ASSERT_GT(list->size(), 0);
        std::set<juce::String> seen;
        for (const auto& entry : *list) {
            EXPECT_TRUE(entry.isNotEmpty());
            // insert() reports false in second when the text is already in the set. The comparison
            // is by exact text, so "Slow" and "slow" would count as two entries.
            EXPECT_TRUE(seen.insert(entry).second) << "repeated entry " << entry;
        }
    }
}

TEST(ChoiceLists, FactoryIrNamesFollowTheFactoryTableRowByRow) {
    // Both sizes are settled before the loop, which indexes the two tables with the same i. A row
    // added to one of them has to be added to the other, and the 31 here raised.
    ASSERT_EQ(lists::factoryIrNames.size(), 31);
    ASSERT_EQ(velomamp::cabs::factoryIrTable.size(), 31u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(lists::factoryIrNames[i],
                  juce::String(velomamp::cabs::factoryIrTable[static_cast<size_t>(i)].displayName));
    // The loop above would still pass if both tables were reordered together, so these literals
    // fix some positions outright.
    EXPECT_EQ(lists::factoryIrNames[0], "COOKIE MONSTER");
    EXPECT_EQ(lists::factoryIrNames[21], "DARK MATTER");
    // The default is an index, so a row inserted above it would silently select another name. RED
    // GIANT stands at row 29, and defaultFactoryIrIndex has to move with it.
    EXPECT_EQ(lists::factoryIrNames[velomamp::cabs::defaultFactoryIrIndex], "RED GIANT");
    EXPECT_EQ(lists::factoryIrNames[30], "PULSAR BEAM");
}

TEST(FactoryIrTable, GroupsAndFileNamesAsInstalled) {
    const auto& table = velomamp::cabs::factoryIrTable;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].displayName);
        // The groups are contiguous: rows 0 to 20 are the first one and rows 21 to 30 the second.
        EXPECT_STREQ(table[i].group, i < 21 ? "Other" : "Deep Space");
        // The file name is the number and the display name, lower case and hyphenated.
        const juce::String expectedTail =
            "-" + juce::String(table[i].displayName).toLowerCase().replaceCharacter(' ', '-') + ".wav";
        // For "COOKIE MONSTER" the expected tail is "-cookie-monster.wav". The number in front is
        // left out of this comparison, which is why some full names are spelled out below.
        EXPECT_TRUE(juce::String(table[i].fileName).endsWith(expectedTail)) << table[i].fileName;
    }
    EXPECT_STREQ(table[0].fileName, "01-cookie-monster.wav");
    // In the first group these two rows carry their index plus one: row 0 has 01 and row 20 has
    // 21.
    EXPECT_STREQ(table[20].fileName, "21-kill-dill.wav");
    // The second group has no 01 and no 05.
    EXPECT_STREQ(table[21].fileName, "02-dark-matter.wav");
    EXPECT_STREQ(table[23].fileName, "04-event-horizon.wav");
    // The gap at 05 shifts the offset within the group: row 23 has 04, its index minus 19, but row
    // 24 has 06, its index minus 18. A file's number therefore can't be worked out from its row by
    // one formula.
    EXPECT_STREQ(table[24].fileName, "06-coronal-flare.wav");
    EXPECT_STREQ(table[29].fileName, "11-red-giant.wav");
    EXPECT_STREQ(table[30].fileName, "12-pulsar-beam.wav");
}

// reverbTypes has six entries, so 5 is the highest index. 4.6 rounds up to it, while 6.0 and 1e9
// are brought back to it. NaN must end at 0 without being cast, as converting it to an int is
// undefined in C++.
TEST(ChoiceLists, ParameterValuesRoundThenClampToTheList) {
    struct Case {
        double value;
        int index;
    };
    // Ties go to the even index, like the host's own rounding of choice values.
    const Case cases[] = {{-3.0, 0}, {-0.4, 0}, {0.0, 0}, {0.5, 0}, {1.49, 1}, {1.5, 2},
                          {2.5, 2},  {4.6, 5},  {5.0, 5}, {6.0, 5}, {1e9, 5},  {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lists::indexForValue(c.value, lists::reverbTypes), c.index);
    }
    EXPECT_EQ(lists::entryForValue(99.0, lists::delayDivisions), "1/16T");
    EXPECT_EQ(lists::entryForValue(-1.0, lists::stereoModes), "Mono");
    // 3.2 rounds to 3, one past the last of the three entries, and is clamped to index 2.
    EXPECT_EQ(lists::entryForValue(3.2, lists::stereoModes), "Stereo Space");
}

// indexOrFirst answers a miss with 0, so its result alone does not tell whether the text was
// found. "Plains" gives 0 because it misses, not because it resembles the entry there.
TEST(ChoiceLists, StoredTextsMatchExactlyAndCaseSensitively) {
    EXPECT_EQ(lists::indexOrFirst(lists::reverbTypes, "Plate"), 3);
    EXPECT_EQ(lists::indexOrFirst(lists::reverbTypes, "plate"), 0);
    // The text "1993" is looked up as an entry like the others and is not read as an index.
    EXPECT_EQ(lists::indexOrFirst(lists::landscapeViews, "1993"), 1);
    EXPECT_EQ(lists::indexOrFirst(lists::landscapeViews, "Plains"), 0);
    // The stored input line: a miss must stay distinguishable from entry 0.
    EXPECT_EQ(lists::inputLineKeys.indexOf("both"), 2);
    EXPECT_EQ(lists::inputLineKeys.indexOf("Both"), -1);
    EXPECT_EQ(lists::ampEqModes.indexOf("Device Tone"), 0);
}

// The expected labels follow entry k + 3 - gears, held between 0 and 2. With six gears, gear 4
// reads entry 1, "CRUNCH", and gears 0 to 3 fall below zero and read "CLEAN". With one gear, gear
// 0 reads entry 2, "HI-GAIN".
TEST(ChoiceLists, GearLabelsAlignToTheEndOfTheList) {
    struct Case {
        int gears;
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        {1, {"HI-GAIN"}},
        {2, {"CRUNCH", "HI-GAIN"}},
        {3, {"CLEAN", "CRUNCH", "HI-GAIN"}},
        {4, {"CLEAN", "CLEAN", "CRUNCH", "HI-GAIN"}},
        {6, {"CLEAN", "CLEAN", "CLEAN", "CLEAN", "CRUNCH", "HI-GAIN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gears);
        for (int k = 0; k < c.gears; ++k)
            EXPECT_EQ(lists::gearLabel(k, c.gears), juce::String(c.labels[static_cast<size_t>(k)]))
                << "gear " << k;
    }
    // A gear past the last one still reads a label of the list.
    EXPECT_EQ(lists::gearLabel(5, 3), "HI-GAIN");
    // -2 + 3 - 3 is -2, which is raised to entry 0.
    EXPECT_EQ(lists::gearLabel(-2, 3), "CLEAN");
}

// The two helpers must stay inverse to each other: true goes to index 1 and index 1 back to true.
// Swapping the entries of driveTurns would break both the shown text and the flag read from it.
TEST(ChoiceLists, DriveTurnsFollowTheStepsFlag) {
    EXPECT_EQ(lists::driveTurns[lists::driveTurnsIndex(true)], "In steps");
    EXPECT_EQ(lists::driveTurns[lists::driveTurnsIndex(false)], "Smoothly");
    EXPECT_TRUE(lists::driveStepsForEntry(1));
    EXPECT_FALSE(lists::driveStepsForEntry(0));
}

}  // namespace
