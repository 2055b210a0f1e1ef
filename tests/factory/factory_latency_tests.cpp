#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include "real_product.h"
#include "rig_fixture.h"

// A host's delay compensation trusts the reported latency: whatever prepares
// came before, an impulse leaves the processor at the latency it reports.
namespace {

// A response whose main tap is its first sample, with a faint tail.
std::filesystem::path writeImpulseResponse(const std::filesystem::path& folder) {
    const auto path = folder / "first-tap.wav";
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(juce::File(path.string())), 48000.0, 1, 24, {}, 0));
    juce::AudioBuffer<float> response(1, 4800);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample(0, i, i == 0 ? 0.9f : (i % 2 ? 0.003f : -0.003f) * std::exp(-i / 200.0f));
    writer->writeFromAudioSampleBuffer(response, 0, response.getNumSamples());
    return path;
}

// Where an impulse played in host blocks of `block` leaves the processor,
// relative to where it went in, to a fraction of a sample (the largest
// sample and its neighbours).
double impulseDelay(velomamp::AmpProcessor& processor, int block) {
    constexpr int total = 16384, at = 4000;
    juce::AudioBuffer<float> audio(2, total);
    audio.clear();
    audio.setSample(0, at, 0.5f);
    audio.setSample(1, at, 0.5f);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block) {
        juce::AudioBuffer<float> piece(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(block, total - start));
        processor.processBlock(piece, midi);
    }
    const float* out = audio.getReadPointer(0);
    const auto peak =
        static_cast<int>(std::max_element(out + 1, out + total - 1,
                                          [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                         out);
    const double a = std::abs(out[peak - 1]), b = std::abs(out[peak]), c = std::abs(out[peak + 1]);
    const double curve = a - 2.0 * b + c;
    return peak - at + (curve != 0.0 ? (a - c) / (2.0 * curve) : 0.0);
}

// The fault: the channel's drawn cabinet, asked for when the processor was
// made, landed after the user's pick and replaced it; the response that then
// played has its main tap 0.135 ms in, so after a few prepares the impulse
// came 6.5 samples (at 48 kHz) later than reported.
TEST(FactoryLatency, AnImpulseLeavesAtTheReportedLatencyAfterAnyPrepares) {
    factorytest::RealProduct product;
    auto processor = product.make();
    for (const char* id : {"preamp_on", "delay_on", "reverb_on"}) factorytest::setPlain(*processor, id, 0.0f);
    ASSERT_NE(processor->getBypassParameter(), nullptr);
    processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(velotest::loadCabinet(*processor, writeImpulseResponse(product.home.path())));
    const auto picked = processor->installedCabinet().tag;

    struct Prepare {
        double rate;
        int block;
    };
    for (const auto& step : {Prepare{96000, 64}, Prepare{44100, 500}, Prepare{48000, 31}, Prepare{96000, 256},
                             Prepare{44100, 128}, Prepare{48000, 512}}) {
        processor->prepareToPlay(step.rate, step.block);
        factorytest::settleCabinets(*processor);
        for (const bool bypassed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << step.rate << " Hz, blocks of " << step.block << (bypassed ? ", bypassed" : ""));
            processor->getBypassParameter()->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
            EXPECT_EQ(processor->installedCabinet().tag, picked);
            EXPECT_NEAR(impulseDelay(*processor, step.block), processor->getLatencySamples(), 1.0);
        }
    }
}

}  // namespace
