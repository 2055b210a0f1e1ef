/*
 * Renders one or two microphones and combines them into a mix that peaks at 0.5. makePair reduces
 * the definition to two shots and a blend; single and mixed describe a model for each shot and go
 * through a slot, which renders again only when its key differs. mixResponses then shifts, levels
 * and sums the two. The keys are built without the table, so useTable has to come before a render
 * whenever the table changes.
 */
#include "synth/pair_renderer.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "synth/cab_description.h"
#include "synth/synth_render.h"

namespace cabir::synth {

namespace {

size_t powerOfTwoAtLeast(size_t n) {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The floor lets callers divide by the result even when the response is silent. count must not
// exceed values.size().
double peakOf(const std::vector<double>& values, size_t count) {
    double peak = 0.0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(values[i]));
    return std::max(1e-12, peak);
}

}  // namespace

std::vector<double> fractionalDelay(const std::vector<double>& response, double seconds) {
    if (std::abs(seconds) < 1e-12 || response.empty()) return response;
    // The product of spectra delays circularly. Padding to at least twice the length keeps a delay
    // shorter than the response from wrapping its end round to the start; what moves past the
    // original length is cut off.
    const size_t n = powerOfTwoAtLeast(2 * response.size());
    std::vector<Complex> buffer(n);
    for (size_t i = 0; i < response.size(); ++i) buffer[i] = response[i];
    fftForward(buffer);
    for (size_t j = 1; j <= n / 2; ++j) {
        // The constant equals 2 pi times 48000, so bin j turns by 2 pi j d / n for a delay of d
        // samples. 0.5 ms gives d = 24; d need not be whole.
        buffer[j] *=
            std::polar(1.0, -301592.89474462014 * static_cast<double>(j) * seconds / static_cast<double>(n));
        // Mirroring the conjugate into the upper half keeps the delayed signal real. Bin n / 2 is
        // its own mirror, so its imaginary part is cleared separately below.
        if (j < n / 2) buffer[n - j] = std::conj(buffer[j]);
    }
    buffer[n / 2].imag(0.0);
    fftInverse(buffer);
    std::vector<double> out(response.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = buffer[i].real() / static_cast<double>(n);
    return out;
}

// Root of the energy between about 500 and 2000 Hz. A size of 16384 sums bins 170 to 682. The tiny
// starting energy keeps the result above zero, since mixResponses divides by it.
double bandLevel(size_t size, const std::vector<double>& response) {
    std::vector<Complex> buffer(size);
    const size_t count = std::min(size, response.size());
    for (size_t i = 0; i < count; ++i) buffer[i] = response[i];
    fftForward(buffer);
    const size_t lo = size * 500 / 48000, hi = size * 2000 / 48000;
    double energy = 1e-30;
    for (size_t j = lo; j <= hi && j < size; ++j) energy += std::norm(buffer[j]);
    return std::sqrt(energy);
}

Pair makePair(const State& state) {
    Pair pair;
    pair.a = makeMicShot(state, state.mic_a);
    pair.b = makeMicShot(state, state.mic_b);
    pair.blend = state.blend;
    pair.align = state.align;
    pair.invert = state.invert;
    pair.shift = state.shift / 1000.0;
    // A blend of zero means that pair.a alone is rendered, so when only microphone B is on its
    // shot is moved there.
    if (!state.mic_b.on) {
        pair.blend = 0.0;
    } else if (!state.mic_a.on) {
        pair.a = pair.b;
        pair.blend = 0.0;
    }
    return pair;
}

// The parts stay empty, which renderDrawnCab takes to mean that there was no blend.
PairMix singleMix(const std::vector<double>& response) {
    PairMix out;
    const double k = 0.5 / peakOf(response, response.size());
    out.mix.reserve(response.size());
    for (double v : response) out.mix.push_back(static_cast<float>(v * k));
    return out;
}

PairMix mixResponses(const std::vector<double>& a, const std::vector<double>& b, size_t length,
                     const Pair& pair) {
    const double t = pair.shift;
    // A negative shift delays A instead of advancing B, so the start of a response is not cut off.
    const std::vector<double> shiftedA = t < 0.0 ? fractionalDelay(a, -t) : a;
    const std::vector<double> shiftedB = t > 0.0 ? fractionalDelay(b, t) : b;
    // Both responses are brought to the same band level before blending, so a blend of 0.25 means
    // 0.75 to 0.25 whatever their raw loudness.
    const double gA = (1.0 - pair.blend) / bandLevel(length, shiftedA);
    double gB = pair.blend / bandLevel(length, shiftedB);
    if (pair.invert) gB = -gB;
    const size_t n = std::min(shiftedA.size(), shiftedB.size());
    std::vector<double> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = shiftedA[i] * gA + shiftedB[i] * gB;
    const double k = 0.5 / peakOf(m, n);
    PairMix out;
    out.mix.resize(n);
    out.partA.resize(n);
    out.partB.resize(n);
    for (size_t i = 0; i < n; ++i) {
        out.mix[i] = static_cast<float>(m[i] * k);
        out.partA[i] = static_cast<float>(shiftedA[i] * gA * k);
        out.partB[i] = static_cast<float>(shiftedB[i] * gB * k);
    }
    return out;
}

namespace {

// A slot's response: a length that rounds to no samples is no response, and is
// reported as a failure (it had been written out as an empty file and returned as
// a success), so the slot keeps what it had.
std::vector<double> slotResponse(const Cab& cab, size_t length, int threadLimit) {
    std::vector<double> response = render(cab, length, threadLimit);
    if (response.empty()) throw std::length_error("cabinet synthesis: the length gives no samples");
    return response;
}

}  // namespace

void PairRenderer::useTable(const SectionTable* table) {
    // Tables are compared by address, so a table must not be altered in place while a renderer
    // holds responses from it.
    if (sectionsOf == table) return;
    slotA = Slot{};
    slotB = Slot{};
    sectionsOf = table;
}

// The key has to cover whatever changes the render, because cab is not looked at when the key
// matches. The reference stays good until the slot is next replaced.
const std::vector<double>& PairRenderer::responseFor(Slot& slot, const std::string& key, const Cab& cab,
                                                     size_t length, int threadLimit) {
    if (slot.key != key) {
        // Render first: when it throws the slot keeps its previous key and response.
        std::vector<double> response = slotResponse(cab, length, threadLimit);
        slot.response = std::move(response);
        slot.key = key;
    }
    return slot.response;
}

PairMix PairRenderer::single(const SectionTable& table, const State& state, const Pair& pair, size_t length,
                             int threadLimit) {
    Cab cab;
    describeCab(cab, table, state, pair.a);
    const std::string key = cacheKey(state, pair.a, length, cab.arrivalReference);
    return singleMix(responseFor(slotA, key, cab, length, threadLimit));
}

PairMix PairRenderer::mixed(const SectionTable& table, const State& state, const Pair& pair, size_t length,
                            int threadLimit) {
    Cab cabA, cabB;
    describeCab(cabA, table, state, pair.a);
    describeCab(cabB, table, state, pair.b);
    const double tA = earliestArrival(cabA), tB = earliestArrival(cabB);
    // Aligned, each microphone is timed from its own first arrival; otherwise both use the earlier
    // one, which preserves their offset. With arrivals at 1 and 3 ms the references are 1 and 3,
    // or 1 and 1. They must be set before the keys, which include them.
    cabA.arrivalReference = pair.align ? tA : std::min(tA, tB);
    cabB.arrivalReference = pair.align ? tB : std::min(tA, tB);
    const std::string keyA = cacheKey(state, pair.a, length, cabA.arrivalReference);
    const std::string keyB = cacheKey(state, pair.b, length, cabB.arrivalReference);
    // A second thread is started only when both slots miss; a single miss is rendered by
    // responseFor below.
    if (slotA.key != keyA && slotB.key != keyB) {
        // cabB is captured by reference. If rendering A throws, the future's destructor waits for
        // the worker, and cabB, declared earlier, is still alive then.
        auto b = std::async(std::launch::async,
                            [&cabB, length, threadLimit] { return slotResponse(cabB, length, threadLimit); });
        std::vector<double> a = slotResponse(cabA, length, threadLimit);
        // A is stored before b.get() can rethrow a failure from B, so a finished A is kept.
        slotA = {keyA, std::move(a)};
        std::vector<double> rb = b.get();
        slotB = {keyB, std::move(rb)};
    }
    // After the parallel branch both keys match, and these calls just return the stored responses.
    const std::vector<double>& ra = responseFor(slotA, keyA, cabA, length, threadLimit);
    const std::vector<double>& rb = responseFor(slotB, keyB, cabB, length, threadLimit);
    return mixResponses(ra, rb, length, pair);
}

}  // namespace cabir::synth
