// Which captures the two model slots hold along the gain knob, and how they mix.

#include <algorithm>
#include <cmath>

#include "devices/player/rig_player.h"

namespace tarnwick::rigplayer {

using velomamp::device::stepNumber;

namespace {

// Chooses the captures for the two model slots from the gain knob and publishes the model numbers,
// delays and gains that the audio thread reads. planKnob collects the captures that agree with the
// other settings, sorts them by knob position, finds the pair around the knob and works out their
// mix. update then deals that pair out to slots A and B and stores the result. A missing setting
// reads as empty text here, so missing and empty compare as equal.
const std::string& textOf(const Settings& m, const std::string& key) {
    static const std::string empty;
    const auto it = m.find(key);
    return it == m.end() ? empty : it->second;
}

}  // namespace

// Anything within 0.0005 dB of zero becomes exactly 1.0f, the value smoothAndApply tests for when
// it skips the multiply. Otherwise 20 dB is a factor of 10, so -20 dB gives 0.1.
float linearGain(double db) {
    return std::abs(db) < 0.0005 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}

KnobPlan planKnob(const Library::ControlSet& set, const Settings& settings, const std::string& gainControl,
                  double h, double centre, double width, double dbPerStep) {
    KnobPlan p;
    // Without a gain control there is no pair to mix: one capture that fits the settings fills
    // both sides, and no match leaves the plan at its defaults.
    if (gainControl.empty()) {
        if (const auto* f = findCaptureBySettings(set.files, settings)) {
            const auto i = static_cast<std::int32_t>(f - set.files.data());
            p.captureLower = p.captureUpper = i;
        }
        return p;
    }
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        const auto& f = set.files[i];
        const auto g = f.settings.find(gainControl);
        if (g == f.settings.end()) continue;
        const auto n = stepNumber(g->second);
        if (!n) continue;
        bool matches = true;
        for (const auto& c : set.controls) {
            if (c.name == gainControl) continue;
            if (textOf(f.settings, c.name) != textOf(settings, c.name)) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        // Two captures at the same step would make an interval of zero length and a division by
        // zero below, so the first one in file order keeps the step.
        const bool taken = std::any_of(p.entries.begin(), p.entries.end(), [&](const KnobPlan::Entry& e) {
            return std::lround(e.position) == *n;
        });
        if (!taken) p.entries.push_back({i, static_cast<double>(*n)});
    }
    std::stable_sort(
        p.entries.begin(), p.entries.end(),
        [](const KnobPlan::Entry& a, const KnobPlan::Entry& b) { return a.position < b.position; });
    if (p.entries.empty()) return p;

    const auto k = static_cast<std::int32_t>(p.entries.size()) - 1;
    const auto& e = p.entries;
    // Outside the captured range one capture serves both sides and the missing distance becomes
    // level. With dbPerStep 2 and a last position of 10, a knob at 11.5 gives a trim of +3 dB.
    if (h <= e.front().position) {
        p.lower = p.upper = 0;
        p.trimDb = dbPerStep * (h - e.front().position);
    } else if (h >= e.back().position) {
        p.lower = p.upper = k;
        p.trimDb = dbPerStep * (h - e.back().position);
    } else {
        // Stops at the last entry at or below h. The branches above ensure that the back entry
        // lies beyond h, so j + 1 is a valid index.
        std::int32_t j = 0;
        while (j + 1 <= k && !(e[static_cast<std::size_t>(j + 1)].position > h)) ++j;
        p.lower = j;
        p.upper = j + 1;
        const double lo = e[static_cast<std::size_t>(j)].position;
        const double hi = e[static_cast<std::size_t>(j + 1)].position;
        // m is the knob's place inside the interval: h 4.75 between 4 and 6 gives 0.375. With
        // centre 0.5 and width 0.5, o and q are both 0.25, the fade spans 0.25 to 0.75, and the
        // mix is (0.375 - 0.25) * 0.5 / 0.25 = 0.25.
        const double m = (h - lo) / (hi - lo);
        const double c = std::clamp(centre, 0.01, 0.99);
        const double w = std::clamp(width, 0.0, 1.0);
        const double o = c * w, q = (1.0 - c) * w;
        // Zero width means a hard switch at the centre, and this test also keeps the divisions
        // below away from zero.
        if (o <= 0.0 && q <= 0.0)
            p.mix = m < c ? 0.0 : 1.0;
        else if (m < c)
            p.mix = o <= 0.0 ? 0.0 : std::clamp((m - (c - o)) * 0.5 / o, 0.0, 0.5);
        else
            p.mix = q <= 0.0 ? 1.0 : std::clamp((m - c) * 0.5 / q + 0.5, 0.5, 1.0);
    }
    p.captureLower = static_cast<std::int32_t>(e[static_cast<std::size_t>(p.lower)].capture);
    p.captureUpper = static_cast<std::int32_t>(e[static_cast<std::size_t>(p.upper)].capture);
    return p;
}

void RigPlayer::update() {
    inputGain.store(linearGain(stage.inputDb), std::memory_order_relaxed);
    outputGain.store(linearGain(stage.outputDb), std::memory_order_relaxed);
    plan =
        planKnob(stage.controlSet, settings, gainControl, gainPosition, xfadeCentre, xfadeWidth, dbPerStep);
    // No capture fits, so both model numbers go to 0, which runSlots reads as nothing wanted. The
    // delays, levels and trim keep their last values.
    if (plan.captureLower < 0) {
        slotCaptureA = slotCaptureB = -1;
        slotShareB = 0.0;
        modelIdA.store(0, std::memory_order_relaxed);
        modelIdB.store(0, std::memory_order_relaxed);
        slotMixB.store(0.0f, std::memory_order_relaxed);
        return;
    }
    // Even entries live in slot A and odd ones in slot B. Moving from the pair 2, 3 to the pair 3,
    // 4 keeps entry 3 in slot B and replaces only slot A. When the lower entry is odd the mix is
    // turned round: 0.25 towards the upper one becomes a share of 0.75 for B.
    if (plan.lower >= 0 && (plan.lower & 1) != 0) {
        slotCaptureA = plan.captureUpper;
        slotCaptureB = plan.captureLower;
        slotShareB = 1.0 - plan.mix;
    } else {
        slotCaptureA = plan.captureLower;
        slotCaptureB = plan.captureUpper;
        slotShareB = plan.mix;
    }
    // Model numbers are the stored index plus one, which leaves 0 free for no model.
    const auto modelOf = [&](int capture) -> std::uint64_t {
        if (capture < 0 || capture >= static_cast<int>(captureModel.size())) return 0;
        return static_cast<std::uint64_t>(captureModel[static_cast<std::size_t>(capture)] + 1);
    };
    const auto& files = stage.controlSet.files;
    const auto levelOf = [&](int capture) {
        if (capture < 0 || capture >= static_cast<int>(files.size())) return 1.0f;
        return linearGain(files[static_cast<std::size_t>(capture)].inputDb);
    };
    const std::uint64_t a = modelOf(slotCaptureA), b = modelOf(slotCaptureB);
    // The slot delays go first: a model number the audio thread sees is never
    // ahead of its delay.
    slotDelay[0].store((a << 32) | delayOfModel(a, *slotStage[0].load()), std::memory_order_relaxed);
    // The high 32 bits carry the model number and the low 32 bits its delay, so runSlots can check
    // in a single load which model the delay belongs to.
    slotDelay[1].store((b << 32) | delayOfModel(b, *slotStage[1].load()), std::memory_order_relaxed);
    levelGainA.store(levelOf(slotCaptureA), std::memory_order_relaxed);
    levelGainB.store(levelOf(slotCaptureB), std::memory_order_relaxed);
    trimGain.store(linearGain(plan.trimDb), std::memory_order_relaxed);
    modelIdA.store(a, std::memory_order_relaxed);
    modelIdB.store(b, std::memory_order_relaxed);
    slotMixB.store(static_cast<float>(std::clamp(slotShareB, 0.0, 1.0)), std::memory_order_relaxed);

    // Moves the stored gain setting to the step of the lower capture. planKnob ignores this entry
    // when matching, so the write does not alter the next plan.
    if (!gainControl.empty()) {
        const auto& f = files[static_cast<std::size_t>(plan.captureLower)].settings;
        const auto it = f.find(gainControl);
        if (it != f.end()) settings[gainControl] = it->second;
    }
}

}  // namespace tarnwick::rigplayer
