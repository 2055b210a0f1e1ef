// The console's menus and handlers over a real processor, headless: each
// menu is built as it would open, read line by line, and its items' actions
// or result handlers run as a choice would run them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings_store.h"
#include "constants/settings_ids.h"
#include "nam/get_dsp.h"
#include "panel/console/cab_panel.h"
#include "panel/console/menu_kit.h"
#include "panel/widgets/midi_panel.h"
#include "panel/console_rig.h"
#include "panel/menu_probe.h"
#include "support/gui_paint.h"

namespace {

using consoletest::ConsoleRig;
using menuprobe::choose;
using menuprobe::find;
using menuprobe::submenu;
using menuprobe::texts;
using velomamp::face::Console;

// The consoles built below use components and timers, which need the message loop this environment
// starts.
[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

// Looked up by product name and not by rig, so a setting is not tied to one test's console. The
// tests that change the drive turns put them back to smooth at the end for that reason.
tarnwick::appkit::SettingsStore& store() {
    return *tarnwick::appkit::SettingsStore::forProduct("SorrelbyAmp");
}

// Counts the host notifications of one parameter.
struct WriteCounter : juce::AudioProcessorParameter::Listener {
    // Registers itself with the parameter, so a counter must be declared after its rig: it is then
    // destroyed first and unregisters while the parameter still exists.
    explicit WriteCounter(juce::RangedAudioParameter& p) : parameter(p) { parameter.addListener(this); }
    ~WriteCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override { ++writes; }
    // Counts the starts and ignores the ends, so one complete drag or click adds one.
    void parameterGestureChanged(int, bool starting) override { gestures += starting ? 1 : 0; }
    juce::RangedAudioParameter& parameter;
    int writes = 0, gestures = 0;
};

// ---- items ------------------------------------------------------------------------

TEST(ConsoleMenus, ItemsCarryTheLightAccentAndCountedIdsAndDieWithTheConsole) {
    // Held by pointer so that the console can be destroyed halfway through while the menu lives
    // on.
    auto rig = std::make_unique<ConsoleRig>();
    juce::PopupMenu menu;
    int runs = 0;
    menu.addSectionHeader("HEAD");
    rig->console->addChoice(menu, "a", true, [&](Console&) { ++runs; });
    menu.addSeparator();
    // The first flag is the tick and the trailing one the enabled state, so "b" is both unticked
    // and greyed.
    rig->console->addChoice(
        menu, "b", false, [&](Console&) { ++runs; }, false);
    const auto lines = menuprobe::lines(menu);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].id, 2);  // the header counts, the separator does not
    EXPECT_EQ(lines[3].id, 3);
    EXPECT_TRUE(lines[1].ticked);
    EXPECT_FALSE(lines[3].enabled);
    EXPECT_EQ(lines[1].colour, juce::Colour(0xffb9a6ffu));
    choose(menu, "a");
    EXPECT_EQ(runs, 1);
    rig.reset();
    // The menu still holds the item's action after its console is gone. Running it must neither
    // reach the dead console nor call the handler, so the count stays at 1.
    choose(menu, "a");
    EXPECT_EQ(runs, 1);
}

// ---- tuner and output ------------------------------------------------------------------

TEST(ConsoleMenus, TunerMenuSwitchesAndStoresTheReferenceAndDisplay) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Starts from off, so that choosing "On" has a change to make and the mute item is seen greyed
    // first.
    rig.setPlain("tuner_on", 0.0f);
    auto menu = c.tunerMenu();
    EXPECT_EQ(texts(menu)[0], "TUNER");
    EXPECT_FALSE(find(menu, "Mute the amp")->isEnabled);
    choose(menu, "On");
    EXPECT_GT(rig.plain("tuner_on"), 0.5f);

    // A menu is a snapshot of the state it was built in; ticks and greying are read from a fresh
    // one after each change.
    menu = c.tunerMenu();
    EXPECT_TRUE(find(menu, "On")->isTicked);
    EXPECT_TRUE(find(menu, "Mute the amp")->isEnabled);
    choose(menu, "Mute the amp");
    EXPECT_GT(rig.plain("tuner_mute"), 0.5f);
    choose(menu, "On");  // built while on: turns it off
    EXPECT_LT(rig.plain("tuner_on"), 0.5f);

    // Eleven references, 433 to 435 not offered.
    const auto* references = submenu(menu, "Reference  A = ");
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(texts(*references).size(), 11);
    EXPECT_EQ(find(*references, "434 Hz"), nullptr);
    // The submenu belongs to the menu built earlier, and its actions still work on the live
    // console.
    choose(*references, "443 Hz");
    menu = c.tunerMenu();
    EXPECT_NE(submenu(menu, "Reference  A = 443 Hz"), nullptr);
    // Submenus are found here by the start of their caption, which is why the same call works
    // whatever reference the caption shows.
    EXPECT_EQ(menuprobe::tickedTexts(*submenu(menu, "Reference")), std::vector<juce::String>{"443 Hz"});
    EXPECT_EQ(static_cast<int>(store().get("tuner_reference_hz", {})), 443);

    choose(*submenu(menu, "Display  "), "Strobe");
    menu = c.tunerMenu();
    EXPECT_NE(submenu(menu, "Display  Strobe"), nullptr);
    EXPECT_EQ(static_cast<int>(store().get("tuner_display", {})), 1);
    // Checks the other stored value, 0, and leaves the display setting on the needle.
    choose(*submenu(menu, "Display  "), "Needle");
    EXPECT_EQ(static_cast<int>(store().get("tuner_display", {})), 0);
}

TEST(ConsoleMenus, OutputMenuTicksTheCeilingWithinAHalfTenthAndGreysItWithTheLimiterOff) {
    ConsoleRig rig;
    auto& c = *rig.console;
    struct Case {
        float ceiling;
        bool limiterOn;
        std::vector<juce::String> ticked;
    };
    // -0.96 lies 0.04 from -1.0 and is ticked as that entry. -0.75 lies 0.25 from both -0.5 and
    // -1.0, so no ceiling is ticked. With the limiter off the ceiling keeps its tick, and just the
    // "On" tick goes.
    const Case cases[] = {
        {-0.96f, true, {"On", "-1.0 dB"}},
        {-0.75f, true, {"On"}},
        {-2.0f, false, {"-2.0 dB"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ceiling);
        rig.setPlain("limiter_on", k.limiterOn ? 1.0f : 0.0f);
        rig.setPlain("limiter_ceiling", k.ceiling);
        const auto menu = c.outputMenu();
        EXPECT_EQ(texts(menu), (juce::StringArray{"LIMITER", "On", "CEILING", "-0.1 dB", "-0.3 dB", "-0.5 dB",
                                                  "-1.0 dB", "-2.0 dB", "-3.0 dB"}));
        // One comparison covers both groups of the menu, as the limiter switch and the ceilings
        // are ticked independently.
        EXPECT_EQ(menuprobe::tickedTexts(menu), k.ticked);
        EXPECT_EQ(find(menu, "-3.0 dB")->isEnabled, k.limiterOn);
    }
    // The last case left the limiter off, so "-3.0 dB" is greyed here. The probe's choose runs an
    // item's action regardless, and "On" then has something to switch on.
    auto menu = c.outputMenu();
    choose(menu, "-3.0 dB");
    EXPECT_NEAR(rig.plain("limiter_ceiling"), -3.0f, 0.01f);
    choose(menu, "On");
    EXPECT_GT(rig.plain("limiter_on"), 0.5f);
}

TEST(ConsoleMenus, DrawnCabinetMenuOfAProductWithoutSlots) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Taken from the channel record, so the count below holds for a record with drawn slots as
    // well as for one without.
    const int slots = static_cast<int>(c.channels.spec->cabSlots.size());
    rig.setPlain("cab_on", 0.0f);
    auto menu = c.drawnCabsMenu();
    const auto lines = texts(menu);
    EXPECT_EQ(lines[0], "CABINET");
    // The heading, one line per slot, the separator and "CABINET OFF" make the slots plus three.
    EXPECT_EQ(lines.size(), slots + 3);
    EXPECT_EQ(lines[lines.size() - 2], "---");
    // With the cabinet off no slot may carry a tick, even though one could still be the selected
    // slot.
    EXPECT_EQ(menuprobe::tickedTexts(menu), std::vector<juce::String>{"CABINET OFF"});
    // Off: "CABINET OFF" switches it on again.
    choose(menu, "CABINET OFF");
    EXPECT_GT(rig.plain("cab_on"), 0.5f);
    // The item is a toggle whose direction follows the cabinet's state, so the second half starts
    // from a menu built while the cabinet is on.
    menu = c.drawnCabsMenu();
    choose(menu, "CABINET OFF");
    EXPECT_LT(rig.plain("cab_on"), 0.5f);
}

