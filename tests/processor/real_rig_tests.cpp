#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "processor_fixture.h"
#include "rig_fixture.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

constexpr double rate = 48000.0;
constexpr int hostBlock = 256;

// Power in [lo, hi) Hz, averaged over Hann-windowed 4096-point frames.
double bandPower(const std::vector<float>& x, double lo, double hi) {
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> frame(2 * size);
    double sum = 0.0;
    for (size_t start = 0; start + size <= x.size(); start += size / 2) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[size_t(i)] = x[start + size_t(i)] * float(0.5 - 0.5 * std::cos(2 * M_PI * i / size));
        fft.performFrequencyOnlyForwardTransform(frame.data());
        for (int k = int(lo * size / rate); k < int(hi * size / rate); ++k)
            sum += double(frame[size_t(k)]) * frame[size_t(k)];
    }
    return sum;
}

// How much the highs stand out against the body of the note, in dB.
double highsOverBodyDb(const std::vector<float>& x) {
    return 10.0 * std::log10(bandPower(x, 6000, 12000) / bandPower(x, 200, 2000));
}

struct Played {
    std::vector<float> out;
    int latency = 0;
};

// The processor with the real rig and cabinet, playing `input` on both
// channels in host blocks; `setUp` sets parameters before the prepare. With
// the amplifier row on, playing starts once the capture plays.
std::optional<Played> play(const std::vector<float>& input,
                           const std::function<void(velomamp::AmpProcessor&)>& setUp) {
    const auto capture = velotest::fixture(velotest::cleanCapture);
    const auto cabinet = velotest::fixture(velotest::realCabinet);
    if (!capture || !cabinet) return std::nullopt;
    velotest::EmptyRoots folders;
    EXPECT_TRUE(velotest::writeCleanRig(folders.roots(), *capture));
    const auto product = velotest::plainProduct();
    velomamp::AmpProcessor processor(product, folders.roots());
    EXPECT_EQ(processor.devices().packs.size(), 1);
    setUp(processor);
    processor.prepareToPlay(rate, hostBlock);
    EXPECT_TRUE(velotest::loadCabinet(processor, *cabinet));
    if (processor.bindings().stageRuns(7)) {
        EXPECT_TRUE(velotest::waitForRig(processor, 30000)) << "the capture never started playing";
    }

    Played p;
    p.out = velotest::playThrough(processor, input, hostBlock);
    p.latency = processor.getLatencySamples();
    return p;
}

void dryEffectsOff(velomamp::AmpProcessor& p) {
    velotest::setPlain(p, "delay_on", 0.0f);
    velotest::setPlain(p, "reverb_on", 0.0f);
}

TEST(RealRig, PlaysAPluckedStringThroughTheCaptureAndTheCabinet) {
    VELO_REQUIRE_FIXTURE(captureFile, velotest::cleanCapture);
    VELO_REQUIRE_FIXTURE(cabinetFile, velotest::realCabinet);
    velotest::PluckSettings pluck;
    pluck.fundamentalHz = 196.0;
    pluck.numSamples = 96000;
    pluck.partials = 40;
    pluck.brightness = 0.9;
    pluck.noiseLevel = 0.003;
    pluck.amplitude = 0.3f;
    const auto dry = velotest::pluckedString(pluck);

    const auto full = play(dry, dryEffectsOff);
    const auto noCab = play(dry, [](auto& p) {
        dryEffectsOff(p);
        velotest::setPlain(p, "cab_on", 0.0f);
    });
    const auto noAmp = play(dry, [](auto& p) {
        dryEffectsOff(p);
        velotest::setPlain(p, "preamp_on", 0.0f);
    });
    ASSERT_TRUE(full && noCab && noAmp);

    for (const auto* run : {&*full, &*noCab, &*noAmp}) {
        ASSERT_TRUE(velotest::allFinite(run->out));
        EXPECT_LE(velotest::peak(run->out), 1.0);
    }
    const double dryDb = velotest::rmsDb(dry);
    const double outDb = velotest::rmsDb(full->out);
    std::printf("relative error to the dry string %.1f dB, to the rig without capture %.1f dB\n",
                velotest::relativeErrorDb(full->out, dry), velotest::relativeErrorDb(full->out, noAmp->out));
    std::printf("dry %.1f dB, rig %.1f dB, without cabinet %.1f dB, without capture %.1f dB\n", dryDb, outDb,
                velotest::rmsDb(noCab->out), velotest::rmsDb(noAmp->out));
    std::printf(
        "highs over body: dry %.1f dB, rig %.1f dB, without cabinet %.1f dB, without capture %.1f dB\n",
        highsOverBodyDb(dry), highsOverBodyDb(full->out), highsOverBodyDb(noCab->out),
        highsOverBodyDb(noAmp->out));

    // Not silence. The cabinet's response is loudness-normalised, so it keeps
    // the level it is given: the capture's, and the string's when the
    // amplifier row is off.
    EXPECT_GT(outDb, -60.0);
    EXPECT_NEAR(outDb, velotest::rmsDb(noCab->out), 6.0);
    EXPECT_NEAR(velotest::rmsDb(noAmp->out), dryDb, 6.0);
    // The capture colours the string: alone it adds highs the string lacks.
    EXPECT_GT(highsOverBodyDb(noCab->out), highsOverBodyDb(dry) + 10.0);
    // The cabinet takes the highs off: off the amplifier's output, and off
    // the string itself when the amplifier row is off.
    EXPECT_LT(highsOverBodyDb(full->out), highsOverBodyDb(noCab->out) - 10.0);
    EXPECT_LT(highsOverBodyDb(noAmp->out), highsOverBodyDb(dry) - 10.0);
    // Not the dry string: aligned by the reported latency, it differs from
    // the input by far more than a level change.
    std::vector<float> aligned(full->out.begin() + full->latency, full->out.end());
    std::vector<float> reference(dry.begin(), dry.end() - full->latency);
    const double gain = velotest::rms(aligned) / velotest::rms(reference);
    for (auto& v : reference) v = float(v * gain);
    EXPECT_GT(velotest::relativeErrorDb(aligned, reference), -6.0);
    // The capture shapes the sound: with the amplifier row off it is another sound.
    EXPECT_GT(velotest::relativeErrorDb(full->out, noAmp->out), -20.0);
}

}  // namespace

