/*
 * Keeps three things in agreement: the host's channel selector parameter, the selection stored in
 * the state, and `current`, the selector reading last handled. sync compares them to see which
 * side moved and then either writes the selector or switches the channel. switchTo does the work
 * in a strict order: store the outgoing channel, change "active", load the incoming one, then let
 * the processor take the device. On a state without a product node, sync creates one and applies
 * the fixed values first.
 */
#include "panel/channels/channel_engine.h"

#include "constants/choice_lists.h"
#include "constants/settings_ids.h"

namespace velomamp::channels {

Engine::Engine(ProductHost& host, const kestwell::RoverSpec& spec)
    : channels(host, spec), processor(&host), selector(host.parameters().getParameter(spec.channelParam)) {}

Engine::~Engine() = default;

// Without a selector parameter this returns the state's own selection, so sync finds the two equal
// and does nothing.
int Engine::selectorReading() const {
    if (selector == nullptr) return channels.selected();
    return channels.clampChannel(juce::roundToInt(selector->convertFrom0to1(selector->getValue())));
}

void Engine::writeSelector() {
    if (selector != nullptr)
        channels.setIfDifferent(channels.spec->channelParam, static_cast<float>(channels.selected()));
}

// With `current` 2, a selector at 5 and a state at 2 mean the selector moved, so channel 5 is
// switched in. A selector still at 2 with the state at 5 means the state moved, so 5 is written to
// the selector.
void Engine::sync() {
    if (channels.state().getChildWithName(channels.spec->key).isValid()) {
        const int a = selectorReading();
        const int b = current;
        const int c = channels.selected();
        if (a == c) {
            // Both sides already agree, so only the reading is refreshed and the console isn't
            // told.
            current = selectorReading();
            return;
        }
        if (a == b) {
            // The state's selection moved under a still selector (undo, snapshot recall).
            const HostGesture gesture(*processor);
            writeSelector();
        } else {
            switchTo(a);
        }
    } else {
        const HostGesture gesture(*processor);
        if (!channels.state().getChildWithName(channels.spec->key).isValid())
            applyChannel(channels.deviceFromParameter());
        channels.applyDevice();
        writeSelector();
    }
    // Read again after the writes, so that the engine's own change isn't taken for a selector move
    // at the next sync.
    current = selectorReading();
    if (onChannelChange) onChannelChange();
}

int Engine::channelFromParameter() {
    current = selectorReading();
    return current;
}

void Engine::resetCabCache() {
    channels.drawnText.clear();
}

bool Engine::usesCabSlots() const {
    return channels.spec->fixedCabs;
}

std::optional<float> Engine::fixedBlend() const {
    const auto& e = channels.entry(channels.selected());
    return e.blendOverride && e.blendWet ? e.blendWet : std::nullopt;
}

// Numbers out of range are ignored here, whereas switchTo would clamp them to the nearest channel.
void Engine::selectChannel(int channel) {
    if (channel < 0 || channel >= channels.count()) return;
    switchTo(channel);
    if (onChannelChange) onChannelChange();
}

// Works only for products with paired channels, where the even number is the first side. On
// channel 4, asking for the second side selects 5; asking for the side already selected does
// nothing.
void Engine::choosePairSide(bool second) {
    if (!channels.spec->channelsFixed) return;
    const int s = channels.selected();
    if ((s % 2 != 0) == second) return;
    selectChannel(channels.pairEven(s) + (second ? 1 : 0));
}

// Finds the tone's position by label, then the parameter at that position; the id is empty when
// the channel has no such tone.
juce::String Engine::toneParameter(int tone) const {
    const int channel = channels.selected();
    return channels.measEq(channel, channels.toneStackIndex(channel, tone));
}

void Engine::addStateNames(juce::StringArray& elements, juce::StringArray& attributes) const {
    const auto& spec = *channels.spec;
    elements.add(juce::String::fromUTF8(spec.key));
    elements.add(StateKeys::channel.toString());
    for (const auto* id : {&StateKeys::active, &StateKeys::cabinetSlot, &StateKeys::i, &StateKeys::played,
                           &StateKeys::cabinet, &PresetKeys::preset, &PresetKeys::presetSound})
        attributes.add(id->toString());
    for (const auto& id : StateKeys::knobs) attributes.add(id.toString());
    for (const char* kind : voicingKinds) attributes.add(kind);
    for (int n = 0; n < static_cast<int>(spec.cabSlots.size()); ++n)
        attributes.add(Channels::cabSlotKey(n).toString());
    // storeChannel saves parameter values as properties named after their ids, so those ids are
    // attribute names too.
    attributes.addArray(channels.channelIds);
}

// A channel whose device is installed is applied at once. Any other is loaded with its device left
// pending on the processor, under the channel's key.
void Engine::switchTo(int channel) {
    const int next = channels.clampChannel(channel);
    const int old = channels.selected();
    if (next != old) {
        // Read before the pending name is cleared below, because settleDevice needs it to force
        // the change even if the parameter keeps its value.
        const bool pending = processor->pendingDeviceName().isNotEmpty();
        juce::ValueTree node = channels.productNode();
        const int d = channels.deviceIndexOf(next);
        if (d >= 0) {
            const bool samePair =
                !pending && channels.spec->channelsFixed && channels.pairEven(old) == channels.pairEven(next);
            // The values must be read and the old channel stored while it is still selected, since
            // both read the live parameters through selected().
            const MeasValues saved = channels.currentMeasValues();
            channels.storeChannel(channels.channelNode(node, channels.pairEven(old)));
            node.setProperty("active", next, nullptr);
            if (processor->pendingDeviceName().isNotEmpty()) processor->setPendingDevice({}, -1);
            channels.setIfDifferent("preamp_device", static_cast<float>(d));
            if (samePair) {
                // The two sides of a pair share one stored node, so nothing is reloaded. The knob
                // values move by position, because the same knob can have a different id on the
                // other side.
                channels.applyMeasValues(next, saved);
                channels.applySelectors(next);
            } else {
                // An even channel that was never stored gives an invalid node here, and
                // loadChannel then uses the channel's defaults.
                channels.loadChannel(next, node.getChildWithProperty("i", channels.pairEven(next)));
            }
            settleDevice(*processor, pending);
        } else {
            channels.storeChannel(channels.channelNode(node, channels.pairEven(old)));
            node.setProperty("active", next, nullptr);
            channels.loadChannel(next, node.getChildWithProperty("i", channels.pairEven(next)));

            const juce::String key = channels.entry(next).device;
            const juce::String pendingName = processor->pendingDeviceName();
            const int device =
                channels.parameter("preamp_device") != nullptr ? channels.integer("preamp_device") : 0;
            // The pending device is set again only if its name or index differs, which avoids
            // repeating the selection.
            if (key.isNotEmpty() && (key != pendingName || device != processor->pendingDeviceIndex())) {
                processor->setPendingDevice(key, device);
                processor->selectDevice(device);
            } else if (key.isEmpty() && pendingName.isNotEmpty()) {
                // A channel that names no device must not inherit the pending one of the channel
                // before it.
                processor->setPendingDevice({}, -1);
            }
            juce::ValueTree root = channels.state();
            for (int n = 1; n <= 6; ++n)
                root.removeProperty("preamp_meas" + juce::String(n) + "_pos", nullptr);

            processor->syncCapturedDevice();
            if (processor->onDeviceChanged(true))
                if (const auto* p = channels.parameter("preamp_device"))
                    processor->setDeviceValueResolved(p->getValue());
        }
    }
    // Compares first, so a selector that already shows this channel isn't written.
    if (selector != nullptr && selectorReading() != channels.selected()) writeSelector();
    current = selectorReading();
}

// The values outside the `fresh` blocks are fixed and written on every call. Those inside are
// sound settings, which would overwrite a stored sound if they were applied to an existing state.
void Engine::applyChannel(bool fresh) {
    auto& c = channels;
    if (fresh) c.setIfDifferent("tuner_on", 1.0f);
    for (const char* id : {"preamp_on", "delay_on", "delay_sync", "delay_host_tempo", "reverb_on"})
        c.setIfDifferent(id, 1.0f);
    if (fresh) {
        const int s = c.selected();
        c.setIfDifferent("reverb_type", c.channelDefault(s, "reverb_type"));
        // A channel without its own reverb mix leaves the current mix alone.
        if (c.entry(s).reverbMix) c.setIfDifferent("reverb_mix", c.channelDefault(s, "reverb_mix"));
        c.setIfDifferent("cab_on", 1.0f);
        c.setIfDifferent("preamp_boost", 0.0f);
        c.setIfDifferent("delay_mix", c.channelDefault(s, "delay_mix"));
        for (const char* id : {"preamp_sel1", "preamp_sel2"}) c.setIfDifferent(id, c.channelDefault(s, id));
    }
    // Basses are left out because measEq can use these three EQ bands as their tone knobs, and
    // flattening them would lose the settings.
    if (!processor->product().isBass()) {
        c.setIfDifferent("preamp_eq_mode",
                         static_cast<float>(std::max(0, ChoiceLists::ampEqModes.indexOf("Device Tone"))));
        for (const char* id : {"preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db"})
            c.setIfDifferent(id, 0.0f);
    }
    c.setIfDifferent("cab_hpf_hz", 80.0f);
    c.setIfDifferent("cab_lpf_hz", 7000.0f);
    // Comes last so that a product's own stage values override the general ones above, such as the
    // cabinet filters.
    for (const auto& [id, value] : c.spec->stageDefaults) c.setIfDifferent(id, value);
}

}  // namespace velomamp::channels