// ---- settings menu and input lines --------------------------------------------------------

TEST(ConsoleMenus, SettingsMenuInPluginHostWithoutLoopFiles) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Mode 1 is "Stereo", where both inputs are in use and the input choice has no effect; the
    // checks on the IN submenu below depend on it.
    rig.setPlain("stereo_mode", 1.0f);
    const auto menu = c.settingsMenu();
    const auto lines = texts(menu);
    // No WINDOW section, no MIDI and no DEMO outside the standalone app and
    // without the loop files.
    EXPECT_FALSE(lines.contains("WINDOW"));
    EXPECT_FALSE(lines.contains("MIDI..."));
    EXPECT_FALSE(lines.contains("DEMO"));
    EXPECT_EQ(lines[0], "INPUT");
    EXPECT_TRUE(lines.contains("OUTPUT"));
    EXPECT_TRUE(lines.contains("GATE"));
    EXPECT_NE(submenu(menu, "DRIVE turns  Smoothly"), nullptr);
    EXPECT_EQ(menuprobe::tickedTexts(*submenu(menu, "DRIVE turns")), std::vector<juce::String>{"Smoothly"});

    // With fewer than two inputs there is no IN submenu to inspect, so these checks are left out
    // rather than failed.
    if (rig.processor->getTotalNumInputChannels() >= 2) {
        // A guitar in "Stereo": the choice is not live, greyed and unticked.
        const auto* in = submenu(menu, "IN  both, in Stereo");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(texts(*in), (juce::StringArray{"Left", "Right", "L+R, combs a DI with a mic"}));
        for (const auto& line : menuprobe::lines(*in)) {
            EXPECT_FALSE(line.enabled);
            EXPECT_FALSE(line.ticked);
        }
    }
}

TEST(ConsoleMenus, InputChoiceChangesOnceAndTellsTheHostOnlyOnAChange) {
    ConsoleRig rig;
    // The input lines are not offered to a one-input processor, so there would be nothing to
    // choose.
    if (rig.processor->getTotalNumInputChannels() < 2) GTEST_SKIP() << "a processor of one input";
    auto& c = *rig.console;
    // The input choice is live in mode 0; in "Stereo" its lines would be greyed and unticked.
    rig.setPlain("stereo_mode", 0.0f);
    struct HostCounter : juce::AudioProcessorListener {
        int changes = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override {
            // Counts notices that state outside the parameters changed. The input choice is not a
            // parameter, so this is how the host learns that there is something to save.
            changes += d.nonParameterStateChanged ? 1 : 0;
        }
    } host;
    rig.processor->addListener(&host);
    // Written directly to the processor, bypassing the console, so the counter still stands at 0
    // when the menu is used. The value 2 is L+R and 0 is Left.
    rig.processor->inputLineChoice().store(2);
    juce::PopupMenu menu;
    ASSERT_TRUE(c.addInputLines(menu, true));
    EXPECT_EQ(texts(menu)[0], "IN  L+R");
    EXPECT_EQ(menuprobe::tickedTexts(menu), std::vector<juce::String>{"L+R, combs a DI with a mic"});
    choose(menu, "Left");
    EXPECT_EQ(rig.processor->inputLineChoice().load(), 0);
    EXPECT_EQ(host.changes, 1);
    juce::PopupMenu again;
    // With false the caption line is left out and the choices start at once, where the first menu
    // began with "IN  L+R".
    c.addInputLines(again, false);
    EXPECT_EQ(texts(again)[0], "Left");
    // Choosing what is already set must not tell the host again, or the session would be marked as
    // changed for nothing.
    choose(again, "Left");
    EXPECT_EQ(host.changes, 1);
    // The saved state carries the choice.
    EXPECT_TRUE(rig.processor->saveStateNow().getSize() > 0);
    // The counter is declared after the rig and so is destroyed before it; left registered, the
    // processor would hold a dangling listener.
    rig.processor->removeListener(&host);
}

TEST(ConsoleMenus, OneInputChannelAndNoPickerGiveNoInputLines) {
    ConsoleRig rig;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    // The layout must really be accepted, otherwise the console would still see two inputs and the
    // test would check the wrong case.
    ASSERT_TRUE(rig.processor->setBusesLayout(mono));
    ASSERT_EQ(rig.processor->getTotalNumInputChannels(), 1);
    juce::PopupMenu menu;
    // The false result and the empty menu belong together: the caller can tell from it that no
    // line was added.
    EXPECT_FALSE(rig.console->addInputLines(menu, true));
    EXPECT_EQ(menu.getNumItems(), 0);
    // The settings menu then has its INPUT header above the drive turns alone.
    const auto lines = texts(rig.console->settingsMenu());
    ASSERT_TRUE(lines.contains("INPUT"));
    EXPECT_TRUE(lines[lines.indexOf("INPUT") + 1].startsWith("DRIVE turns  "));
}

TEST(ConsoleMenus, DriveTurnsFollowTheSmoothingAndWriteOnlyWhenTheyDisagree) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Without this parameter the rig's param call could not supply the counter below, so its
    // absence is reported here first.
    ASSERT_NE(rig.processor->parameters().getParameter("preamp_smooth"), nullptr);
    WriteCounter smooth(rig.param("preamp_smooth"));
    // Steps and smoothing are opposites: choosing "In steps" turns preamp_smooth off, and the
    // console's own flag and the stored setting follow.
    choose(*submenu(c.settingsMenu(), "DRIVE turns"), "In steps");
    EXPECT_TRUE(c.driveSteps);
    EXPECT_LT(rig.plain("preamp_smooth"), 0.5f);
    // The fallback is the opposite of the expected answer here and at the end of the test, so a
    // setting that was never written fails the check.
    EXPECT_TRUE(static_cast<bool>(store().get("drive_steps", false)));
    const int writes = smooth.writes;
    EXPECT_GE(writes, 1);
    // The parameter already agrees with the choice, so the number of host notifications must stay
    // where it was.
    choose(*submenu(c.settingsMenu(), "DRIVE turns  In steps"), "In steps");
    EXPECT_EQ(smooth.writes, writes);
    // Checks the way back and also leaves the stored setting on smooth for later tests.
    c.setDriveTurns(false);
    EXPECT_GT(rig.plain("preamp_smooth"), 0.5f);
    EXPECT_FALSE(static_cast<bool>(store().get("drive_steps", true)));
}

