#include <gtest/gtest.h>

#include "standalone/input_picker.h"
#include "support/gui_paint.h"

namespace velomamp::standaloneInputs {
namespace {

TEST(InputPickerChoice, StoredTextsRoundTripAndBadTextsHoldNoChoice) {
    struct Case {
        const char* text;
        std::optional<Choice> expected;
    };
    const Case cases[] = {
        {"3", Choice{0, 2, 0}},   {"1+2", Choice{1, 0, 1}},   {"1/2", Choice{2, 0, 1}},
        {"64", Choice{0, 63, 0}}, {"12/3", Choice{2, 11, 2}}, {"65", std::nullopt},
        {"0", std::nullopt},      {"1/x", std::nullopt},      {"", std::nullopt},
        {"007", std::nullopt},    {"+2", std::nullopt},       {"1+", std::nullopt},
        {"1/2/3", std::nullopt},  {" 1", std::nullopt},       {"2+1/3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseChoice(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected);
            EXPECT_EQ(choiceText(*parsed), juce::String(c.text));
        }
    }
    EXPECT_EQ(monoKey("Scarlett"), "inputOf Scarlett");
    EXPECT_EQ(stereoKey("Scarlett"), "inputOf Scarlett (STEREO)");
}

TEST(InputPickerChoice, FirstSightDefaultsFollowTheActiveInputsAndTheInputChoice) {
    // Inputs 2 and 4 active (bits 1 and 3).
    const std::uint64_t two = 0b1010;
    EXPECT_EQ(firstSightDefaults(two, 2).mono, (Choice{1, 1, 3}));
    EXPECT_EQ(firstSightDefaults(two, 1).mono, (Choice{0, 3, 0}));
    EXPECT_EQ(firstSightDefaults(two, 0).mono, (Choice{0, 1, 0}));
    EXPECT_EQ(firstSightDefaults(two, 0).stereo, (Choice{2, 1, 3}));
    // One active input: alone, and on both sides of the pair.
    EXPECT_EQ(firstSightDefaults(0b100, 2).mono, (Choice{0, 2, 0}));
    EXPECT_EQ(firstSightDefaults(0b100, 2).stereo, (Choice{2, 2, 2}));
    EXPECT_EQ(tagFor(firstSightDefaults(0b100, 2).stereo, 2), "LR");
    // None: input 1 and the pair 1/2.
    EXPECT_EQ(choiceText(firstSightDefaults(0, 2).mono), "1");
    EXPECT_EQ(choiceText(firstSightDefaults(0, 2).stereo), "1/2");
}

TEST(InputPickerChoice, AnInactiveStoredInputFallsBackWithoutForgettingTheChoice) {
    const Choice pair{2, 4, 5};
    EXPECT_EQ(selectionFor(pair, 0b110000), pair);
    EXPECT_EQ(selectionFor(pair, 0b0011), (Choice{2, 0, 1}));
    EXPECT_EQ(selectionFor(pair, 0b0100), (Choice{0, 2, 0}));
    EXPECT_EQ(selectionFor(pair, 0), (Choice{0, 0, 0}));
    EXPECT_EQ(selectionFor(Choice{0, 3, 9}, 0b1000), (Choice{0, 3, 0}));
    EXPECT_FALSE(isUsable(Choice{0, 70, 0}, ~std::uint64_t{0}));
}

TEST(InputPickerChoice, ClicksAndShiftClicks) {
    const std::uint64_t all = 0b1111;
    // Mono: shift on the chosen input keeps one input; on another makes the
    // sum, lower number first; a plain click chooses one input.
    EXPECT_EQ(clickedChoice(Choice{0, 2, 0}, all, false, 2, true), (Choice{0, 2, 0}));
    EXPECT_EQ(clickedChoice(Choice{0, 2, 0}, all, false, 0, true), (Choice{1, 0, 2}));
    EXPECT_EQ(clickedChoice(Choice{1, 0, 2}, all, false, 3, false), (Choice{0, 3, 0}));
    // Stereo: with the pair 1/2 a click on input 3 gives 3/2, a shift-click 1/3.
    EXPECT_EQ(choiceText(clickedChoice(Choice{2, 0, 1}, all, true, 2, false)), "3/2");
    EXPECT_EQ(choiceText(clickedChoice(Choice{2, 0, 1}, all, true, 2, true)), "1/3");
    // Tags of the cells.
    EXPECT_EQ(tagFor(Choice{1, 0, 2}, 2), "+");
    EXPECT_EQ(tagFor(Choice{2, 0, 1}, 0), "L");
    EXPECT_EQ(tagFor(Choice{2, 0, 1}, 1), "R");
    EXPECT_EQ(tagFor(Choice{0, 0, 0}, 0), "");
}

TEST(InputPickerChoice, WithoutAPickerTheMenuGetsOnlyItsHeading) {
    juce::PopupMenu menu;
    EXPECT_FALSE(addTo(menu, true));
    EXPECT_EQ(menu.getNumItems(), 1);
    EXPECT_TRUE(inputsLabel().isEmpty());
}

// A click in the input grid leaves the menu open: its heading must name the
// inputs now in use, not those of the moment the menu opened.
TEST(InputPickerChoice, TheMenuHeadingFollowsTheChoiceWhileTheMenuStaysOpen) {
    [[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;
    juce::String label = "IN  IN 1";
    LiveHeading heading([&label] { return label; });
    EXPECT_EQ(heading.shownText(), "IN  IN 1");
    label = "IN  IN 1 + IN 2";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_EQ(heading.shownText(), "IN  IN 1 + IN 2");

    juce::PopupMenu menu;
    addTo(menu, true);
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    const auto* live = dynamic_cast<const LiveHeading*>(it.getItem().customComponent.get());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->shownText(), "IN  ");
    EXPECT_FALSE(it.getItem().isEnabled);  // never highlighted or chosen
}

}  // namespace
}  // namespace velomamp::standaloneInputs
