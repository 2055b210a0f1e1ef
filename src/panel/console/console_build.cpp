// The device part of the faceplate: knob bindings, switch keys, the face
// layout and the picture's copy of it, the cabinet selector and read-out, and
// the import of cabinet files.

#include <cmath>

#include "panel/console/cab_import.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

// Words that mean off in a selector's option list, whatever their case or surrounding spaces. "0"
// counts as well, so a selector with the options "0" and "1" is an on/off switch to collectKeys().
bool isOffWord(const juce::String& text) {
    const juce::String t = text.trim().toLowerCase();
    return t == "off" || t == "0" || t == "false" || t == "no";
}

// True for an option that says too little without its selector's name, such as "on", "12.5" or
// "-3". "3dB" is not bare because of its letters, and an empty option is not bare either.
bool isBareValue(const juce::String& text) {
    const juce::String t = text.trim().toLowerCase();
    if (t == "off" || t == "on") return true;
    return t.isNotEmpty() && t.containsOnly("0123456789.+-");
}

// ---- knobs -------------------------------------------------------------------------

void Console::bindKnobs() {
    const int channel = channels.selected();
    for (size_t i = 0; i < knobs.size(); ++i) {
        ArtKnob& knob = *knobs[i];
        const juce::String id = channels.measEq(channel, static_cast<int>(i));
        if (id.isNotEmpty() && id == knobParamIds[i]) continue;
        std::unique_ptr<juce::ParameterAttachment> binding;
        if (id.isNotEmpty()) binding = attach(knob, id);
        // With no parameter behind the knob, its hooks must go before the old attachment does,
        // since they hold a raw pointer to it.
        if (binding == nullptr) {
            knob.onGestureStart = nullptr;
            knob.onChange = nullptr;
            knob.onGestureEnd = nullptr;
        }
        // Replacing the entry destroys the old attachment. By now the knob's hooks are either
        // empty or point to the new one.
        knobAttachments[i] = std::move(binding);
        knobParamIds[i] = id;
    }
}

// ---- keys --------------------------------------------------------------------------