TEST(ConsoleMenus, StereoModesAndGateItems) {
    ConsoleRig rig;
    auto& c = *rig.console;
    auto menu = c.settingsMenu();
    choose(menu, "Stereo Space");
    // The modes are stored by number: "Stereo Space" is 2.
    EXPECT_NEAR(rig.plain("stereo_mode"), 2.0f, 1e-4f);
    menu = c.settingsMenu();
    EXPECT_TRUE(find(menu, "Stereo Space")->isTicked);
    EXPECT_FALSE(find(menu, "Mono")->isTicked);

    // Reads the gate's starting state instead of assuming it, so the test holds for either
    // default.
    const bool gate = rig.plain("gate_on") > 0.5f;
    // The menu was built in the same gate state as was just read, so its "On" item flips it.
    choose(menu, "On");
    EXPECT_EQ(rig.plain("gate_on") > 0.5f, !gate);
    choose(menu, "Learn");
    EXPECT_TRUE(c.gateLearner.isActive());
    EXPECT_TRUE(find(c.settingsMenu(), "Learn")->isTicked);
    // Ends the learning run that the menu item started, so it is not still active when the rig is
    // torn down.
    c.gateLearner.cancel();
}

TEST(ConsoleMenus, DemoSectionAppearsWithTheLoopFilesAndPlayLoadsTheFirst) {
    ConsoleRig rig;
    auto& c = *rig.console;
    const auto& set = velomamp::AmpProcessor::testLoopFiles(false);
    ASSERT_FALSE(set.loops.empty());
    // The loop folder lies in the user's home folder and must not exist beforehand: the first
    // check expects no DEMO section, and the end of the test deletes the folder with its content.
    const auto folder =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(set.folder);
    EXPECT_FALSE(texts(c.settingsMenu()).contains("DEMO"));
    folder.createDirectory();
    // A file is written for each loop of the set, under the exact name the set gives, because the
    // section appears by looking for these files.
    for (const auto& loop : set.loops) consoletest::writeResponse(folder.getChildFile(loop.fileName), 4800);

    auto menu = c.settingsMenu();
    const auto lines = texts(menu);
    ASSERT_TRUE(lines.contains("DEMO"));
    EXPECT_EQ(lines[lines.indexOf("DEMO") + 1], "Play");
    EXPECT_EQ(lines[lines.indexOf("DEMO") + 2], set.loops[0].title);
    EXPECT_TRUE(find(menu, set.loops[0].title)->isTicked);  // nothing selected yet: the first
    choose(menu, "Play");
    // Playing with nothing selected falls back to the first loop and makes it the selection, as
    // the next line shows.
    EXPECT_TRUE(rig.processor->testLoopPlaying());
    EXPECT_EQ(rig.processor->selectedTestLoop(), 0);
    menu = c.settingsMenu();
    EXPECT_TRUE(find(menu, "Play")->isTicked);
    // "Play" is a toggle, and this menu was built while the loop ran, so the same item stops it.
    choose(menu, "Play");
    EXPECT_FALSE(rig.processor->testLoopPlaying());
    if (set.loops.size() > 1) {
        // Choosing a title both selects that loop and starts it, although playback was stopped
        // just before.
        choose(menu, set.loops[1].title);
        EXPECT_EQ(rig.processor->selectedTestLoop(), 1);
        EXPECT_TRUE(rig.processor->testLoopPlaying());
        // Stops playback before the folder with the loop files is deleted.
        rig.processor->stopTestLoop();
    }
    folder.deleteRecursively();
}

// ---- gate, drive, delay, reverb ----------------------------------------------------------------

TEST(ConsoleMenus, GateMenuThresholdsChoicesAndGreying) {
    ConsoleRig rig;
    auto& c = *rig.console;
    rig.setPlain("gate_on", 1.0f);
    // Deliberately not one of the offered thresholds: the caption shows the exact -42 dB while the
    // tick lands on the nearby -40 dB.
    rig.setPlain("gate_threshold", -42.0f);
    auto menu = c.gateMenu();
    const auto* thresholds = submenu(menu, "Threshold  -42 dB");
    ASSERT_NE(thresholds, nullptr);
    EXPECT_EQ(texts(*thresholds).size(), 15);
    EXPECT_EQ(menuprobe::tickedTexts(*thresholds), std::vector<juce::String>{"-40 dB"});
    ASSERT_NE(submenu(menu, "Closes  Normal"), nullptr);
    ASSERT_NE(submenu(menu, "Mutes at  "), nullptr);
    // The action writes the listed value itself, so the threshold ends at -30 and no longer
    // between two entries.
    choose(*thresholds, "-30 dB");
    EXPECT_NEAR(rig.plain("gate_threshold"), -30.0f, 0.05f);
    choose(*submenu(menu, "Closes  "), "Metal");
    // The choices are stored by position: "Metal" is 1 in its list, and "End" is 1 in the list of
    // places.
    EXPECT_EQ(juce::roundToInt(rig.plain("gate_decay")), 1);
    choose(*submenu(menu, "Mutes at  "), "End");
    EXPECT_EQ(juce::roundToInt(rig.plain("gate_pos")), 1);

    rig.setPlain("gate_on", 0.0f);
    menu = c.gateMenu();
    // With the gate off, the three submenus are greyed while "On" and "Learn" stay available. One
    // comparison covers both, since a line is enabled exactly when it opens no submenu.
    for (const auto& line : menuprobe::lines(menu)) EXPECT_EQ(line.enabled, !line.submenu) << line.text;
    choose(menu, "On");
    EXPECT_GT(rig.plain("gate_on"), 0.5f);
    // Learning can be started from this menu as from the settings menu, and has to be cancelled
    // again here too.
    choose(menu, "Learn");
    EXPECT_TRUE(c.gateLearner.isActive());
    c.gateLearner.cancel();
}

TEST(ConsoleMenus, DriveMenuNamesTheSaveByTheTurnMode) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Sets the mode explicitly, so the expected texts do not depend on a setting stored earlier.
    c.setDriveTurns(false);
    auto menu = c.driveMenu();
    EXPECT_EQ(texts(menu), (juce::StringArray{"DRIVE TURNS", "Smoothly", "In steps", "---",
                                              "Save the nearest capture as .nam..."}));
    EXPECT_EQ(menuprobe::tickedTexts(menu), std::vector<juce::String>{"Smoothly"});
    // The last line's wording follows the mode: turning smoothly it offers the nearest capture,
    // and in steps it offers the current sound.
    choose(menu, "In steps");
    EXPECT_TRUE(c.driveSteps);
    menu = c.driveMenu();
    EXPECT_NE(find(menu, "Save the current sound as .nam..."), nullptr);
    // Without a device loaded there is nothing to save: no dialog opens.
    choose(menu, "Save the current sound as .nam...");
    EXPECT_EQ(c.captureChooser, nullptr);
    // Returns the stored setting to smooth for the tests that follow.
    c.setDriveTurns(false);
}

