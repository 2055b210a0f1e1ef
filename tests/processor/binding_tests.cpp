/*
 * Checks how a processor's parameter bindings point at the raw values held by its parameter tree,
 * and how those pointers decide whether a stage runs. Each test builds a product, adjusts it
 * before makeProcessor, then reads the bindings. A null pointer means the parameter is not bound,
 * and the run rule counts that as on, so the tests cover which pointers are null as well as which
 * are set.
 */
#include <gtest/gtest.h>

#include "processor_fixture.h"

namespace {

using velomamp::ParameterBindings;

// A hook that declares the optional stages' parameters, so the binding of
// each product kind can be seen.
void addOptionalStages(const velomamp::Product&,
                       juce::AudioProcessorValueTreeState::ParameterLayout& layout) {
    // Every id gets the same 0 to 1 range and a default of 0; only its presence in the layout
    // matters here, not its sound.
    for (const char* id :
         {"comp",           "comp_attack",  "comp_release",   "comp_character", "comp_ratio",
          "comp_threshold", "octave",       "octave_tone_hz", "drive_gain",     "drive_tone",
          "drive_volume",   "phaser_mix",   "phaser_rate",    "phaser_depth",   "phaser_feedback",
          "phaser_stages",  "phaser_place", "amp_blend_wet",  "filter",         "chorus",
          "comp_present",   "comp_on"})
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id,
                                                               juce::NormalisableRange<float>(0, 1), 0.0f));
}

TEST(Binding, ThisProductBindsTheSharedLayoutAndNoOptionalStage) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    const auto& b = processor->bindings();
    auto& tree = processor->parameters();
    // These compare addresses, not values, so a binding to the wrong parameter fails even when
    // both hold the same number. Arrays count from 0 while ids count from 1: bandQ[2] belongs to
    // "preamp_eq_b3_q".
    EXPECT_EQ(b.inTrim, tree.getRawParameterValue("in_trim"));
    EXPECT_EQ(b.ampEq.bandQ[2], tree.getRawParameterValue("preamp_eq_b3_q"));
    EXPECT_EQ(b.ampEq.bandHz[0], tree.getRawParameterValue("preamp_eq_b1_hz"));
    EXPECT_EQ(b.selectors[1], tree.getRawParameterValue("preamp_sel2"));
    EXPECT_EQ(b.delay.place, tree.getRawParameterValue("delay_place"));
    EXPECT_EQ(b.reverb.hpfHz, tree.getRawParameterValue("reverb_hpf_hz"));
    EXPECT_EQ(b.ampGain, tree.getRawParameterValue("preamp_gain"));
    EXPECT_EQ(b.cab.phase, tree.getRawParameterValue("cab_phase"));
    EXPECT_EQ(b.comp.amount, nullptr);
    EXPECT_EQ(b.octave.amount, nullptr);
    EXPECT_EQ(b.drive.gain, nullptr);
    EXPECT_EQ(b.phaser.mix, nullptr);
    EXPECT_EQ(b.bass.blendWet, nullptr);

    // Rows whose ids the layout declares are bound; the others are absent.
    const char* onIds[15] = {nullptr,    "tuner_on",  "gate_on",   nullptr,      nullptr,
                             nullptr,    nullptr,     "preamp_on", nullptr,      nullptr,
                             "delay_on", "reverb_on", "cab_on",    "limiter_on", nullptr};
    // The index is the stage row, so the order of onIds matters: row 10 must bind "delay_on",
    // while rows 0 and 14 have no switch and must stay null.
    for (int row = 0; row < 15; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(b.stageOn[size_t(row)], onIds[row] ? tree.getRawParameterValue(onIds[row]) : nullptr);
        EXPECT_EQ(b.stagePresent[size_t(row)], nullptr);
    }
}

TEST(Binding, EachProductKindBindsOnlyItsGroups) {
    // Rows are filled by position: chain, five product switches, then six expectations. In the
    // bass row comp and octave are false yet expected bound, while drive and phaser are true yet
    // expected null, because chain 1 decides its groups without those switches.
    struct Case {
        const char* name;
        int chain;
        bool comp, octave, drive, phaser, tuner;
        bool expectComp, expectOctave, expectDrive, expectPhaser, expectBass, expectTunerSwitch;
    };
    const Case cases[] = {
        {"guitar, phaser only", 0, false, false, false, true, true, false, false, false, true, false, true},
        {"guitar, all four", 0, true, true, true, true, true, true, true, true, true, false, true},
        {"bass ignores the guitar switches", 1, false, false, true, true, true, true, true, false, false,
         true, true},
        {"no tuner switch", 0, false, false, false, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto product = velotest::plainProduct();
        product.chain = c.chain;
        product.hasComp = c.comp;
        product.hasOctave = c.octave;
        product.hasDrive = c.drive;
        product.hasPhaser = c.phaser;
        product.hasTuner = c.tuner;
        // The hook adds the same parameters in each case, so a null group comes from the product
        // kind and not from an id the layout lacks.
        product.addParameters = addOptionalStages;
        auto processor = velotest::makeProcessor(product);
        const auto& b = processor->bindings();
        EXPECT_EQ(b.comp.amount != nullptr, c.expectComp);
        EXPECT_EQ(b.comp.threshold != nullptr, c.expectComp);
        EXPECT_EQ(b.octave.amount != nullptr, c.expectOctave);
        EXPECT_EQ(b.drive.gain != nullptr, c.expectDrive);
        EXPECT_EQ(b.phaser.place != nullptr, c.expectPhaser);
        EXPECT_EQ(b.bass.blendWet != nullptr, c.expectBass);
        EXPECT_EQ(b.stageOn[1] != nullptr, c.expectTunerSwitch);
        // Holds even where the comp group itself is null, as in the phaser-only case: a row's
        // presence pointer depends on the declared id, not on the product's switches.
        EXPECT_NE(b.stagePresent[3], nullptr);  // "comp_present" is declared by the hook
    }
}

TEST(Binding, RunRuleTreatsAbsentAsOnAndHalfAsOff) {
    // A value counts as on only above 0.5, so 0.5 itself is off and 0.51 is on.
    std::atomic<float> present{0.5f}, on{1.0f};
    EXPECT_FALSE(ParameterBindings::runs(&present, &on));
    present = 0.51f;
    EXPECT_TRUE(ParameterBindings::runs(&present, &on));
    on = 0.5f;
    EXPECT_FALSE(ParameterBindings::runs(&present, &on));
    EXPECT_TRUE(ParameterBindings::runs(nullptr, nullptr));
    // The atomics swap roles here: present still holds 0.51 and serves as the switch, then on
    // holds 0.5 and serves as the presence value.
    EXPECT_TRUE(ParameterBindings::runs(nullptr, &present));
    EXPECT_FALSE(ParameterBindings::runs(&on, nullptr));

    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    EXPECT_TRUE(processor->bindings().stageRuns(0));
    EXPECT_TRUE(processor->bindings().stageRuns(14));
    EXPECT_FALSE(processor->bindings().stageRuns(2));  // the gate is off by default
    velotest::setPlain(*processor, "gate_on", 1.0f);
    EXPECT_TRUE(processor->bindings().stageRuns(2));
}

TEST(Binding, WithoutTunerSwitchTheTunerRowAlwaysRuns) {
    auto product = velotest::plainProduct();
    product.hasTuner = false;
    auto processor = velotest::makeProcessor(product);
    velotest::setPlain(*processor, "tuner_on", 0.0f);
    EXPECT_TRUE(processor->bindings().stageRuns(1));
}

}  // namespace
