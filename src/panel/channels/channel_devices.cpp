/*
 * These methods tie a channel to an installed device and turn that device's controls and switches
 * into parameter ids, labels and start values. A channel's device key is looked up in the
 * processor's pack list, the model stage of that pack supplies the tones and switches, and the
 * other methods build on that result. A channel whose device isn't installed therefore gets no
 * controls and no selectors. The second half writes back: deviceFromParameter creates the product
 * node on first use, applyDevice brings device, switches and cabinet in line with the selected
 * channel, and settleDevice makes the processor act on it.
 */
#include "panel/channels/channels.h"

#include <algorithm>
#include <cstdint>

#include "constants/choice_lists.h"

namespace velomamp::channels {

namespace {

using Lib = device::DeviceLibrary;

// Finds the first stage of kind 0, or null when the rig has none. The pointer refers into the
// pack, so don't keep it past a change of the device list.
const Lib::Stage* modelStage(const Lib::Pack& pack) {
    for (const Lib::Stage& stage : pack.rig.chain)
        if (stage.kind == 0) return &stage;
    return nullptr;
}

// The order must match eqIds in measEq: label 0 goes with the low band, 1 with b1 and 2 with the
// high band.
const juce::StringArray toneStackLabels{"Bass", "Middle", "Treble"};

}  // namespace

const juce::Array<Lib::Pack>& Channels::deviceList() const {
    return processor->devices().packs;
}

// The result is compared with and written to "preamp_device", so it must stay an index into this
// same list. It is -1 when there are no packs, no channels or no match; if two packs share a rig
// id, the first wins.
int Channels::deviceIndexOf(int channel) const {
    const auto& list = deviceList();
    if (list.isEmpty() || count() == 0) return -1;
    // A channel names its device by rig id: the folder or file name a pack
    // is installed under is the user's to choose.
    const juce::String key = entry(channel).device;
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i).rigId == key) return i;
    return -1;
}

std::vector<Tone> Channels::deviceControls(int channel) const {
    const int d = deviceIndexOf(channel);
    if (d < 0) return {};
    const Lib::Stage* stage = modelStage(deviceList().getReference(d));
    if (stage == nullptr) return {};
    // Six is the size of MeasValues, so later tones get no position.
    const size_t n = std::min<size_t>(6, stage->tones.size());
    return std::vector<Tone>(stage->tones.begin(), stage->tones.begin() + static_cast<std::ptrdiff_t>(n));
}

// The indices stored here are places in the given list, and callers add 1 to them to form
// "preamp_meas" ids. The selector test comes first, so a control whose first position has a norm
// above 0 is left out of both lists even if it has a sweep.
ControlClasses Channels::classifyControls(const std::vector<Tone>& controls) {
    ControlClasses c;
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const Tone& t = controls[static_cast<size_t>(i)];
        // A tone control has no value list of its own, so only its positions decide.
        if (!t.positions.empty() && t.positions.front().norm > 0.0) {
            // Only the first such control is kept as the selector; later ones are skipped
            // entirely.
            if (c.selectorIndex < 0) c.selectorIndex = i;
            continue;
        }
        if (t.sweep > 0)
            c.measured.push_back(i);
        else if (std::any_of(t.positions.begin(), t.positions.end(),
                             [](const auto& p) { return !p.db.empty(); }))
            c.positional.push_back(i);
    }
    return c;
}

juce::StringArray Channels::measLabels(int channel) const {
    const std::vector<Tone> controls = deviceControls(channel);
    juce::StringArray labels;
    if (!isBass()) {
        for (const Tone& t : controls) labels.add(juce::String(t.name).trim());
        return labels;
    }
    const ControlClasses c = classifyControls(controls);
    if (!c.measured.empty()) {
        for (int i : c.measured) labels.add(juce::String(controls[static_cast<size_t>(i)].name).trim());
    } else if (c.positional.empty()) {
        // A bass device with neither measured nor positional controls falls back to the three EQ
        // bands. One with only positional controls gets no labels.
        labels = toneStackLabels;
    }
    return labels;
}

// Maps a knob position to the parameter behind it, or to an empty id when there is none. For a
// bass, positions count measured controls only: with measured = {0, 2}, position 1 is control 2
// and gives "preamp_meas3".
juce::String Channels::measEq(int channel, int position) const {
    if (position < 0) return {};
    if (!isBass())
        return position < measLabels(channel).size() ? "preamp_meas" + juce::String(position + 1) : "";
    const ControlClasses c = classifyControls(deviceControls(channel));
    if (c.measured.empty() && c.positional.empty()) {
        static const char* const eqIds[] = {"preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db"};
        return position < 3 ? eqIds[position] : "";
    }
    return position < static_cast<int>(c.measured.size())
               ? "preamp_meas" + juce::String(c.measured[static_cast<size_t>(position)] + 1)
               : "";
}