TEST(ConsoleMenus, DelayMenuListsTheDivisionsAndTheHostLine) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Position 5 in the list of divisions is "1/4", the entry expected to be ticked.
    rig.setPlain("delay_div", 5.0f);
    const auto menu = c.delayMenu();
    const auto lines = menuprobe::lines(menu);
    // Thirteen divisions, a separator and the host line make fifteen.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0].text, "1/1");
    // Item ids are the list position plus one, because JUCE reports 0 when a menu is dismissed
    // without a choice.
    EXPECT_EQ(lines[0].id, 1);
    EXPECT_EQ(lines[12].text, "1/16T");
    EXPECT_EQ(menuprobe::tickedTexts(menu), std::vector<juce::String>{"1/4"});
    EXPECT_TRUE(lines[13].separator);
    EXPECT_EQ(lines[14].text, "HOST  (no tempo)");
    // No host tempo is known in this rig, so the host line is shown but cannot be chosen.
    EXPECT_FALSE(lines[14].enabled);

    WriteCounter div(rig.param("delay_div"));
    // Id 9 stands for position 8. The change must reach the host as one complete gesture.
    c.delayChosen(9);
    EXPECT_EQ(juce::roundToInt(rig.plain("delay_div")), 8);
    EXPECT_EQ(div.gestures, 1);
    // 0 is a dismissed menu, -1 is no item, and 14 is one past the thirteen divisions; the setting
    // has to survive all three.
    for (const int id : {0, -1, 14}) c.delayChosen(id);
    EXPECT_EQ(juce::roundToInt(rig.plain("delay_div")), 8);
}

TEST(ConsoleMenus, ReverbMenuTypesAndPlace) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Position 4 is "Spring". As in the delay menu, ids are positions plus one, so id 3 below
    // selects position 2 and id 0 changes nothing.
    rig.setPlain("reverb_type", 4.0f);
    const auto menu = c.reverbMenu();
    const auto lines = texts(menu);
    EXPECT_EQ(lines[0], "Ambience");
    EXPECT_EQ(lines[5], "Modulated");
    // Takes the first tick alone, since the place items further down can add a tick of their own.
    EXPECT_EQ(menuprobe::tickedTexts(menu)[0], "Spring");
    c.reverbChosen(3);
    EXPECT_EQ(juce::roundToInt(rig.plain("reverb_type")), 2);
    c.reverbChosen(0);
    EXPECT_EQ(juce::roundToInt(rig.plain("reverb_type")), 2);
    // The place parameter is optional. Where it exists the menu has a PLACE section with two ids
    // of its own, and where it does not the section must be missing too.
    if (rig.processor->parameters().getParameter("reverb_place") != nullptr) {
        EXPECT_TRUE(lines.contains("PLACE"));
        c.reverbChosen(velomamp::face::reverbPostId);
        EXPECT_GT(rig.param("reverb_place").getValue(), 0.5f);
        EXPECT_TRUE(find(c.reverbMenu(), "POST, after the cabinet")->isTicked);
        c.reverbChosen(velomamp::face::reverbPreId);
        EXPECT_LT(rig.param("reverb_place").getValue(), 0.5f);
    } else {
        EXPECT_FALSE(lines.contains("PLACE"));
    }
}

// ---- tap tempo, BPM drag, workspace steps ------------------------------------------------------

// A console whose delay runs on its own tempo of 90 BPM, committed.
struct TapRig : ConsoleRig {
    velomamp::Workspace& ws;
    TapRig() : ws(processor->workspace()) {
        // Lets the console find out that there is no host tempo; taps are ignored while a host
        // supplies one.
        console->refreshDelay();
        setPlain("delay_bpm", 90.0f);
        // Commits the 90 BPM, so that an undo of the tap run returns to this value and not to the
        // default.
        ws.commit();
    }
};

struct Taps {
    ConsoleRig& rig;
    // Taps once, pressed `gapMs` after the previous tap, as a click tells
    // when it was pressed: the time the test itself takes (long under a
    // sanitizer, or beside a load on every core) is not added to the gap,
    // where 2 ms more would round 120 BPM down to 119.
    void tap(double gapMs) { rig.console->tapTempo(rig.console->lastTap + gapMs); }
};

TEST(ConsoleTapTempo, RunsOfTapsTable) {
    struct Case {
        const char* name;
        std::vector<double> gaps;
        float bpm;
    };
    // The tempo is 60000 divided by the mean interval, rounded, then held between 40 and 240. In
    // the last row the first 500 drops out: 500, 500, 500 and 400 average 475, which gives 126.3
    // and so 126. Counting all five would give 125.
    const Case cases[] = {
        {"two taps 500 ms apart", {500}, 120.0f},
        {"1600 ms apart: 37.5 raised to 40", {1600}, 40.0f},
        {"200 ms apart: 300 limited to 240", {200}, 240.0f},
        {"the last four intervals count", {500, 500, 500, 500, 400}, 126.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ConsoleRig rig;
        auto& c = *rig.console;
        c.refreshDelay();
        // Confirms the precondition for tapping: with a host tempo the taps would be ignored and
        // the table would fail for another reason.
        ASSERT_TRUE(c.tempoUnknown);
        rig.setPlain("delay_bpm", 90.0f);
        Taps taps{rig};
        c.tapTempo();
        EXPECT_TRUE(c.tapping);
        EXPECT_NEAR(rig.plain("delay_bpm"), 90.0f, 1e-3f);  // the first tap sets nothing
        for (const double gap : k.gaps) taps.tap(gap);
        EXPECT_NEAR(rig.plain("delay_bpm"), k.bpm, 1e-3f);
        // The timer is what ends a run once the taps stop, so it must be running after the last
        // one.
        EXPECT_TRUE(c.tapEnd.isTimerRunning());
        // Closes the run by hand instead of waiting for the timer, before the rig goes out of
        // scope.
        c.endTapTempo();
    }
}

// Taps handed over late and bunched count by when they were pressed.
TEST(ConsoleTapTempo, TapsCountByWhenTheyWerePressed) {
    ConsoleRig rig;
    auto& c = *rig.console;
    c.refreshDelay();
    ASSERT_TRUE(c.tempoUnknown);
    // The start lies far enough back that the last tap, at 2250 ms, is still 750 ms in the past.
    // The four calls follow each other at once, yet their press times are 750 ms apart and give 80
    // BPM.
    const double start = juce::Time::getMillisecondCounterHiRes() - 3000.0;
    for (int k = 0; k < 4; ++k) c.tapTempo(start + 750.0 * k);
    EXPECT_NEAR(rig.plain("delay_bpm"), 80.0f, 1e-3f);
    c.endTapTempo();
}

TEST(ConsoleTapTempo, ARunIsOneLabelledUndoStepAndALongGapStartsNoInterval) {
    TapRig rig;
    auto& c = *rig.console;
    auto& ws = rig.ws;
    // Noted before the first tap, so that the steps the run adds can be told from the earlier
    // ones.
    const auto entries = ws.current().undo.size();
    Taps taps{rig};
    c.tapTempo();
    // One interval of 500 ms gives 120 BPM.
    taps.tap(500);
    taps.tap(2100);  // too late: no interval, the run's clock restarts
    EXPECT_NEAR(rig.plain("delay_bpm"), 120.0f, 1e-3f);
    EXPECT_EQ(c.tapIntervals.size(), 1u);
    // The 2100 ms gap was not counted, but its tap is the new reference. The intervals are now 500
    // and 600, their mean 550, and 60000 / 550 = 109.09 is rounded to 109.
    taps.tap(600);
    EXPECT_NEAR(rig.plain("delay_bpm"), 109.0f, 1e-3f);
    EXPECT_EQ(ws.current().undo.size(), entries);  // still open
    // Ending the run stops the timer, empties the intervals and records the whole run as one step.
    c.endTapTempo();
    EXPECT_FALSE(c.tapping);
    EXPECT_FALSE(c.tapEnd.isTimerRunning());
    EXPECT_TRUE(c.tapIntervals.empty());
    ASSERT_EQ(ws.current().undo.size(), entries + 1);
    EXPECT_EQ(ws.current().undo.back().label, "Tap tempo");
    // A single undo goes past both 109 and 120 to the committed 90, which shows that no tap was
    // recorded separately.
    ws.undo();
    EXPECT_NEAR(rig.plain("delay_bpm"), 90.0f, 1e-3f);

    // A double click on the BPM legend closes a run first, then sets 120 as
    // a change of its own.
    c.tapTempo();
    // 400 ms gives 150 BPM, so the 120 checked below can come from the reset and not from the tap.
    taps.tap(400);
    c.resetBpm();
    EXPECT_FALSE(c.tapping);
    EXPECT_NEAR(rig.plain("delay_bpm"), 120.0f, 1e-3f);
    EXPECT_EQ(ws.current().undo.back().label, "Tap tempo");
}

TEST(ConsoleTapTempo, TapsWhileTheHostGivesTheTempoDoNothing) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Stands in for a host that supplies a tempo: the flag is set directly, and no refresh may
    // follow that would work it out again.
    c.tempoUnknown = false;
    c.tapTempo();
    EXPECT_FALSE(c.tapping);
    EXPECT_FALSE(c.tapEnd.isTimerRunning());
}

