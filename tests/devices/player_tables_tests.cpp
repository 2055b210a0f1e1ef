// Tables of the edge cases of the player's controls, capture plan, alignment,
// tone bands, blend and stage filters, and of the captured block's selection.

#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "player_test_rigs.h"

namespace {

using namespace rigtest;
using tarnwick::rigplayer::BandCoefficients;
using tarnwick::rigplayer::RigPlayer;
namespace rp = tarnwick::rigplayer;

// Evaluates the biquad on the unit circle. The variable z holds the one-sample delay, e to the
// power of -j 2 pi hz / fs, so b1 and a1 multiply z and b2 and a2 multiply its square. The
// denominator starts at 1 because the coefficients are already divided by a0. At 0 Hz z is 1, at
// half the rate it is -1.
double magnitudeDb(const BandCoefficients& c, double hz, double fs) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
    const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

// A sweep of 0 stands for a control that gives no sweep. The number in role picks the default rule
// in the cases below: 2 for switches, 1 for knobs, 4 for a role with no rule of its own.
DeviceLibrary::Control control(const std::string& name, int role, std::vector<std::string> values,
                               int sweep = 0) {
    DeviceLibrary::Control c;
    c.name = name;
    c.role = role;
    c.values = std::move(values);
    c.sweep = sweep;
    return c;
}

// A switch with an Off value starts there even when Off is listed second, while one without it
// starts at its first value. A knob starts near its middle step, 5 of 0..10. Where the texts are
// not numbers, or the role has no rule, the first value wins.
TEST(RigControls, DefaultValueTexts) {
    struct Case {
        const char* name;
        DeviceLibrary::Control control;
        std::string expected;
    };
    const Case cases[] = {
        {"switch on/off", control("S", 2, {"On", "Off"}), "Off"},
        {"switch bright/normal", control("S", 2, {"Bright", "Normal"}), "Bright"},
        {"knob 0..10 sweep 10", control("G", 1, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 10),
         "5"},
        {"knob sweep 0, 2 4 9", control("G", 1, {"2", "4", "9"}), "4"},
        {"knob without steps", control("G", 1, {"low", "high"}), "low"},
        {"other role", control("C", 4, {"b", "a"}), "b"},
        {"no values", control("C", 4, {}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velomamp::device::controlText(c.control), c.expected);
    }
}

// Spaces around the digits are accepted and at most six digits count, so 123456 passes and 1234567
// does not. Signs and decimal points are refused, which keeps a step a plain whole number.
TEST(RigControls, StepNumbers) {
    EXPECT_EQ(velomamp::device::stepNumber(" 7 "), 7);
    EXPECT_EQ(velomamp::device::stepNumber("123456"), 123456);
    for (const char* t : {"7.5", "1234567", "", "-1", "+2"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(velomamp::device::stepNumber(t).has_value());
    }
}

// A block with an in-memory device whose files are never read.
struct Selected {
    CapturedBlock block;
    // Tests that read designed filters pass true, so that the player knows its 48 kHz rate before
    // the selection builds them. Preparing after select would change the order those tests rely
    // on.
    explicit Selected(const Json& stage, bool prepare = false) {
        if (prepare) block.player.prepare(48000.0, 64, 1);
        // The pack is given no path, so tests built on this look at settings, plans and designed
        // filters rather than at loaded models.
        block.library.packs.add(packOf(rigOf(stage)));
        block.select(0);
    }
    RigPlayer& p() { return block.player; }
};

// Works on six captures: the four of knobCaptures with Voice 1, plus Voice 3 and Voice 5, both at
// Gain 4 with Bright off. Bright On therefore exists in a single combination, which the snapping
// below depends on.
TEST(RigControls, SetAndApply) {
    Json stage = gainStage(knobCaptures());
    stage["controls"].push_back({{"name", "Voice"}, {"values", {"1", "3", "5"}}});
    // Existing captures need a Voice too, otherwise their settings would not name a value for each
    // control of the stage.
    for (auto& f : stage["files"]) f["settings"]["Voice"] = "1";
    stage["files"].push_back(
        {{"file", "v3.nam"}, {"settings", {{"Gain", "4"}, {"Bright", "Off"}, {"Voice", "3"}}}});
    stage["files"].push_back(
        {{"file", "v5.nam"}, {"settings", {{"Gain", "4"}, {"Bright", "Off"}, {"Voice", "5"}}}});
    Selected s(stage);
    auto& p = s.p();
    ASSERT_TRUE(p.active);

    EXPECT_TRUE(p.applyControl("Voice", 4.0));  // tie of 3 and 5: the earlier wins
    EXPECT_EQ(p.settings["Voice"], "3");
    EXPECT_TRUE(p.setControl("Voice", "1"));

    // No capture holds Bright On with Voice 5.
    ASSERT_TRUE(p.setControl("Voice", "1"));
    EXPECT_TRUE(p.setControl("Bright", "On"));  // snaps to b4's combination
    EXPECT_EQ(p.settings.at("Gain"), "4");
    // A text outside the control's values is refused, and the refusal must leave the settings as
    // they were, or the player would hold a combination that matches no capture.
    EXPECT_FALSE(p.setControl("Voice", "7"));
    EXPECT_EQ(p.settings.at("Voice"), "1");  // the failed set put the old text back

    // Step 7 has no capture of its own but is one of the knob's values, so it is accepted. The
    // gain knob moves a position between captures and does not snap to one as a switch does.
    EXPECT_TRUE(p.setControl("Gain", "7"));
    EXPECT_DOUBLE_EQ(p.gainPosition, 7.0);
    // Setting by text takes the listed steps only, and a refused text leaves the position alone.
    EXPECT_FALSE(p.setControl("Gain", "7.5"));
    EXPECT_DOUBLE_EQ(p.gainPosition, 7.0);
    EXPECT_FALSE(p.setControl("Nothing", "1"));
    // Setting by number limits the value to the sweep, so 40 lands on 10 and still reports
    // success.
    EXPECT_TRUE(p.applyControl("Gain", 40.0));
    EXPECT_DOUBLE_EQ(p.gainPosition, 10.0);
}

// The result is a pair of linear factors, dry first and wet second. The last two numbers of a
// position are its dry and wet levels in dB.
TEST(RigControls, BlendGains) {
    DeviceLibrary::Blend b;
    b.name = "Mix";
    b.sweep = 10;
    b.positions = {{"0", "", 0.0, -6.0, 0.0}, {"10", "", 1.0, 0.0, 0.0}};
    auto g = rp::blendGains(b, "5");
    // Between two positions the linear gains are averaged, not the dB values: -6 dB is 0.501, and
    // halfway to 1 gives 0.751. Averaging in dB would give -3 dB, or 0.708.
    EXPECT_NEAR(g.first, (std::pow(10.0, -6.0 / 20.0) + 1.0) / 2.0, 1e-12);
    EXPECT_NEAR(g.first, 0.75, 0.002);
    EXPECT_DOUBLE_EQ(g.second, 1.0);
    // Polarity turns the sign of the dry gain.
    b.polarity = -1;
    EXPECT_LT(rp::blendGains(b, "5").first, 0.0);
    b.polarity = 1;
    // With -130 dB added, both ends of the step lie below -120 dB, and such levels come out as an
    // exact 0 rather than a tiny factor.
    b.dryLevelDb = -130.0;
    EXPECT_DOUBLE_EQ(rp::blendGains(b, "5").first, 0.0);
    b.sweep = 0;
    b.dryLevelDb = 0.0;
    // Without a sweep the positions are looked up by text. A level of exactly -120 dB already
    // counts as silence, and the unknown text zz falls back to the one position there is.
    b.positions = {{"a", "", 0.0, -120.0, 0.0}};
    EXPECT_EQ(rp::blendGains(b, "a"), std::make_pair(0.0, 1.0));
    EXPECT_EQ(rp::blendGains(b, "zz"), std::make_pair(0.0, 1.0));
}

// Checks how a knob position becomes a pair of neighbouring captures, a mix between them and a
// slot for each. Captures with an even place in the plan go to slot A and odd ones to slot B, so
// stepping to the next pair replaces the model in one slot only.
TEST(RigPlan, KnobTable) {
    const Json stage = gainStage({{"g0.nam", {{"Gain", "0"}, {"Bright", "Off"}}},
                                  {"g4.nam", {{"Gain", "4"}, {"Bright", "Off"}}},
                                  {"g8.nam", {{"Gain", "8"}, {"Bright", "Off"}}},
                                  {"dup.nam", {{"Gain", "8"}, {"Bright", "Off"}}}});
    Selected s(stage);
    auto& p = s.p();
    struct Case {
        const char* name;
        double knob, width;
        int lower, upper;
        double mix, trimDb;
        int slotA, slotB;
        double shareB;
    };
    // Knob 6 lies between steps 4 and 8, so the mix is (6 - 4) / (8 - 4) = 0.5. The mix counts
    // towards the upper capture while shareB counts slot B, so they run opposite ways when the
    // upper one sits in slot A. With width 0 the change is a hard switch at the midpoint: 5.9
    // plays step 4 alone, 6 plays step 8 alone. At the ends both slots hold the same capture.
    const Case cases[] = {
        {"knob 6", 6.0, 1.0, 1, 2, 0.5, 0.0, 2, 1, 0.5},
        {"knob 2", 2.0, 1.0, 0, 1, 0.5, 0.0, 0, 1, 0.5},
        {"knob 10", 10.0, 1.0, 2, 2, 0.0, 0.1, 2, 2, 0.0},
        {"width 0 at 5.9", 5.9, 0.0, 1, 2, 0.0, 0.0, 2, 1, 1.0},
        {"width 0 at 6", 6.0, 0.0, 1, 2, 1.0, 0.0, 2, 1, 0.0},
        {"below the first", 0.0, 1.0, 0, 0, 0.0, 0.0, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The width must be set before applyControl, because that call is what works out the plan
        // and the slot shares.
        p.xfadeWidth = c.width;
        ASSERT_TRUE(p.applyControl("Gain", c.knob));
        EXPECT_EQ(p.plan.entries.size(), 3u);  // the duplicate at step 8 is dropped
        EXPECT_EQ(p.plan.lower, c.lower);
        EXPECT_EQ(p.plan.upper, c.upper);
        EXPECT_NEAR(p.plan.mix, c.mix, 1e-9);
        EXPECT_NEAR(p.plan.trimDb, c.trimDb, 1e-12);
        EXPECT_EQ(p.slotCaptureA, c.slotA);
        EXPECT_EQ(p.slotCaptureB, c.slotB);
        EXPECT_NEAR(p.slotShareB, c.shareB, 1e-9);
        // Model ids count from 1, since 0 means that a slot has no model. Each capture kept here
        // has its own file, so the id is the capture's index plus one.
        EXPECT_EQ(p.modelIdA.load(), static_cast<std::uint64_t>(c.slotA + 1));
    }
    // Moving from 2 to 6 keeps the step-4 capture in slot B.
    p.xfadeWidth = 1.0;
    p.applyControl("Gain", 2.0);
    const auto b = p.modelIdB.load();
    p.applyControl("Gain", 6.0);
    EXPECT_EQ(p.modelIdB.load(), b);
    // A tolerance of zero demands exactly 1 between captures. The trim only acts past the last
    // captured step, where 0.1 dB becomes a factor of about 1.0116.
    EXPECT_NEAR(p.trimGain.load(), 1.0f, 0.0f);
    p.applyControl("Gain", 10.0);
    EXPECT_NEAR(p.trimGain.load(), std::pow(10.0, 0.1 / 20.0), 1e-6);
}

// With no gain control there is nothing to crossfade, so both slots name the fourth model, d.nam,
// and slot B's share is 0.
TEST(RigPlan, WithoutGainControlBothSlotsPlayTheExactMatch) {
    Json stage = {{"kind", "nam"},
                  {"controls", Json::array({{{"name", "Ch"}, {"values", {"a", "b", "c", "d"}}}})},
                  {"files", Json::array({{{"file", "a.nam"}, {"settings", {{"Ch", "a"}}}},
                                         {{"file", "b.nam"}, {"settings", {{"Ch", "b"}}}},
                                         {{"file", "c.nam"}, {"settings", {{"Ch", "c"}}}},
                                         {{"file", "d.nam"}, {"settings", {{"Ch", "d"}}}}})}};
    Selected s(stage);
    ASSERT_TRUE(s.p().setControl("Ch", "d"));
    EXPECT_EQ(s.p().modelIdA.load(), 4u);
    EXPECT_EQ(s.p().modelIdB.load(), 4u);
    EXPECT_EQ(s.p().slotMixB.load(), 0.0f);
}

// The earlier model is held back until it meets the later one: lags of 10 and 30 delay the first
// by 20 samples and the second by none. Lags count at 48 kHz here, so a 96 kHz host needs 40
// samples. A spread of 200 is limited to 128.
TEST(RigAlignment, ModelDelays) {
    struct Case {
        const char* name;
        double host;
        int lagA, lagB;
        unsigned delayA, delayB;
    };
    const Case cases[] = {
        {"48 kHz", 48000.0, 10, 30, 20, 0},
        {"96 kHz", 96000.0, 10, 30, 40, 0},
        {"spread of 200", 48000.0, 0, 200, 128, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RigPlayer p;
        p.prepare(c.host, 64, 1);
        p.files = {{"a.nam", nullptr}, {"b.nam", nullptr}};
        p.alignment.lags = {{"a.nam", c.lagA}, {"b.nam", c.lagB}};
        EXPECT_EQ(p.delayOfModel(1, p.fixedStages[0]), c.delayA);
        EXPECT_EQ(p.delayOfModel(2, p.fixedStages[0]), c.delayB);
        // Id 0 is an empty slot and must get no delay.
        EXPECT_EQ(p.delayOfModel(0, p.fixedStages[0]), 0u);
    }
}

// Unlike the delays between two models, the table holds each file's own lag: b.nam keeps its 9
// instead of the distance to the largest lag.
TEST(RigAlignment, TableEntries) {
    RigPlayer p;
    p.prepare(48000.0, 64, 1);
    p.files = {{"a.nam", nullptr}, {"b.nam", nullptr}};
    p.modelRates = {48000.0, 48000.0};
    p.alignment.lags = {{"a.nam", 5}, {"b.nam", 9}};
    // The match gives the lag of 70 samples, an inverted polarity and two all-pass corners in Hz.
    p.alignment.cleanMatches["a.nam"] = {70, true, {100.0, 30000.0}, 0.0};
    p.rebuildAlignment();
    const auto* t = p.liveAlignTable.load();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->capacity, 16u);
    EXPECT_EQ(t->delay[0].load(), 70);  // the clean match wins over the lags
    EXPECT_EQ(t->delay[1].load(), 9);
    EXPECT_EQ(t->invert[0].load(), 1);
    // Coefficient of a first-order all-pass by the bilinear transform. For 100 Hz at 48 kHz the
    // tangent is about 0.00654, which gives about -0.987.
    const double tn = std::tan(std::numbers::pi * 100.0 / 48000.0);
    EXPECT_NEAR(t->allpass[0].load(), (tn - 1.0) / (tn + 1.0), 1e-6);
    EXPECT_EQ(t->allpass[1].load(), 1.0f);  // a corner at or above 0.49 of the rate is off

    // More files than the table holds: a new table, the old one retired.
    for (int i = 0; i < 20; ++i) p.files.push_back({"x" + std::to_string(i), nullptr});
    p.rebuildAlignment();
    // With 22 files the capacity of 16 is too small. The old table is kept for a while because the
    // audio thread may still be reading through the pointer it loaded earlier.
    EXPECT_NE(p.liveAlignTable.load(), t);
    EXPECT_EQ(p.retiredAlignTables.size(), 1u);
    const auto* grown = p.liveAlignTable.load();
    p.files.resize(3);
    p.rebuildAlignment();
    // Fewer files do not shrink the table: the larger one stays in place and is refilled.
    EXPECT_EQ(p.liveAlignTable.load(), grown);
    float* none[1] = {nullptr};
    // A block of zero samples must not touch the null channel pointer. Once the epoch has moved,
    // the retired table can no longer be in use by an earlier pass and may be freed.
    p.process(none, 1, 0);  // only the epoch moves
    p.freeRetiredTables();
    EXPECT_TRUE(p.retiredAlignTables.empty());
}

// Lags are used as given when the files have them. Stored clean matches are checked against their
// limits on the way in.
TEST(RigAlignment, BuiltFromTheRigDescription) {
    DeviceLibrary::ControlSet set;
    const auto file = [](std::string name, std::optional<int> lag, std::optional<int> inputLag) {
        DeviceLibrary::CaptureFile f;
        f.file = std::move(name);
        f.lagSamples = lag;
        f.inputLagSamples = inputLag;
        return f;
    };
    set.files = {file("a", 3, 100), file("b", 5, 130)};
    auto a = rp::buildAlignment(set);
    EXPECT_EQ(a.lags, (std::map<std::string, int>{{"a", 3}, {"b", 5}}));
    EXPECT_FALSE(a.relativeInputLags);
    // One file without its own lag switches the whole set to input lags, so the two kinds are not
    // mixed. They are taken relative to the first file: 100 and 130 become 0 and 30.
    set.files[1].lagSamples.reset();
    a = rp::buildAlignment(set);
    EXPECT_TRUE(a.relativeInputLags);
    EXPECT_EQ(a.lags, (std::map<std::string, int>{{"a", 0}, {"b", 30}}));
    EXPECT_EQ(a.reference, "a");

    struct Bad {
        const char* name;
        DeviceLibrary::StoredCleanMatch match;
    };
    // Each row breaks a single limit. A failing match is dropped as a whole rather than cut down
    // to fit.
    const Bad bad[] = {{"lag 48001", {48001, 1, {}}},
                       {"polarity 0", {10, 0, {}}},
                       {"three all-passes", {10, 1, {100, 200, 300}}},
                       {"all-pass 0.5", {10, 1, {0.5}}}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        DeviceLibrary::ControlSet one;
        one.files = {file("a", std::nullopt, std::nullopt)};
        one.files[0].cleanMatch = b.match;
        EXPECT_TRUE(rp::buildAlignment(one).cleanMatches.empty());
    }
    DeviceLibrary::ControlSet good;
    good.files = {file("a", std::nullopt, std::nullopt)};
    // The largest lag allowed is still accepted, polarity -1 turns into the invert flag, and a
    // missing second all-pass is filled with 0.
    good.files[0].cleanMatch = DeviceLibrary::StoredCleanMatch{48000, -1, {100.0}};
    const auto m = rp::buildAlignment(good).cleanMatches.at("a");
    EXPECT_EQ(m.lagSamples, 48000);
    EXPECT_TRUE(m.invert);
    EXPECT_EQ(m.allpassHz, (std::array<double, 2>{100.0, 0.0}));
}

// The calls build on each other: the player compares the given alignment with what the previous
// call left, so their order matters.
TEST(RigAlignment, LagCarryFollowsTheDevice) {
    RigPlayer p;
    rp::Alignment a;
    a.reference = "a";
    a.lags = {{"a", 0}, {"b", 10}};
    p.rigLabel = "rig:one";
    p.lagCarry = 5;
    p.carryLag(a, true);  // another device
    EXPECT_EQ(p.lagCarry, 0);
    p.lagCarry = 7;
    p.carryLag(a, true);  // the same again, unchanged lags
    EXPECT_EQ(p.lagCarry, 7);
    // The sum of lag and carry must stay put for a listener: file a had 0 + 7 before and has 3 + 4
    // afterwards.
    rp::Alignment shifted = a;
    shifted.lags = {{"a", 3}, {"b", 13}};
    p.carryLag(shifted, true);  // every lag moved by 3: the carry absorbs it
    EXPECT_EQ(p.lagCarry, 4);
}

TEST(RigTone, BandDesign) {
    const double fs = 48000.0;
    // A tilt of 6 dB pivoting at the middle.
    const auto tilt = rp::designBand(DeviceLibrary::tilt, 1000.0, 0.7, 6.0, 0.5, fs);
    EXPECT_NEAR(magnitudeDb(tilt, 0.0, fs), -3.0, 0.01);
    EXPECT_NEAR(magnitudeDb(tilt, fs / 2.0, fs), 3.0, 0.01);
    // Frequencies are held to 10 Hz .. 0.49 of the rate.
    EXPECT_EQ(rp::designBand(1, 5.0, 1.0, 6.0, 0.5, fs), rp::designBand(1, 10.0, 1.0, 6.0, 0.5, fs));
    // 23520 is 0.49 times 48000, so a band asked for above it must equal one designed exactly
    // there.
    EXPECT_EQ(rp::designBand(1, 30000.0, 1.0, 6.0, 0.5, fs), rp::designBand(1, 23520.0, 1.0, 6.0, 0.5, fs));
    EXPECT_NEAR(magnitudeDb(rp::designBand(1, 1000.0, 1.0, 4.8, 0.5, fs), 1000.0, fs), 4.8, 1e-9);
}

// The bell's gain runs evenly over the range as the knob runs over its sweep, so with a sweep of
// 10 step 5 is 0 dB.
Json sectionTone(int sweep, const std::string& reference) {
    return {
        {"name", "Mid"},
        {"sweep", sweep},
        {"reference", reference},
        {"placement", "post"},
        {"sections", Json::array({{{"type", "bell"}, {"hz", 1000}, {"q", 1.0}, {"range_db", {-12, 12}}}})}};
}

TEST(RigTone, SectionControlGainFollowsTheStep) {
    Selected s(gainStage(knobCaptures(), {{"tone", Json::array({sectionTone(10, "5")})}}), true);
    auto& p = s.p();
    struct Case {
        const char* step;
        double db;
    };
    // The gain is -12 + 24 * step / 10, so step 7 gives 4.8 dB.
    for (const Case c : {Case{"0", -12.0}, Case{"10", 12.0}, Case{"7", 4.8}, Case{"5", 0.0}}) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(p.setControl("Mid", c.step));
        // Mailbox 1 carries the bands placed after the captures, which is where sectionTone puts
        // them.
        auto& box = p.mailboxes[1];
        const int k = box.current.load();
        // The index must be checked before the cast below, as a negative one would become a huge
        // array index.
        ASSERT_GE(k, 0);
        const auto& set = box.slots[static_cast<std::size_t>(k)];
        ASSERT_EQ(set.count, 1);
        EXPECT_NEAR(magnitudeDb(set.bands[0], 1000.0, 48000.0), c.db, 1e-6);
    }
}

TEST(RigTone, AtMostTwentyFourBandsPerSide) {
    Json tones = Json::array();
    for (int i = 0; i < 30; ++i) {
        Json t = sectionTone(10, "5");
        t["name"] = "T" + std::to_string(i);
        // Starting at step 10 gives each band +12 dB without a further setControl call.
        t["default"] = "10";
        t["sections"][0]["hz"] = 100 + 10 * i;
        tones.push_back(t);
    }
    Selected s(gainStage(knobCaptures(), {{"tone", tones}}), true);
    auto& box = s.p().mailboxes[1];
    const auto& set = box.slots[static_cast<std::size_t>(box.current.load())];
    EXPECT_EQ(set.count, 24);
    // The first 24 tones in the rig's order are kept. The last of them has index 23, hence 100 +
    // 10 * 23 = 330 Hz.
    EXPECT_EQ(set.bands[23], rp::designBand(1, 330.0, 1.0, 12.0, 0.5, 48000.0));
}

TEST(RigTone, CurveFilters) {
    const auto curveTone = [](double peakDb) {
        return Json{{"name", "Bass"},
                    {"placement", "pre"},
                    {"reference", "a"},
                    {"grid", {{"points", 3}, {"f_lo", 20}, {"f_hi", 20000}}},
                    {"positions", Json::array({{{"value", "a"}, {"db", {0.0, peakDb, 0.0}}},
                                               {{"value", "b"}, {"db", {0.0, 0.0, 0.0}}}})}};
    };
    {
        Selected s(gainStage(knobCaptures(), {{"tone", Json::array({curveTone(0.04)})}}), true);
        EXPECT_TRUE(s.p().flat[0].load());  // below 0.05 dB: no filter
    }
    Selected s(gainStage(knobCaptures(), {{"tone", Json::array({curveTone(6.0)})}}), true);
    EXPECT_FALSE(s.p().flat[0].load());
    // Position b has zeros throughout, so changing to it must switch the filter back to flat.
    ASSERT_TRUE(s.p().setControl("Bass", "b"));
    EXPECT_TRUE(s.p().flat[0].load());
    EXPECT_FALSE(s.p().setControl("Bass", "zz"));

    // holdBelow: points below 50 Hz take the first point at or above it; a grid
    // that ends at or below 50 Hz gives zeros.
    const std::vector<double> grid{20, 40, 60, 100}, curve{1, 2, 3, 4};
    EXPECT_EQ(rp::holdBelow(curve, grid, 50.0, 100.0), (std::vector<double>{3, 3, 3, 4}));
    // The last argument is the upper end of the grid, and it alone decides here: the grid still
    // reaches 100, but an end of 40 yields zeros.
    EXPECT_EQ(rp::holdBelow(curve, grid, 50.0, 40.0), (std::vector<double>(4, 0.0)));
}

TEST(RigTone, MinimumPhaseFilterHasTheCurve) {
    std::vector<double> grid, curve;
    // Spreads 31 points evenly in log frequency from 20 Hz to 20 kHz, with steps at 500 Hz and 2
    // kHz. The checks below stay well away from both steps, where the filter's response has to
    // bend.
    for (int i = 0; i <= 30; ++i) {
        const double f = 20.0 * std::pow(1000.0, i / 30.0);
        grid.push_back(f);
        curve.push_back(f < 500.0 ? 6.0 : (f > 2000.0 ? -6.0 : 0.0));
    }
    const auto taps = rp::designMinimumPhase(curve, grid, 48000.0);
    ASSERT_EQ(taps.size(), 1024u);
    // Sums the taps against a complex wave, which gives the response at any frequency and not only
    // at the bins of a transform.
    const auto at = [&](double hz) {
        std::complex<double> s;
        for (std::size_t i = 0; i < taps.size(); ++i)
            s += static_cast<double>(taps[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * i / 48000.0);
        return 20.0 * std::log10(std::abs(s));
    };
    EXPECT_NEAR(at(100.0), 6.0, 0.5);
    EXPECT_NEAR(at(1000.0), 0.0, 0.5);
    EXPECT_NEAR(at(8000.0), -6.0, 0.5);
    // Minimum phase: the energy comes first.
    double early = 0.0, total = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        total += taps[i] * taps[i];
        if (i < 64) early += taps[i] * taps[i];
    }
    // The first 64 of 1024 taps must hold over 90% of the energy. A linear-phase design would
    // centre it near tap 512 and add that much latency.
    EXPECT_GT(early / total, 0.9);
}

TEST(RigBlend, CurveAndGains) {
    const auto withBlend = [](Json blend) {
        blend["name"] = "Mix";
        return gainStage(knobCaptures(), {{"blend", Json::array({blend})}});
    };
    {
        // One grid point makes two, which a one-value curve does not match.
        Selected s(withBlend({{"grid", {{"points", 1}, {"f_lo", 100}, {"f_hi", 1000}}},
                              {"dry", {3.0}},
                              {"positions", Json::array({{{"value", "a"}, {"dry_db", 0}, {"wet_db", 0}}})},
                              {"reference", "a"}}),
                   true);
        EXPECT_TRUE(s.p().hasBlend.load());
        EXPECT_TRUE(s.p().blendFlat.load());
        EXPECT_FLOAT_EQ(s.p().blendDry.load(), 1.0f);
    }
    {
        Selected s(withBlend({{"grid", {{"points", 2}, {"f_lo", 100}, {"f_hi", 1000}}},
                              {"dry", {3.0, 3.0}},
                              {"trusted", {{"levels", 3}, {"lo_index", 5}, {"hi_index", 2}}},
                              {"positions", Json::array({{{"value", "a"}, {"dry_db", 20}, {"wet_db", 20}}})},
                              {"polarity", -1},
                              {"reference", "a"}}),
                   true);
        EXPECT_TRUE(s.p().blendFlat.load());            // inverted trusted range: flat
        EXPECT_FLOAT_EQ(s.p().blendDry.load(), -4.0f);  // -10 limited to -4
        EXPECT_FLOAT_EQ(s.p().blendWet.load(), 4.0f);   // 10 limited to 4
    }
    {
        Selected s(withBlend({{"grid", {{"points", 2}, {"f_lo", 100}, {"f_hi", 1000}}},
                              {"dry", {3.0, 3.0}},
                              {"positions", Json::array({{{"value", "a"}, {"dry_db", 0}, {"wet_db", 0}}})},
                              {"reference", "a"}}),
                   true);
        // Two curve values match two grid points and the 3 dB are not negligible, so a real filter
        // is designed.
        EXPECT_FALSE(s.p().blendFlat.load());
        EXPECT_EQ(s.p().blendTaps.size(), 1024u);
    }
    Selected none(gainStage(knobCaptures()), true);
    // Without a blend the curve has to read as flat too.
    EXPECT_FALSE(none.p().hasBlend.load());
    EXPECT_TRUE(none.p().blendFlat.load());
}

TEST(RigStageFilters, ButterworthDesigns) {
    RigPlayer::Cascade c;
    // The flag picks high-pass when true. For order 1 the bilinear transform gives b0 = 1 / (1 +
    // k), with k the tangent of pi times corner over rate.
    RigPlayer::designButterworth(c, true, 1, 80.0, 48000.0);
    ASSERT_EQ(c.count, 1);
    const double k = std::tan(std::numbers::pi * 80.0 / 48000.0);
    EXPECT_NEAR(c.sections[0].b0, 1.0 / (1.0 + k), 1e-15);
    // Odd orders need a first-order section besides the second-order ones, so order 3 takes two
    // sections and order 8 takes four. Each call replaces what the cascade held.
    RigPlayer::designButterworth(c, false, 3, 1000.0, 48000.0);
    EXPECT_EQ(c.count, 2);
    RigPlayer::designButterworth(c, false, 8, 1000.0, 48000.0);
    EXPECT_EQ(c.count, 4);
    double total = 0.0;
    for (int s = 0; s < 4; ++s)
        total += magnitudeDb(c.sections[static_cast<std::size_t>(s)], 1000.0, 48000.0);
    // A Butterworth filter is 3.01 dB down at its corner whatever its order, but only as a whole:
    // single sections differ, so their dB values are added first.
    EXPECT_NEAR(total, -3.0103, 0.01);
    // A corner above half the rate or an order above 8 leaves zero sections, which means no
    // filter.
    RigPlayer::designButterworth(c, false, 2, 30000.0, 48000.0);
    EXPECT_EQ(c.count, 0);
    RigPlayer::designButterworth(c, true, 9, 100.0, 48000.0);
    EXPECT_EQ(c.count, 0);
}

TEST(RigStageFilters, Settings) {
    struct Case {
        const char* name;
        int dbPerOct;
        const char* placement;
        int order, place;
    };
    // The order is the slope divided by 6, so 12 dB per octave is order 2. Place 1 is before the
    // captures and 2 after. A slope of 15, or a placement in other letter case, sets both numbers
    // to 0.
    const Case cases[] = {{"12 pre", 12, "pre", 2, 1},
                          {"18 post", 18, "post", 3, 2},
                          {"15", 15, "pre", 0, 0},
                          {"capital", 12, "Pre", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selected s(
            gainStage(knobCaptures(),
                      {{"high_pass", {{"hz", 80}, {"db_per_oct", c.dbPerOct}, {"placement", c.placement}}}}));
        EXPECT_EQ(s.p().highPassSetting.order.load(), c.order);
        EXPECT_EQ(s.p().highPassSetting.place.load(), c.place);
    }
}

TEST(CapturedBlockSelect, SelectionOutcomes) {
    CapturedBlock empty;
    empty.select(3);
    EXPECT_EQ(empty.pack, nullptr);
    EXPECT_FALSE(empty.muted.load());
    // The index is remembered even though the library has no such pack.
    EXPECT_EQ(empty.selectedIndex, 3);

    CapturedBlock three;
    for (const char* id : {"one", "two", "three"})
        three.library.packs.add(packOf(rigOf(gainStage(knobCaptures()), id)));
    // A negative index plays the first pack but is itself kept unchanged.
    three.select(-1);
    EXPECT_EQ(three.selectedIndex, -1);
    ASSERT_NE(three.pack, nullptr);
    EXPECT_EQ(three.pack->rig.rigId, "one");
    // Each select raises both counters by one, which lets results of an earlier load or fit be
    // told from those of the current one.
    const int fit = three.fitGeneration, load = three.loadGeneration;
    three.select(1);
    three.select(2);
    EXPECT_EQ(three.fitGeneration, fit + 2);
    EXPECT_EQ(three.loadGeneration, load + 2);
    EXPECT_EQ(three.pack->rig.rigId, "three");

    // While a device is marked as missing, selecting mutes the block instead of playing some other
    // pack in its place.
    three.missingDevice = "Gone";
    three.select(1);
    EXPECT_EQ(three.pack, nullptr);
    EXPECT_TRUE(three.muted.load());
    EXPECT_FALSE(three.player.active);
    three.missingDevice.clear();
    three.select(1);
    EXPECT_TRUE(three.muted.load());  // until the first model is installed
    EXPECT_TRUE(three.unmuteOnInstall);
}

TEST(CapturedBlockSelect, SharedFileIsOneModel) {
    Selected s(gainStage({{"a.nam", {{"Gain", "0"}, {"Bright", "Off"}}},
                          {"a.nam", {{"Gain", "4"}, {"Bright", "Off"}}},
                          {"b.nam", {{"Gain", "8"}, {"Bright", "Off"}}}}));
    EXPECT_EQ(s.p().files.size(), 2u);
    // Maps each capture to its file: the first two captures share file 0. Model ids follow the
    // files, so captures and models must not be indexed alike here.
    EXPECT_EQ(s.p().captureModel, (std::vector<int>{0, 0, 1}));
}

TEST(CapturedBlockSelectors, SwitchesWithValues) {
    Json stage = gainStage(knobCaptures());
    stage["controls"].push_back({{"name", "Single"}, {"role", "boost"}, {"values", {"x"}}});
    stage["controls"].push_back({{"name", "Odd"}, {"values", {"p", "q"}}});
    Selected s(stage);
    // The gain knob is left out, and so is Single, which has nothing to choose between. Odd counts
    // although it has no role.
    const auto sel = s.block.selectors();
    ASSERT_EQ(sel.size(), 2);
    EXPECT_EQ(sel[0].name, "Bright");
    EXPECT_EQ(sel[0].index, 0);
    EXPECT_EQ(sel[1].name, "Odd");
    // The list has one name more than the library has packs.
    EXPECT_EQ(s.block.deviceNames().size(), 2);
    // Indices count from 0, the parameter ids from 1.
    EXPECT_EQ(velomamp::core::selectorParamId("preamp", 0), "preamp_sel1");
    EXPECT_EQ(velomamp::core::selectorParamId("preamp", 1), "preamp_sel2");
}

TEST(CapturedBlockSync, BlendValues) {
    struct Case {
        float wet, hz;
        float amount, crossover;
    };
    // The amount is 1 - wet, held to 0..1, so 1.2 gives 0 and -0.5 gives 1. The crossover has no
    // single upper limit: 25000 becomes 20000, whereas 5000 becomes 2000.
    const Case cases[] = {
        {0.5f, 25000.0f, 0.5f, 20000.0f}, {1.2f, 10.0f, 0.0f, 20.0f}, {-0.5f, 5000.0f, 1.0f, 2000.0f}};
    for (const auto& c : cases) {
        CapturedBlock b;
        velomamp::core::syncCapturedBlock(b, c.wet, std::nullopt, c.hz, false);
        EXPECT_TRUE(b.player.fitsEnabled);
        EXPECT_FLOAT_EQ(b.player.blendBlock.blendAmount.load(), c.amount);
        EXPECT_FLOAT_EQ(b.player.blendBlock.crossoverHz.load(), c.crossover);
    }
    CapturedBlock b;
    // The amount is 1 - 0.6 and not 1 - 0.3. The final flag sets the crossover to 20000 whatever
    // frequency is passed.
    velomamp::core::syncCapturedBlock(b, 0.3f, 0.6f, 300.0f, true);
    EXPECT_FLOAT_EQ(b.player.blendBlock.blendAmount.load(), 0.4f);  // the override wins
    EXPECT_FLOAT_EQ(b.player.blendBlock.crossoverHz.load(), 20000.0f);
    // Unchanged values write nothing.
    b.player.blendBlock.blendAmount.store(0.9f);
    velomamp::core::syncCapturedBlock(b, 0.3f, 0.6f, 300.0f, true);
    EXPECT_FLOAT_EQ(b.player.blendBlock.blendAmount.load(), 0.9f);
}

TEST(CapturedBlockTones, ToneShapingAndParking) {
    // Positions with neither sections nor a curve shape nothing, so this control alone does not
    // count as a tone control.
    Json tones = Json::array({{{"name", "Flat"},
                               {"reference", "a"},
                               {"positions", Json::array({{{"value", "a"}}, {{"value", "b"}}})}}});
    {
        Selected s(gainStage(knobCaptures(), {{"tone", tones}}));
        EXPECT_FALSE(s.block.hasToneControls);
    }
    // One position with a real section is enough, even when the other has an empty list.
    tones[0]["positions"][0]["sections"] = Json::array();
    tones[0]["positions"][1]["sections"] =
        Json::array({{{"type", "bell"}, {"hz", 500}, {"q", 1}, {"gain_db", 3}}});
    Selected s(gainStage(knobCaptures(), {{"tone", Json::array({tones[0], sectionTone(10, "5")})}}), true);
    EXPECT_TRUE(s.block.hasToneControls);
    ASSERT_TRUE(s.p().setControl("Mid", "9"));
    ASSERT_TRUE(s.p().setControl("Flat", "b"));
    // Both tones were moved just before, and applying the controls takes them back to their
    // reference values.
    s.block.applyControls();
    EXPECT_EQ(s.p().toneValues["Mid"], "5");
    EXPECT_EQ(s.p().toneValues["Flat"], "a");
}

}  // namespace
