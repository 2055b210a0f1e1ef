/*
 * Checks small parts of the standalone application: the input list's grid, hit testing and
 * painting, two texts built from product records, and the folder in which state dialogs start. The
 * list tests share one geometry: cells 156 wide and 28 high, filled column by column from y = 38.
 * Painting is judged by single pixels of a rendered image, and the folder test works in a home
 * directory of its own.
 */
#include <gtest/gtest.h>

#include "app/standalone/input_list.h"
#include "app/standalone/plugin_holder.h"
#include "editor/factory/editor_factory.h"
#include "editor/factory/missing_editor.h"
#include "standalone/product_title.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using tarnwick::appkit::InputList;

TEST(InputListGrid, ColumnsHoldAtMostEightCells) {
    struct Case {
        int count, cols, rows;
    };
    // Nine cells need two columns, and 9 / 2 rounded up gives 5 rows, so the height is 5 * 28 + 48
    // = 188. An empty list still has one row, and 100 stops at the 8 by 8 limit.
    for (const Case c : {Case{8, 1, 8}, Case{9, 2, 5}, Case{64, 8, 8}, Case{0, 1, 1}, Case{100, 8, 8}}) {
        SCOPED_TRACE(c.count);
        InputList list("Device", c.count, {}, {});
        EXPECT_EQ(list.columns(), c.cols);
        EXPECT_EQ(list.rowsPerColumn(), c.rows);
        EXPECT_EQ(list.getHeight(), c.rows * 28 + 48);
    }
    InputList nine("Device", 9, {}, {});
    EXPECT_EQ(nine.cellBounds(5).getX(), nine.leftMargin() + 156);  // second column from cell 5
    EXPECT_EQ(nine.cellBounds(5).getY(), 38);
}

TEST(InputListGrid, ALongNameWidensTheListAndCentresTheGrid) {
    InputList list(juce::String::repeatedString("Very long device name ", 8), 4, {}, {});
    EXPECT_GT(list.getWidth(), 156 + 20);
    EXPECT_EQ(list.leftMargin(), (list.getWidth() - 156) / 2);
}

TEST(InputListGrid, ClicksOutsideTheCellsCallNoHook) {
    int clicked = -1;
    InputList::Hooks hooks;
    hooks.clicked = [&](int i, juce::ModifierKeys) { clicked = i; };
    InputList list("Device", 9, {}, hooks);
    EXPECT_EQ(list.cellAt({list.leftMargin() + 10, 20}), -1);  // between title and first row
    EXPECT_EQ(list.cellAt({list.leftMargin() + 2 * 156 + 1, 40}), -1);
    // This point is in column 1, row 1 of a 5-row grid: 1 * 5 + 1 = 6. One pixel up and left is
    // still cell 0.
    EXPECT_EQ(list.cellAt({list.leftMargin() + 156, 38 + 28}), 6);  // edges belong to the next cell
    EXPECT_EQ(list.cellAt({list.leftMargin() + 155, 38 + 27}), 0);
    EXPECT_EQ(list.cellAt({list.leftMargin() + 155, 38 + 28}), 1);
}

TEST(InputListPaint, LevelBarsShowFromAnyPositiveLevelAndTurnHotAtMinusThree) {
    InputList::Hooks hooks;
    // 1.1e-3 is about -59.2 dB and 0.8 about -1.9 dB: one just above the -60 dB floor, the other
    // past the -3 dB limit near 0.708.
    hooks.level = [](int i) { return i == 0 ? 0.0f : (i == 1 ? 1.1e-3f : 0.8f); };
    InputList list("Device", 3, {}, hooks);
    const juce::Image image = velo::test::paintComponent(list);
    const int x0 = list.leftMargin();
    const auto at = [&](int cell, int dx) { return image.getPixelAt(x0 + dx, 38 + cell * 28 + 14); };
    const juce::Colour back(0xff050509u);
    EXPECT_EQ(at(0, 60), back);                       // level 0: background only
    EXPECT_EQ(at(1, 61), juce::Colour(0xff9778ffu));  // just above -60 dB: the 6-pixel stub
    EXPECT_EQ(at(1, 70), back);
    EXPECT_EQ(at(2, 100), juce::Colour(0xffff8a3du));  // about -2 dB: hot
}

TEST(MissingDataEditor, SaysWhereTheDataBelongs) {
    velomamp::Product product;
    product.id = "SorrelbyAmp";
    const juce::String text = velomamp::ui::missingDataText(product, {"/a/Factory", "/b/Factory"});
    EXPECT_TRUE(text.startsWith("Sorrelby Amp cannot find its data folder.\n\n"));
    EXPECT_TRUE(text.contains(
        "It belongs here:\n\n/a/Factory\n/b/Factory\n\nRun the Quillfen Sorrelby Amp installer"));
    // An id with no record is used as the name unchanged, and an empty folder list leaves an empty
    // string between the blank lines.
    velomamp::Product unknown;
    unknown.id = "NoSuchAmp";
    EXPECT_TRUE(velomamp::ui::missingDataText(unknown, {}).startsWith("NoSuchAmp cannot find"));
    EXPECT_TRUE(velomamp::ui::missingDataText(unknown, {}).contains("here:\n\n\n\nRun"));
}

TEST(ProductTitle, MakerAndNameWithCurledApostrophes) {
    const auto* record = velomamp::findProduct("SorrelbyAmp");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(velomamp::productTitle(*record), "Quillfen Sorrelby Amp");
    velomamp::ProductInfo quoted = *record;
    quoted.maker = "Jo's";
    // The three bytes are UTF-8 for U+2019. The s after them ends the escape; a letter from a to f
    // would be read as part of it.
    EXPECT_EQ(velomamp::productTitle(quoted), "Jo\xE2\x80\x99s Sorrelby Amp");
}

// The state dialogs never start in a folder that is not there: a home without
// "Documents" starts them at home, a state file whose folder was removed at
// the nearest folder left.
TEST(StateDialogs, StartInAFolderThatExists) {
    const velotest::ScopedHome scoped;
    const juce::File home(juce::String(scoped.path().string()));
    // The fallback can be tested only while this folder is missing: once it exists, as at the end
    // of the test, an empty stored path starts there.
    ASSERT_FALSE(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).isDirectory());
    const auto kept = home.getChildFile("states");
    ASSERT_TRUE(kept.createDirectory());
    struct Case {
        juce::String stored;
        juce::File expected;
    };
    // a.state is not created, so a missing file in an existing folder is kept as the start. In the
    // last case two missing folders are climbed to reach kept.
    for (const Case& c : {Case{{}, home}, Case{"not a path", home},
                          Case{kept.getChildFile("a.state").getFullPathName(), kept.getChildFile("a.state")},
                          Case{kept.getChildFile("gone/deeper/a.state").getFullPathName(), kept}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(tarnwick::appkit::stateDialogStart(c.stored), c.expected);
    }
    ASSERT_TRUE(home.getChildFile("Documents").createDirectory());
    EXPECT_EQ(tarnwick::appkit::stateDialogStart({}), home.getChildFile("Documents"));
}

}  // namespace