TEST(ConsoleTapTempo, BpmDragCarriesTheFractionInOneGesture) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // A whole number to start from, so that the steps below show the carried fraction clearly.
    rig.setPlain("delay_bpm", 100.0f);
    WriteCounter bpm(rig.param("delay_bpm"));
    c.bpmDragRest = 0.0f;
    c.beginBpmDrag();
    // Three units of drag make one BPM. The first two change nothing visible but are carried over,
    // and the third completes the step to 101; without the carry a slow drag would never move the
    // tempo.
    c.dragBpm(1.0f);
    c.dragBpm(1.0f);
    EXPECT_NEAR(rig.plain("delay_bpm"), 100.0f, 1e-3f);
    c.dragBpm(1.0f);
    EXPECT_NEAR(rig.plain("delay_bpm"), 101.0f, 1e-3f);
    c.dragBpm(-3.0f);
    EXPECT_NEAR(rig.plain("delay_bpm"), 100.0f, 1e-3f);
    // 600 units would be 200 BPM down from 100, so the tempo stops at the lower limit of 40.
    c.dragBpm(-600.0f);
    EXPECT_NEAR(rig.plain("delay_bpm"), 40.0f, 1e-3f);
    c.endBpmDrag();
    // Five movements between begin and end count as one gesture, so a host sees a single edit.
    EXPECT_EQ(bpm.gestures, 1);
}

TEST(ConsoleWorkspaceSteps, HandlersCloseAnOpenTapRunFirst) {
    TapRig rig;
    auto& c = *rig.console;
    auto& ws = rig.ws;
    // The console needs a size because one of the cases opens the cabinet panel over it.
    c.setSize(1024, 576);
    Taps taps{rig};
    struct Case {
        const char* name;
        double gapMs;  // each run sets a tempo of its own
        std::function<void()> run;
    };
    // The gaps give 120, 150, 100 and 200 BPM in turn. Neighbouring runs differ, so a run does not
    // merely repeat the previous run's tempo, which would leave no change to record.
    const Case cases[] = {
        {"the preset menu's Init", 500, [&] { c.presetChosen(5, {}); }},
        {"the gate key", 400, [&] { c.toggleGate(); }},
        {"the cabinet panel", 600, [&] { c.showCabs(); }},
        {"the BPM legend's double click", 300, [&] { c.resetBpm(); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Taken anew for each case, since the earlier cases have already added steps to the same
        // workspace.
        const auto entries = ws.current().undo.size();
        c.tapTempo();
        taps.tap(k.gapMs);
        k.run();
        EXPECT_FALSE(c.tapping);
        // The run is its own step, recorded before whatever the handler changed.
        int runs = 0;
        // Looks at the new steps alone and counts by label, because a handler may add a step of
        // its own after the run's.
        for (size_t i = entries; i < ws.current().undo.size(); ++i)
            runs += ws.current().undo[i].label == "Tap tempo" ? 1 : 0;
        EXPECT_EQ(runs, 1);
        // An open run holds the workspace back from recording. The count must be back at zero, or
        // later changes would not be recorded as steps.
        EXPECT_EQ(ws.holdDepth, 0);
    }
}

// ---- read-outs and sheets -----------------------------------------------------------------------

TEST(ConsoleReadOuts, TheNewestReadOutOwnsTheTag) {
    ConsoleRig rig;
    auto& c = *rig.console;
    c.sayForAMoment({100.0f, 100.0f}, "FIRST");
    EXPECT_EQ(c.nameTag.text, "FIRST");
    // The waits hold for a read-out time between 700 and 1700 ms: the second check comes 1700 ms
    // after the first read-out and 700 ms after the second, and the last check 1700 ms after the
    // second.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
    c.sayForAMoment({100.0f, 100.0f}, "SECOND");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(700);
    EXPECT_EQ(c.nameTag.text, "SECOND");  // the first one's timer passed without clearing it
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1000);
    EXPECT_TRUE(c.nameTag.text.isEmpty());
}

TEST(ConsoleReadOuts, ToggleGateTwiceSaysOnThenOffAndLeavesTheGate) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Starts from a known state, so the first toggle must say ON. The second follows immediately
    // and has to replace the text instead of waiting for the first to run out.
    rig.setPlain("gate_on", 0.0f);
    c.toggleGate();
    EXPECT_EQ(c.nameTag.text, "GATE ON");
    EXPECT_GT(rig.plain("gate_on"), 0.5f);
    c.toggleGate();
    EXPECT_EQ(c.nameTag.text, "GATE OFF");
    EXPECT_LT(rig.plain("gate_on"), 0.5f);
}

