/*
 * Builds the shared parameter layout and works out the defaults in it that depend on the installed
 * devices. layoutDevice picks the default device and, through deviceDefaults, turns a rig's first
 * capture stage into knob positions and selector indices; buildParameterLayout then writes these
 * and the product's options in as defaults. parameterDefault works on a finished parameter instead
 * and answers five ids itself, whatever options the layout was built with. Nothing here keeps
 * state between calls.
 */
#include "processor/parameter_layout.h"

#include "constants/choice_lists.h"
#include "devices/neutral_value.h"

namespace velomamp {

namespace {

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
constexpr std::int32_t captureStage = 0;  // "nam"
// A control with this role is passed over when selectors are assigned, so it uses up neither
// selector slot.
constexpr std::int32_t gainRole = 1;

// The 1 is JUCE's version hint, which Audio Unit builds use to order parameters; every parameter
// added through the helpers below carries the same one.
juce::ParameterID idOf(const char* id) {
    return juce::ParameterID{id, 1};
}

// A skew below 1 gives the low end more of the travel, as the normalised value is the linear
// proportion raised to the skew. With 0..1000 and skew 0.5, 250 has proportion 0.25 and sits at
// 0.5.
void addFloat(Layout& layout, const char* id, const char* name, float start, float end, float interval,
              float def, float skew = 1.0f) {
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idOf(id), name, juce::NormalisableRange<float>(start, end, interval, skew), def));
}

void addBool(Layout& layout, const char* id, const char* name, bool def) {
    layout.add(std::make_unique<juce::AudioParameterBool>(idOf(id), name, def));
}

void addChoice(Layout& layout, const char* id, const char* name, const juce::StringArray& entries, int def) {
    layout.add(std::make_unique<juce::AudioParameterChoice>(idOf(id), name, entries, def));
}

void addInt(Layout& layout, const char* id, const char* name, int lo, int hi, int def) {
    layout.add(std::make_unique<juce::AudioParameterInt>(idOf(id), name, lo, hi, def));
}

std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    // [a, b) is the part kept; for blank text a runs up to b and the result is empty.
    std::size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// A null name gives index 0 without making a String from it. Other names are looked up in the list
// "reverb_type" is built from, so the index fits that parameter.
int reverbTypeIndex(const char* name) {
    return name == nullptr
               ? 0
               : ChoiceLists::indexOrFirst(ChoiceLists::reverbTypes, juce::String::fromUTF8(name));
}

}  // namespace

// Starts from the struct's own values (0.5 and 0) and overwrites only what the rig states, so a
// chain without a capture stage or a text that matches nothing leaves them standing.
DeviceDefaults deviceDefaults(const std::vector<device::DeviceLibrary::Stage>& chain) {
    DeviceDefaults out;
    const auto stage =
        std::find_if(chain.begin(), chain.end(), [](const auto& s) { return s.kind == captureStage; });
    if (stage == chain.end()) return out;

    // Tones beyond the six positions are ignored, and positions without a tone stay at 0.5.
    const auto toneCount = std::min<std::size_t>(stage->tones.size(), out.positions.size());
    for (std::size_t t = 0; t < toneCount; ++t) {
        const auto& tone = stage->tones[t];
        const std::string& text = tone.defaultValue.empty() ? tone.reference : tone.defaultValue;
        if (tone.sweep > 0) {
            // A swept control divides its number by the sweep: 7 with a sweep of 10 gives 0.7, and
            // 12 is held at 1.0. A negative result leaves the position at 0.5.
            const long n = device::wholeNumberOf(trimmed(text));
            if (n >= 0)
                out.positions[t] = static_cast<float>(std::min(1.0, static_cast<double>(n) / tone.sweep));
            continue;
        }
        // Listed positions are spread evenly over 0..1, so the third of five gives 2 / 4 = 0.5. A
        // single one gives 0, which avoids dividing by zero. The text must match exactly here,
        // blanks included, and the last of several equal entries wins.
        const auto count = tone.positions.size();
        for (std::size_t i = 0; i < count; ++i)
            if (tone.positions[i].value == text)
                out.positions[t] = count == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(count - 1);
    }

    // Counts the selectors taken, not the controls seen: skipped controls leave no gap between the
    // slots.
    std::size_t k = 0;
    for (const auto& control : stage->controlSet.controls) {
        if (k == out.selectors.size()) break;
        if (control.role == gainRole || control.values.size() < 2) continue;
        const auto neutral = device::neutralValue(control);
        for (std::size_t i = 0; i < control.values.size(); ++i)
            if (control.values[i] == neutral) out.selectors[k] = static_cast<std::int32_t>(i);
        // Moves on even when the neutral value is not among the control's values; that slot then
        // keeps 0 and the next control still gets its own.
        ++k;
    }
    return out;
}

