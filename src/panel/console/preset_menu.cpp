/*
 * Builds the preset menu and turns a picked item into a load, save, rename or delete.
 * showPresetMenu fills a context with the names and the current preset and hands the same context
 * to presetChosen, so an id still points at the name that was shown. Save and rename go through
 * presetNamed, which may ask before replacing, and then applyPresetName, which reports a refusal
 * or a shortened name. Paths that finish in a later callback call timerCallback themselves.
 */
#include "app/text_prompt.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

namespace {

// Presets take ids from 100 upwards, clear of the fixed items, so the third name is 102; 0 is what
// JUCE reports for a dismissed menu.
enum PresetIds { saveId = 1, saveAsId = 2, renameId = 3, deleteId = 4, initId = 5, firstPresetId = 100 };

juce::String currentPreset(channels::Channels& channels) {
    return channels.productProperty("preset").toString();
}

}  // namespace

juce::PopupMenu Console::presetMenu(PresetMenuContext& context) {
    const auto kind = presets.fileKind();
    context.names = presetNames(presets.folder(kind.first), kind.second);
    context.current = currentPreset(channels);
    context.currentExists = presets.exists(context.current);

    juce::PopupMenu menu;
    // The changed flag is passed on only when a preset is current.
    menu.addSectionHeader(presetHeader(context.current, context.current.isNotEmpty() && presets.isChanged()));
    auto add = [&menu](int id, const juce::String& text, bool ticked, bool enabled) {
        juce::PopupMenu::Item item(text);
        item.itemID = id;
        item.isTicked = ticked;
        item.isEnabled = enabled;
        item.colour = menuItemColour;
        menu.addItem(std::move(item));
    };
    for (int i = 0; i < context.names.size(); ++i)
        add(firstPresetId + i, context.names[i], context.names[i] == context.current, true);
    menu.addSeparator();
    add(saveId, "Save", false, true);
    add(saveAsId, juce::String::fromUTF8("Save as\xe2\x80\xa6"), false, true);
    add(renameId, juce::String::fromUTF8("Rename\xe2\x80\xa6"), false, context.currentExists);
    add(deleteId, "Delete", false, context.currentExists);
    menu.addSeparator();
    add(initId, "Init", false, true);
    return menu;
}

void Console::showPresetMenu() {
    PresetMenuContext context;
    auto menu = presetMenu(context);
    // Its prompts show once the player may have gone to another program's
    // window, which keeps the focus.
    tarnwick::appkit::showMenuLeavingFocus(
        menu, juce::PopupMenu::Options().withTargetComponent(&presetLegend),
        [self = juce::Component::SafePointer<Console>(this), context](int id) {
            if (self != nullptr) self->presetChosen(id, context);
        });
}

void Console::presetChosen(int id, const PresetMenuContext& context) {
    if (id <= 0) return;
    endTapTempo();
    auto prompt = [this](const char* title, const juce::String& initial, bool rename) {
        tarnwick::appkit::textPrompt(
            title, initial,
            [self = juce::Component::SafePointer<Console>(this), rename](juce::String name) {
                if (self == nullptr) return;
                // Trimmed here, so the name passed on has no outer spaces.
                self->presetNamed(name.trim(), rename);
                self->timerCallback();
            },
            rename ? tarnwick::appkit::EmptyTextRefusal{"Not renamed", presetNameNeededRename}
                   : tarnwick::appkit::EmptyTextRefusal{"Not saved", presetNameNeededSave});
    };
    switch (id) {
        case saveId:
            // A current preset that still exists is saved under its own name without a prompt;
            // otherwise a name is asked for, starting from the current one.
            if (context.currentExists) {
                presetNamed(context.current, false);
                break;
            }
            prompt("Save preset", context.current, false);
            break;
        case saveAsId:
            prompt("Save preset", context.current, false);
            break;
        case renameId:
            prompt("Rename preset", context.current, true);
            break;
        case deleteId:
            askFirst("Delete preset", deletePresetMessage(context.current), "Delete", *this,
                     [this] { deleteCurrentPreset(); });
            break;
        case initId:
            presets.load();
            break;
        default:
            // The range check guards the array lookup: with 5 names, ids 100 to 104 load and 105
            // does nothing. The name comes from the context, not from a new folder listing.
            if (id >= firstPresetId && id - firstPresetId < context.names.size())
                if (const auto name = context.names[id - firstPresetId]; !loadPreset(name))
                    showRefusal("Not loaded", notLoadedMessage(name, presets.lastError, presets.lastNotOurs),
                                this);
            break;
    }
    timerCallback();
}

void Console::presetNamed(const juce::String& name, bool rename) {
    // A name typed for a new sound may be a kept preset's: that one is only
    // lost when the player says so.
    if (!rename && presets.replacesAnother(name)) {
        askFirst("Replace preset", replacePresetMessage(presets.storedName(name)), "Replace", *this,
                 [this, name] {
                     applyPresetName(name, false);
                     timerCallback();
                 });
        // Nothing is written on this path until the answer, when applyPresetName runs without
        // asking again.
        return;
    }
    applyPresetName(name, rename);
}

void Console::applyPresetName(const juce::String& name, bool rename) {
    // A shortened name still counts as success, so it gets an information box; the name shown is
    // read back from the product property, not from what was typed.
    if (rename ? presets.rename(name) : presets.save(name)) {
        if (presets.nameShortened)
            showRefusal("Name shortened", presetShortenedMessage(currentPreset(channels), rename), this,
                        juce::MessageBoxIconType::InfoIcon);
        return;
    }
    presetRefused(rename ? "Not renamed" : "Not saved", name);
}

void Console::deleteCurrentPreset() {
    // Read before the removal, which may change the current preset, so that a refusal can still
    // name it.
    const auto name = currentPreset(channels);
    if (!presets.removeCurrent()) presetRefused("Not deleted", name);
    timerCallback();
}

void Console::presetRefused(const juce::String& title, const juce::String& name) {
    // An operation that fails with no error text shows nothing.
    if (presets.lastError.isNotEmpty())
        showRefusal(title, presetRefusalMessage(name, presets.lastFile, presets.lastError), this);
}

bool Console::loadPreset(const juce::String& name) {
    return presets.loadPreset(name);
}

}  // namespace velomamp::face
