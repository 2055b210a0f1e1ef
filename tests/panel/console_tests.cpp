// The console over a real processor, headless: bindings both ways, the face
// per channel and device, keys, registers with undo and redo, what MIDI did,
// the status strip and the scaling of the design surface.

#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "app/about/build_info.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"
#include "panel/console/console.h"
#include "panel/console/load_breakdown.h"
#include "panel/console_rig.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using consoletest::ConsoleRig;
using consoletest::CountingPicture;
using consoletest::fileCabinetSetup;
using consoletest::testPlaces;
using consoletest::writeResponse;
using velomamp::AmpProcessor;
using velomamp::face::Console;
using velomamp::face::FaceLayout;

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

}  // namespace

TEST(Console, LeversFollowTheirParametersAndWriteThemAsOneGesture) {
    ConsoleRig rig;
    auto& c = *rig.console;

    struct Case {
        const char* id;
        velomamp::face::ColumnFader* fader;
    };
    // Both levers go through the same steps: first parameter to fader, then fader to parameter.
    for (const Case& k : {Case{"in_trim", &c.inFader}, Case{"out_trim", &c.outFader}}) {
        SCOPED_TRACE(k.id);
        rig.setPlain(k.id, 6.0f);
        // Without this wait the fader could still show the old value, since the attachment hears
        // of the change asynchronously.
        ConsoleRig::settle();
        EXPECT_NEAR(k.fader->value, rig.param(k.id).getValue(), 1e-6);
        EXPECT_NEAR(k.fader->defaultValue, rig.param(k.id).getDefaultValue(), 1e-6);

        // The three callbacks are called directly below, so a missing one has to end the test
        // here.
        ASSERT_TRUE(k.fader->onGestureStart && k.fader->onChange && k.fader->onGestureEnd);
        k.fader->onGestureStart();
        // The fader speaks in 0 to 1, so -3.5 dB is converted first. The 0.06 tolerance on the way
        // back accepts a parameter that rounds to tenths of a dB, where the error is at most 0.05.
        k.fader->onChange(rig.param(k.id).convertTo0to1(-3.5f));
        EXPECT_NEAR(rig.plain(k.id), -3.5f, 0.06f);
        // The read-out follows the drag and leaves with it.
        EXPECT_TRUE(c.nameTag.text.endsWith("-3.5 dB")) << c.nameTag.text;
        k.fader->onGestureEnd();
        EXPECT_TRUE(c.nameTag.text.isEmpty());
    }
    EXPECT_TRUE(c.nameTag.text.isEmpty());
}

TEST(Console, DriveKnobAndFilterKeysAreBoundBothWays) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Parameter to knob needs a settle before the check. The other direction is read straight
    // after the gesture, because the knob's callback writes the parameter at once.
    rig.setPlain("preamp_gain", 2.5f);
    ConsoleRig::settle();
    EXPECT_NEAR(c.driveKnob.value, rig.param("preamp_gain").getValue(), 1e-6);
    c.driveKnob.onGestureStart();
    c.driveKnob.onChange(0.9f);
    c.driveKnob.onGestureEnd();
    EXPECT_NEAR(rig.param("preamp_gain").getValue(), 0.9f, 1e-3);

    // Key 0 belongs to the high-pass switch and key 1 to the low-pass switch. Each is lit through
    // its parameter first, so that the toggle to off afterwards is a real change and not a repeat
    // of the starting state.
    for (const auto& [key, id] : {std::pair{0, "cab_hpf_on"}, std::pair{1, "cab_lpf_on"}}) {
        SCOPED_TRACE(id);
        auto& button = *c.keys[static_cast<size_t>(key)];
        EXPECT_TRUE(button.isVisible());
        rig.setPlain(id, 1.0f);
        ConsoleRig::settle();
        EXPECT_TRUE(button.on);
        button.onToggle(false);
        EXPECT_LT(rig.plain(id), 0.5f);
    }
}

TEST(Console, EffectsAndFilterKeysStayHiddenAndUnboundWhenThePlacesSaySo) {
    auto places = testPlaces();
    places.effectsShown = false;
    places.filterKeys = false;
    ConsoleRig rig(places);
    auto& c = *rig.console;
    // The list uses the common base class because it mixes widgets held by pointer with legends
    // that are direct members of the console.
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             c.reverbMix.get(), c.delayMix.get(), c.cabSelector.get(), &c.reverbLegend, &c.cabLegend,
             &c.delayLegend, &c.divisionLegend, &c.bpmLegend, c.keys[0].get(), c.keys[1].get()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getName();
    // Being invisible does not prove that a widget is unbound. The empty callbacks do: with no
    // handler installed, the widget has no way to write its parameter.
    EXPECT_FALSE(static_cast<bool>(c.reverbMix->onChange));
    EXPECT_FALSE(static_cast<bool>(c.delayMix->onChange));
    EXPECT_TRUE(c.keyLabels[0].isEmpty());
    EXPECT_FALSE(static_cast<bool>(c.keys[0]->onToggle));
}

