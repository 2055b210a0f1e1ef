/*
 * Builds the tuner, output, cabinet and input popup menus and opens them at the mouse. The tuner,
 * output and cabinet builders read the present state, tick the matching items and give each item
 * an action that runs later against the console. Choices end up in host parameters, in the
 * channels object or, for the tuner's reference and display, in both a value held in memory and
 * the product's settings store. The functions that open a menu end a running tap tempo first.
 */
#include <utility>

#include "app/settings_store.h"
#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"
#include "tuner/tuner_settings.h"

namespace velomamp::face {

namespace {

// Hands back a reference, so one call serves both to read the value for the ticks and, on the left
// of an assignment, to replace it.
int& cachedReference(const char* productId) {
    ProductSettingsReader reader(productId);
    return tuner::storedReferenceA(productId, reader);
}

int& cachedDisplay(const char* productId) {
    ProductSettingsReader reader(productId);
    return tuner::storedMode(productId, reader);
}

void showAtMouse(juce::PopupMenu menu) {
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition());
}

}  // namespace

void Console::addChoice(juce::PopupMenu& menu, const juce::String& text, bool ticked,
                        std::function<void(Console&)> action, bool enabled) {
    // Section headers count as items and separators do not, so "On" below the "TUNER" header gets
    // ID 2. Counting from one keeps clear of 0, which JUCE reports for a dismissed menu.
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator) ++items;
    juce::PopupMenu::Item item(text);
    item.itemID = items + 1;
    item.isTicked = ticked;
    item.isEnabled = enabled;
    item.colour = menuItemColour;
    // The menu is asynchronous and can outlive the console, so the action holds a safe pointer and
    // does nothing once the console is gone.
    item.action = [self = juce::Component::SafePointer<Console>(this), action = std::move(action)] {
        if (auto* console = self.getComponent(); console != nullptr && action) action(*console);
    };
    menu.addItem(std::move(item));
}

juce::PopupMenu Console::tunerMenu() {
    auto& state = processor.parameters();
    const bool on = switchOn(state, "tuner_on");
    const bool mute = switchOn(state, "tuner_mute");
    const char* productId = processor.product().id;

    juce::PopupMenu menu;
    menu.addSectionHeader("TUNER");
    // The action writes the opposite of the state captured when the menu was built, not of the
    // live value. If automation turns the tuner on while an unticked "On" is showing, choosing it
    // writes 1 again.
    addChoice(menu, "On", on,
              [on](Console& c) { setPlain(c.processor.parameters(), "tuner_on", on ? 0.0f : 1.0f); });
    addChoice(
        menu, "Mute the amp", mute,
        [mute](Console& c) { setPlain(c.processor.parameters(), "tuner_mute", mute ? 0.0f : 1.0f); }, on);

    const int reference = cachedReference(productId);
    juce::PopupMenu references;
    for (const int hz : tuner::referenceValues)
        addChoice(references, juce::String(hz) + " Hz", hz == reference, [hz](Console& c) {
            const char* id = c.processor.product().id;
            // The value in memory and the stored setting get the same snapped number, so they
            // agree after a choice.
            const int snapped = settings::tunerReferenceHz(hz);
            cachedReference(id) = snapped;
            tarnwick::appkit::SettingsStore::forProduct(id)->set(SettingsIds::tunerReferenceHz, snapped);
        });
    menu.addSubMenu(referenceTitle(reference), references, true);

    const int mode = cachedDisplay(productId);
    juce::PopupMenu displays;
    // The display mode is kept as 0 for the needle and 1 for the strobe.
    for (const int m : {0, 1})
        addChoice(displays, m == 0 ? "Needle" : "Strobe", m == mode, [m](Console& c) {
            const char* id = c.processor.product().id;
            cachedDisplay(id) = m;
            tarnwick::appkit::SettingsStore::forProduct(id)->set(SettingsIds::tunerDisplay, m);
        });
    menu.addSubMenu(displayTitle(mode), displays, true);
    return menu;
}

void Console::showTunerMenu() {
    endTapTempo();
    showAtMouse(tunerMenu());
}

juce::PopupMenu Console::outputMenu() {
    auto& state = processor.parameters();
    const bool on = switchOn(state, "limiter_on");
    const float ceiling = plainValue(state, "limiter_ceiling");

    juce::PopupMenu menu;
    menu.addSectionHeader("LIMITER");
    addChoice(menu, "On", on,
              [on](Console& c) { setPlain(c.processor.parameters(), "limiter_on", on ? 0.0f : 1.0f); });
    menu.addSectionHeader("CEILING");
    // With the limiter off the ceilings are greyed, but the one in force keeps its tick.
    for (const float db : ceilingValues)
        addChoice(
            menu, ceilingText(db), ceilingTicked(ceiling, db),
            [db](Console& c) { setPlain(c.processor.parameters(), "limiter_ceiling", db); }, on);
    return menu;
}

void Console::showOutputMenu() {
    endTapTempo();
    showAtMouse(outputMenu());
}

juce::PopupMenu Console::drawnCabsMenu() {
    const bool on = channels.cabOn();
    // Without a spec there are no slots, and the menu offers just "CABINET OFF".
    const int slots = channels.spec != nullptr ? static_cast<int>(channels.spec->cabSlots.size()) : 0;
    const int current = channels.cabSlot();

    juce::PopupMenu menu;
    menu.addSectionHeader("CABINET");
    // A slot is ticked only while the cabinet is on; otherwise "CABINET OFF" carries the tick.
    for (int i = 0; i < slots; ++i)
        addChoice(menu, channels.cabSlotName(i), on && i == current, [i](Console& c) {
            // Choosing a slot also switches the cabinet on, so one choice is enough to leave the
            // off state.
            c.channels.selectCabSlot(i);
            c.channels.setCabOn(true);
            c.refreshFace();
        });
    menu.addSeparator();
    // This reads the live state when chosen, so picking the ticked item turns the cabinet back on.
    addChoice(menu, "CABINET OFF", !on, [](Console& c) {
        c.channels.setCabOn(!c.channels.cabOn());
        c.refreshCabLegend();
    });
    return menu;
}

void Console::showDrawnCabs() {
    endTapTempo();
    showAtMouse(drawnCabsMenu());
}

void Console::showInputMenu() {
    endTapTempo();
    juce::PopupMenu menu;
    // When no input lines could be added, the settings menu opens in place of an empty popup.
    if (addInputLines(menu, true))
        showAtMouse(menu);
    else
        showSettingsMenu();
}

}  // namespace velomamp::face