TEST(ConsoleReadOuts, SheetsReplaceEachOtherAndCloseLater) {
    ConsoleRig rig;
    auto& c = *rig.console;
    c.setSize(1024, 576);
    // Becomes null when the component is deleted, which is how the test sees that the old content
    // is gone after its ownership passed to the sheet.
    juce::Component::SafePointer<juce::Component> first;
    {
        auto content = std::make_unique<juce::Component>();
        content->setSize(100, 100);
        first = content.get();
        c.showSheet(std::move(content));
    }
    ASSERT_NE(c.sheet, nullptr);
    // The sheet covers the whole console, so the console is given a size before it is shown.
    EXPECT_EQ(c.sheet->getBounds(), c.getLocalBounds());
    EXPECT_TRUE(c.sheet->isVisible());
    c.showSheet(std::make_unique<juce::Component>());
    EXPECT_EQ(first, nullptr);  // the old sheet and its content went at once
    ASSERT_NE(c.sheet, nullptr);
    c.sheet->onClose();
    EXPECT_NE(c.sheet, nullptr);  // closing is posted, never done inside the sheet's own handler
    // Runs the message loop briefly, since the posted close happens there and not in the call
    // above.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_EQ(c.sheet, nullptr);
    c.closeSheet();  // a second close with no sheet does nothing
}