TEST(Console, PlacesKeysByRectangleOrByCentreAndSize) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // REDO has a rectangle; UNDO only a centre and the button size.
    EXPECT_EQ(c.redoKey->getBounds(), juce::Rectangle<int>(140, 140, 50, 30));
    // A centre and a size give a rectangle by taking half the size off each coordinate: 100 - 20 =
    // 80 for UNDO, and for the first filter key 880 - 25 = 855 and 560 - 25 = 535.
    EXPECT_EQ(c.undoKey->getBounds(), juce::Rectangle<int>(80, 80, 40, 40));
    EXPECT_EQ(c.keys[0]->getBounds(), juce::Rectangle<int>(855, 535, 50, 50));
    // The outline spans 800 to 880 across and 850 to 900 down. The component is 6 pixels larger on
    // each side, which gives 794, 844 and a size of 80 + 12 by 50 + 12.
    EXPECT_EQ(c.emblem.getBounds(), juce::Rectangle<int>(794, 844, 92, 62));
    // This is the size the console opens at. It is smaller than the 1672 by 941 surface the places
    // are laid out on; the layer's transform makes up the difference.
    EXPECT_EQ(c.getWidth(), 1024);
    EXPECT_EQ(c.getHeight(), 576);
}

TEST(Console, TheFaceFollowsTheChannelsDevice) {
    ConsoleRig rig;
    auto& c = *rig.console;
    for (int channel : {0, 2, 4}) {
        SCOPED_TRACE(channel);
        c.selectChannel(channel);
        EXPECT_EQ(c.channels.selected(), channel);
        const auto labels = c.channels.measLabels(channel);
        // An empty list would let the knob checks below pass without looking at a single shown
        // knob, so the test stops here if the device is missing.
        ASSERT_FALSE(labels.isEmpty()) << "the channel's device is installed";
        ASSERT_EQ(static_cast<int>(c.faceLayout.knobs.size()), labels.size());
        // The console holds a pool of knobs, of which a device shows as many as it has labels. The
        // loop covers the whole pool, so knobs left over from a channel with more controls must be
        // hidden and have no attachment.
        for (size_t i = 0; i < c.knobs.size(); ++i) {
            const bool shown = i < c.faceLayout.knobs.size();
            EXPECT_EQ(c.knobs[i]->isVisible(), shown);
            EXPECT_EQ(c.knobSpots[i]->isVisible(), shown);
            EXPECT_EQ(c.knobParamIds[i], c.channels.measEq(channel, static_cast<int>(i)));
            EXPECT_EQ(c.knobAttachments[i] != nullptr, shown);
            // Past this point the index is used on faceLayout.knobs, which has entries for the
            // shown knobs alone.
            if (!shown) continue;
            EXPECT_EQ(c.knobs[i]->getBounds(), c.faceLayout.knobs[i].knobBounds.toNearestInt());
            // The knob moves its own parameter.
            c.knobs[i]->onGestureStart();
            c.knobs[i]->onChange(0.25f);
            c.knobs[i]->onGestureEnd();
            EXPECT_NEAR(rig.param(c.knobParamIds[i].toRawUTF8()).getValue(), 0.25f, 1e-3);
        }
        // The picture got the same layout.
        EXPECT_TRUE(velomamp::face::sameFaceLayout(rig.picture->layout(), c.faceLayout));
        // Each switch key sits where its caption says.
        const size_t first = static_cast<size_t>(c.faceLayout.firstKeyCaption);
        for (size_t k = 0; k < c.keyRecords.size() && first + k < c.faceLayout.captions.size(); ++k) {
            const auto& key = *c.keys[static_cast<size_t>(c.keyRecords[k].slot)];
            EXPECT_TRUE(key.isVisible());
            EXPECT_EQ(key.getBounds(), c.faceLayout.captions[first + k].keyBounds.toNearestInt());
        }
    }
}

TEST(Console, ARefreshWithNothingChangedRebindsAndRedrawsNothing) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // The address serves as identity: if a refresh bound the knob anew, the old attachment would
    // be replaced by another object.
    const auto* attachment = c.knobAttachments[0].get();
    ASSERT_NE(attachment, nullptr);
    const FaceLayout before = rig.picture->layout();
    // Painting fills the picture's cache. Without a valid cache beforehand, the check after the
    // refresh could not tell whether the refresh had left it alone.
    juce::Image image = velo::test::paintComponent(*rig.picture);
    ASSERT_TRUE(rig.picture->isCacheValid());
    c.refreshFace();
    EXPECT_EQ(c.knobAttachments[0].get(), attachment);
    EXPECT_TRUE(rig.picture->isCacheValid());
    EXPECT_TRUE(velomamp::face::sameFaceLayout(before, rig.picture->layout()));
}

