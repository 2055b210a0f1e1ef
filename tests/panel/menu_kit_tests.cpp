/*
 * Checks the helpers behind a console's menus and file dialogs: item texts and ticks, preset and
 * cabinet file handling, saving to a chosen file, and the layout and drawing of two small
 * controls. The text and layout tests compare plain return values, mostly from tables of cases.
 * The file tests work on real files in temporary folders and read the content back, since a
 * returned success alone would not show a file left half replaced. The save tests also go through
 * a settings store that remembers the last folder, which has to lie in the test's own
 * configuration folder before anything is written to it.
 */
#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "constants/products.h"
#include "constants/settings_rules.h"
#include "panel/console/capture_saving.h"
#include "panel/console/menu_kit.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;

TEST(MenuTexts, CeilingItemsAndTicks) {
    struct Case {
        float ceiling;
        int tickedIndex;  // -1: none
    };
    // The cases close in on the tolerance from both sides: -0.549 is 0.049 from -0.5 and ticks it,
    // while -3.06 is 0.06 from -3.0 and ticks nothing. -0.75 lies midway between two items and
    // ticks neither.
    const Case cases[] = {{-0.96f, 3}, {-0.75f, -1}, {-0.1f, 0}, {-2.96f, 5}, {-3.06f, -1}, {-0.549f, 2}};
    const char* const texts[] = {"-0.1 dB", "-0.3 dB", "-0.5 dB", "-1.0 dB", "-2.0 dB", "-3.0 dB"};
    // Texts are paired with values by index, so a value added to the list needs its text here too,
    // or the loop reads past the end of this array.
    for (size_t i = 0; i < ceilingValues.size(); ++i) EXPECT_EQ(ceilingText(ceilingValues[i]), texts[i]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ceiling);
        int ticked = -1, count = 0;
        for (size_t i = 0; i < ceilingValues.size(); ++i)
            if (ceilingTicked(c.ceiling, ceilingValues[i])) {
                ticked = static_cast<int>(i);
                ++count;
            }
        EXPECT_EQ(ticked, c.tickedIndex);
        // The index keeps only the last match, so the count is what shows that two items were
        // ticked at once.
        EXPECT_LE(count, 1);
    }
}

TEST(MenuTexts, GateThresholdTicksTheNearestStepOnlyInsideItsSpan) {
    const auto steps = gateThresholdSteps();
    EXPECT_EQ(steps.front(), -80);
    EXPECT_EQ(steps.back(), -10);
    // Collects each ticked step rather than the first, so that a value ticking two neighbours
    // fails the size check below.
    auto tickedOf = [&](int rounded) {
        std::vector<int> ticked;
        for (const int v : steps)
            if (thresholdTicked(rounded, v)) ticked.push_back(v);
        return ticked;
    };
    EXPECT_EQ(tickedOf(-42), std::vector<int>{-40});
    EXPECT_EQ(tickedOf(-43), std::vector<int>{-45});
    // With steps five apart, a whole number is at most 2 from its nearest step, so a reach of 2
    // gives one tick and no ties: -42 is 2 from -40 and 3 from -45. The same reach past the ends
    // gives -82 and -8 as the last values that tick, and -83 and -7 tick nothing.
    for (int t = -82; t <= -8; ++t) EXPECT_EQ(tickedOf(t).size(), 1u) << t;
    EXPECT_TRUE(tickedOf(-83).empty());
    EXPECT_TRUE(tickedOf(-7).empty());
    EXPECT_EQ(wholeDbText(-40), "-40 dB");
}

