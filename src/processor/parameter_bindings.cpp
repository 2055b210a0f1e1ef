/*
 * Looks up the parameters' live values by id once and gathers the pointers in one
 * ParameterBindings, so that later readers need no lookup by name. Ids common to the products are
 * bound unconditionally, while the effect groups in the middle depend on the product's kind and
 * flags. An id the tree does not have yields a null pointer instead of an error, so readers have
 * to allow for null, as syncCabinet does for the cabinet values.
 */
#include "processor/parameter_bindings.h"

#include "processor/product.h"

namespace velomamp {

// The tree must already hold its parameters and must outlive the result, because the pointers
// refer to values the tree owns. A later parameter change shows through the same pointer, so
// nothing has to be bound again for it.
ParameterBindings bindParameters(juce::AudioProcessorValueTreeState& tree, const Product& product) {
    ParameterBindings b;
    // A null id gives a null binding without asking the tree, so a table row may leave an id out.
    const auto bind = [&tree](const char* id) -> ParameterBindings::Value {
        return id == nullptr ? nullptr : tree.getRawParameterValue(id);
    };

    auto& eq = b.ampEq;
    eq.hpfOn = bind("preamp_eq_hpf_on");
    eq.hpfHz = bind("preamp_eq_hpf_hz");
    eq.hpfSlope = bind("preamp_eq_hpf_slope");
    eq.loDb = bind("preamp_eq_lo_db");
    eq.loHz = bind("preamp_eq_lo_hz");
    eq.hiDb = bind("preamp_eq_hi_db");
    eq.hiHz = bind("preamp_eq_hi_hz");
    eq.lpfOn = bind("preamp_eq_lpf_on");
    eq.lpfHz = bind("preamp_eq_lpf_hz");
    eq.lpfSlope = bind("preamp_eq_lpf_slope");
    eq.mode = bind("preamp_eq_mode");
    eq.band3On = bind("preamp_eq_b3_on");
    for (int band = 0; band < 3; ++band) {
        // Ids count bands from 1 and the arrays from 0: band 0 reads "preamp_eq_b1_db", "_hz" and
        // "_q", band 2 the "preamp_eq_b3" ones.
        const juce::String prefix = "preamp_eq_b" + juce::String(band + 1);
        eq.bandDb[static_cast<size_t>(band)] = tree.getRawParameterValue(prefix + "_db");
        eq.bandHz[static_cast<size_t>(band)] = tree.getRawParameterValue(prefix + "_hz");
        eq.bandQ[static_cast<size_t>(band)] = tree.getRawParameterValue(prefix + "_q");
    }

    b.inTrim = bind("in_trim");
    b.outTrim = bind("out_trim");
    b.tunerMute = bind("tuner_mute");
    b.stereoMode = bind("stereo_mode");

    b.smooth = bind("preamp_smooth");
    b.cab.hpfOn = bind("cab_hpf_on");
    b.cab.hpfHz = bind("cab_hpf_hz");
    b.cab.hpfSlope = bind("cab_hpf_slope");
    b.cab.lpfOn = bind("cab_lpf_on");
    b.cab.lpfHz = bind("cab_lpf_hz");
    b.cab.lpfSlope = bind("cab_lpf_slope");
    b.cab.trimOn = bind("cab_trim_on");
    b.cab.trim = bind("cab_trim");
    b.cab.phase = bind("cab_phase");
    b.limiterCeiling = bind("limiter_ceiling");
    b.outBoost = bind("out_boost");
    b.ampBoost = bind("preamp_boost");
    b.selectors = {bind("preamp_sel1"), bind("preamp_sel2")};

    // Row numbers are shared with engine::stageTable, so stageOn and stagePresent need at least as
    // many entries as the table has rows.
    for (size_t row = 0; row < engine::stageTable.size(); ++row) {
        b.stageOn[row] = bind(engine::stageTable[row].onId);
        b.stagePresent[row] = bind(engine::stageTable[row].presentId);
    }
    // This has to follow the loop, which would otherwise bind row 1 again. It relies on the tuner
    // being row 1 of the table, so reordering the table means changing this index. Only the on
    // switch is cleared; stagePresent[1] keeps its binding.
    if (!product.hasTuner) b.stageOn[1] = nullptr;

    const auto bindCompressor = [&] {
        b.comp.amount = bind("comp");
        b.comp.attack = bind("comp_attack");
        b.comp.release = bind("comp_release");
        b.comp.character = bind("comp_character");
    };
    // A bass product gets its compressor and octave whatever hasComp and hasOctave say, and no
    // drive or phaser bindings. In the other branch each group depends on its own flag, and a
    // group that is skipped keeps the defaults of ParameterBindings.
    if (product.isBass()) {
        bindCompressor();
        auto& s = b.bass;
        s.blendWet = bind("amp_blend_wet");
        s.blendHz = bind("amp_blend_hz");
        s.blendInvert = bind("amp_blend_invert");
        s.cabMix = bind("cab_mix");
        s.hpf = bind("bass_hpf");
        s.hpfHz4 = bind("bass_hpf_hz_4");
        s.hpfHz5 = bind("bass_hpf_hz_5");
        s.lpf = bind("bass_lpf");
        s.lpfHzFingers = bind("bass_lpf_hz_fingers");
        s.lpfHzSlap = bind("bass_lpf_hz_slap");
        b.octave.amount = bind("octave");
        b.octave.toneHz = bind("octave_tone_hz");
        s.filter = bind("filter");
        s.filterMode = bind("filter_mode");
        s.filterDirection = bind("filter_direction");
        s.filterResonance = bind("filter_resonance");
        s.filterRange = bind("filter_range");
        s.filterKeepLows = bind("filter_keep_lows");
        s.filterKeepHz = bind("filter_keep_hz");
        s.filterReleaseMs = bind("filter_release_ms");
        s.chorus = bind("chorus");
        s.chorusRateHz = bind("chorus_rate_hz");
        s.chorusCrossoverHz = bind("chorus_crossover_hz");
        s.hpfOn = bind("bass_hpf_on");
        s.lpfOn = bind("bass_lpf_on");
        b.comp.ratio = bind("comp_ratio");
        b.comp.threshold = bind("comp_threshold");
    } else {
        if (product.hasComp) {
            bindCompressor();
            b.comp.ratio = bind("comp_ratio");
            b.comp.threshold = bind("comp_threshold");
        }
        if (product.hasOctave) {
            b.octave.amount = bind("octave");
            b.octave.toneHz = bind("octave_tone_hz");
        }
        if (product.hasDrive) {
            b.drive.gain = bind("drive_gain");
            b.drive.tone = bind("drive_tone");
            b.drive.volume = bind("drive_volume");
        }
        if (product.hasPhaser) {
            b.phaser.mix = bind("phaser_mix");
            b.phaser.rate = bind("phaser_rate");
            b.phaser.depth = bind("phaser_depth");
            b.phaser.feedback = bind("phaser_feedback");
            b.phaser.stages = bind("phaser_stages");
            b.phaser.place = bind("phaser_place");
        }
    }

    b.gate.threshold = bind("gate_threshold");
    b.gate.pos = bind("gate_pos");
    b.gate.decay = bind("gate_decay");
    auto& d = b.delay;
    d.sync = bind("delay_sync");
    d.timeMs = bind("delay_time_ms");
    d.div = bind("delay_div");
    d.bpm = bind("delay_bpm");
    d.hostTempo = bind("delay_host_tempo");
    d.repeats = bind("delay_repeats");
    d.dark = bind("delay_dark");
    d.offset = bind("delay_offset");
    d.mix = bind("delay_mix");
    auto& r = b.reverb;
    r.type = bind("reverb_type");
    r.mix = bind("reverb_mix");
    r.decay = bind("reverb_decay");
    r.predelay = bind("reverb_predelay");
    d.place = bind("delay_place");
    r.place = bind("reverb_place");
    r.hpfHz = bind("reverb_hpf_hz");
    b.packLevelComp = bind("pack_level_comp");
    b.ampGain = bind("preamp_gain");
    return b;
}

}  // namespace velomamp