TEST(Console, SwitchKeysSetTheirSelector) {
    ConsoleRig rig;
    auto& c = *rig.console;
    bool tried = false;
    // The loop walks a copy, so it stays valid even if setting a selector makes the console
    // rebuild its own records.
    for (const auto& record : std::vector<velomamp::face::KeyRecord>(c.keyRecords)) {
        // A negative control number names no selector, so there is no parameter to check for such
        // a key.
        if (record.control < 0) continue;
        SCOPED_TRACE(record.label);
        tried = true;
        const juce::String id = velomamp::core::selectorParamId("preamp", record.control);
        auto& key = *c.keys[static_cast<size_t>(record.slot)];
        key.onToggle(true);
        EXPECT_EQ(juce::roundToInt(rig.plain(id.toRawUTF8())), record.onIndex);
        // A key with an offIndex switches between two selector positions. A negative offIndex
        // marks one key of a group, which can be left only by choosing another key.
        if (record.offIndex < 0) {
            // A radio key clicked off stays lit and changes nothing.
            key.setOn(false);
            // The key's light was put out just before, as a click would do. The callback has to
            // light it again and leave the selector where it was.
            key.onToggle(false);
            EXPECT_TRUE(key.on);
            EXPECT_EQ(juce::roundToInt(rig.plain(id.toRawUTF8())), record.onIndex);
        }
    }
    // Guards against a device without switches, for which the loop would check nothing and still
    // pass.
    EXPECT_TRUE(tried) << "the test device has switches";
}

TEST(Console, RegisterKeysUndoAndRedoDriveTheWorkspace) {
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& work = rig.processor->workspace();
    const float before = rig.plain("out_trim");
    // A change outside any gesture becomes an undo step at the next commit.
    rig.setPlain("out_trim", 4.0f);
    // The commit is what turns the parameter change into a step; without it UNDO would have
    // nothing to take back.
    work.commit();
    EXPECT_TRUE(rig.picture->canGoBack());

    c.undoKey->onClick();
    EXPECT_NEAR(rig.plain("out_trim"), before, 0.06f);
    EXPECT_TRUE(rig.picture->canGoForward());
    c.redoKey->onClick();
    EXPECT_NEAR(rig.plain("out_trim"), 4.0f, 0.06f);

    // Registers count from 0, so index 2 is C. Choosing it must move the workspace, the picture
    // and the lights together, with the other three keys dark.
    c.registerKeys[2]->onClick();
    EXPECT_EQ(work.active, 2);
    EXPECT_EQ(rig.picture->snapshot(), 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.registerKeys[static_cast<size_t>(k)]->on, k == 2) << k;

    // Copy C to A: register A then holds the live sound of C.
    c.copyRegister(2, 0);
    ASSERT_TRUE(work.snaps[0].has_value());
}

TEST(Console, KeysOfTheFace) {
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& work = rig.processor->workspace();
    struct Case {
        juce::KeyPress key;
        bool handled;
        int register_;  // -1: unchanged
    };
    // The rows share one workspace and run in order. The first three move it to register 1, then
    // 3, then 0; the refused keys after them must leave it at 0. Letters past D and an A with
    // shift held are not register keys.
    const Case cases[] = {
        {juce::KeyPress('b'), true, 1},
        {juce::KeyPress('D'), true, 3},
        {juce::KeyPress(0, juce::ModifierKeys(), 0x0424), true, 0},  // the A key of a Russian layout
        {juce::KeyPress('e'), false, -1},
        {juce::KeyPress('f'), false, -1},
        {juce::KeyPress(juce::KeyPress::escapeKey), false, -1},
        {juce::KeyPress('a', juce::ModifierKeys::shiftModifier, 'A'), false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key.getTextDescription());
        const int before = work.active;
        // The return value matters to the host as well: a key press that is not handled is passed
        // on, so claiming a foreign key would swallow it.
        EXPECT_EQ(c.keyPressed(k.key), k.handled);
        EXPECT_EQ(work.active, k.register_ < 0 ? before : k.register_);
    }

    // Command-Z undoes, command-shift-Z redoes.
    rig.setPlain("in_trim", -6.0f);
    // Makes the change to -6 dB a step of its own, so that one undo leads back to 0 dB and one
    // redo returns to -6 dB.
    work.commit();
    EXPECT_TRUE(c.keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_NEAR(rig.plain("in_trim"), 0.0f, 0.06f);
    EXPECT_TRUE(c.keyPressed(juce::KeyPress(
        'z', juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier),
        'Z')));
    EXPECT_NEAR(rig.plain("in_trim"), -6.0f, 0.06f);
}

