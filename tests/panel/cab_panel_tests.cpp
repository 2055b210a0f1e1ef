#include <gtest/gtest.h>

#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"
#include "panel/console/cab_panel.h"
#include "support/gui_paint.h"

namespace {

using chantest::TestHost;
using velomamp::face::CabPanel;

void touch(const juce::File& f) {
    f.getParentDirectory().createDirectory();
    f.replaceWithText(f.getFileName());
}

// A product that keeps cabinet files, with factory responses in the given
// places under its factory "IRs" folder.
struct PanelRig {
    explicit PanelRig(const juce::StringArray& factoryFiles) {
        juce::String set;
        for (const auto& name : factoryFiles) {
            touch(host.factoryFolder().getChildFile("IRs/" + name));
            set << "IRs/" << name << "\n";
        }
        host.factoryFolder().getChildFile("sets").createDirectory();
        host.factoryFolder().getChildFile("sets/SorrelbyAmp.txt").replaceWithText(set);
        engine = velomamp::kestwell::buildChannels(host);
    }
    velomamp::kestwell::RoverSpec spec = chantest::fileCabinetSpec();
    TestHost host{chantest::productDevices(), &spec};
    std::unique_ptr<velomamp::channels::Engine> engine;
    velomamp::channels::Channels& channels() { return engine->channels; }
    juce::File user(const juce::String& name) { return host.dataFolder().getChildFile("IRs/" + name); }
};

TEST(CabPanelTest, SectionsFollowFactoryFoldersThenYours) {
    PanelRig rig({"Open/one.wav", "Open/two.wav", "Closed/three.wav", "loose.wav"});
    CabPanel panel(rig.channels(), {1600, 900});
    ASSERT_EQ(panel.names.size(), 4);
    ASSERT_EQ(panel.sections.size(), 4u);
    // The list's order is the channel model's; sections follow it.
    int at = 0;
    for (const auto& s : panel.sections) {
        EXPECT_EQ(s.first, at);
        at += s.count;
    }
    EXPECT_EQ(panel.sections.back().name, "Yours");
    EXPECT_EQ(panel.sections.back().count, 0);
    juce::StringArray names;
    for (size_t s = 0; s + 1 < panel.sections.size(); ++s) names.add(panel.sections[s].name);
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({"Closed", "Factory", "Open"}));

    // A factory cabinet is selected: it can be saved but not renamed or removed.
    EXPECT_EQ(panel.selected, rig.channels().currentIrIndex());
    ASSERT_GE(panel.selected, 0);
    EXPECT_TRUE(panel.saveKey.isEnabled());
    EXPECT_FALSE(panel.renameKey.isEnabled());
    EXPECT_FALSE(panel.removeKey.isEnabled());

    // Short names take the narrowest column; rows fit the room.
    for (int w : panel.lists.columnWidths) EXPECT_EQ(w, 176);
    EXPECT_EQ(panel.lists.rows, (900 - 108) / 28);
    EXPECT_EQ(panel.lists.getHeight(), 2 * 28 + 34);

    // Narrow lists still take 620; keys sit under the viewport.
    // Four sections of one column each: 3 x (176 + 24) + 176 wide.
    EXPECT_EQ(panel.viewport.getBounds(), juce::Rectangle<int>(16, 10, 776, 90));
    EXPECT_EQ(panel.okKey.getBounds(), juce::Rectangle<int>(panel.viewport.getWidth() - 76, 114, 92, 28));
    EXPECT_EQ(panel.removeKey.getX(), panel.okKey.getX() - 120);
    EXPECT_EQ(panel.renameKey.getX(), panel.removeKey.getX() - 102);
    EXPECT_EQ(panel.saveKey.getX(), panel.renameKey.getX() - 102);
    EXPECT_EQ(panel.bypassKey.getX(), 118);
    EXPECT_EQ(panel.getWidth(), panel.viewport.getWidth() + 32);
    EXPECT_EQ(panel.getHeight(), 100 + 52);

    velo::test::paintComponent(panel);  // paints with hints in the empty "Yours"
}

