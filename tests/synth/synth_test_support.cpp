#include "synth_test_support.h"

#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>

#include "synth/synth_render.h"

namespace synthtest {

double bandDb(const std::vector<double>& h, double lo, double hi, double sampleRate) {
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
    return 10.0 * std::log10(std::max(1e-300, energy / std::max(count, 1)));
}

std::vector<double> toDouble(const std::vector<float>& x) {
    return {x.begin(), x.end()};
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
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(wav, false), true));
    if (!reader) return out;
    out.sampleRate = reader->sampleRate;
    out.channels = static_cast<int>(reader->numChannels);
    out.bits = static_cast<int>(reader->bitsPerSample);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                    static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    out.samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    return out;
}

}  // namespace synthtest