// The processor acts on MIDI; the console only shows what it did: the face
// is rebuilt for the channel a program change selected, and the knobs follow
// the controllers.
TEST(Console, ShowsWhatTheProcessorsMidiDid) {
    ConsoleRig rig;
    auto& p = *rig.processor;
    // Records the channels the console reports through its virtual hook, in the order they come.
    struct Watching : Console {
        using Console::Console;
        std::vector<int> shown;
        void channelShown(int channel) override { shown.push_back(channel); }
    };
    auto owned = std::make_unique<CountingPicture>();
    // The rig's console is removed so that one console alone follows the processor. Its picture
    // goes with it, so rig.picture must not be used in the rest of this test.
    rig.console.reset();
    Watching c(p, std::move(owned), testPlaces(), Console::Look{});
    c.shown.clear();

    // Stands in for the MIDI input: a command waits in its slot until applyMidiCommands takes it
    // and puts -1 back. A slot that kept its value would be applied again on the next call.
    p.midiProgram().store(1);
    p.midiController(23).store(127);
    p.applyMidiCommands();
    EXPECT_EQ(p.midiProgram().load(), -1);
    EXPECT_EQ(p.midiController(23).load(), -1);
    EXPECT_EQ(c.channels.selected(), 1);
    ASSERT_FALSE(c.shown.empty());
    EXPECT_EQ(c.shown.back(), 1);
    // The program change shows at once, but the knob hears of its parameter through the
    // asynchronous update. Controller 23 at 127 must put the drive knob at exactly its upper end.
    ConsoleRig::settle();
    EXPECT_NEAR(c.driveKnob.value, 1.0f, 1e-6);

    // Bass at 64: the knob bound to the channel's Bass control shows the middle.
    const int bass = c.channels.toneStackIndex(1, 0);
    // The index is used below to pick a knob, so a channel without this control has to stop the
    // test.
    ASSERT_GE(bass, 0);
    p.midiController(24).store(64);
    p.applyMidiCommands();
    ConsoleRig::settle();
    const auto id = c.channels.measEq(1, bass);
    // The tolerance is tight on purpose of the mapping: 64 / 127 would give about 0.504 and fail,
    // so controller value 64 has to land on the middle itself.
    EXPECT_NEAR(rig.param(id.toRawUTF8()).getValue(), 0.5f, 1e-3);
    ASSERT_NE(c.knobs[static_cast<size_t>(bass)], nullptr);
    EXPECT_NEAR(c.knobs[static_cast<size_t>(bass)]->value, 0.5f, 1e-3);
}

TEST(Console, StatusStripShowsLoadInItsColours) {
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& meters = rig.processor->engine().meters;
    // The ordinary colour has an alpha of at least 0.85: a look with 0.6 is raised to 0.85, one
    // with 0.9 keeps its own.
    const auto fallback = c.lookStyle.textColour.withAlpha(juce::jmax(c.lookStyle.textAlpha, 0.85f));
    struct Case {
        float load;
        juce::String text;
        juce::Colour colour;
    };
    // The rows pin down rounding and limits. 12.4 becomes 12% and 80.6 becomes 81%; a load of
    // exactly 80 still has the warning colour, and the alert colour belongs to loads above it.
    for (const Case& k :
         {Case{12.4f, "12%", fallback}, Case{50.0f, "50%", fallback},
          Case{80.0f, "80%", c.lookStyle.warnColour}, Case{80.6f, "81%", c.lookStyle.alertColour}}) {
        SCOPED_TRACE(k.text);
        meters.cpuLoad.store(k.load);
        // Calls the console's tick directly, so the strip reads the stored load without waiting
        // for the timer.
        c.timerCallback();
        EXPECT_EQ(c.loadLegend.caption, "CPU");
        EXPECT_EQ(c.loadLegend.value, k.text);
        EXPECT_EQ(c.loadLegend.valueColour, k.colour);
    }
}

TEST(Console, TheDesignSurfaceIsScaledAndCentred) {
    ConsoleRig rig;
    auto& c = *rig.console;
    struct Case {
        int w, h;
        float scale;
        float x, y;
    };
    // The scale is the smaller of width / 1672 and height / 941, and what is left over is split
    // evenly. At 2000 by 941 the scale is 1 and the margin (2000 - 1672) / 2 = 164. At 836 by 600
    // the width decides with 0.5, the surface is 470.5 high, and the margin of 64.75 is rounded to
    // 65.
    for (const Case& k :
         {Case{1672, 941, 1.0f, 0, 0}, Case{2000, 941, 1.0f, 164, 0}, Case{836, 600, 0.5f, 0, 65}}) {
        SCOPED_TRACE(juce::String(k.w) + "x" + juce::String(k.h));
        // The limits and the fixed ratio are opened up first, so that neither can hold the console
        // to a size other than the row's.
        if (auto* constrainer = c.getConstrainer()) constrainer->setSizeLimits(100, 100, 4000, 4000);
        if (auto* constrainer = c.getConstrainer()) constrainer->setFixedAspectRatio(0.0);
        c.setSize(k.w, k.h);
        const auto t = c.layer.getTransform();
        EXPECT_NEAR(t.mat00, k.scale, 1e-6);
        EXPECT_NEAR(t.mat02, k.x, 1e-6);
        EXPECT_NEAR(t.mat12, k.y, 1e-6);
    }
}