TEST(MenuTexts, TitlesAndLines) {
    EXPECT_EQ(referenceTitle(443), "Reference  A = 443 Hz");
    EXPECT_EQ(displayTitle(0), "Display  Needle");
    EXPECT_EQ(displayTitle(1), "Display  Strobe");
    EXPECT_EQ(hostTempoLine(120.0), "HOST  120.0 BPM");
    EXPECT_EQ(hostTempoLine(97.26), "HOST  97.3 BPM");
    // Zero and negative tempos both count as no tempo, so neither is printed as a number.
    EXPECT_EQ(hostTempoLine(0.0), "HOST  (no tempo)");
    EXPECT_EQ(hostTempoLine(-3.0), "HOST  (no tempo)");
    EXPECT_EQ(captureItemText(true), "Save the current sound as .nam...");
    EXPECT_EQ(captureItemText(false), "Save the nearest capture as .nam...");
    EXPECT_EQ(presetHeader({}, true), "No preset");
    EXPECT_EQ(presetHeader("Lead", false), "Lead");
    EXPECT_EQ(presetHeader("Lead", true), "Lead  (changed)");
    EXPECT_EQ(deletePresetMessage("Lead"), "Delete \"Lead\"? Its file is removed for good.");
    // The flag adds the sentence about another amp and the reason follows it if there is one. With
    // the flag off, the reason stands alone under the name.
    EXPECT_EQ(notLoadedMessage("Bass", {}, true),
              "Bass\n\nThis preset is another amp's, or no preset at all.");
    EXPECT_EQ(notLoadedMessage("Bass", "\"Bass.sorrelbyamp\": The file is not a whole XML document.", true),
              "Bass\n\nThis preset is another amp's, or no preset at all.\n\n\"Bass.sorrelbyamp\": The file "
              "is not a "
              "whole XML document.");
    EXPECT_EQ(
        notLoadedMessage(
            "Bass", "\"Bass.sorrelbyamp\": The file is cut short: it ends before the preset does.", false),
        "Bass\n\n\"Bass.sorrelbyamp\": The file is cut short: it ends before the preset does.");
    EXPECT_EQ(inputChoiceItemText(2), "L+R, combs a DI with a mic");
}

TEST(MenuTexts, InputChoiceIsLiveUnlessAGuitarRunsStereo) {
    EXPECT_FALSE(inputChoiceLive(false, 1.0f));
    // The mode arrives as a float and 1.4 still counts as mode 1, so an exact comparison with 1.0
    // would fail here.
    EXPECT_FALSE(inputChoiceLive(false, 1.4f));
    EXPECT_TRUE(inputChoiceLive(false, 0.0f));
    EXPECT_TRUE(inputChoiceLive(false, 2.0f));
    EXPECT_TRUE(inputChoiceLive(true, 1.0f));
}

// A plain character comparison would put "Lead 10" before "lead 9", both for the capital and for
// the digit 1. Here case is ignored and the digits compare as numbers, so 9 comes before 10.
TEST(PresetList, NaturalOrderIgnoringCaseOfThisProductsFilesOnly) {
    velotest::TempDir temp;
    const juce::File folder(juce::String(temp.path().string()));
    for (const char* name :
         {"Lead 10.sorrelbyamp", "lead 9.sorrelbyamp", "Clean.sorrelbyamp", "Other.bassamp", "Notes.txt"})
        folder.getChildFile(name).replaceWithText("x");
    // A folder whose name carries the preset extension must not be listed, so matching the name
    // alone is not enough.
    folder.getChildFile("Sub.sorrelbyamp").createDirectory();
    EXPECT_EQ(presetNames(folder, ".sorrelbyamp"), (juce::StringArray{"Clean", "lead 9", "Lead 10"}));
    EXPECT_TRUE(presetNames(folder.getChildFile("missing"), ".sorrelbyamp").isEmpty());
}

