/*
 * Builds the line-up part of the face document: channels with their tones and switches, cabinets,
 * delay defaults, and the sweep picture of a knob. The functions read the channel model and the
 * face layout and return fresh values, keeping no state between calls. The caller makes a
 * channel's face object first, which writes the sweep sprites through its callback, and then hands
 * it to channelObject. Choice parameters are held as floats and turned into names by choiceAt.
 */
#include <algorithm>
#include <cmath>

#include "constants/choice_lists.h"
#include "panel/channels/channels.h"
#include "panel/console/web_export.h"
#include "panel/widgets/face_kit.h"

namespace velomamp::face::web {

namespace {

// The name at the nearest index (ties to even); empty outside the list.
juce::String choiceAt(const juce::StringArray& names, float v) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double index = std::nearbyint(static_cast<double>(v));
    // Written as a negated test so that NaN, which fails both comparisons, also gives the empty
    // name. A value of -0.4 rounds to negative zero, passes, and picks the first name.
    if (!(index >= 0.0 && index < names.size())) return {};
    return names[static_cast<int>(index)];
}

}  // namespace

// The label box sets the picture's size, and the curve is centred in it. A box of 60 by 20 with a
// curveHeight of 12 gives 120 by 40 pixels, with the curve in a 52 by 12 area starting at 4,4.
juce::Image sweepImage(const FaceLayout::Knob& control, float curveHeight, juce::Colour ink) {
    const float w = control.labelBounds.getWidth();
    const float h = control.labelBounds.getHeight();
    const int pw = static_cast<int>(std::nearbyint(2.0 * w));
    const int ph = static_cast<int>(std::nearbyint(2.0 * h));
    // Tested after rounding, so a very thin box also gives an invalid image: a width of 0.25
    // doubles to 0.5 and rounds to 0.
    if (pw < 1 || ph < 1) return {};
    juce::Image image(juce::Image::ARGB, pw, ph, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(2.0f));
    // A copy, so the flat line put in below leaves the layout's own curve untouched.
    std::vector<float> values = control.curve;
    if (values.size() < 2) values = {0.5f, 0.5f};
    const auto box = juce::Rectangle<float>(std::min(w, 52.0f), curveHeight)
                         .withCentre(juce::Rectangle<float>(0.0f, 0.0f, w, h).getCentre());
    strokeSeries(g, values, ink, box);
    return image;
}

// Knobs become "tones" and the captions from firstKeyCaption on become "keys". Captions and key
// records are matched by position alone, so both lists must be in the same order.
juce::var faceObject(const FaceLayout& layout, const std::vector<KeyRecord>& keys,
                     const juce::String& darkSuffix,
                     const std::function<juce::var(const FaceLayout::Knob&)>& icon) {
    juce::var v;
    auto* o = makeObject(v);

    juce::Array<juce::var> tones;
    for (const auto& knob : layout.knobs) {
        juce::var tone;
        auto* t = makeObject(tone);
        t->setProperty("box", rect(knob.knobBounds));
        t->setProperty("label", rect(knob.labelBounds));
        // The callback is called once per knob, in layout order; whatever it returns goes in as it
        // is, null included.
        t->setProperty("icon", icon(knob));
        t->setProperty("text", knob.caption);
        t->setProperty("tone", knob.index);
        t->setProperty("param", knob.paramId);
        tones.add(tone);
    }
    o->setProperty("tones", tones);
    o->setProperty("toneScale", widened(layout.knobScale));

    juce::Array<juce::var> keyList;
    // A negative start counts as 0; cast directly to size_t it would turn into a huge number and
    // the loop would write no keys.
    const size_t first = static_cast<size_t>(std::max(0, layout.firstKeyCaption));
    for (size_t i = first; i < layout.captions.size(); ++i) {
        const auto& caption = layout.captions[i];
        juce::var key;
        auto* k = makeObject(key);
        k->setProperty("box", rect(caption.keyBounds));
        k->setProperty("label", rect(caption.textBounds));
        k->setProperty("text", caption.text);
        // With firstKeyCaption at 3, caption 5 belongs to keys[2]. A caption past the last record
        // gets a null record and is written as "own".
        const size_t at = i - first;
        const KeyRecord* record = at < keys.size() ? &keys[at] : nullptr;
        // Three outcomes: a record marked absent is "dark" with a note, a missing record or one
        // without a control is "own", and the rest name their parameter.
        if (record == nullptr || record->control < 0) {
            if (record != nullptr && record->absent) {
                k->setProperty("dark", true);
                k->setProperty("says", record->label.toUpperCase() + "  " + darkSuffix);
            } else {
                k->setProperty("own", true);
            }
        } else {
            k->setProperty("control", record->controlName);
            // Controls count from 0 but parameter ids from 1, so control 0 writes "preamp_sel1".
            k->setProperty("param", "preamp_sel" + juce::String(record->control + 1));
            k->setProperty("lit", record->onIndex);
            // A negative offIndex leaves the key out rather than writing a null.
            if (record->offIndex >= 0) k->setProperty("off", record->offIndex);
        }
        keyList.add(key);
    }
    o->setProperty("keys", keyList);
    o->setProperty("keyScale", widened(layout.keyScale));
    o->setProperty("frame", layout.keyPlate.getWidth() > 0.0f && layout.keyPlate.getHeight() > 0.0f
                                ? rect(layout.keyPlate)
                                : juce::var());
    return v;
}

// The first default whose text matches the id decides, and exactly 0.5 counts as absent.
bool stagePresent(const channels::Channels& channels, const char* id) {
    for (const auto& [name, value] : channels.spec->stageDefaults)
        if (juce::String(name) == id) return value > 0.5f;
    return true;
}