TEST(Console, HoverReadOutsNameTheKnobsAndKeys) {
    ConsoleRig rig;
    auto& c = *rig.console;
    ASSERT_FALSE(c.faceLayout.knobs.empty());
    c.knobs[0]->onHover(true);
    EXPECT_EQ(c.nameTag.text, c.faceLayout.knobs[0].caption);
    // The knob raised the name, but its spot takes it away: both work on the same tag, so leaving
    // through either one clears it.
    c.knobSpots[0]->onHover(false);
    EXPECT_TRUE(c.nameTag.text.isEmpty());
    c.knobs[5]->onHover(true);  // beyond the device's three knobs
    EXPECT_TRUE(c.nameTag.text.isEmpty());

    rig.setPlain("cab_hpf_on", 1.0f);
    ConsoleRig::settle();
    // A key's read-out carries its state as well as its name, which is why the parameter is
    // switched on and settled before the hover.
    c.keys[0]->onHover(true);
    EXPECT_EQ(c.nameTag.text, "HIGHPASS  ON");
}

TEST(Console, SpritePathsNameOnlyKnownArt) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // A name resolves to a path relative to the art folder. The two void results below have
    // different causes: one name has no art in this look, the other is not known at all.
    EXPECT_EQ(c.spritePath("knob-drive").toString(), "sprites/knob-drive.webp");
    EXPECT_TRUE(c.spritePath("lamp-0").isVoid());  // the test look has no lamp art
    EXPECT_TRUE(c.spritePath("nothing").isVoid());
}

TEST(Console, HistoryRefreshPostsOneRepairAtATime) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Lets the updates left from building the console run out, so that a pending repair seen below
    // comes from this test's own change.
    ConsoleRig::settle();
    // Smoothing that disagrees with the drive's turn mode needs a repair.
    rig.setPlain("preamp_smooth", c.driveSteps ? 1.0f : 0.0f);
    // Stepped drive goes with smoothing off and continuous drive with smoothing on. The opposite
    // was just set, and the test makes sure that it counts as out of step.
    ASSERT_TRUE(c.preampSmoothOutOfStep());
    // The repair is posted, not done on the spot, so the flag is up when the call returns. A
    // second call meets the raised flag; dispatching messages then runs the repair, which clears
    // the flag and brings the smoothing back in line.
    c.refreshHistory();
    EXPECT_TRUE(c.refreshPending);
    c.refreshHistory();
    ConsoleRig::settle();
    EXPECT_FALSE(c.refreshPending);
    EXPECT_FALSE(c.preampSmoothOutOfStep());
}

TEST(Console, LoadLegendOpensTheReportInASheet) {
    ConsoleRig rig;
    auto& c = *rig.console;
    c.loadLegend.onClick();
    ASSERT_NE(c.sheet, nullptr);
    // The sheet holds its content as a plain component, so the cast is what proves that the load
    // report was opened.
    auto* report = dynamic_cast<velomamp::LoadBreakdown*>(c.sheet->content.get());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getWidth(), 360);
    // Each row shown takes 22 pixels on top of a fixed 164, so a report of ten rows would be 384
    // high.
    EXPECT_EQ(report->getHeight(), report->shownRows() * 22 + 164);
}

TEST(Console, PaintedAtDesignSizeEachControlShowsWhereTheLayoutPutsIt) {
    ConsoleRig rig;
    auto& c = *rig.console;
    if (auto* constrainer = c.getConstrainer()) constrainer->setSizeLimits(100, 100, 4000, 4000);
    // At design size the layer's scale is 1 and its offset 0, so a widget's bounds can be used
    // directly as pixel positions in the painted image.
    c.setSize(1672, 941);
    const juce::Image image = velo::test::paintComponent(c);
    ASSERT_FALSE(c.faceLayout.knobs.empty());
    // Knobs without art are dark discs; their pointer starts off the centre.
    const juce::Colour disc(0xff1a1822u);
    // The drive knob is a member of its own outside the pool; only the pool knobs that the layout
    // shows are added, since hidden ones leave no disc to find.
    std::vector<juce::Component*> knobs{&c.driveKnob};
    for (size_t i = 0; i < c.faceLayout.knobs.size(); ++i) knobs.push_back(c.knobs[i].get());
    for (auto* knob : knobs) {
        const auto centre = knob->getBounds().getCentre();
        EXPECT_EQ(image.getPixelAt(centre.x, centre.y), disc) << knob->getBounds().toString();
    }
    for (size_t i = 0; i < c.faceLayout.knobs.size(); ++i)
        EXPECT_EQ(c.knobs[i]->getBounds(), c.faceLayout.knobs[i].knobBounds.toNearestInt());

    // The legends show what their parameters hold.
    const juce::StringArray reverbTypes{"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"};
    // The names stand in the order of the parameter's values, so the value itself is the index: 4
    // gives "Spring".
    EXPECT_EQ(c.reverbLegend.value, reverbTypes[juce::roundToInt(rig.plain("reverb_type"))]);
    rig.setPlain("reverb_type", 4.0f);
    ConsoleRig::settle();
    EXPECT_EQ(c.reverbLegend.caption, "REVERB");
    EXPECT_EQ(c.reverbLegend.value, "Spring");
    EXPECT_EQ(c.cabLegend.caption, "CAB");
    rig.setPlain("cab_on", 0.0f);
    ConsoleRig::settle();
    EXPECT_EQ(c.cabLegend.value, "OFF");
    EXPECT_EQ(c.gateLegend.value, "GATE");
    EXPECT_EQ(c.versionLegend.value, "v1.0.0");
}

