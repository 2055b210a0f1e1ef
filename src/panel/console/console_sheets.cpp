/*
 * Shows passing notices, puts the overlay sheet up and takes it down, and brings the delay row's
 * legends up to date. Work that is delayed or posted holds a safe pointer, because it may run
 * after the console is gone. Refreshing the delay row also sets tempoUnknown, the flag tapTempo
 * checks before it accepts a tap.
 */
#include <cmath>

#include "constants/choice_lists.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

void Console::sayForAMoment(Point above, const juce::String& text) {
    nameTag.setText(text, above);
    // Only the latest notice may clear the tag. If a second one comes 1000 ms after the first, the
    // first timer finds a newer number and leaves the text alone, so the second stays its full
    // 1500 ms.
    const int serial = ++sayCount;
    juce::Timer::callAfterDelay(1500, [self = juce::Component::SafePointer<Console>(this), serial] {
        if (self != nullptr && self->sayCount == serial) self->nameTag.setText({}, {});
    });
}

void Console::toggleGate() {
    endTapTempo();
    auto& state = processor.parameters();
    setPlain(state, "gate_on", switchOn(state, "gate_on") ? 0.0f : 1.0f);
    const auto bounds = gateLegend.getBounds().toFloat();
    sayForAMoment({bounds.getX() + bounds.getWidth() * 0.5f, bounds.getY() - 22.0f},
                  switchOn(state, "gate_on") ? "GATE ON" : "GATE OFF");
}

void Console::showSheet(std::unique_ptr<juce::Component> content) {
    auto fresh = std::make_unique<Sheet>();
    fresh->setContent(std::move(content));
    fresh->setWantsKeyboardFocus(true);
    fresh->onClose = [self = juce::Component::SafePointer<Console>(this)] {
        // The sheet itself makes this call and closeSheet deletes it, so the closing is posted to
        // let the call return first.
        juce::MessageManager::callAsync([self] {
            if (self != nullptr) self->closeSheet();
        });
    };
    // Any sheet still open is destroyed by this assignment.
    sheet = std::move(fresh);
    addAndMakeVisible(*sheet);
    sheet->setBounds(getLocalBounds());
    sheet->toFront(true);
    sheet->grabKeyboardFocus();
}

void Console::closeSheet() {
    if (sheet == nullptr) return;
    // The member is emptied before the sheet is deleted, so code run by the deletion already finds
    // no sheet.
    auto gone = std::move(sheet);
    gone.reset();
    grabKeyboardFocus();
}

void Console::refreshDelay() {
    auto& state = processor.parameters();
    auto setTexts = [](Legend& legend, const juce::String& caption, const juce::String& value) {
        if (legend.caption == caption && legend.value == value) return;
        legend.caption = caption;
        legend.value = value;
        legend.repaint();
    };
    setTexts(delayLegend, "DELAY", {});
    const int division =
        juce::jlimit(0, ChoiceLists::delayDivisions.size() - 1, choiceIndex(state, "delay_div"));
    setTexts(divisionLegend, {}, ChoiceLists::delayDivisions[division]);

    const bool standalone =
        processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ||
        juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    // The negated test counts zero, negative and NaN host tempos as unknown.
    tempoUnknown = standalone || !(processor.hostTempo() > 0.0);
    bpmLegend.setVisible(tempoUnknown && places.effectsShown);
    setTexts(bpmLegend, {},
             juce::String(static_cast<int>(std::lrint(plainValue(state, "delay_bpm")))) + " BPM");

    // The row is laid out from measured text widths, so the legends must have their new texts by
    // now.
    const auto row = layDelayRow(places.delayLegends, delayLegend.layout().total,
                                 divisionLegend.layout().total, bpmLegend.layout().total, tempoUnknown);
    delayLegend.setBounds(row.delay);
    divisionLegend.setBounds(row.division);
    bpmLegend.setBounds(row.bpm);
}

}  // namespace velomamp::face