// Escape reaches the console when the keyboard focus is not on the sheet (a
// menu closing hands it back to the face): an open sheet closes all the same,
// and Escape with no sheet is not the console's.
TEST(ConsoleReadOuts, EscapeClosesAnOpenSheetWhereverTheFocusIs) {
    ConsoleRig rig;
    auto& c = *rig.console;
    c.setSize(1024, 576);
    c.showSheet(std::make_unique<velomamp::face::MidiPanel>("SorrelbyAmp", "A\tB"));
    ASSERT_NE(c.sheet, nullptr);
    // Escape with a modifier is a different key press: it is not taken, and the sheet stays open.
    EXPECT_FALSE(c.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NE(c.sheet, nullptr);
    EXPECT_TRUE(c.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // Closed as soon as the key call returns, with no message loop in between. The key arrives at
    // the console, not inside the sheet's own handler, so nothing has to be posted.
    EXPECT_EQ(c.sheet, nullptr);
    EXPECT_FALSE(c.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

// The MIDI panel's table says which knob controllers 24 to 26 turn on the
// channel playing, found by label as the commands find it: on a device with
// Bass, Treble and Presence, CC 25 turns none and CC 26 the second knob. It
// follows a change of channel while it is open, and what Copy and Save take
// is what it shows.
TEST(ConsoleReadOuts, TheMidiPanelNamesTheKnobsEachToneControllerTurns) {
    using chantest::rigWith;
    using chantest::sweepTone;
    // The third argument replaces the first channel's device. "TREBLE" is in capitals on purpose:
    // the match ignores case, and the table shows the device's own spelling.
    ConsoleRig rig(consoletest::testPlaces(), nullptr,
                   rigWith("[" + sweepTone("Bass") + "," + sweepTone("TREBLE") + "," + sweepTone("Presence") + "]",
                           "[]"));
    auto& c = *rig.console;
    // A small fixed text in the panel's format, with a tab between controller and name, so the
    // result does not depend on the processor's own command list.
    c.midiText = "Control change\nCC 23\tGain\nCC 24\tBass\nCC 25\tMiddle\nCC 26\tTreble\n"
                 "On the tone knobs 64 is the middle.\n";
    const auto rows = [](const velomamp::face::MidiPanel& panel) {
        juce::StringArray shown;
        for (const auto& item : panel.items)
            if (item.kind == 3) shown.add(item.left + "=" + item.right);
        return shown;
    };
    c.selectChannel(0);
    ASSERT_EQ(c.channels.selected(), 0);
    auto panel = c.makeMidiPanel({});
    EXPECT_EQ(rows(*panel), juce::StringArray({"CC 23=Gain", "CC 24=Bass", "CC 25=None", "CC 26=TREBLE"}));
    // The text for Copy and Save is rewritten in the same way as the rows, while its heading, the
    // Gain line and the note stay as they were.
    EXPECT_EQ(panel->commands, "Control change\nCC 23\tGain\nCC 24\tBass\nCC 25\tNone\nCC 26\tTREBLE\n"
                               "On the tone knobs 64 is the middle.\n");

    // Another channel, another device: its own Bass, Middle and Treble.
    c.selectChannel(2);
    ASSERT_EQ(c.channels.selected(), 2);
    // Calls the timer's function directly, so the panel notices the new channel without the test
    // having to wait.
    panel->timerCallback();
    EXPECT_EQ(rows(*panel), juce::StringArray({"CC 23=Gain", "CC 24=Bass", "CC 25=Middle", "CC 26=Treble"}));
    EXPECT_TRUE(panel->commands.contains("CC 25\tMiddle\n")) << panel->commands;
    // The height must follow the rebuilt list, plus a fixed 58 for the rest of the panel.
    EXPECT_EQ(panel->getHeight(), panel->listHeight + 58);
    // The controllers stay a table of two columns on both channels.
    EXPECT_EQ(panel->items[4].x, 184);
}

TEST(ConsoleReadOuts, DelayLegendsReadTheirParametersAndShareOneCentredRow) {
    ConsoleRig rig;
    auto& c = *rig.console;
    rig.setPlain("delay_div", 8.0f);
    // A tempo with a fraction, to show that the legend rounds it to whole BPM: 133.4 reads "133
    // BPM".
    rig.setPlain("delay_bpm", 133.4f);
    c.refreshDelay();
    EXPECT_EQ(c.delayLegend.caption, "DELAY");
    EXPECT_EQ(c.divisionLegend.value, "1/8");
    EXPECT_EQ(c.bpmLegend.value, "133 BPM");
    EXPECT_TRUE(c.tempoUnknown);
    const auto area = c.places.delayLegends;
    // The row runs from the left edge of the first legend to the right edge of the last, and this
    // whole width is centred, not the middle legend.
    const int left = c.delayLegend.getX(), right = c.bpmLegend.getRight();
    // One pixel of tolerance, because the components sit on whole pixels and an odd width cannot
    // be centred exactly.
    EXPECT_NEAR((left + right) * 0.5f, area.getCentreX(), 1.0f);
    EXPECT_EQ(c.divisionLegend.getX() - c.delayLegend.getRight(), 6);
    EXPECT_EQ(c.bpmLegend.getX() - c.divisionLegend.getRight(), 22);
}

// ---- cabinets ---------------------------------------------------------------------------------------

struct CabRig : ConsoleRig {
    juce::File user;
    // Built with the setup that keeps cabinet files, since the drawn slots offer no user files to
    // rename or remove.
    CabRig() : ConsoleRig(consoletest::testPlaces(), consoletest::fileCabinetSetup()) {
        user = console->channels.userIrsFolder();
        for (const char* name : {"Crunch.wav", "Deep.wav", "Zed.wav"})
            consoletest::writeResponse(user.getChildFile(name), 256);
        console->channels.userIrFolder();
        // The files were written after the console was built, so its list has to be refreshed
        // before a test can look them up.
        console->cabinetsChanged();
    }
    // Gives -1 for a file that is not in the list, which the tests use to check that one has gone.
    int indexOf(const char* name) { return console->channels.irFiles.indexOf(user.getChildFile(name)); }
};

TEST(ConsoleCabinets, RenameKeepsTheExtensionAndTheChannelsFollowExactly) {
    CabRig rig;
    auto& c = *rig.console;
    // The factory files come first in the list, so an index from factoryIrCount on marks a user's
    // file.
    ASSERT_GE(rig.indexOf("Crunch.wav"), c.channels.factoryIrCount);
    auto product = c.channels.productNode();
    // Two channel records that differ in the case of one letter: a rename must carry the exact
    // name along and leave the other alone.
    juce::ValueTree follows("channel"), stays("channel");
    follows.setProperty("cabinet", "Crunch", nullptr);
    stays.setProperty("cabinet", "crunch", nullptr);
    product.appendChild(follows, nullptr);
    product.appendChild(stays, nullptr);

    // The typed extension is dropped and the file's own kept, so "Big Box.aiff" becomes "Big
    // Box.wav". A changed extension would no longer match the content.
    EXPECT_TRUE(c.renameCabTo(rig.user.getChildFile("Crunch.wav"), "Big Box.aiff"));
    EXPECT_TRUE(rig.user.getChildFile("Big Box.wav").existsAsFile());
    EXPECT_FALSE(rig.user.getChildFile("Crunch.wav").exists());
    EXPECT_EQ(follows["cabinet"].toString(), "Big Box");
    EXPECT_EQ(stays["cabinet"].toString(), "crunch");
    EXPECT_GE(rig.indexOf("Big Box.wav"), 0);

    // Refused: illegal-only names, an existing name, a factory or vanished file.
    EXPECT_FALSE(c.renameCabTo(rig.user.getChildFile("Big Box.wav"), "?*|"));
    // "Deep" becomes "Deep.wav", which exists already; a rename must not overwrite another
    // cabinet.
    EXPECT_FALSE(c.renameCabTo(rig.user.getChildFile("Big Box.wav"), "Deep"));
    EXPECT_FALSE(c.renameCabTo(rig.user.getChildFile("Gone.wav"), "New"));
    EXPECT_TRUE(rig.user.getChildFile("Big Box.wav").existsAsFile());
    // The same name (in another case) is no move and still succeeds.
    EXPECT_TRUE(c.renameCabTo(rig.user.getChildFile("Big Box.wav"), "Big Box"));
}

TEST(ConsoleCabinets, RemovingTheLastUserFileSelectsTheNewLast) {
    CabRig rig;
    auto& c = *rig.console;
    const auto zed = rig.user.getChildFile("Zed.wav");
    // Makes Zed the current cabinet, so that removing it forces a new selection.
    ASSERT_TRUE(c.channels.processor->loadUserIrFile(zed));
    c.removeCabFile(zed);
    EXPECT_FALSE(zed.exists());
    const auto trash = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                           .getChildFile(".local/share/Trash/files");
    // The file is moved to the desktop's trash and not deleted outright; the two places are those
    // of Linux and of macOS.
    EXPECT_TRUE(trash.getChildFile("Zed.wav").existsAsFile() ||
                juce::File("~/.Trash/Zed.wav").existsAsFile());
    EXPECT_EQ(rig.indexOf("Zed.wav"), -1);
    // Zed was the last entry, so its index no longer exists after the removal. The selection falls
    // back to the new last one, Deep.
    EXPECT_EQ(c.channels.currentIrIndex(), c.channels.irFiles.size() - 1);
    EXPECT_EQ(c.channels.irFiles[c.channels.currentIrIndex()], rig.user.getChildFile("Deep.wav"));
    // A file outside the user folder, or already gone, is never touched.
    c.removeCabFile(zed);
}

TEST(ConsoleCabinets, PanelPickLoadsAndSwitchesTheCabinetOn) {
    CabRig rig;
    auto& c = *rig.console;
    c.setSize(1024, 576);
    // Starts with the cabinet off, so the pick has to switch it on as well as load the file.
    rig.setPlain("cab_on", 0.0f);
    c.showCabs();
    auto* panel =
        dynamic_cast<velomamp::face::CabPanel*>(c.sheet != nullptr ? c.sheet->content.get() : nullptr);
    ASSERT_NE(panel, nullptr);
    panel->onPick(rig.indexOf("Deep.wav"));
    EXPECT_GT(rig.plain("cab_on"), 0.5f);
    EXPECT_EQ(c.channels.currentIrIndex(), rig.indexOf("Deep.wav"));
    // The cabinet is on after the pick, so the bypass switches it off.
    panel->onBypass();
    EXPECT_LT(rig.plain("cab_on"), 0.5f);
    panel->onOk();
    // OK closes the sheet through the message loop, so it has to run before the sheet is gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_EQ(c.sheet, nullptr);
}

// ---- presets ------------------------------------------------------------------------------------------

TEST(ConsolePresets, MenuWithoutPresetsAndWithoutACurrentOne) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Filled in while the menu is built and handed back with the choice, so that an id is read
    // against the names that were shown.
    Console::PresetMenuContext context;
    const auto menu = c.presetMenu(context);
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    EXPECT_EQ(texts(menu), (juce::StringArray{"No preset", "---", "Save", "Save as" + ellipsis,
                                              "Rename" + ellipsis, "Delete", "---", "Init"}));
    // Without a current preset there is nothing to rename or delete, while Save, Save as and Init
    // do not depend on one.
    EXPECT_FALSE(find(menu, "Rename" + ellipsis)->isEnabled);
    EXPECT_FALSE(find(menu, "Delete")->isEnabled);
    EXPECT_EQ(find(menu, "Init")->itemID, 5);
}

TEST(ConsolePresets, LoadSaveAndTheChangedMark) {
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_TRUE(c.presets.save("Lead 10"));
    // Saving makes the preset current, so "lead 9" is the current one from here and the edits
    // below mark it as changed.
    ASSERT_TRUE(c.presets.save("lead 9"));
    rig.setPlain("preamp_gain", 3.0f);
    rig.setPlain("in_trim", 4.0f);

    Console::PresetMenuContext context;
    auto menu = c.presetMenu(context);
    // Sorted without regard to case and with numbers read as numbers, so 9 comes before 10. Preset
    // ids are 100 plus the place in this list.
    EXPECT_EQ(context.names, (juce::StringArray{"lead 9", "Lead 10"}));
    EXPECT_EQ(texts(menu)[0], "lead 9  (changed)");
    EXPECT_EQ(find(menu, "lead 9")->itemID, 100);
    EXPECT_TRUE(find(menu, "lead 9")->isTicked);
    EXPECT_FALSE(find(menu, "Lead 10")->isTicked);

    // Loading keeps the running input trim.
    auto& ws = rig.processor->workspace();
    // Records the edits made so far, so that the load becomes a step of its own with its own
    // label.
    ws.commit();
    // 101 is the second name in the context, "Lead 10".
    c.presetChosen(101, context);
    EXPECT_EQ(c.channels.productProperty("preset").toString(), "Lead 10");
    EXPECT_NEAR(rig.plain("in_trim"), 4.0f, 0.01f);
    // The kept input trim differs from the one stored in the preset, and that difference must not
    // count as a change.
    EXPECT_FALSE(c.presets.isChanged());
    EXPECT_EQ(ws.current().undo.back().label, "Load Lead 10");
    menu = c.presetMenu(context);
    EXPECT_EQ(texts(menu)[0], "Lead 10");

    // Save of an existing preset rewrites it without a prompt.
    rig.setPlain("preamp_gain", 7.0f);
    EXPECT_TRUE(c.presets.isChanged());
    menu = c.presetMenu(context);
    // Id 1 is Save. The current preset has a file, so it is overwritten in place and the changed
    // mark goes.
    c.presetChosen(1, context);
    EXPECT_FALSE(c.presets.isChanged());
    EXPECT_EQ(texts(c.presetMenu(context))[0], "Lead 10");
}

// A name with characters no file name holds is stored under the cleaned name:
// the header, the PRESET read-out and the ticked item all show that name,
// and saving it again needs no prompt.
TEST(ConsolePresets, ANameAFileCannotHoldShowsAsStoredAndTicked) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // The colon, the quotes, the slash and the question mark are dropped and the spaces kept,
    // which leaves "Lead Solo 12".
    ASSERT_TRUE(c.presets.save("Lead: \"Solo\" 1/2?"));
    const juce::String stored = "Lead Solo 12";
    EXPECT_EQ(c.channels.productProperty("preset").toString(), stored);
    Console::PresetMenuContext context;
    const auto menu = c.presetMenu(context);
    EXPECT_EQ(context.names, juce::StringArray{stored});
    EXPECT_EQ(texts(menu)[0], stored);
    EXPECT_EQ(menuprobe::tickedTexts(menu), std::vector<juce::String>{stored});
    EXPECT_TRUE(context.currentExists);
    EXPECT_TRUE(find(menu, "Delete")->isEnabled);
    EXPECT_EQ(c.presetName(), stored);  // what a PRESET read-out with its caption shows

    // The rename cleans its name by the same rule: the bar is dropped and "Solo2" is left.
    ASSERT_TRUE(c.presets.rename("Solo|2"));
    EXPECT_EQ(c.channels.productProperty("preset").toString(), "Solo2");
    EXPECT_TRUE(c.presets.exists("Solo2"));
    // A name of nothing but such characters stores nothing and changes nothing.
    EXPECT_FALSE(c.presets.save("???"));
    EXPECT_FALSE(c.presets.rename("///"));
    EXPECT_EQ(c.channels.productProperty("preset").toString(), "Solo2");
    // One file in total shows that the rename left no old file behind and that the two refused
    // names created none.
    EXPECT_EQ(c.presets.folder({}).getNumberOfChildFiles(juce::File::findFiles), 1);
}

TEST(ConsolePresets, AnotherAmpsPresetIsNotLoaded) {
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_TRUE(c.presets.save("Mine"));
    const auto file = c.presets.fileFor(c.presets.fileKind(), "Mine");
    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    // Changes nothing but the chain in an otherwise valid preset, so a refusal can come from that
    // check alone.
    xml->setAttribute("chain", "bass");
    xml->writeTo(file);
    rig.setPlain("preamp_gain", 2.0f);
    // Read back after setting, so the comparison uses the value the parameter really holds.
    const float before = rig.plain("preamp_gain");
    EXPECT_FALSE(c.loadPreset("Mine"));
    // A name without a file gives the same answer as a preset of another chain, and neither
    // touches the parameters.
    EXPECT_FALSE(c.loadPreset("Nothing here"));
    EXPECT_NEAR(rig.plain("preamp_gain"), before, 1e-4f);
}

TEST(ConsolePresets, DeleteRemovesTheFileAndClearsTheCurrentPreset) {
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_TRUE(c.presets.save("Gone"));
    // The path is taken before the delete, because the current name it is built from is cleared
    // afterwards.
    const auto file = c.presets.fileFor(c.presets.fileKind(), "Gone");
    ASSERT_TRUE(file.existsAsFile());
    c.deleteCurrentPreset();
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(c.channels.productProperty("preset").toString().isEmpty());
    // The stored sound goes with the name; left behind, it would keep serving as the comparison
    // for a preset that no longer exists.
    EXPECT_TRUE(c.channels.productProperty("presetSound").toString().isEmpty());
    c.deleteCurrentPreset();  // nothing current: nothing happens
}

}  // namespace

namespace {

TEST(ConsoleCapture, TheNearestCaptureIsOfferedAndTheSavedFileLoadsBack) {
    VELO_REQUIRE_FIXTURE(capture, "captures/standard-clean.nam");
    const auto rig = consoletest::captureConsole(capture);
    ASSERT_NE(rig, nullptr);
    auto& c = *rig->console;
    const auto offered = c.captureToSave();
    // An assertion, not an expectation, because the lines below read the offered file.
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->fileName, "SorrelbyAmp-NamA2-a-3h.nam");
    juce::MemoryBlock original;
    ASSERT_TRUE(juce::File(capture.string()).loadFileAsData(original));
    // The offer must be the capture's own bytes, unchanged, not a capture written anew from the
    // loaded model.
    EXPECT_EQ(offered->bytes, original);

    // The dialog's answer: the folder is remembered and the file written.
    velotest::TempDir temp;
    const auto target = juce::File(juce::String(temp.path().string())).getChildFile(offered->fileName);
    // The callback does the writing, while the helper remembers the folder under the given
    // settings key. The test thus covers what follows a dialog's answer without opening one.
    ASSERT_TRUE(velomamp::face::storeChosenFile(
        "SorrelbyAmp", "capture_folder", target,
        [&](const juce::File& f) { return velomamp::face::replaceFileContent(f, offered->bytes); }));
    EXPECT_EQ(store().get("capture_folder", {}).toString(), target.getParentDirectory().getFullPathName());
    const auto text = target.loadFileAsString().toStdString();
    // Parsing the saved text and building a model from it shows that the file is complete and
    // usable, beyond merely existing.
    EXPECT_NE(nam::get_dsp(nlohmann::json::parse(text)), nullptr);
}

}  // namespace