TEST(CabPanelTest, FollowsTheModelAndReportsPicksAndKeys) {
    PanelRig rig({"Open/one.wav"});
    touch(rig.user("Mine.wav"));
    touch(rig.user("Other.wav"));
    rig.channels().userIrFolder();
    CabPanel panel(rig.channels(), {1600, 900});
    ASSERT_EQ(panel.names.size(), 3);
    EXPECT_EQ(panel.sections.back().count, 2);

    std::vector<int> picks;
    panel.onPick = [&](int i) {
        picks.push_back(i);
        rig.host.loadUserIrFile(rig.channels().irFiles[i]);
    };
    const auto cell = panel.lists.cellOf(2);
    panel.lists.mouseDown(velo::test::mouseAt(panel.lists, cell.getCentre().toFloat()));
    EXPECT_EQ(picks, std::vector<int>({2}));
    EXPECT_EQ(panel.selected, 2);
    EXPECT_TRUE(panel.renameKey.isEnabled());
    EXPECT_TRUE(panel.removeKey.isEnabled());
    // Between the title and the first row there is no entry.
    panel.lists.mouseDown(velo::test::mouseAt(panel.lists, {20.0f, 10.0f}));
    EXPECT_EQ(picks.size(), 1u);

    panel.lists.mouseMove(velo::test::mouseAt(panel.lists, panel.lists.cellOf(1).getCentre().toFloat()));
    EXPECT_EQ(panel.lists.hover, 1);
    // A list that differs only in letter case is the same list: no rebuild.
    for (auto& n : panel.names) n = n.toUpperCase();
    panel.fillLists();
    EXPECT_EQ(panel.lists.hover, 1);
    panel.lists.mouseExit(velo::test::mouseAt(panel.lists, {}));
    EXPECT_EQ(panel.lists.hover, -1);

    int bypasses = 0, oks = 0;
    panel.onBypass = [&] {
        ++bypasses;
        rig.channels().setCabOn(!rig.channels().cabOn());
    };
    panel.onOk = [&] { ++oks; };
    ASSERT_TRUE(rig.channels().cabOn());
    panel.bypassKey.onClick();
    EXPECT_EQ(bypasses, 1);
    EXPECT_TRUE(panel.bypassed);
    EXPECT_TRUE(panel.bypassKey.lit);
    EXPECT_FLOAT_EQ(panel.lists.getAlpha(), 0.4f);
    panel.okKey.onClick();
    EXPECT_EQ(oks, 1);
    panel.addKey.onClick();  // no callback set: nothing happens
    velo::test::paintComponent(panel);
}

TEST(CabPanelTest, LongSectionsWrapAndScroll) {
    juce::StringArray many;
    for (int i = 0; i < 40; ++i) many.add("Room/cab " + juce::String(i) + ".wav");
    PanelRig rig(many);
    rig.host.setPlain("cab_on", 1.0f);
    CabPanel panel(rig.channels(), {700, 150});
    EXPECT_EQ(panel.lists.rows, 6);  // a short console still shows six rows
    EXPECT_EQ(panel.lists.columnsOf(0), 7);
    EXPECT_EQ(panel.lists.getWidth(), 7 * 176 + 24 + 176);
    EXPECT_EQ(panel.lists.getHeight(), 6 * 28 + 34);
    EXPECT_EQ(panel.viewport.getWidth(), 668);
    EXPECT_EQ(panel.viewport.getHeight(), panel.lists.getHeight() + 12);  // room for the scroll bar
    const auto cell = panel.lists.cellOf(13);
    EXPECT_EQ(cell, juce::Rectangle<int>(2 * 176, 1 * 28 + 34, 168, 28));
    EXPECT_EQ(panel.lists.entryAt(cell.getCentre()), 13);
    // The opening view shows the selected entry's column.
    rig.host.loadUserIrFile(rig.channels().irFiles[39]);
    CabPanel later(rig.channels(), {700, 150});
    ASSERT_EQ(later.selected, 39);
    EXPECT_EQ(later.viewport.getViewPositionX(), 7 * 176 - 668);
}

TEST(CabPanelTest, NothingSelectedDisablesTheCabinetKeys) {
    PanelRig rig({});
    CabPanel panel(rig.channels(), {1600, 900});
    EXPECT_EQ(panel.selected, -1);
    EXPECT_FALSE(panel.saveKey.isEnabled());
    EXPECT_FALSE(panel.renameKey.isEnabled());
    ASSERT_EQ(panel.sections.size(), 2u);
    EXPECT_EQ(panel.sections[0].name, "Factory");
    EXPECT_EQ(panel.sections[0].count, 0);
    EXPECT_EQ(panel.lists.entryAt({50, 50}), -1);
}

}  // namespace