namespace {

// Makes the event a real click would bring. The component is both receiver and origin, which lets
// a handler tell the layer from a widget on it, and the position is in that component's own
// coordinates. Press and current position are equal, so it does not count as a drag.
juce::MouseEvent clickOn(juce::Component& component, juce::Point<int> at, juce::ModifierKeys mods,
                         int clicks) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                            &component, now, at.toFloat(), now, clicks, false);
}

}  // namespace

TEST(Console, PlainClicksOnTheLayerToggleTheTunerAndDoubleClicksLearnTheGate) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // The starting state is read, not assumed, so the test holds whichever way the tuner parameter
    // starts.
    const bool before = rig.plain("tuner_on") > 0.5f;
    // The tuner face's bounds are in the layer's coordinates, so the layer has to be the event's
    // component.
    c.mouseDown(clickOn(c.layer, c.tunerFace.getBounds().getCentre(), {}, 1));
    EXPECT_EQ(rig.plain("tuner_on") > 0.5f, !before);
    // The parameter flips during the click; the face follows after the asynchronous update.
    ConsoleRig::settle();
    EXPECT_EQ(c.tunerFace.on, !before);

    // A click elsewhere, or one that lands on a widget, leaves the tuner alone.
    c.mouseDown(clickOn(c.layer, {5, 5}, {}, 1));
    c.mouseDown(clickOn(c.driveKnob, {5, 5}, {}, 1));
    EXPECT_EQ(rig.plain("tuner_on") > 0.5f, !before);

    EXPECT_FALSE(c.gateLearner.isActive());
    // A double click on the tuner must not start the learner. This comes before the one on the
    // gate lamp, while the learner is still known to be idle.
    c.mouseDoubleClick(clickOn(c.layer, c.tunerFace.getBounds().getCentre(), {}, 2));
    EXPECT_FALSE(c.gateLearner.isActive());
    c.mouseDoubleClick(clickOn(c.layer, c.gateLamp.getBounds().getCentre(), {}, 2));
    EXPECT_TRUE(c.gateLearner.isActive());
    // Ends the learning this test began before the rig is taken down.
    c.gateLearner.cancel();
}

TEST(Console, CabinetSlotsGiveTheSelectorItsDetentsAndItsAction) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // The rest holds for a setup with drawn cabinets; one that works with cabinet files is covered
    // by its own test.
    ASSERT_TRUE(c.engine.usesCabSlots());
    auto& selector = *c.cabSelector;
    EXPECT_EQ(selector.steps, static_cast<int>(c.channels.spec->cabSlots.size()));
    EXPECT_TRUE(selector.isEnabled());
    ASSERT_TRUE(static_cast<bool>(selector.onStep));
    // The cabinet is switched off first, so that the check below shows the selector turning it on
    // along with choosing slot 3.
    rig.setPlain("cab_on", 0.0f);
    selector.onStep(3);
    EXPECT_EQ(c.channels.cabSlot(), 3);
    EXPECT_GT(rig.plain("cab_on"), 0.5f);
    EXPECT_EQ(c.cabLegend.value, c.channels.cabSlotName(3));
    // Drawn cabinets take no dropped files.
    EXPECT_FALSE(c.isInterestedInFileDrag(
        {juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("a.wav").getFullPathName()}));
}

TEST(Console, ChannelNumbersOutsideTheListAreIgnored) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // Starts away from channel 0, so a wrong number that fell back to the first channel would be
    // noticed. The list includes count(), the first number past the end.
    c.selectChannel(3);
    for (int wrong : {-1, c.channels.count(), 99}) {
        c.selectChannel(wrong);
        EXPECT_EQ(c.channels.selected(), 3) << wrong;
    }
}