LayoutDevice layoutDevice(const juce::Array<device::DeviceLibrary::Pack>& packs,
                          const LayoutOptions& options) {
    LayoutDevice out;
    // -1 means not found. One pass looks for both devices, and the first match of each counts.
    int keyed = -1, named = -1;
    for (int i = 0; i < packs.size(); ++i) {
        const auto& pack = packs.getReference(i);
        if (keyed < 0 && options.deviceKey != nullptr && pack.rig.rigId == options.deviceKey) keyed = i;
        if (named < 0 && pack.shownName() == juce::String::fromUTF8(preferredDeviceName)) {
            named = i;
            // Taken even when the key picks another device: with the key at 5 and the name at 2,
            // the index is 5 but the defaults are those of pack 2.
            out.defaults = deviceDefaults(pack.rig.chain);
        }
    }
    out.index = keyed >= 0 ? keyed : (named >= 0 ? named : 0);
    // The index is 0 for an empty list too, hence the check before it is used. Only the positions
    // are replaced; the selectors stay as they were.
    if (options.bassChain && !packs.isEmpty())
        out.defaults.positions = deviceDefaults(packs.getReference(out.index).rig.chain).positions;
    return out;
}

// The order of these calls is the order of the processor's parameters, so moving or inserting one
// shifts the index of those after it. Saved states and migrations find parameters by id, so a
// renamed id no longer matches them.
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout(const LayoutDevice& device,
                                                                         const LayoutOptions& options) {
    namespace lists = ChoiceLists;
    const auto& pos = device.defaults.positions;
    const auto& sel = device.defaults.selectors;
    Layout p;
    addBool(p, "tuner_on", "Tuner", true);
    addBool(p, "tuner_mute", "Tuner Mute", false);
    addBool(p, "preamp_on", "Amp", true);
    addBool(p, "reverb_on", "Reverb", options.reverbOn);
    addFloat(p, "in_trim", "Input Trim", -24.0f, 24.0f, 0.1f, 0.0f);
    addFloat(p, "out_trim", "Output Trim", -24.0f, 24.0f, 0.1f, 0.0f);
    addBool(p, "limiter_on", "Limiter", true);
    addFloat(p, "limiter_ceiling", "Limiter Ceiling", -3.0f, -0.1f, 0.1f, -0.3f);
    addFloat(p, "out_boost", "Boost Level", -3.0f, 9.0f, 1.0f, options.boostDb);
    addBool(p, "gate_on", "Gate", false);
    addFloat(p, "gate_threshold", "Gate Threshold", -80.0f, -10.0f, 1.0f, -50.0f);
    addChoice(p, "gate_pos", "Gate Mute At", lists::gateMuteAt, 1);
    addChoice(p, "gate_decay", "Gate Decay", lists::gateDecayModes, 0);
    addChoice(p, "preamp_eq_mode", "Amp EQ", lists::ampEqModes, 0);
    addBool(p, "preamp_smooth", "Amp Smooth", false);
    addInt(p, "preamp_sel1", "Amp Select 1", 0, 15, sel[0]);
    addInt(p, "preamp_sel2", "Amp Select 2", 0, 15, sel[1]);
    addInt(p, "preamp_device", "Amp Device", 0, 127, device.index);
    // Matched by place with the device's positions: "preamp_meas1" starts at pos[0],
    // "preamp_meas6" at pos[5].
    static constexpr const char* measIds[6] = {"preamp_meas1", "preamp_meas2", "preamp_meas3",
                                               "preamp_meas4", "preamp_meas5", "preamp_meas6"};
    static constexpr const char* measNames[6] = {"Amp 1", "Amp 2", "Amp 3", "Amp 4", "Amp 5", "Amp 6"};
    for (int i = 0; i < 6; ++i)
        addFloat(p, measIds[i], measNames[i], 0.0f, 1.0f, 0.001f, pos[static_cast<size_t>(i)]);
    addFloat(p, "preamp_gain", "Gain", 0.0f, 10.0f, 0.01f, 5.0f);
    addBool(p, "preamp_boost", "Amp Boost", false);
    addBool(p, "preamp_eq_hpf_on", "Amp EQ HPF", false);
    // The long skews put a chosen value at mid travel: ln 0.5 / ln(80 / 1000) = 0.2744, so 80 Hz
    // sits at 0.5. A changed range needs its skew worked out again.
    addFloat(p, "preamp_eq_hpf_hz", "Amp EQ HPF Freq", 0.0f, 1000.0f, 0.1f, 80.0f, 0.274434537f);
    addChoice(p, "preamp_eq_hpf_slope", "Amp EQ HPF Slope", lists::filterSlopes, 1);
    addBool(p, "preamp_eq_lpf_on", "Amp EQ LPF", false);
    // Here the middle of the travel is 8000 Hz, not the default of 10000.
    addFloat(p, "preamp_eq_lpf_hz", "Amp EQ LPF Freq", 1200.0f, 20000.0f, 0.1f, 10000.0f, 0.681604683f);
    addChoice(p, "preamp_eq_lpf_slope", "Amp EQ LPF Slope", lists::filterSlopes, 1);
    addFloat(p, "preamp_eq_lo_db", "Amp EQ Lo", -15.0f, 15.0f, 0.1f, 0.0f);
    addFloat(p, "preamp_eq_lo_hz", "Amp EQ Lo Freq", 30.0f, 500.0f, 0.1f, 100.0f, 0.364002496f);
    addFloat(p, "preamp_eq_hi_db", "Amp EQ Hi", -15.0f, 15.0f, 0.1f, 0.0f);
    addFloat(p, "preamp_eq_hi_hz", "Amp EQ Hi Freq", 1500.0f, 16000.0f, 0.1f, 8000.0f, 0.592397392f);
    addFloat(p, "preamp_eq_b1_db", "Amp EQ B1", -15.0f, 15.0f, 0.1f, 0.0f);
    addFloat(p, "preamp_eq_b1_hz", "Amp EQ B1 Freq", 60.0f, 3000.0f, 0.1f, options.b1Hz, 0.32131514f);
    addFloat(p, "preamp_eq_b1_q", "Amp EQ B1 Q", 0.3f, 6.0f, 0.01f, 1.0f, 0.5f);
    addFloat(p, "preamp_eq_b2_db", "Amp EQ B2", -15.0f, 15.0f, 0.1f, 0.0f);
    addFloat(p, "preamp_eq_b2_hz", "Amp EQ B2 Freq", 300.0f, 12000.0f, 0.1f, 2500.0f, 0.41477716f);
    addFloat(p, "preamp_eq_b2_q", "Amp EQ B2 Q", 0.3f, 6.0f, 0.01f, 1.0f, 0.5f);
    addBool(p, "preamp_eq_b3_on", "Amp EQ B3", false);
    addFloat(p, "preamp_eq_b3_db", "Amp EQ B3", -15.0f, 15.0f, 0.1f, 0.0f);
    addFloat(p, "preamp_eq_b3_hz", "Amp EQ B3 Freq", 100.0f, 12000.0f, 0.1f, 3000.0f, 0.49095735f);
    addFloat(p, "preamp_eq_b3_q", "Amp EQ B3 Q", 1.0f, 18.0f, 0.01f, 8.0f, 0.5f);
    addBool(p, "cab_on", "Cabinet", true);
    addBool(p, "cab_hpf_on", "Cab HPF", false);
    addFloat(p, "cab_hpf_hz", "Cab HPF Hz", 0.0f, 1000.0f, 1.0f, 80.0f, 0.5f);
    addChoice(p, "cab_hpf_slope", "Cab HPF Slope", lists::filterSlopes, 1);
    addBool(p, "cab_lpf_on", "Cab LPF", false);
    addFloat(p, "cab_lpf_hz", "Cab LPF Hz", 1200.0f, 20000.0f, 10.0f, 7000.0f, 0.5f);
    addChoice(p, "cab_lpf_slope", "Cab LPF Slope", lists::filterSlopes, 1);
    addBool(p, "cab_trim_on", "Cab Trim", false);
    addFloat(p, "cab_trim", "Cab Trim Length", 0.001f, 1.0f, 0.001f, 1.0f);
    addBool(p, "cab_phase", "Cab Phase", false);
    addChoice(p, "stereo_mode", "Stereo Mode", lists::stereoModes, options.stereoMode);
    addBool(p, "pack_level_comp", "Pack Level Comp", true);
    // The default is an index into the list, and saved states hold the choice as an index too, so
    // reordering the names would change which cabinet they select.
    addChoice(p, "cab_ir", "Cabinet IR", lists::factoryIrNames, 29);
    addBool(p, "delay_on", "Delay", options.delayOn);
    addBool(p, "delay_sync", "Delay Sync", true);
    addBool(p, "delay_host_tempo", "Delay Follows Host", true);
    addChoice(p, "delay_div", "Delay Division", lists::delayDivisions, 5);
    addFloat(p, "delay_bpm", "Delay BPM", 40.0f, 240.0f, 0.1f, 120.0f);
    addFloat(p, "delay_time_ms", "Delay Time", 20.0f, 2000.0f, 1.0f, 350.0f, 0.5f);
    addFloat(p, "delay_repeats", "Delay Repeats", 0.0f, 100.0f, 0.1f, 35.0f);
    addFloat(p, "delay_dark", "Delay Dark", 0.0f, 100.0f, 0.1f, 45.0f);
    addFloat(p, "delay_offset", "Delay Offset", -30.0f, 30.0f, 0.1f, 0.0f);
    addFloat(p, "delay_mix", "Delay Mix", 0.0f, 100.0f, 0.1f, options.delayMix);
    addChoice(p, "delay_place", "Delay Place", lists::effectPlaces, 0);
    addChoice(p, "reverb_type", "Reverb", lists::reverbTypes, reverbTypeIndex(options.reverbType));
    addFloat(p, "reverb_mix", "Mix", 0.0f, 100.0f, 0.1f, options.reverbMix);
    // ln 0.5 / ln(1 / 3) = 0.6309 puts the default 1.0 in the middle of 0.5..2.
    addFloat(p, "reverb_decay", "Reverb Decay", 0.5f, 2.0f, 0.01f, 1.0f, 0.630929768f);
    addFloat(p, "reverb_predelay", "Reverb Predelay", 0.0f, 100.0f, 1.0f, 0.0f);
    addFloat(p, "reverb_hpf_hz", "Reverb HPF Hz", 40.0f, 500.0f, 0.1f, 120.0f, 0.396265298f);
    addChoice(p, "reverb_place", "Reverb Place", lists::effectPlaces, 0);
    return p;
}

// The values below are in the parameter's own units and go through its range: 30 of 0..100 comes
// back as 0.3.
float parameterDefault(const juce::RangedAudioParameter& parameter, int defaultDevice) {
    const auto& id = parameter.getParameterID();
    const auto plain = [&](float value) { return parameter.convertTo0to1(value); };
    if (id == "preamp_device") return plain(static_cast<float>(defaultDevice));
    if (id == "stereo_mode") return plain(0.0f);
    if (id == "reverb_type") return plain(static_cast<float>(reverbTypeIndex("Plate")));
    if (id == "reverb_mix") return plain(30.0f);
    if (id == "delay_mix") return plain(0.0f);
    // Already normalised by JUCE, so it must not be converted again.
    return parameter.getDefaultValue();
}

}  // namespace velomamp
