/*
 * Follows a cabinet state through renderDrawnCab to the 24-bit WAV image it returns, and checks
 * what the renderer keeps between calls. The caller owns a PairRenderer pointer that starts out
 * null and is filled by the first call; passing it again is what allows reuse. It has a slot per
 * microphone with a key and a stored response, and the tests tell reuse from a new render by that
 * key and by the address of the stored data. The failure tests use section tables or placements
 * that can't render and expect an error text without a WAV.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cabinets/factory_presets.h"
#include "synth/drawn_cab.h"
#include "synth_test_support.h"

using namespace cabir::synth;

namespace {

// Builds the value lowest byte first, whatever the machine's own byte order. The top byte is made
// unsigned before its shift, since 128 or more shifted by 24 would not fit an int.
uint32_t read32(const juce::MemoryBlock& m, size_t at) {
    const auto* p = static_cast<const uint8_t*>(m.getData()) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Samples start after the 44-byte header and take three bytes each, lowest first. The sign is
// extended by hand: FF FF FF reads as 16777215, and subtracting 16777216 gives -1.
int32_t sample24(const juce::MemoryBlock& m, size_t index) {
    const auto* p = static_cast<const uint8_t*>(m.getData()) + 44 + 3 * index;
    const int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return v >= 0x800000 ? v - 0x1000000 : v;
}

// A failed render has no WAV and so equals nothing, which keeps two failures from passing as
// identical results.
bool sameBytes(const DrawnCab& a, const DrawnCab& b) {
    return a.wav && b.wav && *a.wav == *b.wav;
}

// The microphones differ in model and place and both are on, so both slots are filled and the
// result has parts.
cabir::State twoMics() {
    cabir::State s = synthtest::capShot("4x12-closed", "sm57");
    s.mic_b = cabir::Mic{true, "u87", 0.4, 0.0, 0.25, 0.0};
    s.blend = 0.4;
    return s;
}

}  // namespace

TEST(WavImage, LayoutQuantisationAndPad) {
    const std::vector<float> samples = {1.0f, -1.0f, -2.0f, 0.5f, 2.0f, 1.0f / 8388608.0f, -0.0f};
    const juce::MemoryBlock m = wavImage(samples);
    const size_t n = samples.size();
    ASSERT_EQ(m.getSize(), 44 + 3 * n + 1);  // 21 data bytes: one pad byte
    EXPECT_EQ(std::memcmp(m.getData(), "RIFF", 4), 0);
    // The RIFF size counts what follows the first eight bytes, pad included: 36 + 21 + 1 = 58 of
    // 66 bytes. The data size further down leaves the pad out and stays 21.
    EXPECT_EQ(read32(m, 4), 36 + 3 * n + 1);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(m.getData()) + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(read32(m, 16), 16u);
    // Two 16-bit fields are read as one number: format 1, which is PCM, in the low half and one
    // channel in the high half. The block size of 3 bytes and the 24 bits below are packed the
    // same way.
    EXPECT_EQ(read32(m, 20), 1u | (1u << 16));
    EXPECT_EQ(read32(m, 24), 48000u);
    EXPECT_EQ(read32(m, 28), 144000u);
    EXPECT_EQ(read32(m, 32), 3u | (24u << 16));
    EXPECT_EQ(std::memcmp(static_cast<const char*>(m.getData()) + 36, "data", 4), 0);
    EXPECT_EQ(read32(m, 40), 3 * n);
    // Samples are scaled by 8388608 and limited to 24 bits: 1.0 would need 8388608, one too many,
    // so it ends at 8388607 like 2.0, while -1.0 fits exactly. The smallest step gives 1 and
    // negative zero gives plain 0.
    const int32_t expected[] = {8388607, -8388608, -8388608, 4194304, 8388607, 1, 0};
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(sample24(m, i), expected[i]) << i;
    EXPECT_EQ(static_cast<const uint8_t*>(m.getData())[m.getSize() - 1], 0);
    // Six data bytes are an even count, so no pad byte follows.
    EXPECT_EQ(wavImage({0.0f, 0.0f}).getSize(), 44u + 6u);
}

TEST(DrawnCab, WavReadsBackAtTheRightFormatAndLength) {
    struct Case {
        bool fast;
        int samples;
    };
    // At 48 kHz the full render lasts 0.2 s and the fast one about 0.17 s.
    for (const Case c : {Case{false, 9600}, Case{true, 8192}}) {
        SCOPED_TRACE(c.fast);
        std::unique_ptr<PairRenderer> renderer;
        const DrawnCab d = renderDrawnCab(renderer, twoMics(), c.fast);
        ASSERT_TRUE(d.wav) << d.error;
        const synthtest::DecodedWav w = synthtest::decodeWav(*d.wav);
        EXPECT_EQ(w.sampleRate, 48000.0);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.bits, 24);
        ASSERT_EQ(static_cast<int>(w.samples.size()), c.samples);
        // The two parts add up to the response.
        ASSERT_TRUE(d.parts);
        ASSERT_EQ(d.parts->partA.size(), w.samples.size());
        float peak = 0.0f;
        for (size_t i = 0; i < w.samples.size(); ++i) {
            // The parts are unrounded floats while the WAV holds 24-bit steps, hence a tolerance
            // of two steps. The parts must carry the blend and the final scaling, or their sum
            // would miss.
            ASSERT_NEAR(d.parts->partA[i] + d.parts->partB[i], w.samples[i], 2.0f / 8388608.0f) << i;
            peak = std::max(peak, std::abs(w.samples[i]));
        }
        // The scaling brings the sum of both microphones to a peak of 0.5, not each part.
        EXPECT_NEAR(peak, 0.5f, 1.0f / 8388608.0f);
    }
}

TEST(DrawnCab, SameBytesEveryTimeAndOnAnyThreadCount) {
    // Separate renderers, so no stored response can hide a difference between the thread counts.
    std::unique_ptr<PairRenderer> one, four, again;
    const cabir::State s = twoMics();
    const DrawnCab a = renderDrawnCab(one, s, true, 1);
    const DrawnCab b = renderDrawnCab(four, s, true, 4);
    const DrawnCab c = renderDrawnCab(again, s, true, 4);
    EXPECT_TRUE(sameBytes(a, b));
    EXPECT_TRUE(sameBytes(b, c));
    // The second render on the same renderer renders nothing and gives the same.
    const std::string keyA = one->slotA.key, keyB = one->slotB.key;
    const double* storedA = one->slotA.response.data();
    EXPECT_TRUE(sameBytes(renderDrawnCab(one, s, true, 1), a));
    // The unchanged address shows that the stored response was kept rather than replaced by an
    // equal one.
    EXPECT_EQ(one->slotA.response.data(), storedA);
    EXPECT_EQ(one->slotB.key, keyB);
    EXPECT_EQ(one->slotA.key, keyA);
}

TEST(DrawnCab, SlotsRenderOnlyWhatChanged) {
    std::unique_ptr<PairRenderer> r;
    cabir::State s = twoMics();
    ASSERT_TRUE(renderDrawnCab(r, s, true).wav);
    const double* storedA = r->slotA.response.data();
    const std::string keyA = r->slotA.key, keyB = r->slotB.key;

    // Blend, shift, invert and the equaliser act on the stored responses.
    s.blend = 0.7;
    s.shift = 0.3;
    s.invert = true;
    s.eq.on = true;
    s.eq.high_pass = 80.0;
    ASSERT_TRUE(renderDrawnCab(r, s, true).wav);
    EXPECT_EQ(r->slotA.response.data(), storedA);
    EXPECT_EQ(r->slotB.key, keyB);

    // With align on, moving B re-renders only B.
    s.mic_b.x = 0.8;
    ASSERT_TRUE(renderDrawnCab(r, s, true).wav);
    EXPECT_EQ(r->slotA.key, keyA);
    EXPECT_EQ(r->slotA.response.data(), storedA);
    EXPECT_NE(r->slotB.key, keyB);

    // One microphone: no parts, and A is rendered again under its own key.
    s.mic_b.on = false;
    const DrawnCab single = renderDrawnCab(r, s, true);
    ASSERT_TRUE(single.wav);
    EXPECT_FALSE(single.parts);
    // Microphone A hasn't moved, so its key must also depend on whether B is on.
    EXPECT_NE(r->slotA.key, keyA);

    // Another family clears both slots.
    const SectionTable* guitar = r->sectionsOf;
    s.box = "4x10-classic";
    s.mic_a.model = "md421";
    ASSERT_TRUE(renderDrawnCab(r, s, true).wav);
    EXPECT_NE(r->sectionsOf, guitar);
    // B is off here, so nothing refills its slot after the clearing.
    EXPECT_TRUE(r->slotB.key.empty());
}

TEST(DrawnCab, EqualiserOnlyWhenASectionApplies) {
    std::unique_ptr<PairRenderer> r;
    cabir::State s = synthtest::capShot("2x12-open", "sm57");
    const DrawnCab plain = renderDrawnCab(r, s, true);
    s.eq.on = true;
    s.eq.low_pass = 21600.0;  // no low-pass, nothing else: no section, no rescaling
    EXPECT_TRUE(sameBytes(renderDrawnCab(r, s, true), plain));

    s.eq.low_pass = 0.0;
    s.eq.high_pass = 300.0;
    s.eq.high_pass_slope = 24;
    const DrawnCab cut = renderDrawnCab(r, s, true);
    const auto before = synthtest::toDouble(synthtest::decodeWav(*plain.wav).samples);
    const auto after = synthtest::toDouble(synthtest::decodeWav(*cut.wav).samples);
    // Each render is scaled to the same peak, so levels can't be compared directly between the
    // two. Measuring the low band against 2 to 4 kHz of the same response cancels that scaling.
    // From 300 Hz down to 80 Hz is about 1.9 octaves, or some 46 dB at this slope.
    const double drop = (synthtest::bandDb(after, 70.0, 90.0) - synthtest::bandDb(after, 2000.0, 4000.0)) -
                        (synthtest::bandDb(before, 70.0, 90.0) - synthtest::bandDb(before, 2000.0, 4000.0));
    EXPECT_LT(drop, -40.0);  // two octaves below a 24 dB per octave corner, and more
    float peak = 0.0f;
    for (float v : synthtest::decodeWav(*cut.wav).samples) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.5f, 1.0f / 8388608.0f);
}

// A render that throws comes back as a failure; the slots keep what they had.
TEST(DrawnCab, FailedRenderIsReported) {
    // The negative length is what makes the "bad" box throw. Both boxes sit in one table because
    // changing tables clears the slots, and then no earlier key would be left to compare.
    const SectionTable broken =
        parseTable("[bad cap]\ndriver_xy = 0/0\nlength_ms = -5\n[good cap]\ndriver_xy = 0/0\n", {});
    std::unique_ptr<PairRenderer> r;
    cabir::State s;
    s.box = "good";
    s.mic_b.on = false;
    ASSERT_TRUE(renderDrawnCab(r, broken, s, true).wav);
    const std::string key = r->slotA.key;
    s.box = "bad";
    const DrawnCab failed = renderDrawnCab(r, broken, s, true);
    EXPECT_FALSE(failed.wav);
    EXPECT_FALSE(failed.parts);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(r->slotA.key, key);
}

// The second microphone renders on its own thread: when that render throws,
// the failure comes back through its future, the first microphone's slot
// takes its new render and the second keeps what it had.
TEST(DrawnCab, FailedSecondMicrophoneIsReported) {
    // The negative length sits in a microphone's section, so the model chosen for B decides
    // whether its render throws while the box itself stays usable.
    const SectionTable table = parseTable(
        "[good cap]\ndriver_xy = 0/0\n[mic-bad]\nlength_ms = -5\n[mic-other]\nlength_ms = 100\n", {});
    std::unique_ptr<PairRenderer> r;
    cabir::State s;
    s.box = "good";
    s.mic_a = cabir::Mic{true, "", 0.0, 0.0, 0.05, 0.0};
    s.mic_b = cabir::Mic{true, "other", 0.5, 0.0, 0.1, 0.0};
    ASSERT_TRUE(renderDrawnCab(r, table, s, true).wav);
    const std::string keyA = r->slotA.key, keyB = r->slotB.key;
    const std::vector<double> responseB = r->slotB.response;
    // A has to change too; otherwise its stored response would be reused, and the test couldn't
    // show that a new one is kept when B fails.
    s.mic_a.x = 0.3;
    s.mic_b.model = "bad";
    const DrawnCab failed = renderDrawnCab(r, table, s, true);
    EXPECT_FALSE(failed.wav);
    EXPECT_FALSE(failed.parts);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_NE(r->slotA.key, keyA);
    // The key holds the placement with six decimals between bars, so finding 0.3 there proves the
    // slot took the new render and wasn't merely emptied.
    EXPECT_NE(r->slotA.key.find("|0.300000|"), std::string::npos) << r->slotA.key;
    EXPECT_FALSE(r->slotA.response.empty());
    EXPECT_EQ(r->slotB.key, keyB);
    EXPECT_EQ(r->slotB.response, responseB);
}

// A placement that is not a number renders no response; it is reported as a
// failure, never written out as a WAV.
TEST(DrawnCab, NonFinitePlacementIsReportedAsFailed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fields 0 and 1 are x and distance of microphone A, 2 and 3 those of B, so a bad value is
    // tried on both sides.
    for (const int field : {0, 1, 2, 3}) {
        SCOPED_TRACE(field);
        cabir::State s = twoMics();
        cabir::Mic& mic = field < 2 ? s.mic_a : s.mic_b;
        (field % 2 == 0 ? mic.x : mic.distance) = nan;
        std::unique_ptr<PairRenderer> r;
        const DrawnCab d = renderDrawnCab(r, s, true);
        EXPECT_FALSE(d.wav);
        EXPECT_FALSE(d.parts);
        EXPECT_FALSE(d.error.empty());
    }
}

TEST(DrawnCab, EveryFactoryPresetRenders) {
    for (const int mode : {0, 2}) {
        const auto& presets = cabir::catalog::factoryPresets(mode);
        ASSERT_FALSE(presets.empty());
        // One renderer serves all presets of a mode, so each render starts from the slots the
        // preset before it left behind.
        std::unique_ptr<PairRenderer> r;
        for (const auto& preset : presets) {
            SCOPED_TRACE(preset.label.toStdString());
            const DrawnCab d = renderDrawnCab(r, preset.state, true);
            ASSERT_TRUE(d.wav) << d.error;
            const synthtest::DecodedWav w = synthtest::decodeWav(*d.wav);
            ASSERT_EQ(w.samples.size(), 8192u);
            float peak = 0.0f;
            for (float v : w.samples) peak = std::max(peak, std::abs(v));
            EXPECT_NEAR(peak, 0.5f, 1.0f / 8388608.0f);
            const auto h = synthtest::toDouble(w.samples);
            // A cabinet, not silence or noise: the mids stand above the extreme top.
            EXPECT_GT(synthtest::bandDb(h, 300.0, 3000.0), synthtest::bandDb(h, 14000.0, 20000.0) + 10.0);
        }
    }
}