TEST(Console, CabinetFilesFollowTheLibraryAndAnImportLoadsTheFirstNewOne) {
    // This setup puts cabinet files in place of drawn slots, so the selector's range depends on
    // how many files the library holds.
    ConsoleRig rig(testPlaces(), fileCabinetSetup());
    auto& c = *rig.console;
    ASSERT_FALSE(c.engine.usesCabSlots());
    auto& selector = *c.cabSelector;
    const int before = c.channels.irFiles.size();
    // The selector keeps at least two steps even for an empty library. With fewer than two files
    // there is nothing to choose between, so it is dimmed, disabled and has no action.
    EXPECT_EQ(selector.steps, juce::jmax(2, before));
    if (before < 2) {
        EXPECT_FALSE(selector.isEnabled());
        EXPECT_NEAR(selector.getAlpha(), 0.35f, 0.005f);
        EXPECT_FALSE(static_cast<bool>(selector.onStep));
    }

    // The sources lie in a folder apart from the rig's, so finding them under userIrsFolder later
    // shows that the import brought them into the library.
    velotest::TempDir outside;
    const juce::File source =
        writeResponse(juce::File(outside.path().string()).getChildFile("Room.wav"), 2400);
    const juce::File other =
        writeResponse(juce::File(outside.path().string()).getChildFile("Hall.wav"), 2400);
    EXPECT_TRUE(c.isInterestedInFileDrag({source.getFullPathName()}));
    EXPECT_FALSE(c.isInterestedInFileDrag(
        {juce::File(outside.path().string()).getChildFile("notes.txt").getFullPathName()}));
    c.fileDragEnter({source.getFullPathName()}, 0, 0);
    EXPECT_EQ(c.nameTag.text, "DROP TO ADD A CABINET");
    c.fileDragExit({source.getFullPathName()});
    EXPECT_TRUE(c.nameTag.text.isEmpty());

    // Off beforehand, so that the import can be seen to switch the cabinet on.
    rig.setPlain("cab_on", 0.0f);
    c.filesDropped({source.getFullPathName(), other.getFullPathName()}, 0, 0);
    ASSERT_EQ(c.channels.irFiles.size(), before + 2);
    EXPECT_EQ(selector.steps, before + 2 >= 2 ? before + 2 : 2);
    EXPECT_TRUE(selector.isEnabled());
    // The first new file in the library's order is loaded.
    const int room = c.channels.irFiles.indexOf(c.channels.userIrsFolder().getChildFile("Room.wav"));
    const int hall = c.channels.irFiles.indexOf(c.channels.userIrsFolder().getChildFile("Hall.wav"));
    // Imported files are listed after the factory ones, so their indices cannot be below the
    // factory count.
    ASSERT_GE(room, c.channels.factoryIrCount);
    ASSERT_GE(hall, c.channels.factoryIrCount);
    const int current = c.channels.currentIrIndex();
    // The order of the library decides, not the order of the drop: Room.wav was dropped first, but
    // Hall.wav is loaded if it has the lower index.
    EXPECT_EQ(current, juce::jmin(room, hall));
    EXPECT_TRUE(c.channels.irFiles[current].isAChildOf(c.channels.userIrsFolder()));
    EXPECT_GT(rig.plain("cab_on"), 0.5f);
    EXPECT_EQ(c.cabLegend.value, velomamp::channels::Channels::irDisplayName(c.channels.irFiles[current]));

    // A detent of the selector loads that file.
    const int next = juce::jmax(room, hall);
    selector.onStep(next);
    EXPECT_EQ(c.channels.currentIrIndex(), next);
}

TEST(Console, TheTunerFaceReadsWhatTheTunerAnalysisPublished) {
    ConsoleRig rig;
    auto& c = *rig.console;
    // The face points into the console's own readings, so readTuner refreshes what it draws by
    // writing there; the readings must stay at that address.
    EXPECT_EQ(c.tunerFace.pitchReading, &c.tunerReadings.pitch);
    // The analysis belongs to the processor's timer; the test writes its
    // published fields as a tick would.
    auto& analysis = const_cast<velomamp::tuner::TunerDriver&>(rig.processor->tunerAnalysis());
    // Nothing dispatches messages between these writes and readTuner, so no timer tick can replace
    // the values first. They differ from one another so that a mixed-up field shows.
    analysis.mono.referenceHz = 442.0f;
    analysis.mono.noteHz = 110.5f;
    analysis.mono.cents = -7.5f;
    analysis.mono.hum = 50;
    analysis.strobe.active = 1;
    analysis.strobe.note = 45;
    analysis.strobe.channels[1].wheelPhase = 0.25;
    analysis.strobe.channels[1].beatHz = -0.5;
    analysis.strobe.channels[1].relativeMagnitude = 0.75f;
    analysis.polyShown = 1;
    analysis.tracker.reading.stringCount = 6;
    analysis.tracker.reading.strings[2].status = 3;
    analysis.tracker.reading.strings[2].cents = 120.0f;
    c.readTuner();

    const auto& r = c.tunerReadings;
    EXPECT_FLOAT_EQ(r.pitch.referenceA, 442.0f);
    EXPECT_FLOAT_EQ(r.pitch.frequency, 110.5f);
    EXPECT_FLOAT_EQ(r.pitch.cents, -7.5f);
    EXPECT_EQ(r.pitch.hum, 50u);
    EXPECT_TRUE(r.strobe.active);
    EXPECT_EQ(r.strobe.note, 45);
    // The phase is published in whole turns and shown in twelfths, so 0.25 * 12 = 3.
    EXPECT_DOUBLE_EQ(r.strobe.bands[1].phase, 3.0);  // a quarter turn in twelfths
    EXPECT_DOUBLE_EQ(r.strobe.bands[1].speed, -0.5);
    EXPECT_FLOAT_EQ(r.strobe.bands[1].level, 0.75f);
    EXPECT_TRUE(r.strings.active);
    EXPECT_EQ(r.strings.resultCount, 6);
    EXPECT_EQ(r.strings.state[2], 3);
    EXPECT_FLOAT_EQ(r.strings.cents[2], 120.0f);
    // The number of strings comes from the tuning, the number of results from the reading; the two
    // are separate fields and are checked against separate sources.
    EXPECT_EQ(r.strings.stringCount, analysis.tracker.tuning.stringCount);
}

