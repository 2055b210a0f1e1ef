/*
 * Lays out a fixed grid of input cells once, at construction, and from then on only redraws it. A
 * timer repaints the list, and each paint asks the owner's hooks afresh for choice, tag and level,
 * so no cell state is stored here. Painting and hit testing share the same cell rectangles, and a
 * press on a cell goes back to the owner through a hook.
 */
#include "app/standalone/input_list.h"

#include <cmath>

namespace tarnwick::appkit {

InputList::InputList(const juce::String& title, int cells, InputListStyle look, Hooks answers)
    : name(title), count(juce::jlimit(1, 64, cells)), style(std::move(look)), hooks(std::move(answers)) {
    // At most eight cells go in a column, and the rows are then evened out: 9 inputs give 2
    // columns of 5 rows, not 8 and 1. The clamp of the count to at least 1 keeps the division by
    // cols valid.
    cols = (count + 7) / 8;
    rows = (count + cols - 1) / cols;
    const juce::Font font = style.font(style.fontHeight);
    const int width = juce::jmax(juce::roundToInt(style.textWidth(name, font)) + 36, cols * cellWidth + 20);
    const int height = rows * cellHeight + 48;
    xMargin = (width - cols * cellWidth) / 2;
    setSize(width, height);
    startTimer(30);
}

juce::Rectangle<int> InputList::cellBounds(int i) const noexcept {
    // Cells run down each column first: with 5 rows, index 7 is in column 1, row 2, so its y is 38
    // + 2 * 28 = 94.
    return {xMargin + (i / rows) * cellWidth, top + (i % rows) * cellHeight, cellWidth, cellHeight};
}

int InputList::cellAt(juce::Point<int> p) const noexcept {
    for (int i = 0; i < count; ++i)
        if (cellBounds(i).contains(p)) return i;
    return -1;
}

void InputList::paint(juce::Graphics& g) {
    g.fillAll(style.background);
    const juce::Font font = style.font(style.fontHeight);
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setColour(style.title);
    style.drawText(g, name, {18.0f, 0.0f, juce::jmax(w - 36.0f, 0.0f), juce::jmin(h, 38.0f)}, font,
                   juce::Justification::centredLeft);

    for (int i = 0; i < count; ++i) {
        const auto cell = cellBounds(i).toFloat();
        const float x0 = cell.getX();
        const float y0 = cell.getY();
        const bool chosen = hooks.chosen && hooks.chosen(i);
        if (chosen) {
            const juce::Rectangle<float> plate(x0 + 2.0f, y0 + 2.0f, 152.0f, 24.0f);
            g.setColour(style.chosenFill);
            g.fillRoundedRectangle(plate, 4.0f);
            g.setColour(style.chosenText);
            g.drawRoundedRectangle(plate, 4.0f, 1.0f);
        }
        const juce::Colour ink = chosen ? style.chosenText : style.text;
        g.setColour(ink);
        style.drawText(g, "IN " + juce::String(i + 1), {x0 + 10.0f, y0, 44.0f, 28.0f}, font,
                       juce::Justification::centredLeft);

        float barWidth = 86.0f;
        const juce::String tag = hooks.tag ? hooks.tag(i) : juce::String();
        if (tag.isNotEmpty()) {
            style.drawText(g, tag, {x0 + 126.0f, y0, 18.0f, 28.0f}, font, juce::Justification::centredRight);
            barWidth = 62.0f;
        }
        g.setColour(style.meterBack);
        g.fillRoundedRectangle({x0 + 58.0f, y0 + 11.0f, barWidth, 6.0f}, 3.0f);

        const float level = hooks.level ? hooks.level(i) : 0.0f;
        // Silence skips the logarithm. With the default floor of -60 dB, a level of 0.5 is about
        // -6 dB and fills 0.9 of the bar.
        const float db = level > 0.0f ? 20.0f * std::log10(level) : -200.0f;
        const float fraction = juce::jlimit(0.0f, 1.0f, (db - style.floorDb) / (0.0f - style.floorDb));
        if (fraction > 0.0f) {
            g.setColour(db >= style.hotDb ? style.meterHot : style.meter);
            // At least 6 wide, so that the rounded ends keep their shape at low levels.
            g.fillRoundedRectangle({x0 + 58.0f, y0 + 11.0f, juce::jmax(fraction * barWidth, 6.0f), 6.0f},
                                   3.0f);
        }
    }
}

void InputList::mouseDown(const juce::MouseEvent& e) {
    const int i = cellAt(e.getPosition());
    // Presses on the title, the margins or an unfilled slot of the last column do nothing.
    if (i < 0) return;
    // The hook may close or rebuild the menu that holds this list.
    juce::WeakReference<InputList> self(this);
    if (hooks.clicked) hooks.clicked(i, e.mods);
    if (self != nullptr) repaint();
}

}  // namespace tarnwick::appkit
