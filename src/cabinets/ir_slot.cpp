/*
 * Holds a decoded response and turns it into the kernel the convolver runs. Loading or clearing
 * replaces the raw samples and drops their resampled copy, while a change of shaping or weighting
 * keeps both; each of these then goes through rebuild, provided samples exist. rebuild hands the
 * result to the convolver, and if that leaves it pending, retryCommit finishes the job later.
 * prepare empties the slot once it has planned a rate, so a load has to follow it.
 */
#include "cabinets/ir_slot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <juce_audio_formats/juce_audio_formats.h>

#include "cabinets/ir_decode.h"
#include "cabinets/ir_resampler.h"
#include "cabinets/loudness_gain.h"

namespace velomamp::cabs {
namespace {

// A NaN rate fails the comparisons and is refused along with rates out of range.
bool validResponse(double rate, juce::int64 length) {
    return rate >= minIrRate && rate <= maxIrRate && length >= 1 &&
           static_cast<double>(length) <= maxIrSeconds * rate;
}

// The tolerance is about one float step: near 80 it is 9.5e-6 while neighbouring floats are 7.6e-6
// apart, so neighbours match and values two steps apart do not. A NaN matches nothing, so
// setShaping would rebuild on every call.
bool sameFloat(float a, float b) {
    const float diff = std::abs(a - b);
    return diff <= 0x1p-126f || diff <= 0x1p-23f * std::max(std::abs(a), std::abs(b));
}

bool sameShaping(const IrShaping& a, const IrShaping& b) {
    return a.trimOn == b.trimOn && sameFloat(a.trim, b.trim) && a.highPassOn == b.highPassOn &&
           sameFloat(a.highPassHz, b.highPassHz) && a.highPassSlope == b.highPassSlope &&
           a.lowPassOn == b.lowPassOn && sameFloat(a.lowPassHz, b.lowPassHz) &&
           a.lowPassSlope == b.lowPassSlope && a.invert == b.invert;
}

bool isWhole(double x) {
    return std::isfinite(x) && x == std::floor(x);
}

}  // namespace

bool IrSlot::loadFromMemory(const void* bytes, std::size_t size) {
    auto reader = decodeIr(bytes, size);
    if (reader == nullptr) return false;
    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;
    if (!validResponse(rate, length)) return false;
    juce::AudioBuffer<float> buffer(1, static_cast<int>(length));
    if (!reader->read(&buffer, 0, static_cast<int>(length), 0, true, false)) return false;
    std::vector<float> read(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
    // The lock is taken only after decoding has succeeded, so a refused file leaves the slot
    // untouched and slow decoding does not hold up other holders of the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    samples = std::move(read);
    responseRate = rate;
    // rebuild reuses this copy whenever it is not empty, so it must be dropped with the samples it
    // was made from.
    resampled.clear();
    rebuild();
    return true;
}

void IrSlot::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    // One zero rather than an empty vector, since setShaping and prepare take empty to mean that
    // no response is held.
    samples.assign(1, 0.0f);
    responseRate = 48000.0;
    resampled.clear();
    rebuild();
}

void IrSlot::rebuild() {
    std::vector<float> work = samples;
    // This copy is shaped at the response's own rate to measure loudness and length, so the gain
    // does not depend on the running rate.
    shapeIr(shaping, work, responseRate);
    float gain = 1.0f;
    if (!work.empty() && responseRate > 0.0)
        gain = loudnessGain(work.data(), static_cast<int>(work.size()), responseRate,
                            bassWeighting ? LoudnessWeighting::bass : LoudnessWeighting::guitar);
    convolver.convolver.irSeconds.store(static_cast<float>(work.size() / std::max(responseRate, 1.0)));

    std::vector<float> final;
    if (std::abs(responseRate - runningRate) <= 1e-6 * std::max(responseRate, runningRate)) {
        final = std::move(work);
    } else {
        // The copy is kept unshaped, so a new shaping setting costs the filters but not another
        // resampling.
        if (resampled.empty()) {
            // Enough leading zeros that the response starts on an output sample.
            long long lead = 64;
            if (isWhole(responseRate) && isWhole(runningRate) && runningRate <= 16000000.0 &&
                responseRate > 0.0 && runningRate > 0.0) {
                const auto g =
                    std::gcd(static_cast<long long>(responseRate), static_cast<long long>(runningRate));
                // o input samples span a whole number of output samples. From 44100 to 48000 the
                // gcd is 300 and o is 147, so lead becomes 147, which is exactly 160 outputs to
                // skip.
                const long long o = static_cast<long long>(responseRate) / g;
                if (o <= 65536) lead = (64 + o - 1) / o * o;
            }
            std::vector<float> padded(static_cast<std::size_t>(lead) + samples.size() + 64, 0.0f);
            std::copy(samples.begin(), samples.end(), padded.begin() + lead);
            const auto out = resampleIr(padded.data(), static_cast<unsigned>(padded.size()), responseRate,
                                        runningRate, ResamplerParameters{32, 8.0, 0.95});
            const double r = runningRate / responseRate;
            const long long count = std::max(1LL, std::llround(static_cast<double>(samples.size()) * r));
            const long long skip = std::llround(static_cast<double>(lead) * r);
            // The resampler keeps the gain at 0 Hz per sample, but a convolution sums over
            // samples. Going from 44100 to 88200 doubles their number, so each is halved to keep
            // the level.
            const float scale = static_cast<float>(responseRate / runningRate);
            resampled.assign(static_cast<std::size_t>(std::clamp(count, 1LL, 1LL << 24)), 0.0f);
            for (std::size_t i = 0; i < resampled.size(); ++i) {
                const long long at = skip + static_cast<long long>(i);
                // Whatever out does not cover stays zero. When resampleIr refuses, out is empty
                // and the whole response ends up as silence.
                if (at < 0 || at >= static_cast<long long>(out.size())) break;
                resampled[i] = out[static_cast<std::size_t>(at)] * scale;
            }
        }
        final = resampled;
        shapeIr(shaping, final, runningRate);
    }

    std::vector<float> handOver;
    if (!final.empty()) {
        for (float& v : final) v *= gain;
        // The threshold is -80 dB after the gain has been applied. The negated test counts a NaN
        // as loud, and quiet stretches between loud samples are kept.
        const auto loud = [](float v) { return !(std::abs(v) < 1e-4f); };
        const auto first = std::find_if(final.begin(), final.end(), loud);
        if (first != final.end()) {
            const auto last = std::find_if(final.rbegin(), final.rend(), loud).base();
            handOver.assign(first, last);
        }
    }
    if (handOver.empty()) handOver.assign(1, 0.0f);
    convolver.rate = runningRate;
    processIrSpectrum(convolver, handOver.data(), static_cast<int>(handOver.size()), runningRate);
    // While the result is still pending the flag stays unset here; retryCommit raises it once the
    // commit goes through.
    if (!convolver.pending) convolver.convolver.kernelChanged.store(true);
}

bool IrSlot::prepare(double rate, int maximumBlockSize, int channels, bool bass) {
    std::lock_guard<std::mutex> lock(mutex);
    if (bass != bassWeighting) {
        bassWeighting = bass;
        if (!samples.empty()) rebuild();
    }
    // Written so that a NaN is refused too. The held samples and the old running rate survive a
    // refusal.
    if (!(rate > 0.0 && rate <= 3000000.0)) {
        // No plan at this rate: nothing may be committed into the old one.
        convolver.prepared = false;
        convolver.pending = false;
        return false;
    }
    convolver.prepared = convolver.convolver.prepare(rate, maximumBlockSize, channels);
    runningRate = rate;
    convolver.rate = rate;
    convolver.normalise = false;
    convolver.pending = false;
    // With no samples held, setShaping just stores its settings; the next load applies them in its
    // rebuild.
    samples.clear();
    resampled.clear();
    return true;
}

bool IrSlot::setShaping(const IrShaping& settings) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sameShaping(settings, shaping)) return false;
    shaping = settings;
    if (!samples.empty()) rebuild();
    return true;
}

bool IrSlot::retryCommit() {
    std::lock_guard<std::mutex> lock(mutex);
    // The order matters: commitPending runs only when something is waiting, and the flag below is
    // raised only after it succeeds.
    if (!convolver.pending || !convolver.commitPending()) return false;
    convolver.convolver.kernelChanged.store(true);
    return true;
}

}  // namespace velomamp::cabs