TEST(Console, BoostLevelsTickTheCurrentLevelAndSetTheirOwn) {
    ConsoleRig rig;
    auto& c = *rig.console;
    struct Case {
        float boost;
        juce::String ticked;  // empty: none
    };
    // 5 dB lies between two levels of the menu, so no item may be ticked; the nearest one is not
    // good enough.
    for (const Case& k : {Case{0.0f, "0 dB"}, Case{9.0f, "+9 dB"}, Case{5.0f, ""}}) {
        SCOPED_TRACE(k.boost);
        rig.setPlain("out_boost", k.boost);
        juce::PopupMenu menu;
        c.addBoostLevels(menu);
        juce::StringArray items, ticked;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            // The header is an item of the menu too and must stay out of the list of levels.
            if (item.isSectionHeader) {
                EXPECT_EQ(item.text, "TURBO OUTPUT");
                continue;
            }
            items.add(item.text);
            if (item.isTicked) ticked.add(item.text);
        }
        EXPECT_EQ(items.joinIntoString(","), "-3 dB,0 dB,+3 dB,+6 dB,+9 dB");
        EXPECT_EQ(ticked.joinIntoString(","), k.ticked);
    }
    juce::PopupMenu menu;
    c.addBoostLevels(menu);
    // Runs the item's action directly, which is what choosing it from an open menu would do.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "+6 dB" && it.getItem().action) it.getItem().action();
    EXPECT_NEAR(rig.plain("out_boost"), 6.0f, 1e-4);
}

TEST(Console, CopyingANeverFilledRegisterChangesNothingAndTheGateKeyToggles) {
    ConsoleRig rig;
    auto& c = *rig.console;
    auto& work = rig.processor->workspace();
    // The copy's source has to be empty for this test to mean anything.
    ASSERT_FALSE(work.snaps[1].has_value());
    c.copyRegister(1, 2);
    EXPECT_FALSE(work.snaps[2].has_value());
    // A copy that ends early must not leave the workspace marked busy.
    EXPECT_FALSE(work.busy);

    const bool gate = rig.plain("gate_on") > 0.5f;
    EXPECT_TRUE(c.keyPressed(juce::KeyPress('g')));
    EXPECT_EQ(rig.plain("gate_on") > 0.5f, !gate);
}

// The about panel's build stamp names the build: its time (a real date, so
// the product row reads a local time rather than bare digits), its commit and
// whether its working copy was modified.
TEST(Console, TheAboutPanelCarriesTheBuildsStamp) {
    const velomamp::BuildInfo& build = velomamp::buildInfo();
    const juce::String commit(build.commit);
    // A build may carry no commit; if it has one, it is at least seven lowercase hexadecimal
    // digits.
    EXPECT_TRUE(commit.isEmpty() || (commit.length() >= 7 && commit.containsOnly("0123456789abcdef")))
        << commit;
    // The stamp is one decimal number with the year in front and the time of day at the end. The
    // bounds demand fourteen digits and a year from 2020 on.
    EXPECT_GE(build.stamp, 20200101000000ull);
    EXPECT_LT(build.stamp, 100000000000000ull);

    ConsoleRig rig;
    const auto& config = rig.console->versionBadge.config;
    EXPECT_EQ(config.buildStamp, build.stamp);
    EXPECT_EQ(config.commit, commit);
    EXPECT_EQ(config.dirty, build.dirty);
    const auto table = tarnwick::appkit::buildVersionTable(config, "1.0.0", "", "");
    ASSERT_FALSE(table.parts.empty());
    const juce::String built = table.parts[0].built;
    // Dividing by ten to the tenth leaves the year, of which three digits are compared: local time
    // can move a stamp from the last hours of 2024 into 2025, and "202" fits both.
    EXPECT_TRUE(built.startsWith(juce::String(static_cast<int>(build.stamp / 10000000000ull)).substring(0, 3)))
        << built;
    EXPECT_TRUE(built.contains(":") && built.contains("(UTC")) << built;  // a date and time, not digits
    // The table puts a "g" before the commit, but an empty commit stays empty and does not become
    // a lone "g".
    EXPECT_EQ(table.parts[0].commit, commit.isEmpty() ? juce::String() : "g" + commit);
    EXPECT_EQ(table.parts[0].state, build.dirty ? "dirty" : "");
}