std::vector<KeyRecord> Console::collectKeys(int channel) {
    std::vector<int> freeSlots, fixedSlots;
    for (int slot = 2; slot <= 7; ++slot)
        (fixedKeys[static_cast<size_t>(slot)] ? fixedSlots : freeSlots).push_back(slot);

    const std::vector<channels::Selector> selectors = channels.selectors(channel);
    std::vector<KeyRecord> records;

    if (!places.channelSwitchNames.empty()) {
        // A channel beyond the last row of names uses the last row: with two rows, channel 3 takes
        // row 1.
        const int row = juce::jlimit(0, static_cast<int>(places.channelSwitchNames.size()) - 1, channel);
        const juce::StringArray& names = places.channelSwitchNames[static_cast<size_t>(row)];
        // Names are matched to free slots by position, and names past the last free slot get no
        // key.
        for (int q = 0; q < names.size() && q < static_cast<int>(freeSlots.size()); ++q) {
            const juce::String wanted = names[q].trim();
            KeyRecord record;
            record.slot = freeSlots[static_cast<size_t>(q)];
            record.label = names[q].toUpperCase();
            const channels::Selector* found = nullptr;
            // A name matches a selector that can be changed and has at least two options; case and
            // outer spaces are ignored.
            for (const auto& s : selectors)
                if (!s.fixed && s.options.size() >= 2 && s.name.trim().equalsIgnoreCase(wanted)) {
                    found = &s;
                    break;
                }
            if (found == nullptr) {
                // The key keeps its place and label although the channel has no such switch;
                // buildFace() shows it disabled.
                record.absent = true;
            } else {
                // Without an off word, option 0 serves as off.
                int off = 0;
                for (int v = 0; v < found->options.size(); ++v)
                    if (isOffWord(found->options[v])) {
                        off = v;
                        break;
                    }
                record.control = found->index;
                // The on position is the first option that is not the off one: "Off, Low, High"
                // gives off 0 and on 1, while "On, Off" gives off 1 and on 0.
                record.onIndex = off == 0 ? 1 : 0;
                record.offIndex = off;
                record.controlName = found->name;
            }
            records.push_back(record);
        }
    } else {
        size_t cursor = 0;
        for (const auto& s : selectors) {
            if (s.fixed) continue;
            const int n = s.options.size();
            int offWords = 0;
            for (const auto& option : s.options) offWords += isOffWord(option) ? 1 : 0;
            // Two options with exactly one off word need a single key that toggles. Other
            // selectors take one key per option.
            if (n == 2 && offWords == 1) {
                if (cursor >= freeSlots.size()) continue;
                KeyRecord record;
                record.slot = freeSlots[cursor++];
                record.control = s.index;
                const bool firstIsOff = isOffWord(s.options[0]);
                record.onIndex = firstIsOff ? 1 : 0;
                record.offIndex = firstIsOff ? 0 : 1;
                record.controlName = s.name;
                record.label = s.name.toUpperCase();
                records.push_back(record);
                continue;
            }
            // A selector gets keys for all its options or none. With two slots left, a three-way
            // selector is skipped, but a later on/off switch can still take one of them. The
            // cursor never passes the slot count, so the unsigned subtraction cannot wrap.
            if (n <= 0 || freeSlots.size() - cursor < static_cast<size_t>(n)) continue;
            bool allBare = true;
            for (const auto& option : s.options) allBare = allBare && isBareValue(option);
            for (int v = 0; v < n; ++v) {
                KeyRecord record;
                record.slot = freeSlots[cursor++];
                record.control = s.index;
                record.onIndex = v;
                // Marks a position that cannot be clicked off; switchKey() relights such a key
                // instead of writing a value.
                record.offIndex = -1;
                record.controlName = s.name;
                const juce::String option = s.options[v].trim();
                // When no option explains itself, the selector's name becomes a shared group
                // heading. In a mixed list only the bare options carry the name: for a selector
                // "Bright", the options "Low" and "2" become "LOW" and "BRIGHT 2".
                if (allBare) {
                    record.label = option.toUpperCase();
                    record.group = s.name.trim().toUpperCase();
                } else {
                    record.label =
                        (isBareValue(option) ? s.name.trim() + " " + option : option).toUpperCase();
                }
                records.push_back(record);
            }
        }
    }

    // Fixed keys follow the selector keys and keep the label they already have.
    for (int slot : fixedSlots) {
        KeyRecord record;
        record.slot = slot;
        record.label = keyLabels[static_cast<size_t>(slot)];
        records.push_back(record);
    }
    return records;
}

// ---- layout --------------------------------------------------------------------------

FaceLayout Console::layoutFace(int channel) {
    FaceInputs inputs;
    inputs.knobNames = channels.measLabels(channel);
    const std::vector<channels::Tone> controls = channels.deviceControls(channel);
    // These pointers refer into the local controls list, which must stay alive and unchanged until
    // the layout call has returned.
    std::vector<const channels::Tone*> knobControls;
    if (processor.product().isBass()) {
        const auto classes = channels::Channels::classifyControls(controls);
        // An index outside the list still adds a null entry, so the later controls keep their
        // positions in the list.
        for (const int index : classes.measured)
            knobControls.push_back(index >= 0 && static_cast<size_t>(index) < controls.size()
                                       ? &controls[static_cast<size_t>(index)]
                                       : nullptr);
    } else {
        for (const auto& control : controls) knobControls.push_back(&control);
    }
    inputs.knobControls = knobControls;
    for (int i = 0; i < inputs.knobNames.size(); ++i) inputs.knobParamIds.add(channels.measEq(channel, i));
    // For the selected channel the stored records are used, so buildFace() has to collect them
    // before it asks for a layout.
    inputs.keys = channel == channels.selected() ? keyRecords : collectKeys(channel);
    return face::layoutFace(places.facePlaces(), inputs);
}