TEST(CabinetFiles, DropCandidates) {
    velotest::TempDir temp;
    const juce::File root(juce::String(temp.path().string()));
    struct Case {
        const char* name;
        bool folder;
        bool expected;
    };
    // The extension is matched without regard to case. A leading dot rules out a .wav but not a
    // .zip, and a folder is taken whatever its name.
    const Case cases[] = {
        {"a.wav", false, true},   {"b.AIFF", false, true}, {"c.aif", false, true},
        {".x.wav", false, false}, {"a.ZIP", false, true},  {".hidden.zip", false, true},
        {"d.mp3", false, false},  {"Folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = root.getChildFile(c.name);
        if (c.folder)
            f.createDirectory();
        else
            f.replaceWithText("x");
        EXPECT_EQ(isCabinetCandidate(f), c.expected);
    }
    // The extension fits but nothing is on disk: a candidate has to exist.
    EXPECT_FALSE(isCabinetCandidate(root.getChildFile("gone.wav")));
}

TEST(CabinetFiles, SuggestedCopyAndCopying) {
    velotest::TempDir temp;
    const juce::File root(juce::String(temp.path().string()));
    const auto source = root.getChildFile("irs/03 red-giant.wav");
    source.getParentDirectory().createDirectory();
    source.replaceWithText("response");
    // The suggestion drops the leading number "03 " from the source's name and puts the product
    // and "-IR-" in front, keeping the extension.
    const auto target = suggestedCabinetCopy(root, "SorrelbyAmp", source);
    EXPECT_EQ(target.getFileName(), "SorrelbyAmp-IR-red-giant.wav");
    EXPECT_EQ(target.getParentDirectory(), root);

    // The old content is longer than the new, so a copy that wrote over it without truncating
    // would leave a tail that the comparison below catches.
    target.replaceWithText("an older and much longer file");
    ASSERT_TRUE(copyCabinetFile(source, target));
    EXPECT_EQ(target.loadFileAsString(), "response");
    // Copying a file onto itself has to succeed without touching it; opening the target for
    // writing first would empty the source.
    EXPECT_TRUE(copyCabinetFile(source, source));
    EXPECT_EQ(source.loadFileAsString(), "response");
    EXPECT_FALSE(copyCabinetFile(root.getChildFile("missing.wav"), root.getChildFile("out.wav")));
}

TEST(CabinetFiles, RenameTable) {
    struct Case {
        const char* name;
        const char* file;  // inside the user folder unless `outside`
        const char* typed;
        const char* result;  // null: refused
        bool outside = false;
        const char* existing = nullptr;
    };
    // The typed extension is cut off and the file's own put back. In the path case the slashes go
    // first, leaving "....escape"; ".escape" is then cut as an extension, and "..." plus ".wav"
    // gives "....wav", still inside sub.
    const Case cases[] = {
        {"typed extension dropped, own kept", "Crunch.wav", "Big Box.aiff", "Big Box.wav"},
        {"no extension typed", "Crunch.wav", "  Big Box ", "Big Box.wav"},
        {"only illegal characters", "Crunch.wav", "?*:|", nullptr},
        {"only an extension", "Crunch.wav", ".wav", nullptr},
        {"same name", "Crunch.wav", "Crunch", "Crunch.wav"},
        {"same name in another case", "Crunch.wav", "crunch", "crunch.wav"},
        {"a file of that name exists", "Crunch.wav", "Taken", nullptr, false, "Taken.wav"},
        {"in a subfolder", "sub/Crunch.wav", "Warm", "sub/Warm.wav"},
        // Separators are not legal in a name: the file stays in its folder.
        {"a path typed", "sub/Crunch.wav", "../../escape", "sub/....wav"},
        {"outside the user folder", "Crunch.wav", "Warm", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so a file renamed in an earlier case cannot count as a
        // name already taken.
        velotest::TempDir temp;
        const juce::File root(juce::String(temp.path().string()));
        const auto user = root.getChildFile("IRs");
        const auto base = c.outside ? root.getChildFile("elsewhere") : user;
        const auto entry = base.getChildFile(c.file);
        entry.getParentDirectory().createDirectory();
        user.createDirectory();
        entry.replaceWithText("response");
        if (c.existing != nullptr) user.getChildFile(c.existing).replaceWithText("other");
        const auto renamed = renameCabinetFile(entry, user, c.typed);
        if (c.result == nullptr) {
            EXPECT_FALSE(renamed.has_value());
            // A refused rename must leave the file under its old name.
            EXPECT_TRUE(entry.existsAsFile());
            continue;
        }
        ASSERT_TRUE(renamed.has_value());
        EXPECT_EQ(renamed->getRelativePathFrom(user), juce::String(c.result));
        // The file is found under its new name, with its content.
        EXPECT_EQ(renamed->loadFileAsString(), "response");
        // The folder is listed because on a file system that ignores case, opening "crunch.wav"
        // also succeeds while the file is still called "Crunch.wav"; only the listing shows the
        // stored spelling.
        bool listed = false;
        for (const auto& f : renamed->getParentDirectory().findChildFiles(juce::File::findFiles, false))
            listed = listed || f.getFileName() == renamed->getFileName();
        EXPECT_TRUE(listed);
    }
    velotest::TempDir temp;
    const juce::File user = juce::File(juce::String(temp.path().string())).getChildFile("IRs");
    user.createDirectory();
    // The user folder itself is not an entry in it and cannot be renamed.
    EXPECT_FALSE(renameCabinetFile(user, user, "x").has_value());
}

TEST(SaveDialogAnswer, RemembersTheFolderThenWritesAndReportsAFailedWrite) {
    velotest::TempDir temp;
    const juce::File root(juce::String(temp.path().string()));
    const juce::Identifier key{"capture_folder"};
    auto* store = tarnwick::appkit::SettingsStore::forProduct("MenuKitProbe");
    // The store lies below the test's own configuration folder, never the user's.
    ASSERT_TRUE(store->file().isAChildOf(velomamp::userDataFolder()));
    ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {}).isNotEmpty());

    const char text[] = "{\"version\":\"0.5.4\"}";
    // The size leaves out the literal's terminating zero, which would otherwise be written to the
    // file as an extra byte.
    juce::MemoryBlock bytes(text, sizeof(text) - 1);
    const auto target = root.getChildFile("caps/SorrelbyAmp-NamA2-Lead-3h.nam");
    target.getParentDirectory().createDirectory();
    target.replaceWithText("an older capture, longer than the new one by far");
    // The writer is passed in as a callback, so storeChosenFile can record the folder whatever the
    // write does and hand back its result.
    EXPECT_TRUE(storeChosenFile("MenuKitProbe", key, target, [&](const juce::File& f) {
        return velomamp::face::replaceFileContent(f, bytes);
    }));
    EXPECT_EQ(target.loadFileAsString(), bytes.toString());
    EXPECT_EQ(store->get(key, {}).toString(), target.getParentDirectory().getFullPathName());

    // A write that fails still moves the remembered folder.
    const auto blocked = root.getChildFile("missing/folder/x.nam");
    EXPECT_FALSE(storeChosenFile("MenuKitProbe", key, blocked, [&](const juce::File& f) {
        return velomamp::face::replaceFileContent(f, bytes);
    }));
    EXPECT_EQ(store->get(key, {}).toString(), blocked.getParentDirectory().getFullPathName());
    EXPECT_FALSE(blocked.exists());
}

