#pragma once

// Which device inputs feed the processor in the standalone application: one
// input, two summed, or two as a stereo pair, remembered per input device in
// the standalone settings file, with a live level per device input and a grid
// of the inputs for a menu.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::standaloneInputs {

struct Choice {
    std::uint8_t mode = 0;  // 0 one input, 1 two summed, 2 a stereo pair
    int first = 0;          // 0-based device input
    int second = 0;         // modes 1 and 2

    bool operator==(const Choice&) const = default;
};

// "3" input 3 alone, "1+2" summed, "1/2" a pair (numbers from 1, at most 64,
// one or two digits); anything else holds no choice.
std::optional<Choice> parseChoice(const juce::String& text);
juce::String choiceText(const Choice& choice);

// The settings keys of a device: the one-input-or-sum choice and the pair.
juce::String monoKey(const juce::String& deviceName);
juce::String stereoKey(const juce::String& deviceName);

// The defaults written when a device is first seen: the first two active
// inputs; the mono choice by the processor's input choice (0 left, 1 right,
// 2 both summed).
struct Defaults {
    Choice mono, stereo;
};
Defaults firstSightDefaults(std::uint64_t activeMask, int inputChoice);

// True when the choice's inputs are active.
bool isUsable(const Choice& choice, std::uint64_t activeMask);
// What the router is given for a stored choice: the choice itself when usable,
// else the first active inputs in its mode.
Choice selectionFor(const Choice& stored, std::uint64_t activeMask);
// The stored choice after a click on input i (shift: the second input).
Choice clickedChoice(const Choice& stored, std::uint64_t activeMask, bool stereo, int i, bool shift);
// The cell tag of input i for the selection in use.
juce::String tagFor(const Choice& current, int i);

// Creates the process-wide picker and installs it in the current standalone
// holder, once; later calls do nothing. Message thread.
void installPicker();
// "IN 3", "IN 1 + IN 2", "IN 1, IN 2"; empty without a picker or inputs.
juce::String inputsLabel();
// A menu's section heading whose text follows its source while the menu
// stays open: a click in the input grid leaves the menu open, and the heading
// names the inputs in use.
class LiveHeading : public juce::PopupMenu::CustomComponent, private juce::Timer {
public:
    explicit LiveHeading(std::function<juce::String()> source);
    const juce::String& shownText() const noexcept { return shown; }
    void getIdealSize(int& width, int& height) override;
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    std::function<juce::String()> source;
    juce::String shown;
};

// Adds the input grid and its hint to a menu; false (and only the heading,
// when asked) without a picker or inputs.
bool addTo(juce::PopupMenu& menu, bool withHeading);

}  // namespace velomamp::standaloneInputs