// Rebuilds the device part of the face in a fixed order: key records, key states and labels,
// layout, widget bounds, and last the picture's copy.
void Console::buildFace() {
    const int channel = channels.selected();
    keyRecords = collectKeys(channel);

    for (const KeyRecord& record : keyRecords) {
        if (record.slot < 0 || record.slot >= static_cast<int>(keys.size())) continue;
        PushButton& key = *keys[static_cast<size_t>(record.slot)];
        juce::String& label = keyLabels[static_cast<size_t>(record.slot)];
        if (record.absent) {
            key.setOn(false);
            key.setEnabled(false);
            label = record.label;
        } else if (record.control >= 0) {
            key.setEnabled(true);
            // A selector without a parameter counts as standing at option 0.
            int value = 0;
            if (auto* parameter =
                    processor.parameters().getParameter(core::selectorParamId("preamp", record.control)))
                value = juce::roundToInt(parameter->convertFrom0to1(parameter->getValue()));
            // In a multi-position group this lights just the key whose index equals the current
            // value: at value 2, the keys for 0 and 1 go dark.
            key.setOn(value == record.onIndex);
            label = record.group.isNotEmpty() ? record.group + " " + record.label : record.label;
        }
    }

    faceLayout = layoutFace(channel);

    for (size_t j = 0; j < knobs.size(); ++j) {
        // Knobs beyond those in the layout are hidden together with their label spots and keep
        // their old bounds.
        const bool shown = j < faceLayout.knobs.size();
        if (shown) {
            knobs[j]->setBounds(faceLayout.knobs[j].knobBounds.toNearestInt());
            knobSpots[j]->setBounds(faceLayout.knobs[j].labelBounds.toNearestInt());
        }
        knobs[j]->setVisible(shown);
        knobSpots[j]->setVisible(shown);
    }

    std::array<bool, 8> placed{};
    // Captions from this index on belong to the keys, in the order of keyRecords. With a first
    // index of 8, the third record takes its bounds from caption 10, so the records must not be
    // reordered between the layout call and this loop.
    const size_t first = static_cast<size_t>(juce::jmax(0, faceLayout.firstKeyCaption));
    for (size_t k = 0; k < keyRecords.size() && first + k < faceLayout.captions.size(); ++k) {
        const int slot = keyRecords[k].slot;
        if (slot < 2 || slot >= static_cast<int>(keys.size())) continue;
        keys[static_cast<size_t>(slot)]->setBounds(faceLayout.captions[first + k].keyBounds.toNearestInt());
        placed[static_cast<size_t>(slot)] = true;
    }
    // A key that received no place in this layout is hidden. Slots 0 and 1 are left alone here.
    for (size_t slot = 2; slot < keys.size(); ++slot) keys[slot]->setVisible(placed[slot]);

    // The picture is given a new layout only when something differs, so a refresh without changes
    // does not disturb it.
    if (!sameFaceLayout(faceLayout, picture->layout())) picture->setLayout(faceLayout);

    std::vector<Rect> knobBounds;
    for (const auto& knob : faceLayout.knobs) knobBounds.push_back(knob.knobBounds);
    faceBuilt(knobBounds);
}

// Brings knobs, keys, cabinet selector and read-out into line with the selected channel. The
// selector is moved before the read-out is refreshed, because refreshCabLegend() may take the
// cabinet from the selector's position.
void Console::refreshFace() {
    const int channel = channels.selected();
    channelShown(channel);
    bindKnobs();
    buildFace();

    if (cabSelector != nullptr && cabSelector->steps >= 2) {
        const int index = engine.usesCabSlots() ? channels.cabSlot() : channels.currentIrIndex();
        // A negative index means there is no position to show, and the selector stays where it is.
        if (index >= 0) {
            const int steps = cabSelector->steps;
            const int clamped = juce::jlimit(0, steps - 1, index);
            // Steps are spread evenly over 0..1: with five steps, index 2 gives 2 / 4 = 0.5.
            const float position =
                juce::jmin(1.0f, static_cast<float>(clamped) / static_cast<float>(steps - 1));
            if (std::abs(position - cabSelector->value) >= 1.0e-6f) {
                // The value is written directly, without calling onStep, so following the state
                // does not pick a cabinet again.
                cabSelector->value = position;
                cabSelector->repaint();
            }
        }
    }
    refreshCabLegend();
}