// Values are the channel's defaults from the model, not the current parameter settings; parameters
// are asked only for their ranges.
juce::var channelObject(channels::Channels& channels, juce::AudioProcessorValueTreeState& parameters, int c,
                        const juce::var& face) {
    const auto& spec = *channels.spec;
    const auto& entry = channels.entry(c);
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("name", juce::String(entry.name));
    o->setProperty("pack", juce::String(entry.device));
    juce::var held;
    auto* h = makeObject(held);
    // "held" is always an object, with at most one key. An empty or null setting name leaves it
    // empty, and a null value becomes empty text.
    if (entry.settingName != nullptr && *entry.settingName != 0)
        h->setProperty(entry.settingName,
                       juce::String(entry.settingValue != nullptr ? entry.settingValue : ""));
    o->setProperty("held", held);
    // Flipping the lowest bit pairs neighbours: 0 with 1, 4 with 5, and back again.
    o->setProperty("pair", spec.channelsFixed ? juce::var(c ^ 1) : juce::var());
    o->setProperty("hot", entry.highGain);
    o->setProperty("reverb", choiceAt(ChoiceLists::reverbTypes, channels.channelDefault(c, "reverb_type")));
    // An absent stage writes a mix of 0 whatever the channel's default says; delayMix follows the
    // same rule.
    o->setProperty("reverbMix", stagePresent(channels, "reverb_present")
                                    ? juce::var(widened(channels.channelDefault(c, "reverb_mix")))
                                    : juce::var(0));
    o->setProperty("delayMix", stagePresent(channels, "delay_present")
                                   ? juce::var(widened(channels.channelDefault(c, "delay_mix")))
                                   : juce::var(0));
    o->setProperty("drive", parameter(parameters, "preamp_gain", channels.channelDefault(c, "preamp_gain")));

    juce::Array<juce::var> tones;
    const juce::StringArray names = channels.measLabels(c);
    // The label list sets the count, and measEq is asked with the same index, so label k and
    // parameter k must describe the same tone.
    for (int k = 0; k < names.size(); ++k) {
        const juce::String id = channels.measEq(c, k);
        juce::var tone = parameter(parameters, id, channels.channelDefault(c, id));
        // Added after parameter has filled the object, so "name" comes last among its keys.
        tone.getDynamicObject()->setProperty("name", names[k]);
        tones.add(tone);
    }
    o->setProperty("tones", tones);
    o->setProperty("face", face);

    juce::Array<juce::var> switches;
    for (const auto& s : channels.selectors(c)) {
        juce::var sw;
        auto* w = makeObject(sw);
        w->setProperty("name", s.name);
        juce::Array<juce::var> values;
        // Options are copied in full and in order, so an index into them still fits "values".
        for (const auto& option : s.options) values.add(option);
        w->setProperty("values", values);
        w->setProperty("opening", s.defaultIndex);
        w->setProperty("held", s.fixed);
        switches.add(sw);
    }
    o->setProperty("switches", switches);
    return v;
}

// Fixed cabinets come from the slots in slot order with an empty folder; otherwise the list
// follows irFiles, which must already be loaded.
juce::var cabinetObjects(const channels::Channels& channels, const juce::File& userIrs) {
    juce::Array<juce::var> cabinets;
    const auto add = [&](const juce::String& file, const juce::String& name, const juce::String& folder) {
        juce::var cab;
        auto* o = makeObject(cab);
        o->setProperty("file", file);
        o->setProperty("name", name);
        o->setProperty("folder", folder);
        cabinets.add(cab);
    };
    if (channels.spec->fixedCabs) {
        for (size_t i = 0; i < channels.spec->cabSlots.size(); ++i) {
            const char* preset = channels.spec->cabSlots[i].preset;
            add(preset != nullptr ? juce::String(preset) : juce::String(),
                channels.cabSlotName(static_cast<int>(i)), {});
        }
    } else {
        for (const auto& file : channels.irFiles) {
            const juce::File folder = file.getParentDirectory();
            // A file in IRs/Studio/Warm gets "Studio/Warm", with forward slashes on Windows too. A
            // folder is not a child of itself, so files directly in userIrs get an empty folder,
            // as do files outside it.
            const juce::String relative =
                folder.isAChildOf(userIrs) ? folder.getRelativePathFrom(userIrs).replaceCharacter('\\', '/')
                                           : juce::String();
            add(channels::Channels::cleanIrName(file), channels::Channels::irDisplayName(file), relative);
        }
    }
    return cabinets;
}

// With fixed cabinets the default channel's slot names the preset. A slot outside the list, or a
// null or empty preset, falls back to spec.defaultCab.
juce::String defaultCabinet(const channels::Channels& channels) {
    const auto& spec = *channels.spec;
    if (!spec.fixedCabs) return spec.defaultCab;
    // An empty channel list must not reach entry, so slot 0 stands in.
    const int slot = spec.channels.empty() ? 0 : channels.entry(spec.defaultChannel).cabSlot;
    if (slot >= 0 && slot < static_cast<int>(spec.cabSlots.size())) {
        const char* preset = spec.cabSlots[static_cast<size_t>(slot)].preset;
        if (preset != nullptr && *preset != 0) return preset;
    }
    return spec.defaultCab;
}

juce::var delayObject(const channels::Channels& channels) {
    juce::var v;
    auto* o = makeObject(v);
    o->setProperty("division",
                   choiceAt(ChoiceLists::delayDivisions, channels.channelDefault(0, "delay_div")));
    o->setProperty("bpm", widened(channels.channelDefault(0, "delay_bpm")));
    return v;
}

}  // namespace velomamp::face::web