// Like measEq for a bass, but without the fallback to EQ bands, so a non-empty result is an id of
// a measured control.
juce::String Channels::bassMeasId(int channel, int position) const {
    if (!isBass() || position < 0) return {};
    const ControlClasses c = classifyControls(deviceControls(channel));
    return position < static_cast<int>(c.measured.size())
               ? "preamp_meas" + juce::String(c.measured[static_cast<size_t>(position)] + 1)
               : "";
}

// The index returned is a position that measEq accepts, and its -1 for a missing label becomes an
// empty id there. Any value of `which` other than 0 or 1 looks for Treble.
int Channels::toneStackIndex(int channel, int which) const {
    const juce::StringArray labels = measLabels(channel);
    for (int i = 0; i < labels.size(); ++i) {
        const juce::String& l = labels[i];
        if (which == 0   ? l.equalsIgnoreCase("Bass")
            : which == 1 ? l.equalsIgnoreCase("Middle") || l.equalsIgnoreCase("Mid")
                         : l.equalsIgnoreCase("Treble"))
            return i;
    }
    return -1;
}

// Gives the normalised start position of a control, taking its default value or, if that is empty,
// its reference. Without a sweep, the matching entry is spread evenly over 0 to 1: the second of
// three positions gives 1 / 2 = 0.5. A setting that can't be placed gives the middle.
float Channels::controlPosition(const Tone& control) {
    const juce::String setting = !control.defaultValue.empty() ? control.defaultValue : control.reference;
    if (control.sweep > 0) {
        double position = 0.5;
        return tarnwick::rigplayer::sweepPosition(control, setting.toStdString(), position)
                   ? static_cast<float>(position)
                   : 0.5f;
    }
    const auto& positions = control.positions;
    for (size_t i = 0; i < positions.size(); ++i)
        if (juce::String(positions[i].value) == setting)
            return positions.size() == 1 ? 0.0f
                                         : static_cast<float>(i) / static_cast<float>(positions.size() - 1);
    return 0.5f;
}

// Parameters hold live values for the selected channel only, so call this before "active" changes.
// Positions without a parameter stay empty.
MeasValues Channels::currentMeasValues() const {
    const int s = selected();
    MeasValues m;
    for (int p = 0; p < 6; ++p)
        if (const juce::String id = measEq(s, p); id.isNotEmpty()) m[static_cast<size_t>(p)] = plain(id);
    return m;
}

// Covers the measured ids of every channel, not just this one's: an id that has a value at its
// position here takes it, and the rest go to their channel default.
void Channels::applyMeasValues(int channel, const MeasValues& values) {
    juce::StringArray own;
    for (int p = 0; p < 6; ++p) own.add(measEq(channel, p));
    for (const juce::String& id : measIds) {
        // `own` holds empty strings for unused positions, so an empty id would match one of them
        // if it were looked up.
        const int p = id.isEmpty() ? -1 : own.indexOf(id);
        const auto& v = p >= 0 ? values[static_cast<size_t>(p)] : std::optional<float>();
        setIfDifferent(id, v ? *v : channelDefault(channel, id));
    }
}

std::vector<Selector> Channels::selectors(int channel) const {
    std::vector<Selector> out;
    const int d = deviceIndexOf(channel);
    if (d < 0) return out;
    const Lib::Stage* stage = modelStage(deviceList().getReference(d));
    if (stage == nullptr) return out;
    const auto& e = entry(channel);
    for (const Lib::Control& control : stage->controlSet.controls) {
        if (out.size() >= 2) break;
        // Skipped controls take no index, so the first accepted switch is 0 and drives
        // "preamp_sel1" wherever it sits in the device's list.
        if (control.role == 1 || control.values.size() < 2) continue;
        Selector s;
        s.index = static_cast<int>(out.size());
        s.name = control.name;
        for (const std::string& v : control.values) s.options.add(v);
        s.fixed = e.settingName != nullptr && s.name == e.settingName;
        const juce::String chosen =
            s.fixed ? juce::String(e.settingValue) : juce::String(device::controlText(control));
        // Text that isn't among the options gives -1, which becomes the first option.
        s.defaultIndex = std::max(0, s.options.indexOf(chosen));
        out.push_back(std::move(s));
    }
    return out;
}