// A file dialog never starts in a folder that is not there: a home without
// "Documents" starts it at home, a remembered folder since removed at its
// nearest existing parent.
TEST(SaveDialogAnswer, TheDialogStartsInAFolderThatExists) {
    const velotest::ScopedHome scoped;
    const juce::File home(juce::String(scoped.path().string()));
    // A precondition for the cases below: with a Documents folder in this home, they could not
    // show the fallback to the home itself.
    ASSERT_FALSE(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).isDirectory());
    const auto kept = home.getChildFile("caps");
    ASSERT_TRUE(kept.createDirectory());
    struct Case {
        juce::var stored;
        juce::File expected;
    };
    for (const Case& c : {Case{juce::var(), home}, Case{juce::var("not a path"), home},
                          Case{juce::var(kept.getFullPathName()), kept},
                          Case{juce::var(kept.getChildFile("gone/deeper").getFullPathName()), home}}) {
        SCOPED_TRACE(c.stored.toString());
        EXPECT_EQ(dialogStartFolder(c.stored), c.expected);
    }
    // A missing folder leads up through its parents to the first that exists, two levels here. An
    // existing folder comes back unchanged, and an empty path gives the home.
    EXPECT_EQ(velomamp::settings::existingFolder(kept.getChildFile("gone/deeper")), kept);
    EXPECT_EQ(velomamp::settings::existingFolder(kept), kept);
    EXPECT_EQ(velomamp::settings::existingFolder(juce::File()), home);
}

