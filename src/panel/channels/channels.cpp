/*
 * Keeps each channel's sound as a child node of the product node in the parameter state, and moves
 * values between that store and the live parameters. storeChannel copies the live values into a
 * node, and loadChannel puts them back, with channelDefault filling whatever the node lacks. Where
 * channels are fixed in pairs, both sides share the node of the even channel, which also records
 * the side last played. Parameter writes go through setIfDifferent, so unchanged values don't
 * notify the host.
 */
#include "panel/channels/channels.h"

#include <cfloat>
#include <cmath>

#include "constants/choice_lists.h"

namespace velomamp::channels {

namespace {

const juce::Identifier activeId{"active"};
const juce::Identifier channelType{"channel"};
const juce::Identifier indexId{"i"};
const juce::Identifier playedId{"played"};
const juce::Identifier cabinetId{"cabinet"};
const juce::Identifier cabinetSlotId{"cabinet_slot"};

juce::Identifier knobId(int n) {
    return juce::Identifier("knob_" + juce::String(n));
}

}  // namespace

bool approximatelyEqual(float a, float b) {
    // Subtracting equal infinities gives NaN, which would fail the tolerance test, so non-finite
    // values are compared directly.
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    const float difference = std::abs(a - b);
    // The FLT_MIN limit serves values at or near zero, where the relative tolerance shrinks to
    // almost nothing.
    return difference <= FLT_MIN || difference <= std::max(std::abs(a), std::abs(b)) * FLT_EPSILON;
}

Channels::Channels(ProductHost& host, const kestwell::RoverSpec& product)
    : processor(&host), spec(&product) {}

// ---- channel store -----------------------------------------------------------

int Channels::count() const {
    return static_cast<int>(spec->channels.size());
}

// An empty list gives 0, because the range 0 to -1 would not be valid for jlimit.
int Channels::clampChannel(int channel) const {
    return count() == 0 ? 0 : juce::jlimit(0, count() - 1, channel);
}

// Clears the lowest bit, so 4 and 5 both give 4. Products without pairs get the channel back
// unchanged, which lets callers use this for either kind.
int Channels::pairEven(int channel) const {
    return spec->channelsFixed ? (channel & ~1) : channel;
}

const kestwell::RoverSpec::Channel& Channels::entry(int channel) const {
    // Being static, this empty entry outlives the call, so the returned reference is valid even
    // for a product without channels.
    static const kestwell::RoverSpec::Channel none;
    return count() == 0 ? none : spec->channels[static_cast<size_t>(clampChannel(channel))];
}

juce::ValueTree Channels::state() const {
    return processor->parameters().state;
}

// Reads without creating anything: with no product node the selection is channel 0, not the
// product's default channel.
int Channels::selected() const {
    const juce::ValueTree node = state().getChildWithName(spec->key);
    return clampChannel(node.isValid() ? static_cast<int>(node.getProperty(activeId, 0)) : 0);
}

// Works out which channel a request should lead to, without switching. A request inside the
// current pair keeps the current side; another pair returns the side last played there. Asking for
// 4 while 0 is selected gives 5 if node 4 has played = 5, and 4 if that pair was never stored.
int Channels::select(int channel) const {
    const int c = clampChannel(channel);
    if (!spec->channelsFixed) return c;
    const int p = pairEven(c);
    const int current = selected();
    if (pairEven(current) == p) return current;
    const juce::ValueTree product = state().getChildWithName(spec->key);
    const juce::ValueTree node =
        product.isValid() ? product.getChildWithProperty(indexId, p) : juce::ValueTree();
    const int played = node.isValid() ? static_cast<int>(node.getProperty(playedId, p)) : p;
    // A stored side that is out of range or belongs to another pair is replaced by the even
    // channel.
    return played >= 0 && played < count() && pairEven(played) == p ? played : p;
}

// Creates the node on first use, with the default channel active. A ValueTree is a handle to
// shared data, so appending to this local root changes the real state.
juce::ValueTree Channels::productNode() {
    juce::ValueTree root = state();
    juce::ValueTree node = root.getChildWithName(spec->key);
    if (!node.isValid()) {
        node = juce::ValueTree(spec->key);
        node.setProperty(activeId, clampChannel(spec->defaultChannel), nullptr);
        root.appendChild(node, nullptr);
    }
    return node;
}

juce::ValueTree Channels::channelNode(juce::ValueTree product, int i) {
    juce::ValueTree node = product.getChildWithProperty(indexId, i);
    // An invalid product stays without children, and the caller gets an invalid node back.
    if (!node.isValid() && product.isValid()) {
        node = juce::ValueTree(channelType);
        node.setProperty(indexId, i, nullptr);
        product.appendChild(node, nullptr);
    }
    return node;
}

juce::var Channels::productProperty(const juce::Identifier& id) const {
    return state().getChildWithName(spec->key).getProperty(id);
}

void Channels::setProductProperty(const juce::Identifier& id, const juce::var& value) {
    if (value != productProperty(id)) productNode().setProperty(id, value, nullptr);
}

// Answers in plain units, not normalised ones. The channel's own entry comes first, then the
// device's switches and measured controls, then the parameter's default. Entry values come from
// the even channel, while switches use the channel itself because each side can hold a different
// option.
float Channels::channelDefault(int channel, const juce::String& id) const {
    const int own = clampChannel(channel);
    const int even = pairEven(own);
    const auto& e = entry(even);
    if (id == "reverb_type")
        return static_cast<float>(std::max(0, ChoiceLists::reverbTypes.indexOf(e.reverbType)));
    // An entry that leaves an optional value unset falls through to the parameter's default at the
    // end.
    if (id == "reverb_mix" && e.reverbMix) return *e.reverbMix;
    if (id == "delay_mix") return e.delayMix;
    if (id == "amp_blend_wet" && e.blendWet) return *e.blendWet;
    if (id == "preamp_gain" && e.gain) return *e.gain;
    for (const Selector& s : selectors(own))
        if (id == core::selectorParamId("preamp", s.index)) return static_cast<float>(s.defaultIndex);
    if (id.startsWith("preamp_meas")) {
        // The prefix is 11 characters long, so "preamp_meas3" leaves "3", which means controls[2].
        // An id with more than digits after the prefix, such as one ending in "_pos", gives 0 and
        // falls through.
        const juce::String digits = id.substring(11);
        const int n = digits.containsOnly("0123456789") && digits.isNotEmpty() ? digits.getIntValue() : 0;
        const std::vector<Tone> controls = deviceControls(even);
        if (n >= 1 && n <= static_cast<int>(controls.size()))
            return controlPosition(controls[static_cast<size_t>(n - 1)]);
    }
    if (const auto* p = parameter(id)) return p->convertFrom0to1(processor->parameterDefault(*p));
    return 0.0f;
}

// Reads live parameters and the current selection, so it must run before "active" moves to another
// channel.
void Channels::storeChannel(juce::ValueTree node) {
    for (const juce::String& id : channelIds) node.setProperty(id, static_cast<double>(plain(id)), nullptr);
    if (spec->channelsFixed) {
        const MeasValues m = currentMeasValues();
        for (int n = 1; n <= 5; ++n) {
            // Knob n holds the value at position n - 1, whatever parameter id lies behind it on
            // this side. A position without a parameter is removed, so no value from an earlier
            // store is left behind.
            if (const auto& v = m[static_cast<size_t>(n - 1)])
                node.setProperty(knobId(n), static_cast<double>(*v), nullptr);
            else
                node.removeProperty(knobId(n), nullptr);
        }
        node.setProperty(playedId, selected(), nullptr);
    }
    for (int kind = 0; kind < 4; ++kind)
        node.setProperty(voicingKinds[static_cast<size_t>(kind)], voicing(kind), nullptr);
    node.setProperty(cabinetId, userIrName(), nullptr);
    if (spec->fixedCabs) node.setProperty(cabinetSlotId, cabSlot(), nullptr);
}

// Accepts an invalid or partly filled node: a parameter it doesn't hold gets the channel's
// default. The caller sets "active" first.
void Channels::loadChannel(int channel, const juce::ValueTree& node) {
    const int c = clampChannel(channel);
    for (const juce::String& id : channelIds) {
        const juce::var* stored = node.getPropertyPointer(id);
        setIfDifferent(id, stored != nullptr ? static_cast<float>(*stored) : channelDefault(c, id));
    }
    // The node was last stored from the other side of the pair, where the same knob may have
    // another parameter id. The values are therefore placed again by position, after the loop
    // above so that they win.
    if (node.hasProperty(playedId) && static_cast<int>(node.getProperty(playedId)) != c) {
        MeasValues m;
        for (int n = 1; n <= 5; ++n)
            if (const juce::var* v = node.getPropertyPointer(knobId(n)))
                m[static_cast<size_t>(n - 1)] = static_cast<float>(*v);
        applyMeasValues(c, m);
    }
    // Follows the stored values, so a switch the channel holds overrides whatever was saved for
    // it.
    applySelectors(c);
    for (int kind = 0; kind < 4; ++kind)
        setVoicing(kind, static_cast<bool>(node.getProperty(voicingKinds[static_cast<size_t>(kind)], false)));
    if (spec->fixedCabs) {
        const int slot = node.hasProperty(cabinetSlotId) ? static_cast<int>(node.getProperty(cabinetSlotId))
                                                         : entry(pairEven(c)).cabSlot;
        // The slot is stored first because the cabinet text drawn next is looked up from the
        // current slot.
        productNode().setProperty(cabinetSlotId, slot, nullptr);
        applyDrawnCab(cabSlotText(cabSlot()));
        return;
    }
    const juce::String name = node.getProperty(cabinetId, juce::String()).toString();
    int found = -1;
    for (int i = 0; i < irFiles.size() && found < 0; ++i)
        if (irFiles.getReference(i).getFileNameWithoutExtension() == name) found = i;
    // A name that matches no file falls back to the default response, and a response already in
    // use isn't loaded again.
    if (found < 0) found = defaultIrIndex();
    if (found >= 0 && found < irFiles.size() && found != currentIrIndex())
        processor->loadUserIrFile(irFiles.getReference(found));
}

// ---- parameters --------------------------------------------------------------

juce::RangedAudioParameter* Channels::parameter(const juce::String& id) const {
    return id.isEmpty() ? nullptr : processor->parameters().getParameter(id);
}

float Channels::plain(const juce::String& id) const {
    const auto* p = parameter(id);
    return p == nullptr ? 0.0f : p->convertFrom0to1(p->getValue());
}

int Channels::integer(const juce::String& id) const {
    return juce::roundToInt(plain(id));
}

// An unknown id is ignored. The comparison is made on normalised values, after conversion by the
// parameter's own range, because that is the form in which the parameter holds its value.
void Channels::setIfDifferent(const juce::String& id, float plainValue) {
    auto* p = parameter(id);
    if (p == nullptr) return;
    const float normalised = p->convertTo0to1(plainValue);
    if (!approximatelyEqual(p->getValue(), normalised)) p->setValueNotifyingHost(normalised);
}

bool Channels::isBass() const {
    return processor->product().isBass();
}

juce::String Channels::stateText(const char* id) const {
    return state().getProperty(id).toString();
}

}  // namespace velomamp::channels