// Writes only the switches the channel holds, leaving the others as the user set them. The blend
// comes from the even channel, so both sides of a pair share it.
void Channels::applySelectors(int channel) {
    for (const Selector& s : selectors(channel))
        if (s.fixed)
            setIfDifferent(core::selectorParamId("preamp", s.index), static_cast<float>(s.defaultIndex));
    const auto& e = entry(pairEven(clampChannel(channel)));
    if (e.blendOverride && e.blendWet) setIfDifferent("amp_blend_wet", *e.blendWet);
}

bool Channels::voicing(int kind) const {
    if (kind < 0 || kind > 3) return false;
    return static_cast<bool>(productProperty(voicingKinds[static_cast<size_t>(kind)]));
}

// Returning early on an unchanged value also avoids creating the product node just to store "off",
// since a missing property reads as false.
void Channels::setVoicing(int kind, bool on) {
    if (kind < 0 || kind > 3 || voicing(kind) == on) return;
    productNode().setProperty(voicingKinds[static_cast<size_t>(kind)], on, nullptr);
}

// Runs only while the state has no product node, and returns true when it has created one. A
// device parameter moved off its default picks the channel that uses that device; otherwise the
// default channel is chosen.
bool Channels::deviceFromParameter() {
    if (state().getChildWithName(spec->key).isValid()) return false;
    const int cur = integer("preamp_device");
    bool atDefault = true;
    if (const auto* p = parameter("preamp_device"))
        atDefault = cur == juce::roundToInt(p->convertFrom0to1(processor->parameterDefault(*p)));
    const int start = clampChannel(spec->defaultChannel);
    int chosen = start;
    if (!deviceList().isEmpty() && count() > 0 && !atDefault)
        for (int n = 0; n < count(); ++n) {
            // The search begins at the default channel and wraps, so that channel wins when
            // several share the device. With 5 channels and start 3 the order is 3, 4, 0, 1, 2.
            const int ch = (start + n) % count();
            if (deviceIndexOf(ch) >= 0 && deviceIndexOf(ch) == cur) {
                chosen = ch;
                break;
            }
        }
    // The selection must be stored before applyDevice, which reads it through selected().
    productNode().setProperty("active", chosen, nullptr);
    applyDevice();
    return true;
}

void Channels::applyDevice() {
    const int s = selected();
    if (!deviceList().isEmpty())
        if (const int b = deviceIndexOf(s); b >= 0 && b != integer("preamp_device")) {
            setIfDifferent("preamp_device", static_cast<float>(b));
            settleDevice(*processor, false);
        }
    applySelectors(s);
    if (!spec->fixedCabs) {
        const int c = currentIrIndex();
        if (c < 0) {
            // A named response that isn't in the folder list is kept rather than replaced by the
            // default.
            if (userIrName().isNotEmpty()) return;
            const int e = defaultIrIndex();
            if (e >= 0 && e < irFiles.size() && e != currentIrIndex())
                processor->loadUserIrFile(irFiles.getReference(e));
            return;
        }
        const juce::File& file = irFiles.getReference(c);
        if (file.getFileNameWithoutExtension() != userIrName()) {
            noteUserIrFile(file);
            return;
        }
        if (userIrStale()) {
            const bool loaded = processor->loadUserIrFile(file);
            // A failed load stores an empty key, so the old key doesn't stand for this file.
            irKeys[static_cast<size_t>(c)] = loaded ? stateText("cab_ir_user") : juce::String();
        }
        return;
    }
    // A user response that is set but missing stays in place and isn't drawn over by the slot.
    if (stateText("cab_ir_user").isNotEmpty() && processor->missingIrName().isNotEmpty()) return;
    if (const juce::String text = cabSlotText(cabSlot()); drawnCabText() != text) applyDrawnCab(text);
}

// Without `force`, an unchanged device value ends here after the sync. Pass `force` when the
// device must be taken again although its parameter hasn't moved, as when a pending device is
// replaced.
void settleDevice(ProductHost& processor, bool force) {
    processor.syncCapturedDevice();
    auto* device = processor.parameters().getParameter("preamp_device");
    if (!force && device != nullptr) {
        if (approximatelyEqual(device->convertFrom0to1(device->getValue()), processor.deviceValueSeen()))
            return;
    }
    if (processor.onDeviceChanged(true) && device != nullptr)
        processor.setDeviceValueResolved(device->getValue());
}

}  // namespace velomamp::channels