// A save that fails says why, beside the path.
TEST(SaveDialogAnswer, AFailedSaveSaysWhy) {
    velotest::TempDir dir;
    const juce::File root(juce::String(dir.path().string()));
    const juce::MemoryBlock bytes("{}", 2);
    const auto write = [&](const juce::File& f) { return replaceFileContent(f, bytes); };

    const auto missing = root.getChildFile("no/such/folder/x.nam");
    const juce::Result intoNothing = storeChosenFile("MenuKitProbe", "capture_folder", missing, write);
    ASSERT_TRUE(intoNothing.failed());
    EXPECT_EQ(intoNothing.getErrorMessage(),
              "The folder " + missing.getParentDirectory().getFullPathName() + " does not exist.");

    // A folder where the file should go: the rename over it is refused.
    const auto blocked = root.getChildFile("x.nam");
    // create() also makes the missing parent folders, so x.nam becomes a folder with a file in it,
    // which a rename cannot replace.
    ASSERT_TRUE(blocked.getChildFile("inside").create());
    const juce::Result overFolder = storeChosenFile("MenuKitProbe", "capture_folder", blocked, write);
    ASSERT_TRUE(overFolder.failed());
    EXPECT_TRUE(overFolder.getErrorMessage().startsWith("The file could not be written: "))
        << overFolder.getErrorMessage();
    EXPECT_TRUE(overFolder.getErrorMessage().contains("(")) << overFolder.getErrorMessage();  // the system's reason
    EXPECT_EQ(notSavedMessage(blocked.getFullPathName(), overFolder.getErrorMessage()),
              blocked.getFullPathName() + "\n\n" + overFolder.getErrorMessage());
    // Without a reason the message is the path alone, with no blank lines trailing after it.
    EXPECT_EQ(notSavedMessage("/a/b.nam", {}), "/a/b.nam");
}

TEST(DelayRow, CentredWithTheBpmLegendOnlyWhenTheTempoIsOurs) {
    const juce::Rectangle<float> area(100.0f, 50.0f, 300.0f, 30.0f);
    // Each part is its text width plus 8: 60, 30 and 70 give 68, 38 and 78. The gaps are 6 and 22,
    // and 250 is the middle of an area that starts at 100 and is 300 wide.
    const auto own = layDelayRow(area, 60.0f, 30.0f, 70.0f, true);
    // 68 + 6 + 38 + 22 + 78 = 212 wide, starting at 250 - 106.
    EXPECT_EQ(own.delay, juce::Rectangle<int>(144, 50, 68, 30));
    EXPECT_EQ(own.division, juce::Rectangle<int>(218, 50, 38, 30));
    EXPECT_EQ(own.bpm, juce::Rectangle<int>(278, 50, 78, 30));
    EXPECT_EQ(own.bpm.getRight() - own.delay.getX(), 212);

    const auto host = layDelayRow(area, 60.0f, 30.0f, 70.0f, false);
    // Without the legend the row is 68 + 6 + 38 = 112 wide and centred again on 250, rather than
    // left where the wider row began.
    EXPECT_EQ(host.delay.getX() + (host.division.getRight() - host.delay.getX()) / 2, 250);
    EXPECT_EQ(host.division.getX() - host.delay.getRight(), 6);
    EXPECT_EQ(host.bpm.getWidth(), 0);

    // Coordinates round halves to even.
    EXPECT_EQ(layDelayRow({0.0f, 0.0f, 99.0f, 10.0f}, 0.0f, 0.0f, 0.0f, false).delay.getX(), 38);
    // With empty texts the row is 8 + 6 + 8 = 22 wide. A width of 99 puts its start at 49.5 - 11 =
    // 38.5, which becomes 38, and 101 puts it at 39.5, which becomes 40. Rounding halves up would
    // give 39 in the first case, so both are needed to tell the rules apart.
    EXPECT_EQ(layDelayRow({0.0f, 0.0f, 101.0f, 10.0f}, 0.0f, 0.0f, 0.0f, false).delay.getX(), 40);
}

TEST(TurnArrow, MirroringFlipsTheHeadAcrossTheCentre) {
    // Counts the mostly opaque pixels on each side of x = 20, the centre the arrow is drawn
    // around; fainter edge pixels are left out.
    auto inkRight = [](bool mirrored) {
        const auto image = velo::test::paintInto(40, 40, 1.0f, [&](juce::Graphics& g) {
            drawTurnArrow(g, mirrored, juce::Colours::white, {20.0f, 20.0f});
        });
        int left = 0, right = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 128) (x >= 20 ? right : left) += 1;
        return std::pair<int, int>{left, right};
    };
    const auto plain = inkRight(false);
    const auto mirrored = inkRight(true);
    // Guards against an empty or nearly empty picture before the sides are compared.
    EXPECT_GT(plain.first + plain.second, 20);
    // The head sits right of the centre unmirrored (it ends the arc at 70 degrees).
    EXPECT_GT(plain.second, plain.first);
    EXPECT_GT(mirrored.first, mirrored.second);
    // Mirroring should swap the two counts; the slack of 4 pixels allows for edges that smooth
    // differently on the other side.
    EXPECT_NEAR(plain.second, mirrored.first, 4);
}

}  // namespace