void Console::refreshCabLegend() {
    juce::String value;
    if (engine.usesCabSlots()) {
        value = channels.cabOn() ? channels.cabSlotName(channels.cabSlot()) : juce::String("OFF");
    } else if (!channels.cabOn()) {
        value = "OFF";
    } else if (cabSelector != nullptr) {
        const int steps = cabSelector->steps;
        const int index =
            steps >= 2 ? juce::roundToInt(cabSelector->value * static_cast<float>(steps - 1)) : 0;
        // Turns the position back into an index, so 0.5 with five steps gives 2. An index past the
        // end of the file list leaves the read-out empty.
        if (index >= 0 && index < channels.irFiles.size())
            value = channels::Channels::irDisplayName(channels.irFiles[index]);
    }
    if (cabLegend.caption == "CAB" && cabLegend.value == value) return;
    cabLegend.caption = "CAB";
    cabLegend.value = value;
    cabLegend.repaint();
}

// ---- cabinets --------------------------------------------------------------------------

void Console::cabinetsChanged() {
    if (cabSelector == nullptr) return;
    PlateSlider& selector = *cabSelector;
    const bool slots = engine.usesCabSlots();
    // At least two steps are kept even with no or one cabinet, so the divisions by n - 1 below
    // cannot divide by zero.
    const int n =
        juce::jmax(2, slots ? static_cast<int>(channels.spec->cabSlots.size()) : channels.irFiles.size());
    const int m = selector.steps;
    // A changed count keeps the index and not the position: the last of three steps, at 1.0, is
    // index 2 and moves to 2 / 4 = 0.5 when there are five. If the list has become shorter, the
    // index stops at the new last step.
    if (n != m) {
        const int index =
            m < 2 ? 0 : juce::jlimit(0, n - 1, juce::roundToInt(selector.value * static_cast<float>(m - 1)));
        selector.steps = n;
        selector.value = static_cast<float>(index) / static_cast<float>(n - 1);
        selector.repaint();
    }
    if (slots) {
        selector.onStep = [this](int slot) {
            // Choosing a slot also switches the cabinet on, so the choice is heard even if it was
            // off.
            channels.selectCabSlot(slot);
            channels.setCabOn(true);
            refreshCabLegend();
        };
        selector.setEnabled(true);
        selector.setAlpha(1.0f);
    } else if (channels.irFiles.size() < 2) {
        selector.onStep = nullptr;
        selector.setEnabled(false);
        selector.setAlpha(0.35f);
    } else {
        selector.onStep = [this](int index) { pickCabinet(index, false); };
        selector.setEnabled(true);
        selector.setAlpha(1.0f);
    }
    refreshFace();
}

void Console::importCabinets(const juce::StringArray& paths) {
    // Taken before the files are copied, because the search below finds new entries by comparing
    // against this list.
    const juce::Array<juce::File> before = channels.irFiles;
    const CabImportResult result = copyCabinetFiles(paths, channels.userIrsFolder());
    channels.userIrFolder();

    int firstNew = -1;
    // Starts after the factory cabinets and stops at the first path that was not listed before.
    // With four factory files and a new file sorted ahead of an older user file, the result is
    // index 4.
    for (int i = channels.factoryIrCount; i < channels.irFiles.size() && firstNew < 0; ++i) {
        const juce::String path = channels.irFiles[i].getFullPathName();
        bool known = false;
        for (const auto& file : before) known = known || file.getFullPathName().equalsIgnoreCase(path);
        if (!known) firstNew = i;
    }

    // The selector must have its new step count before a cabinet from the longer list is picked.
    cabinetsChanged();

    if (firstNew >= 0) pickCabinet(firstNew, true);

    // Refused files are reported even when others were added, and an import without refusals shows
    // no message.
    if (!result.tooLarge.isEmpty() || !result.notResponses.isEmpty())
        showRefusal("Not added", refusedCabinetsMessage(result));
}

}  // namespace velomamp::face
