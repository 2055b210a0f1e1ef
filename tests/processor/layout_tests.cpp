/*
 * Checks the parameter layout a processor publishes by comparing a hand-written table of ids,
 * names, ranges and defaults, row by row, with the parameters of a freshly built processor.
 * Further tests recompute the skews from their centres, change defaults through the product's two
 * hooks, build a layout directly through the static factory, and ask for the built-in defaults.
 * Each test makes its own processors on empty device folders, so no parameter value carries over
 * from one test to the next.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "constants/choice_lists.h"
#include "processor_fixture.h"
#include "support/quiet_processor.h"

namespace {

using velomamp::AmpProcessor;

// Selects the JUCE parameter class a row must have. Only real rows have their interval and skew
// compared, and only choice rows their entry count.
enum class Kind { boolean, real, choice, integer };

// One expected parameter. The builder functions below fill it by position, so reordering these
// fields silently changes what they set.
struct Row {
    const char* id;
    const char* name;
    Kind kind;
    float start = 0, end = 1, interval = 0, skew = 1;
    float def = 0;  // plain default
    // Stays 0 except in choice rows, where it is the length of the choice list.
    int entries = 0;
};

// On and off become the plain values 1 and 0 on a range of 0 to 1, which is how a JUCE bool
// parameter converts them.
Row b(const char* id, const char* name, bool def) {
    return {id, name, Kind::boolean, 0, 1, 1, 1, def ? 1.0f : 0.0f};
}
// Takes the default before the skew, the reverse of their order in Row, so that linear parameters
// can leave the skew out and get 1.
Row f(const char* id, const char* name, float s, float e, float i, float def, float skew = 1) {
    return {id, name, Kind::real, s, e, i, skew, def};
}
// A choice's plain value is its index, so the range ends at entries - 1. The 31 entries of cab_ir
// give 0 to 30, and its default of 29 is the last entry but one.
Row c(const char* id, const char* name, int entries, int def) {
    return {id, name, Kind::choice, 0, float(entries - 1), 1, 1, float(def), entries};
}
// Both ends are allowed values: 0 to 127 makes 128 device numbers.
Row n(const char* id, const char* name, int lo, int hi, int def) {
    return {id, name, Kind::integer, float(lo), float(hi), 1, 1, float(def)};
}

// The layout as the product's users know it, with the constructor's options
// (standalone wrapper not set: stereo default 1) and no devices installed.
const std::vector<Row> expectedRows = {
    b("tuner_on", "Tuner", true),
    b("tuner_mute", "Tuner Mute", false),
    b("preamp_on", "Amp", true),
    b("reverb_on", "Reverb", true),
    f("in_trim", "Input Trim", -24, 24, 0.1f, 0),
    f("out_trim", "Output Trim", -24, 24, 0.1f, 0),
    b("limiter_on", "Limiter", true),
    f("limiter_ceiling", "Limiter Ceiling", -3, -0.1f, 0.1f, -0.3f),
    f("out_boost", "Boost Level", -3, 9, 1, 3),
    b("gate_on", "Gate", false),
    f("gate_threshold", "Gate Threshold", -80, -10, 1, -50),
    c("gate_pos", "Gate Mute At", 2, 1),
    c("gate_decay", "Gate Decay", 2, 0),
    c("preamp_eq_mode", "Amp EQ", 2, 0),
    b("preamp_smooth", "Amp Smooth", false),
    n("preamp_sel1", "Amp Select 1", 0, 15, 0),
    n("preamp_sel2", "Amp Select 2", 0, 15, 0),
    n("preamp_device", "Amp Device", 0, 127, 0),
    f("preamp_meas1", "Amp 1", 0, 1, 0.001f, 0.5f),
    f("preamp_meas2", "Amp 2", 0, 1, 0.001f, 0.5f),
    f("preamp_meas3", "Amp 3", 0, 1, 0.001f, 0.5f),
    f("preamp_meas4", "Amp 4", 0, 1, 0.001f, 0.5f),
    f("preamp_meas5", "Amp 5", 0, 1, 0.001f, 0.5f),
    f("preamp_meas6", "Amp 6", 0, 1, 0.001f, 0.5f),
    f("preamp_gain", "Gain", 0, 10, 0.01f, 5),
    b("preamp_boost", "Amp Boost", false),
    b("preamp_eq_hpf_on", "Amp EQ HPF", false),
    f("preamp_eq_hpf_hz", "Amp EQ HPF Freq", 0, 1000, 0.1f, 80, 0.274434537f),
    c("preamp_eq_hpf_slope", "Amp EQ HPF Slope", 5, 1),
    b("preamp_eq_lpf_on", "Amp EQ LPF", false),
    f("preamp_eq_lpf_hz", "Amp EQ LPF Freq", 1200, 20000, 0.1f, 10000, 0.681604683f),
    c("preamp_eq_lpf_slope", "Amp EQ LPF Slope", 5, 1),
    f("preamp_eq_lo_db", "Amp EQ Lo", -15, 15, 0.1f, 0),
    f("preamp_eq_lo_hz", "Amp EQ Lo Freq", 30, 500, 0.1f, 100, 0.364002496f),
    f("preamp_eq_hi_db", "Amp EQ Hi", -15, 15, 0.1f, 0),
    f("preamp_eq_hi_hz", "Amp EQ Hi Freq", 1500, 16000, 0.1f, 8000, 0.592397392f),
    f("preamp_eq_b1_db", "Amp EQ B1", -15, 15, 0.1f, 0),
    f("preamp_eq_b1_hz", "Amp EQ B1 Freq", 60, 3000, 0.1f, 400, 0.32131514f),
    f("preamp_eq_b1_q", "Amp EQ B1 Q", 0.3f, 6, 0.01f, 1, 0.5f),
    f("preamp_eq_b2_db", "Amp EQ B2", -15, 15, 0.1f, 0),
    f("preamp_eq_b2_hz", "Amp EQ B2 Freq", 300, 12000, 0.1f, 2500, 0.41477716f),
    f("preamp_eq_b2_q", "Amp EQ B2 Q", 0.3f, 6, 0.01f, 1, 0.5f),
    b("preamp_eq_b3_on", "Amp EQ B3", false),
    f("preamp_eq_b3_db", "Amp EQ B3", -15, 15, 0.1f, 0),
    f("preamp_eq_b3_hz", "Amp EQ B3 Freq", 100, 12000, 0.1f, 3000, 0.49095735f),
    f("preamp_eq_b3_q", "Amp EQ B3 Q", 1, 18, 0.01f, 8, 0.5f),
    b("cab_on", "Cabinet", true),
    b("cab_hpf_on", "Cab HPF", false),
    f("cab_hpf_hz", "Cab HPF Hz", 0, 1000, 1, 80, 0.5f),
    c("cab_hpf_slope", "Cab HPF Slope", 5, 1),
    b("cab_lpf_on", "Cab LPF", false),
    f("cab_lpf_hz", "Cab LPF Hz", 1200, 20000, 10, 7000, 0.5f),
    c("cab_lpf_slope", "Cab LPF Slope", 5, 1),
    b("cab_trim_on", "Cab Trim", false),
    f("cab_trim", "Cab Trim Length", 0.001f, 1, 0.001f, 1),
    b("cab_phase", "Cab Phase", false),
    c("stereo_mode", "Stereo Mode", 3, 1),
    b("pack_level_comp", "Pack Level Comp", true),
    c("cab_ir", "Cabinet IR", 31, 29),
    b("delay_on", "Delay", true),
    b("delay_sync", "Delay Sync", true),
    b("delay_host_tempo", "Delay Follows Host", true),
    c("delay_div", "Delay Division", 13, 5),
    f("delay_bpm", "Delay BPM", 40, 240, 0.1f, 120),
    f("delay_time_ms", "Delay Time", 20, 2000, 1, 350, 0.5f),
    f("delay_repeats", "Delay Repeats", 0, 100, 0.1f, 35),
    f("delay_dark", "Delay Dark", 0, 100, 0.1f, 45),
    f("delay_offset", "Delay Offset", -30, 30, 0.1f, 0),
    f("delay_mix", "Delay Mix", 0, 100, 0.1f, 0),
    c("delay_place", "Delay Place", 2, 0),
    c("reverb_type", "Reverb", 6, 3),
    f("reverb_mix", "Mix", 0, 100, 0.1f, 30),
    f("reverb_decay", "Reverb Decay", 0.5f, 2, 0.01f, 1, 0.630929768f),
    f("reverb_predelay", "Reverb Predelay", 0, 100, 1, 0),
    f("reverb_hpf_hz", "Reverb HPF Hz", 40, 500, 0.1f, 120, 0.396265298f),
    c("reverb_place", "Reverb Place", 2, 0),
};

// Pairs rows and parameters by position, so a moved parameter fails even when it is right in
// itself. The rows take indices 0 to 75 and the host bypass index 76.
TEST(ParameterLayout, HoldsTheSeventySixParametersInOrderThenBypass) {
    // Ties the table's length to the fixed index 76 used for the bypass further down.
    ASSERT_EQ(expectedRows.size(), 76u);
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    const auto& parameters = processor->getParameters();
    // A wrong count stops the test here, before rows are matched with parameters by index.
    ASSERT_EQ(parameters.size(), 77);

    for (size_t i = 0; i < expectedRows.size(); ++i) {
        const auto& row = expectedRows[i];
        SCOPED_TRACE(row.id);
        // The processor's list holds base-class pointers; the id, version hint and value range are
        // reached through this type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), row.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        // The argument is the longest text the caller accepts. 100 is more than any name in the
        // table needs, so nothing is cut off.
        EXPECT_EQ(ranged->getName(100), row.name);
        EXPECT_EQ(ranged->getLabel(), "");
        EXPECT_TRUE(ranged->isAutomatable());
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.start);
        EXPECT_FLOAT_EQ(range.end, row.end);
        // Only real parameters are built with a step and skew of their own. For the other kinds
        // the class and the range ends settle the rest.
        if (row.kind == Kind::real) {
            EXPECT_FLOAT_EQ(range.interval, row.interval);
            EXPECT_FLOAT_EQ(range.skew, row.skew);
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
        } else if (row.kind == Kind::boolean) {
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
        } else if (row.kind == Kind::choice) {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->choices.size(), row.entries);
        } else {
            EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(ranged), nullptr);
        }
        // getDefaultValue is normalised, so it is converted back to plain units first. The
        // tolerance grows with the value to absorb float rounding through the skew: 1e-4 for
        // defaults up to 1, but 1.0 for the 10000 Hz of preamp_eq_lpf_hz.
        EXPECT_NEAR(ranged->convertFrom0to1(ranged->getDefaultValue()), row.def,
                    1e-4f * std::max(1.0f, std::abs(row.def)));
    }
    // The host bypass comes last, outside the parameter tree.
    auto* bypass = dynamic_cast<juce::AudioParameterBool*>(parameters[76]);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getParameterID(), "bypass");
    EXPECT_EQ(bypass->getName(100), "Bypass");
    // Hosts ask for the bypass through this call, so it must return the very object in the list
    // and not a second one.
    EXPECT_EQ(processor->getBypassParameter(), bypass);
    EXPECT_EQ(processor->parameters().getParameter("bypass"), nullptr);
}

// Recomputes each skew in double precision from the value wanted at half travel. A JUCE range maps
// a proportion p to start + (end - start) * p^(1 / skew); putting the centre at p = 0.5 and
// solving for the skew gives the formula. For preamp_eq_hpf_hz that is log(0.5) / log(80 / 1000) =
// 0.2744.
TEST(ParameterLayout, SkewsFollowTheirCentres) {
    // The table's skews are log(0.5) / log((centre - start) / (end - start)).
    struct Centre {
        const char* id;
        // The plain value at the middle of the control, which need not be the default:
        // preamp_eq_lpf_hz is centred on 8000 but starts at 10000.
        double centre;
    };
    // Rows with a skew of exactly 0.5, such as cab_hpf_hz and delay_time_ms, are left to the table
    // test.
    const Centre centres[] = {
        {"preamp_eq_hpf_hz", 80},  {"preamp_eq_lpf_hz", 8000}, {"preamp_eq_lo_hz", 100},
        {"preamp_eq_hi_hz", 6000}, {"preamp_eq_b1_hz", 400},   {"preamp_eq_b2_hz", 2500},
        {"preamp_eq_b3_hz", 3000}, {"reverb_decay", 1},        {"reverb_hpf_hz", 120}};
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    for (const auto& c : centres) {
        SCOPED_TRACE(c.id);
        const auto& range = processor->parameters().getParameter(c.id)->getNormalisableRange();
        // For reverb_decay the centre lies at (1 - 0.5) / (2 - 0.5) = 1/3 of the range, and
        // log(0.5) / log(1/3) = 0.6309.
        const double skew = std::log(0.5) / std::log((c.centre - range.start) / (range.end - range.start));
        EXPECT_NEAR(range.skew, skew, 1e-6);
        // Checks the same thing from the user's side. The bound of 0.1 % of the centre, 0.08 Hz at
        // 80 Hz, leaves room for float arithmetic in the power function.
        EXPECT_NEAR(range.convertFrom0to1(0.5f), c.centre, c.centre * 1e-3);
    }
}

// adjustLayout edits the options before the parameters are made from them, so its numbers turn up
// as starting values. addParameters appends to the layout, which puts the product's own parameter
// after the 76 shared ones and ahead of the bypass.
TEST(ParameterLayout, OptionsAndTheProductHookSetTheirDefaults) {
    auto product = velotest::plainProduct();
    product.adjustLayout = [](const velomamp::Product&, velomamp::LayoutOptions& options) {
        // Given by name and turned into a list index, which is 2 for Hall.
        options.reverbType = "Hall";
        options.reverbMix = 20.0f;
        options.delayMix = 15.0f;
        options.delayOn = false;
        options.reverbOn = false;
        options.b1Hz = 800.0f;
        options.boostDb = 6.0f;
        options.stereoMode = 0;  // overridden by the constructor
    };
    product.addParameters = [](const velomamp::Product&,
                               juce::AudioProcessorValueTreeState::ParameterLayout& layout) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(
            juce::ParameterID{"rover_channel", 1}, "Channel", juce::StringArray{"Clean", "Crunch"}, 0));
    };
    auto processor = velotest::makeProcessor(product);
    EXPECT_EQ(velotest::plainValue(*processor, "reverb_type"), 2.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "reverb_mix"), 20.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "delay_mix"), 15.0f);
    EXPECT_EQ(velotest::plainValue(*processor, "delay_on"), 0.0f);
    EXPECT_EQ(velotest::plainValue(*processor, "reverb_on"), 0.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "preamp_eq_b1_hz"), 800.0f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "out_boost"), 6.0f);
    // Shows the order of events: the constructor sets the stereo mode after the hook has run, so
    // the hook's 0 is lost and the plug-in default of 1 stays.
    EXPECT_EQ(velotest::plainValue(*processor, "stereo_mode"), 1.0f);
    // 76 shared parameters, the one from addParameters and the bypass.
    ASSERT_EQ(processor->getParameters().size(), 78);
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[76])->getParameterID(),
              "rover_channel");
}

// The lookup is case-sensitive, and a name that is not in the list falls back to index 0. "plate"
// shows both at once: it differs from "Plate" only in case, yet ends at 0 just like "Nowhere".
TEST(ParameterLayout, ReverbTypeNameIsMatchedExactly) {
    struct Case {
        const char* name;
        float index;
    };
    for (const auto& c : {Case{"Plate", 3}, Case{"plate", 0}, Case{"Modulated", 5}, Case{"Nowhere", 0}}) {
        SCOPED_TRACE(c.name);
        velomamp::LayoutOptions options;
        options.reverbType = c.name;
        velotest::EmptyRoots empty;
        auto layout = AmpProcessor::createParameterLayout("SorrelbyAmp", options, empty.roots());
        // A layout owns its parameters until a tree takes them: read through a processor.
        struct Host : velo::test::QuietProcessor {
            // A layout can only be moved, not copied. The tree registers its parameters with this
            // object, whose processor base is already built when the member is initialised.
            explicit Host(juce::AudioProcessorValueTreeState::ParameterLayout l)
                : tree(*this, nullptr, "state", std::move(l)) {}
            juce::AudioProcessorValueTreeState tree;
        } host(std::move(layout));
        // The raw value of a choice is its index held as a float, so it compares with the case
        // directly.
        EXPECT_EQ(host.tree.getRawParameterValue("reverb_type")->load(), c.index);
        // One fewer than a full processor has, because AmpProcessor adds the bypass outside the
        // layout.
        EXPECT_EQ(host.getParameters().size(), 76);
    }
}

// parameterDefault can differ from the default a parameter was created with. The hook asks for 55,
// 40 and Room, yet the built-in values come back.
TEST(ParameterDefault, BuiltInDefaultsIgnoreTheProductsOptions) {
    auto product = velotest::plainProduct();
    product.adjustLayout = [](const velomamp::Product&, velomamp::LayoutOptions& options) {
        options.reverbMix = 55.0f;
        options.delayMix = 40.0f;
        options.reverbType = "Room";
    };
    auto processor = velotest::makeProcessor(product);
    auto& tree = processor->parameters();
    struct Case {
        const char* id;
        // Passed on as the default device; a non-zero one is tried with preamp_device, whose
        // default follows it.
        int device;
        float expected;
    };
    // Expected values are normalised: a mix of 30 out of 100 is 0.3, reverb type 3 on a range of 0
    // to 5 is 0.6, and a gain of 5 out of 10 is 0.5. stereo_mode gives 0 even though this
    // processor was constructed with 1.
    const Case cases[] = {
        {"reverb_mix", 0, 0.3f},
        {"delay_mix", 0, 0.0f},
        {"stereo_mode", 0, 0.0f},
        {"reverb_type", 0, 0.6f},
        {"preamp_device", 5, 5.0f / 127.0f},
        {"preamp_device", 0, 0.0f},
        {"tuner_on", 0, 1.0f},
        {"gate_on", 0, 0.0f},
        {"preamp_gain", 0, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_NEAR(AmpProcessor::parameterDefault(*tree.getParameter(c.id), c.device), c.expected, 1e-6f);
    }
}

}  // namespace