namespace {

// Every stage on, the device loading and swapping in, the cabinet swapped and
// reshaped, and parameters moving between blocks: the audio callback
// allocates nothing.
TEST(RealRig, AudioCallbackAllocatesNothingThroughSwapsAndAutomation) {
    VELO_REQUIRE_FIXTURE(captureFile, velotest::cleanCapture);
    VELO_REQUIRE_FIXTURE(cabinetFile, velotest::realCabinet);
    velotest::EmptyRoots folders;
    ASSERT_TRUE(velotest::writeCleanRig(folders.roots(), captureFile));
    const auto product = velotest::plainProduct();
    velomamp::AmpProcessor processor(product, folders.roots());
    for (const char* id : {"gate_on", "preamp_eq_hpf_on", "preamp_eq_lpf_on", "preamp_eq_b3_on", "cab_hpf_on",
                           "cab_lpf_on", "delay_on", "reverb_on", "limiter_on"})
        velotest::setPlain(processor, id, 1.0f);
    velotest::setPlain(processor, "delay_mix", 30.0f);
    processor.prepareToPlay(rate, hostBlock);

    velotest::PluckSettings pluck;
    pluck.numSamples = 48000;
    const auto string = velotest::pluckedString(pluck);
    juce::AudioBuffer<float> audio(2, hostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    std::size_t allocations = 0;
    int blocks = 0;
    bool loaded = false, swappedCabinet = false;
    auto& player = processor.capturedDevice().player;
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < until && (!loaded || blocks < 400)) {
        const int at = (blocks * hostBlock) % (pluck.numSamples - hostBlock);
        for (int c = 0; c < 2; ++c) audio.copyFrom(c, 0, string.data() + at, hostBlock);
        {
            velotest::AllocationTrap trap;
            processor.processBlock(audio, midi);
            allocations += trap.count() + trap.frees();
        }
        ++blocks;
        // The message thread's side between blocks: automation, jobs, cabinet.
        velotest::setPlain(processor, "in_trim", float(blocks % 7) - 3.0f);
        velotest::setPlain(processor, "delay_time_ms", 200.0f + float(blocks % 50) * 10.0f);
        velotest::setPlain(processor, "gate_threshold", -70.0f + float(blocks % 30));
        processor.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        loaded =
            loaded || (player.liveModelA.load() != 0 && player.liveModelA.load() == player.modelIdA.load());
        // The cabinet: the user's response, a factory pick that drops it, and
        // the cabinet filters reshaping the response in between.
        if (blocks % 100 == 50)
            swappedCabinet = velotest::loadCabinet(processor, cabinetFile) || swappedCabinet;
        if (blocks % 100 == 75) velotest::setPlain(processor, "cab_ir", float(blocks / 100 % 31));
        if (blocks % 50 == 10) velotest::setPlain(processor, "cab_hpf_hz", 60.0f + float(blocks % 200));
    }
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(swappedCabinet);
    EXPECT_EQ(allocations, 0u);
    for (int i = 0; i < hostBlock; ++i) ASSERT_TRUE(std::isfinite(audio.getSample(0, i)));
}

}  // namespace
