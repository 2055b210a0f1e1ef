/*
 * Checks how stored settings become usable values. Each rule takes a juce::var that may be absent,
 * of another type or out of range and returns a default, the nearest listed value, a clamped
 * number or a matched row. nearestOf comes first because the tuner results show the same snapping;
 * after the settings rules and the tunings table, the last test fixes the texts under which values
 * are stored, since a changed key would orphan what users have saved.
 */
#include <limits>

#include <gtest/gtest.h>

#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "constants/tunings.h"
#include "support/fixtures.h"

namespace {

namespace settings = velomamp::settings;
namespace tuner = velomamp::tuner;

// Each value is run against two lists at once. 0 lies above the floors and below the references,
// so it gives the highest of one, -50, and the lowest of the other, 432.
TEST(SettingsRules, NearestOfAListTiesToTheLowerValue) {
    struct Case {
        int value;
        int floorDb;
        int referenceHz;
    };
    // The two limits of int are here for the distance: 445 minus the smallest int does not fit in
    // an int, so it has to be computed in a wider type or the nearest entry comes out wrong.
    const Case cases[] = {
        {-100, -80, 432},
        {-80, -80, 432},
        {-75, -80, 432},  // tie between -80 and -70
        {-74, -70, 432},
        {-65, -70, 432},  // tie between -70 and -60
        {-55, -60, 432},  // tie between -60 and -50
        {0, -50, 432},
        {433, -50, 432},
        {434, -50, 432},  // tie between 432 and 436
        {435, -50, 436},
        {440, -50, 440},
        {445, -50, 445},
        {446, -50, 445},
        {500, -50, 445},
        {std::numeric_limits<int>::min(), -80, 432},
        {std::numeric_limits<int>::max(), -50, 445},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(settings::nearestOf(c.value, tuner::floorValues), c.floorDb);
        EXPECT_EQ(settings::nearestOf(c.value, tuner::referenceValues), c.referenceHz);
    }
    // The rule does not depend on the list's order.
    const int descending[] = {445, 440, 436, 432};
    // 434 is 2 away from both 436 and 432, and 436 comes first in this list. Keeping the first of
    // two equal distances would return 436, so the values themselves must be compared.
    EXPECT_EQ(settings::nearestOf(434, descending), 432);
    EXPECT_EQ(settings::nearestOf(438, descending), 436);
}

// An absent value has to be recognised before it is converted. An empty var reads as int 0, which
// would snap to 432 and -50 instead of the defaults 440 and -60.
TEST(SettingsRules, StoredTunerValuesComeIntoRange) {
    const juce::var absent;
    EXPECT_EQ(settings::tunerReferenceHz(absent), 440);
    EXPECT_EQ(settings::tunerReferenceHz(434), 432);
    EXPECT_EQ(settings::tunerReferenceHz(446), 445);
    EXPECT_EQ(settings::tunerReferenceHz(juce::var(441.9)), 441);  // converted like a var to int
    EXPECT_EQ(settings::tunerFloorDb(absent), -60);
    EXPECT_EQ(settings::tunerFloorDb(-75), -80);
    // A number stored as text is converted first and then treated like any other.
    EXPECT_EQ(settings::tunerFloorDb(juce::var("-70")), -70);
    // Hand-edited numbers beyond int's range snap to the end on their side.
    EXPECT_EQ(settings::tunerReferenceHz(juce::var(1e300)), 445);
    EXPECT_EQ(settings::tunerReferenceHz(juce::var(-1e300)), 432);
    // Cut down to 32 bits, 3000000000 would turn into -1294967296 and snap to -80, the wrong end.
    // The limit therefore has to be applied before narrowing to int.
    EXPECT_EQ(settings::tunerFloorDb(juce::var(static_cast<juce::int64>(3'000'000'000))), -50);
    EXPECT_EQ(settings::tunerFloorDb(juce::var(static_cast<juce::int64>(-3'000'000'000))), -80);
    EXPECT_EQ(settings::tunerDisplay(absent), 0);
    EXPECT_EQ(settings::tunerDisplay(1), 1);
    // Unlike the floor and the reference, a display value out of range is not moved to the nearest
    // one: 2 gives 0, not 1.
    for (int stored : {2, 3, -1}) EXPECT_EQ(settings::tunerDisplay(stored), 0) << stored;
}

// An id counts just within the rows of its own chain. "bass-5" on chain 1 gives row 5, but
// "bass-4" on chain 0 falls back to row 0 and "guitar-half-down" on chain 1 to row 4, the same
// rows an absent value gives. Case and trailing spaces matter too, as "bass-6 " shows.
TEST(SettingsRules, TuningIdsPickARowOfTheProductsChain) {
    struct Case {
        juce::var stored;
        int chain;
        int row;
    };
    const Case cases[] = {
        {juce::var(), 0, 0},         {juce::var(), 1, 4},        {"", 0, 0},        {"guitar-drop-d", 0, 1},
        {"guitar-whole-down", 0, 3}, {"Guitar", 0, 0},           {"bass-4", 0, 0},  {"bass-5", 1, 5},
        {"bass-half-down", 1, 8},    {"guitar-half-down", 1, 4}, {"bass-6 ", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString() + " chain " + juce::String(c.chain));
        EXPECT_EQ(settings::tunerTuning(c.stored, c.chain), c.row);
    }
}

// A row's notes fill the array from the front and the unused places hold 0, so stringCount and the
// zeros must agree.
TEST(Tunings, RowsHoldTheirStrings) {
    ASSERT_EQ(tuner::tunings.size(), 9u);
    for (const auto& t : tuner::tunings) {
        SCOPED_TRACE(t.id);
        // The count is bounded first, as the loop relies on it to split the six places into used
        // and unused ones.
        ASSERT_GE(t.stringCount, 1);
        ASSERT_LE(t.stringCount, 6);
        for (int s = 0; s < 6; ++s) {
            const int note = t.notes[static_cast<size_t>(s)];
            if (s < t.stringCount) {
                EXPECT_GT(note, 0);
                if (s > 0) {
                    EXPECT_GT(note, t.notes[static_cast<size_t>(s - 1)]) << "strings run low to high";
                }
            } else {
                EXPECT_EQ(note, 0);
            }
        }
    }
    EXPECT_STREQ(tuner::tunings[0].displayName, "Guitar standard");
    EXPECT_EQ(tuner::tunings[0].notes, (std::array<int, 6>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(tuner::tunings[5].notes, (std::array<int, 6>{23, 28, 33, 38, 43, 0}));
    // Four strings leave two zeros. The notes are one below the upper four of row 5: 28, 33, 38
    // and 43 become 27, 32, 37 and 42.
    EXPECT_EQ(tuner::tunings[8].notes, (std::array<int, 6>{27, 32, 37, 42, 0, 0}));
}

TEST(SettingsRules, EditorAndConsoleValuesComeIntoRange) {
    const juce::var absent;
    EXPECT_EQ(settings::landscapeView(absent), 0);
    // The view is stored as its text, so "1993" is matched as an entry, while the number 7 matches
    // none and gives 0.
    EXPECT_EQ(settings::landscapeView("1993"), 1);
    EXPECT_EQ(settings::landscapeView("still"), 2);
    EXPECT_EQ(settings::landscapeView("Still"), 0);
    EXPECT_EQ(settings::landscapeView(7), 0);

    EXPECT_EQ(settings::landscapeFps(absent), 60);
    // 45 and 90 show the snapping: 45 is equally far from 30 and 60 and goes to the lower, 90 goes
    // to 60.
    EXPECT_EQ(settings::landscapeFps(45), 30);
    EXPECT_EQ(settings::landscapeFps(90), 60);
    EXPECT_EQ(settings::landscapeFps(30), 30);

    // The second argument is the view to use when nothing is stored. A stored number ignores it
    // and is clamped to 1 to 5.
    EXPECT_EQ(settings::screenView(absent, 3), 3);
    EXPECT_EQ(settings::screenView(0, 3), 1);
    EXPECT_EQ(settings::screenView(9, 3), 5);

    EXPECT_EQ(settings::wipers(absent), 1);
    EXPECT_EQ(settings::wipers(-2), 0);
    EXPECT_EQ(settings::wipers(7), 3);

    EXPECT_EQ(settings::searchlights(absent), 0);
    EXPECT_EQ(settings::searchlights(3), 3);
    // The value is a pair of bits, 1 for the left key and 2 for the right, and higher bits are
    // dropped. 6 is 4 + 2, so 2 remains; clamping to 3 would have lit both.
    EXPECT_EQ(settings::searchlights(6), 2);  // only the right key
    EXPECT_EQ(settings::searchlightsValue(true, false), 1);
    EXPECT_EQ(settings::searchlightsValue(true, true), 3);

    EXPECT_FALSE(settings::litByGuitar(absent, false));
    EXPECT_TRUE(settings::litByGuitar(absent, true));
    // A stored false must win over a default of true, so absent and false can't be treated alike.
    EXPECT_FALSE(settings::litByGuitar(false, true));
    EXPECT_FALSE(settings::driveSteps(absent));
    EXPECT_TRUE(settings::driveSteps(true));
}

// A stored folder is used just when it is an absolute path to a directory that exists now;
// otherwise the dialog opens in the documents folder.
TEST(SettingsRules, DialogFolderFallsBackToDocuments) {
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    velotest::TempDir temp;
    const juce::File existing(juce::String(temp.path().string()));
    EXPECT_EQ(settings::dialogFolder(existing.getFullPathName()), existing);
    const auto deleted = existing.getChildFile("gone");
    EXPECT_EQ(settings::dialogFolder(deleted.getFullPathName()), documents);
    EXPECT_EQ(settings::dialogFolder(juce::var()), documents);
    EXPECT_EQ(settings::dialogFolder("relative/folder"), documents);
    // A file is not a folder to open a dialog in.
    const auto file = existing.getChildFile("x.wav");
    // Without the file on disk the next check would merely repeat the case of a missing path, so a
    // failed create ends the test.
    ASSERT_TRUE(file.create());
    EXPECT_EQ(settings::dialogFolder(file.getFullPathName()), documents);
}

TEST(SettingsIds, KeysKeepTheirStoredTexts) {
    EXPECT_EQ(velomamp::SettingsIds::viewLitByGuitar.toString(), "view_lit_by_guitar");
    EXPECT_EQ(velomamp::SettingsIds::tunerFloorDb.toString(), "tuner_floor_db");
    EXPECT_EQ(velomamp::SettingsIds::tunerReferenceHz.toString(), "tuner_reference_hz");
    EXPECT_EQ(velomamp::SettingsIds::tunerDisplay.toString(), "tuner_display");
    EXPECT_EQ(velomamp::SettingsIds::tunerTuning.toString(), "tuner_tuning");
    EXPECT_EQ(velomamp::face::ConsoleKeys::driveSteps.toString(), "drive_steps");
    EXPECT_EQ(velomamp::face::ConsoleKeys::captureFolder.toString(), "capture_folder");
    EXPECT_EQ(velomamp::face::ConsoleKeys::cabFolder.toString(), "cab_folder");
    EXPECT_EQ(velomamp::kestwell::EditorKeys::landscapeFps.toString(), "landscape_fps");
    EXPECT_EQ(velomamp::kestwell::EditorKeys::searchlights.toString(), "searchlights");
    EXPECT_EQ(velomamp::channels::StateKeys::cabinetSlot.toString(), "cabinet_slot");
    // This key is in camel case, unlike the other texts here, and has to stay so to be found in
    // stored presets.
    EXPECT_EQ(velomamp::channels::PresetKeys::presetSound.toString(), "presetSound");
    const auto& knobs = velomamp::channels::StateKeys::knobs;
    // The array counts from 0 but the stored names from 1: knobs[0] is "knob_1".
    for (size_t k = 0; k < knobs.size(); ++k) EXPECT_EQ(knobs[k].toString(), "knob_" + juce::String(k + 1));
}

}  // namespace