namespace {

// A hand-edited rig whose gain positions hold texts that look like numbers
// but are none: the drive knob steps through the real ones and passes the
// others by (a lone "." threw out of the knob's snap and ended the app).
TEST(ConsoleCapture, GainPositionsThatAreNoNumbersArePassedBy) {
    // The sweep of 300 turns the knob's 0 to 1 into degrees, which the snapped values below are
    // worked out from.
    const std::string rig =
        R"({"format":"velomrig","schema":5,"rig_id":"r","name":"R","chain":[{"kind":"nam","slot":"amp",)"
        R"("controls":[{"name":"Gain","role":"gain","sweep":300,"values":["60",".","1.2.3","240"]}],)"
        R"("files":[{"file":"a.nam","settings":{"Gain":"240"}}]}]})";
    ConsoleRig r(consoletest::testPlaces(), nullptr, rig);
    auto& c = *r.console;
    // A device must have been selected from this rig, otherwise there would be no gain positions
    // to check.
    ASSERT_GE(r.processor->capturedDevice().selectedIndex, 0);
    velomamp::face::DriveControl gain;
    ASSERT_NO_THROW(gain = c.driveControl());
    // "." has no digit and "1.2.3" has one point too many, so two of the four texts remain, in
    // their order.
    EXPECT_EQ(gain.positions, (std::vector<double>{60.0, 240.0}));
    // Set directly on the console and not through setDriveTurns, so no setting is stored.
    c.driveSteps = true;
    // The result is the position as a fraction of the sweep: 60 / 300 = 0.2, and 240 / 300 = 0.8
    // in the next line. The border between the two lies at 150 degrees, which is 0.5.
    EXPECT_FLOAT_EQ(c.snapDriveValue(0.3f), 0.2f);  // 90 degrees: nearest 60
    EXPECT_FLOAT_EQ(c.snapDriveValue(0.7f), 0.8f);  // 210 degrees: nearest 240
    c.driveSteps = false;
}

}  // namespace
