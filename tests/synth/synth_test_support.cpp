/*
 * Measures impulse responses and WAV images so the synthesis tests can judge their level, shape
 * and format. The tone checks on a cabinet go through Profile, which calls bandDb and subtracts
 * its own 500 Hz to 2 kHz level, so they do not depend on overall gain. capShot builds the input
 * state for a render and decodeWav reads an encoded result back.
 */
#include "synth_test_support.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "synth/synth_render.h"

namespace synthtest {

double bandDb(const std::vector<double>& h, double lo, double hi, double sampleRate) {
    // At least 65536 points put the bins 0.73 Hz apart at 48000 Hz, so even the narrow band around
    // 40 Hz (35.7 to 44.8 Hz) averages about a dozen of them.
    size_t n = 1;
    while (n < std::max<size_t>(h.size(), 65536)) n <<= 1;
    std::vector<cabir::synth::Complex> x(n);
    for (size_t i = 0; i < h.size(); ++i) x[i] = h[i];
    cabir::synth::fftForward(x);
    double energy = 0.0;
    int count = 0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double f = k * sampleRate / n;
        if (f < lo || f > hi) continue;
        energy += std::norm(x[k]);
        ++count;
    }
    // The mean per bin lets bands of unequal width be compared; silence or a band without bins
    // gives -3000 dB instead of minus infinity.
    return 10.0 * std::log10(std::max(1e-300, energy / std::max(count, 1)));
}

std::vector<double> toDouble(const std::vector<float>& x) {
    return {x.begin(), x.end()};
}

void expectPlausibleGuitarCab(const std::vector<double>& h) {
    ASSERT_EQ(h.size(), 9600u);
    double peak = 0.0;
    for (const double v : h) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.5, 1.0 / 8388608.0);
    const Profile p(h, 48000.0);

    // Low end: the box resonance sits near 100 Hz; an octave and more below
    // it the level drops at the rate of a high-pass.
    EXPECT_LT(p.at(40.0), -10.0);
    EXPECT_LT(p.at(40.0), p.at(100.0) - 10.0);
    EXPECT_GT(p.at(160.0), -6.0);
    // Top: falls steeply above a few kilohertz.
    EXPECT_LT(p.at(8000.0), -12.0);
    EXPECT_LT(p.at(10000.0), p.at(4000.0) - 12.0);
    EXPECT_LT(p.at(15000.0), -30.0);

    // Decays well inside the 200 ms, ahead of the closing fade.
    double total = 0.0, late = 0.0;
    // Samples 6000 to 8159 span 125 to 170 ms, and 1e-5 of the total energy is -50 dB.
    for (size_t i = 0; i < h.size(); ++i) {
        total += h[i] * h[i];
        if (i >= 6000 && i < 8160) late += h[i] * h[i];
    }
    EXPECT_LT(late, 1e-5 * total);
}

cabir::State capShot(const std::string& box, const std::string& mic, double distance) {
    cabir::State s;
    s.box = box;
    s.mic_a = cabir::Mic{true, mic, 0.0, 0.0, distance, 0.0};
    s.mic_b.on = false;
    return s;
}

DecodedWav decodeWav(const juce::MemoryBlock& wav) {
    DecodedWav out;
    juce::WavAudioFormat format;
    // The stream reads wav in place (false), so the block must outlive the reader, which owns the
    // stream (true).
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(wav, false), true));
    if (!reader) return out;
    out.sampleRate = reader->sampleRate;
    out.channels = static_cast<int>(reader->numChannels);
    out.bits = static_cast<int>(reader->bitsPerSample);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                    static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    // Keeps the first channel alone, whatever the channel count.
    out.samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    return out;
}

}  // namespace synthtest
