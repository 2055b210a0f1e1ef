/*
 * Turns the product's channel record into layout defaults, a choice parameter and a running
 * channel engine. The three public functions take the record from the same lookup, so the
 * defaults, the choice list and the engine agree on the channels and their order. buildChannels
 * then looks the choice parameter up by the id that addChannelParameter registered, and brings the
 * parameter and the stored channel into line before it hands the engine over.
 */
#include "editor/setup/channel_hooks.h"

#include "editor/setup/setup.h"

namespace velomamp::kestwell {

namespace {

// A product without a setup, or with a setup that names no device, falls back to the built-in
// record. The result is a reference, so it costs no copy.
const RoverSpec& specOf(const Product& product) {
    return product.setup != nullptr && product.setup->device != nullptr ? *product.setup->device
                                                                        : roverSpec();
}

void addOnce(juce::StringArray& list, const juce::String& id) {
    if (id.isNotEmpty() && !list.contains(id)) list.add(id);
}

}  // namespace

void stagesPresent(const Product& product, LayoutOptions& options) {
    const RoverSpec& spec = specOf(product);
    // With no channels the options stay as they came in; past this point `last` is at least 0,
    // which the clamp below relies on.
    if (spec.channels.empty()) return;
    const auto last = static_cast<int>(spec.channels.size()) - 1;
    // The default is held inside the table: with six channels, -1 picks channel 0 and 9 picks
    // channel 5.
    const auto& e = spec.channels[static_cast<size_t>(std::min(std::max(spec.defaultChannel, 0), last))];
    options.deviceKey = e.device;
    options.reverbType = e.reverbType;
    options.delayMix = e.delayMix;
    // Optional values overwrite the option just when the record gives one; otherwise the layout's
    // own default stands.
    if (e.reverbMix) options.reverbMix = *e.reverbMix;
    if (spec.outBoost) options.boostDb = *spec.outBoost;
    if (e.blendWet) options.spareValue = *e.blendWet;
    for (const auto& [id, value] : spec.stageDefaults) {
        const juce::String name = id;
        // Switches count as on above one half, so exactly 0.5 is off. "comp" is a level and takes
        // the raw value; an id not named below is skipped.
        const bool on = value > 0.5f;
        if (name == "comp")
            options.comp = value;
        else if (name == "bass_lpf_on")
            options.bassLpfOn = on;
        else if (name == "comp_on")
            options.compOn = on;
        else if (name == "filter_present")
            options.filterPresent = on;
        else if (name == "reverb_present")
            options.reverbPresent = on;
        else if (name == "comp_present")
            options.compPresent = on;
        else if (name == "octave_present")
            options.octavePresent = on;
    }
}

void addChannelParameter(const Product& product,
                         juce::AudioProcessorValueTreeState::ParameterLayout& layout) {
    const RoverSpec& spec = specOf(product);
    juce::StringArray choices;
    for (const auto& e : spec.channels) choices.add(e.name);
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID(spec.channelParam, 1),
                                                            "Channel", choices, spec.defaultChannel));
}

std::unique_ptr<channels::Engine> buildChannels(ProductHost& host) {
    const RoverSpec& spec = specOf(host.product());
    auto engine = std::make_unique<channels::Engine>(host, spec);
    channels::Channels& ch = engine->channels;

    ch.channelIds.add("preamp_gain");
    ch.channelIds.add("preamp_boost");
    juce::StringArray tone;
    // The control position is the outer loop, so the list holds the first control of each channel,
    // then the second, and so on. An id that channels share keeps its first place.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < ch.count(); ++i) addOnce(tone, ch.measEq(i, k));
    for (const juce::String& id : tone) addOnce(ch.channelIds, id);
    ch.measIds = tone;
    if (host.product().isBass())
        for (int i = 0; i < ch.count(); ++i) {
            const int selector = channels::Channels::classifyControls(ch.deviceControls(i)).selectorIndex;
            // The selector index counts from 0 and the ids from 1, so index 0 gives
            // "preamp_meas1"; a negative index adds nothing.
            if (selector >= 0) addOnce(ch.channelIds, "preamp_meas" + juce::String(selector + 1));
            for (int k = 0; k < 6; ++k) addOnce(ch.channelIds, ch.bassMeasId(i, k));
        }
    for (int n = 0; n < 2; ++n) ch.channelIds.add(core::selectorParamId("preamp", n));
    for (const char* id : {"cab_hpf_on", "cab_lpf_on", "reverb_mix", "reverb_type", "delay_mix", "delay_div"})
        ch.channelIds.add(id);
    for (const char* id : spec.extraParams) addOnce(ch.channelIds, id);

    ch.userIrFolder();
    engine->onChannelChange = nullptr;
    engine->processor = &host;
    engine->selector = host.parameters().getParameter(spec.channelParam);
    engine->current = 0;

    // A stored state under the record's key is kept. Without one, the channel that the parameter
    // names is applied first, so that applyDevice has a channel to work from.
    if (!ch.state().getChildWithName(spec.key).isValid()) engine->applyChannel(ch.deviceFromParameter());
    ch.applyDevice();

    const int s = ch.selected();
    if (engine->selector != nullptr) {
        const int p = ch.clampChannel(
            juce::roundToInt(engine->selector->convertFrom0to1(engine->selector->getValue())));
        // The model's selection wins over the parameter. The host is notified just when the two
        // differ; with six channels, selection 2 is sent as 2 / 5 = 0.4.
        if (s != p)
            engine->selector->setValueNotifyingHost(engine->selector->convertTo0to1(static_cast<float>(s)));
        // Read again after the possible write above, so `current` matches what the parameter now
        // holds.
        engine->current = engine->channelFromParameter();
    } else {
        engine->current = s;
    }
    return engine;
}

}  // namespace velomamp::kestwell
