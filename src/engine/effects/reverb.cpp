/*
 * Adds a room reverb to the signal in place. process() cuts a block into chunks, and each chunk's
 * input goes through the switch fade, eight parallel combs and four allpasses in series per
 * channel, a modulated delay for one room type, then the pre-delay, the high-pass and the mix
 * level. updateType() turns parameters into targets, and the ramps glide to them inside
 * runCombs(). Delay lines, positions and filter states carry the tail from block to block until
 * reset() empties them. process() does nothing until prepare() has succeeded.
 */
#include "engine/effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "engine/utilities/float_vectors.h"
#include "engine/utilities/precise_math.h"
#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

// Delay lengths in samples at 44.1 kHz; prepare() scales them to the running rate.
constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTunings[4] = {556, 441, 341, 225};
// Added to every delay of the second channel, so that two banks fed the same input ring
// differently.
constexpr int kStereoSpread = 23;
// 1 / 0.7071: the high-pass's damping, a touch above the square root of 2.
constexpr double kHighPassK = 1.4142271248762552;

// The remainder keeps the sign of i, so a negative one is lifted by a length: -5 in a ring of 100
// becomes 95.
inline int wrapIndex(std::int64_t i, int length) noexcept {
    i %= length;
    return static_cast<int>(i < 0 ? i + length : i);
}

}  // namespace

// A new target in mid-glide starts again from the current value and takes the full length, so the
// value itself does not jump. With a length below 1 there is no glide.
void Reverb::Ramp::setTarget(float next) noexcept {
    if (!settingChanged(target, next)) return;
    target = next;
    if (length < 1) {
        value = next;
        remaining = 0;
        return;
    }
    remaining = length;
    step = (target - value) / static_cast<float>(length);
}

void Reverb::Ramp::advance() noexcept {
    if (remaining <= 0) return;
    // The last step takes the target itself, so rounding in the repeated additions does not
    // remain.
    value = --remaining == 0 ? target : value + step;
}

// Has the effect of that many advance() calls, apart from rounding, for stretches where no samples
// are computed.
void Reverb::Ramp::advanceBy(int samples) noexcept {
    if (remaining <= 0 || samples <= 0) return;
    if (samples >= remaining) {
        value = target;
        remaining = 0;
        return;
    }
    value += step * static_cast<float>(samples);
    remaining -= samples;
}

void Reverb::Ramp::settle() noexcept {
    value = target;
    remaining = 0;
}

// The ramps are settled at once so that the first block does not glide in from their initial
// values.
Reverb::Reverb() {
    designRoom();
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) r->settle();
}

void Reverb::designRoom() noexcept {
    const ReverbRoom& room = kReverbRooms[static_cast<size_t>(std::clamp(type, 0, 5))];
    // Each doubling of decay adds 0.25 to the size: decay 2 gives +0.25 and decay 0.5 gives -0.25,
    // before the limits.
    size = std::clamp(room.baseSize + 0.25f * static_cast<float>(log2(decay)), 0.05f, 0.98f);
    // A NaN would come through the clamp unchanged.
    if (!std::isfinite(size)) size = 0.05f;
    updateTail();
    design(Design{size, room.damping, 1.0f / 3.0f, 0.0f, room.width, 0.0f});
}

void Reverb::updateTail() noexcept {
    // Passes through the longest comb (1640 samples at 44.1 kHz) until the
    // tail is 60 dB down, plus the first pass, plus the pre-delay.
    const double fb = 0.7 + 0.28 * static_cast<double>(size);
    tailSeconds =
        static_cast<float>(predelayMs / 1000.0 + 0.037188208616780044 * (1.0 - 9.965784284662087 / log2(fb)));
}

void Reverb::design(const Design& d) noexcept {
    dry.setTarget(2.0f * d.dry);
    // The two gains add up to 3 * d.wet at any width. Width 1 makes wet2 zero, so each output
    // hears its own bank; width 0 makes the gains equal and both outputs hear the same sum.
    wet1.setTarget(d.wet * 3.0f * (1.0f + d.width) * 0.5f);
    wet2.setTarget(d.wet * 3.0f * (1.0f - d.width) * 0.5f);
    // Without damping or input and with a feedback of 1, the combs recirculate what they hold
    // without decay.
    if (d.mode >= 0.5f) {
        damping.setTarget(0.0f);
        feedback.setTarget(1.0f);
        inputGain = 0.0f;
    } else {
        damping.setTarget(d.damping * 0.4f);
        feedback.setTarget(0.7f + 0.28f * d.size);
        inputGain = 0.015f;
    }
}

void Reverb::designHighPass() noexcept {
    // The floor of 1 Hz covers a zero or negative cut-off, while hpfHz keeps the value as given.
    highPass.design(Svf::Type::highPass, std::max(static_cast<double>(hpfHz), 1.0), kHighPassK);
}

void Reverb::clearRings() noexcept {
    for (int c = 0; c < 2; ++c) {
        std::fill(predelayRing[c].begin(), predelayRing[c].end(), 0.0f);
        std::fill(modRing[c].begin(), modRing[c].end(), 0.0f);
    }
}

bool Reverb::prepare(int maximumBlockSize, int channelCount, double rate) {
    // Cleared first, so that a refused call leaves process() returning at once.
    prepared = false;
    if (channelCount < 1 || channelCount > 2 || maximumBlockSize <= 0 ||
        !(rate >= 1000.0 && rate <= 768000.0))
        return false;
    sampleRate = rate;
    chunk = std::min(maximumBlockSize, 8192);
    channels = channelCount;
    highPass.prepare(rate, 2);
    sanitizeCount = 0;
    designHighPass();
    designRoom();

    // Whole-number arithmetic rounds the lengths down: at 48 kHz the first comb is 1116 * 48000 /
    // 44100 = 1214 samples, and its partner in the second channel 1239.
    const auto wholeRate = static_cast<std::int64_t>(std::floor(rate));
    // Both banks get buffers even for one channel: shortestDelay() looks at both, and an empty one
    // would make the step in runCombs() zero.
    for (int c = 0; c < 2; ++c) {
        const int spread = c == 0 ? 0 : kStereoSpread;
        for (int i = 0; i < 8; ++i) {
            const auto length = std::max<std::int64_t>(1, (kCombTunings[i] + spread) * wholeRate / 44100);
            combs[c][i].buffer.assign(static_cast<size_t>(length), 0.0f);
        }
        for (int i = 0; i < 4; ++i) {
            const auto length = std::max<std::int64_t>(1, (kAllpassTunings[i] + spread) * wholeRate / 44100);
            allpasses[c][i].buffer.assign(static_cast<size_t>(length), 0.0f);
        }
        clearChannel(c);
    }
    rampRate = rate;
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) {
        // A glide of 10 ms, 480 samples at 48 kHz. Settling ends glides that designRoom() may have
        // started with the previous length.
        r->length = static_cast<std::int32_t>(std::floor(0.01 * rate));
        r->settle();
    }
    combsReady = true;
    for (int c = 0; c < 2; ++c) {
        wet[c].assign(static_cast<size_t>(chunk), 0.0f);
        out[c].assign(static_cast<size_t>(chunk), 0.0f);
        // Holds the longest pre-delay, 100 ms, with a margin: 4808 samples at 48 kHz.
        predelayRing[c].assign(static_cast<size_t>(std::ceil(0.1 * rate)) + 8, 0.0f);
        // 20 ms, more than the 15 ms that runModulation() reaches back at most.
        modRing[c].assign(static_cast<size_t>(std::ceil(0.02 * rate)) + 8, 0.0f);
        channelActive[c] = false;
    }
    modPos = 0;
    modPhase = 0.0f;
    predelayPos = 0;
    highPass.reset();
    fadeLength = std::max(1, static_cast<int>(0.005 * rate + 0.5));
    fadeStep = 1.0f / static_cast<float>(fadeLength);
    fadeCount = 0;
    // Makes the next chunk take the switch position as it finds it instead of fading to it.
    seeded = false;
    // Says that the delay lines hold nothing but zeros, which lets reset() skip clearing them.
    clean = true;
    produced = 0;
    prepared = true;
    return true;
}

void Reverb::updateType(const Parameters& p) noexcept {
    // Type and decay both feed designRoom(), so their changes are collected and the room is
    // designed once.
    bool redesign = false;
    if (std::isfinite(p.type)) {
        // Rounds before the cast, so 2.6 selects room 3, and limits the result to the six rooms.
        const int index = static_cast<int>(std::clamp(std::nearbyint(p.type), 0.0f, 5.0f));
        if (index != type) {
            type = index;
            redesign = true;
        }
    }
    // Has no ramp: a new mix applies in full from the next chunk.
    if (std::isfinite(p.mix)) mix = std::clamp(0.01f * p.mix, 0.0f, 1.0f);
    if (std::isfinite(p.decay)) {
        const float d = std::clamp(p.decay, 0.5f, 2.0f);
        if (settingChanged(decay, d)) {
            decay = d;
            redesign = true;
        }
    }
    if (redesign) designRoom();
    if (std::isfinite(p.predelayMs)) {
        const float d = std::clamp(p.predelayMs, 0.0f, 100.0f);
        if (d != predelayMs) {
            predelayMs = d;
            updateTail();
        }
    }
    // Compared with the raw stored value, so a cut-off below the 1 Hz floor does not cause a new
    // design at every call.
    if (std::isfinite(p.hpfHz) && p.hpfHz != hpfHz) {
        hpfHz = p.hpfHz;
        designHighPass();
    }
}

// Empties the combs and allpasses alone; callers deal with the high-pass and the two rings
// themselves.
void Reverb::clearChannel(int c) noexcept {
    for (auto& comb : combs[c]) {
        std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
        comb.position = 0;
        comb.store = 0.0f;
    }
    for (auto& ap : allpasses[c]) {
        std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
        ap.position = 0;
    }
}

void Reverb::reset() noexcept {
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) {
        r->length = static_cast<std::int32_t>(std::floor(0.01 * rampRate));
        r->settle();
    }
    // The ramps and this flag are handled before the early return, because a glide may be pending
    // even when the buffers are empty.
    seeded = false;
    if (clean) return;
    clean = true;
    clearChannel(0);
    clearChannel(1);
    highPass.reset();
    sanitizeCount = 0;
    clearRings();
    channelActive[0] = channelActive[1] = false;
    predelayPos = 0;
    modPhase = 0.0f;
}

void Reverb::process(float* const* ch, int n, int numSamples, bool active) noexcept {
    if (n < 0 || numSamples < 0 || !prepared || n > channels || numSamples == 0 || (n >= 1 && ch == nullptr))
        return;
    // Without channels the channels that ring run on over silence, so a tail
    // in flight keeps decaying instead of being dropped.
    const int lanes = n > 0 ? n : (channelActive[0] ? (channels > 1 && channelActive[1] ? 2 : 1) : 0);
    // A channel that rang but is not run now loses its tail, so going from two channels to one and
    // back does not bring an old tail in again.
    for (int c = lanes; c < channels; ++c) {
        if (!channelActive[c]) continue;
        clearChannel(c);
        highPass.ic1[c] = highPass.ic2[c] = 0.0f;
        std::fill(predelayRing[c].begin(), predelayRing[c].end(), 0.0f);
        std::fill(modRing[c].begin(), modRing[c].end(), 0.0f);
        channelActive[c] = false;
    }
    if (lanes == 0) {
        advanceSilent(numSamples, active);
        return;
    }
    float* piece[2] = {nullptr, nullptr};
    for (int done = 0; done < numSamples; done += chunk) {
        const int m = std::min(chunk, numSamples - done);
        for (int c = 0; c < n; ++c) piece[c] = ch[c] + done;
        // A null pointer tells processChunk() to feed silence and to discard the output.
        processChunk(n > 0 ? piece : nullptr, lanes, m, active);
    }
}

namespace {

// A Float8 is one comb bank, a comb to a lane.
using Int8 = std::int32_t __attribute__((vector_size(32)));

// flushed() lane by lane: tiny and non-finite values become 0.
inline Float8 flushed8(Float8 x) noexcept {
    const auto limit = static_cast<float>(flushLimit);
    // Subtracting a value from itself gives 0 for finite numbers and NaN for infinities and NaNs,
    // and NaN compares unequal to 0. The comparisons yield all-ones lanes, which the next line
    // uses as a mask.
    const Int8 drop = ((x > -limit) & (x < limit)) | ((x - x) != 0.0f);
    return reinterpret_cast<Float8>(reinterpret_cast<Int8>(x) & ~drop);
}

// Reads count samples of a ring from position on, wrapping, into out.
inline void readRing(const std::vector<float>& ring, std::int64_t position, int count, float* out) noexcept {
    // Needs a position inside the ring and a count no greater than its length, so that one wrap is
    // enough: length 10, position 8 and count 5 copy two samples from the end and three from the
    // start.
    const auto length = static_cast<std::int64_t>(ring.size());
    const int first = static_cast<int>(std::min<std::int64_t>(count, length - position));
    std::copy_n(ring.data() + position, first, out);
    std::copy_n(ring.data(), count - first, out + first);
}

// One subtraction is enough because the count does not exceed the length.
inline std::int64_t advanceRing(std::int64_t position, int count, std::size_t length) noexcept {
    position += count;
    return position >= static_cast<std::int64_t>(length) ? position - static_cast<std::int64_t>(length) : position;
}

}  // namespace

int Reverb::shortestDelay() const noexcept {
    std::size_t shortest = SIZE_MAX;
    for (int c = 0; c < 2; ++c) {
        for (const auto& comb : combs[c]) shortest = std::min(shortest, comb.buffer.size());
        for (const auto& ap : allpasses[c]) shortest = std::min(shortest, ap.buffer.size());
    }
    // Capped at kCombRun, the size of the stack arrays that hold a run.
    return static_cast<int>(std::min<std::size_t>(shortest, kCombRun));
}

namespace {

// rows[j] = lane j of every vector: eight rows of eight floats turned into
// eight columns, in three rounds of in-lane and cross-lane shuffles.
inline void transpose8(Float8* v) noexcept {
    Float8 t[8], u[8];
    // Interleaves neighbouring rows: t[0] takes columns 0, 1, 4 and 5 of rows 0 and 1, and t[1]
    // their columns 2, 3, 6 and 7.
    for (int j = 0; j < 8; j += 2) {
        t[j] = pick<0, 8, 1, 9, 4, 12, 5, 13>(v[j], v[j + 1]);
        t[j + 1] = pick<2, 10, 3, 11, 6, 14, 7, 15>(v[j], v[j + 1]);
    }
    for (int j = 0; j < 8; j += 4)
        for (int h = 0; h < 2; ++h) {
            u[j + h] = pick<0, 1, 8, 9, 4, 5, 12, 13>(t[j + h], t[j + h + 2]);
            u[j + h + 2] = pick<2, 3, 10, 11, 6, 7, 14, 15>(t[j + h], t[j + h + 2]);
        }
    // u[0] holds columns 0 (low half) and 4 (high half) of rows 0..3, u[4] the
    // same of rows 4..7, and so on for columns 1/5 (u[2], u[6]), 2/6 (u[1],
    // u[5]) and 3/7 (u[3], u[7]).
    const int order[4] = {0, 2, 1, 3};
    // The second round leaves columns 1 and 2 in swapped places, which the order undoes: q = 1
    // joins u[2] and u[6] into columns 1 and 5. Transposing twice restores the rows, so runBanks()
    // uses this function in both directions.
    for (int q = 0; q < 4; ++q) {
        const int a = order[q];
        v[q] = pick<0, 1, 2, 3, 8, 9, 10, 11>(u[a], u[a + 4]);
        v[q + 4] = pick<4, 5, 6, 7, 12, 13, 14, 15>(u[a], u[a + 4]);
    }
}

// Wraps once as readRing() does and has the same limits on position and count.
inline void writeRing(std::vector<float>& ring, std::int64_t position, int count, const float* in) noexcept {
    const auto length = static_cast<std::int64_t>(ring.size());
    const int first = static_cast<int>(std::min<std::int64_t>(count, length - position));
    std::copy_n(in, first, ring.data() + position);
    std::copy_n(in + first, count - first, ring.data());
}

}  // namespace

void Reverb::runBanks(int banks, const float* t, const float* damp, const float* fb, int k,
                      float* const* s) noexcept {
    // A run no longer than the shortest delay reads only what earlier runs
    // wrote, so each comb's reads, the bank's sum and the allpasses go a run at
    // a time; only the damping low-pass is a recursion, taken for the eight
    // combs of a bank at once (the run turned comb-per-lane eight samples at a
    // time) and for both banks in one pass.
    alignas(32) float rows[2][8][kCombRun];
    Float8 store[2];
    for (int c = 0; c < banks; ++c) {
        auto& bank = combs[c];
        std::fill(s[c], s[c] + k, 0.0f);
        for (int j = 0; j < 8; ++j) {
            float* row = rows[c][j];
            readRing(bank[j].buffer, bank[j].position, k, row);
            // Pads the row with zeros to a multiple of eight, 20 samples to 24, because the loop
            // below loads whole vectors. kCombRun must therefore be a multiple of 8.
            std::fill(row + k, row + (k + 7) / 8 * 8, 0.0f);
            // The combs' output is what was read, before damping and feedback, so the sum is
            // complete before the recursion runs.
            for (int i = 0; i < k; ++i) s[c][i] += row[i];
            store[c][j] = bank[j].store;
        }
    }
    for (int i0 = 0; i0 < k; i0 += 8) {
        const int count = std::min(8, k - i0);
        Float8 v[2][8];
        for (int c = 0; c < banks; ++c) {
            for (int j = 0; j < 8; ++j) std::memcpy(&v[c][j], rows[c][j] + i0, sizeof(Float8));
            transpose8(v[c]);
        }
        // Stops at count, so the padding does not move the damping stores past the end of the run.
        for (int i = 0; i < count; ++i) {
            const int at = i0 + i;
            for (int c = 0; c < banks; ++c) {
                // One-pole low-pass in the feedback path: with damp 0.2, a read of 1 and a store
                // of 0.5 give 0.9. Flushing keeps tiny and non-finite values from circulating.
                store[c] = flushed8(v[c][i] * (1.0f - damp[at]) + store[c] * damp[at]);
                v[c][i] = flushed8(store[c] * fb[at] + t[at]);
            }
        }
        for (int c = 0; c < banks; ++c) {
            transpose8(v[c]);
            for (int j = 0; j < 8; ++j) std::memcpy(rows[c][j] + i0, &v[c][j], sizeof(Float8));
        }
    }
    float y[kCombRun];
    for (int c = 0; c < banks; ++c) {
        for (int j = 0; j < 8; ++j) {
            auto& comb = combs[c][j];
            comb.store = store[c][j];
            // Goes in at the position the run was read from, replacing the oldest samples; the
            // position moves on only afterwards.
            writeRing(comb.buffer, comb.position, k, rows[c][j]);
            comb.position = advanceRing(comb.position, k, comb.buffer.size());
        }
        float* sum = s[c];
        // In series: each allpass rewrites sum, which the next takes as its input.
        for (auto& ap : allpasses[c]) {
            readRing(ap.buffer, ap.position, k, y);
            for (int i = 0; i < k; ++i) {
                // Kept in b because y[i] is overwritten with the new ring content while the output
                // still needs the delayed sample. An impulse of 1 comes out as -1, then 1 after
                // one delay, 0.5 after two.
                const float b = y[i];
                y[i] = flushed(b * 0.5f + sum[i]);
                sum[i] = b - sum[i];
            }
            writeRing(ap.buffer, ap.position, k, y);
            ap.position = advanceRing(ap.position, k, ap.buffer.size());
        }
    }
}

void Reverb::runCombs(int n, int m) noexcept {
    float* w0 = wet[0].data();
    float* w1 = wet[1].data();
    // The step is the shortest delay, so no run reads a sample that it writes itself.
    const int longest = shortestDelay();
    for (int at = 0; at < m; at += longest) {
        const int k = std::min(longest, m - at);
        // The five glides one step a sample, as the sample-at-a-time loop took them.
        float damp[kCombRun], fb[kCombRun], dr[kCombRun], g1[kCombRun], g2[kCombRun];
        for (int i = 0; i < k; ++i) {
            damping.advance();
            feedback.advance();
            dry.advance();
            wet1.advance();
            wet2.advance();
            damp[i] = damping.value;
            fb[i] = feedback.value;
            dr[i] = dry.value;
            g1[i] = wet1.value;
            g2[i] = wet2.value;
        }
        float t[kCombRun], l[kCombRun], r[kCombRun];
        float* x0 = w0 + at;
        float* x1 = w1 + at;
        if (n == 1) {
            // One channel uses its own bank and wet1 alone.
            for (int i = 0; i < k; ++i) t[i] = x0[i] * inputGain;
            float* out[1] = {l};
            runBanks(1, t, damp, fb, k, out);
            for (int i = 0; i < k; ++i) x0[i] = dr[i] * x0[i] + g1[i] * l[i];
        } else {
            // Both banks get the same sum of the inputs, and the stereo image comes from their
            // different delay lengths.
            for (int i = 0; i < k; ++i) t[i] = (x0[i] + x1[i]) * inputGain;
            float* out[2] = {l, r};
            runBanks(2, t, damp, fb, k, out);
            for (int i = 0; i < k; ++i) {
                const float inL = x0[i];
                const float inR = x1[i];
                // wet1 weighs a channel's own bank and wet2 the opposite one.
                x0[i] = dr[i] * inL + g1[i] * l[i] + g2[i] * r[i];
                x1[i] = dr[i] * inR + g1[i] * r[i] + g2[i] * l[i];
            }
        }
    }
}

void Reverb::runModulation(int n, int m) noexcept {
    const int length = static_cast<int>(modRing[0].size());
    // The delay swings by 3 ms around 12 ms, between 432 and 720 samples at 48 kHz, so the read
    // stays behind the write.
    const double base = 0.012 * sampleRate;
    const double sweep = 0.003 * sampleRate;
    for (int i = 0; i < m; ++i) {
        modPhase += static_cast<float>(0.45 / sampleRate);
        if (modPhase >= 1.0f) modPhase -= 1.0f;
        for (int c = 0; c < n; ++c) {
            float* ring = modRing[c].data();
            ring[modPos] = wet[c][static_cast<size_t>(i)];
            const double lfo = sin(2.0 * std::numbers::pi * (static_cast<double>(modPhase) + 0.25 * c));
            double pos = modPos - (lfo * sweep + base);
            while (pos < 0.0) pos += length;
            // Adding the length to a tiny negative position can round to the length itself; the
            // remainder turns that into 0.
            const int i0 = static_cast<int>(pos) % length;
            const int i1 = i0 + 1 == length ? 0 : i0 + 1;
            const auto frac = static_cast<float>(pos - std::floor(pos));
            wet[c][static_cast<size_t>(i)] = ring[i0] + (ring[i1] - ring[i0]) * frac;
        }
        // Moves after both channels have written, since they share the position.
        if (++modPos == length) modPos = 0;
    }
}

void Reverb::processChunk(float* const* ch, int n, int m, bool active) noexcept {
    clean = false;
    produced = m;
    for (int c = 0; c < n; ++c) channelActive[c] = true;
    // The first chunk after prepare() or reset() starts at the end of the fade it would head for.
    if (!seeded) {
        fadeCount = active ? fadeLength : 0;
        seeded = true;
    }

    // Input, through the switch fade.
    const int goal = active ? fadeLength : 0;
    // The fade acts on the reverb's input, not its output, so a tail already sounding rings out
    // after the switch goes off.
    for (int j = 0; j < m; ++j) {
        float gain = 1.0f;
        if (fadeCount != goal) {
            fadeCount += goal > fadeCount ? 1 : -1;
            gain = fadeCount == fadeLength ? 1.0f : static_cast<float>(fadeCount) * fadeStep;
        } else if (goal == 0) {
            gain = 0.0f;
        }
        for (int c = 0; c < n; ++c) {
            const float x = ch != nullptr ? ch[c][j] : 0.0f;
            // Non-finite input becomes silence before it can enter the delay lines.
            wet[c][static_cast<size_t>(j)] = std::isfinite(x) ? x * gain : 0.0f;
        }
    }

    if (combsReady) runCombs(n, m);
    if (type == kModulatedRoom) runModulation(n, m);

    // Pre-delay, high-pass and level; the pre-delay acts on the reverb's output.
    const int ringLength = static_cast<int>(predelayRing[0].size());
    // At most 100 ms, so it stays inside the ring, which has at least eight samples more.
    const int lag = static_cast<int>(predelayMs * 0.001 * sampleRate);
    // The read position walks one behind the other, wrapping with it.
    int readPos = wrapIndex(static_cast<std::int64_t>(predelayPos) - lag, ringLength);
    // At 48 kHz with the full 100 ms, the ring of 4808 leaves 4808 - 4800 = 8 samples, so a chunk
    // of 512 takes the sample-by-sample branch; with no pre-delay it fits here.
    if (m <= ringLength - lag) {
        // No slot that the chunk reads is written again later in the chunk, so
        // the chunk goes into the rings first and the high-pass then runs over
        // the reads with its states in registers, flushed after the same
        // samples as below.
        const int phase = sanitizeCount;
        for (int c = 0; c < n; ++c) {
            // Written before the read because a lag shorter than the chunk reads samples of this
            // same chunk.
            writeRing(predelayRing[c], predelayPos, m, wet[c].data());
            readRing(predelayRing[c], readPos, m, out[c].data());
        }
        float s1[2] = {highPass.ic1[0], highPass.ic1[1]}, s2[2] = {highPass.ic2[0], highPass.ic2[1]};
        float* o[2] = {out[0].data(), n > 1 ? out[1].data() : out[0].data()};
        // Both channels in one pass, so that their recursions overlap.
        for (int j = 0; j < m; ++j) {
            for (int c = 0; c < n; ++c) o[c][j] = highPass.step(s1[c], s2[c], o[c][j]).mixed * mix;
            // Counts across chunks: with a phase of 60 the first flush comes after the fourth
            // sample.
            if (((phase + j + 1) & 63) == 0)
                for (int c = 0; c < n; ++c) s1[c] = flushed(s1[c]), s2[c] = flushed(s2[c]);
        }
        for (int c = 0; c < n; ++c) highPass.ic1[c] = s1[c], highPass.ic2[c] = s2[c];
        // The channels not run are flushed as the whole filter's flush would.
        if (phase + m >= 64)
            for (int c = n; c < Svf::maxChannels; ++c)
                highPass.ic1[c] = flushed(highPass.ic1[c]), highPass.ic2[c] = flushed(highPass.ic2[c]);
        sanitizeCount = (sanitizeCount + m) % 64;
        predelayPos = wrapIndex(static_cast<std::int64_t>(predelayPos) + m, ringLength);
    } else {
        for (int j = 0; j < m; ++j, readPos = readPos + 1 == ringLength ? 0 : readPos + 1) {
            for (int c = 0; c < n; ++c) {
                float* ring = predelayRing[c].data();
                // The write comes first, so that a lag of 0 reads the current sample.
                ring[predelayPos] = wet[c][static_cast<size_t>(j)];
                out[c][static_cast<size_t>(j)] = highPass.tick(c, ring[readPos]) * mix;
            }
            if (++sanitizeCount == 64) {
                sanitizeCount = 0;
                highPass.flushStates();
            }
            if (++predelayPos == ringLength) predelayPos = 0;
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (!std::isfinite(highPass.ic1[c])) highPass.ic1[c] = 0.0f;
        if (!std::isfinite(highPass.ic2[c])) highPass.ic2[c] = 0.0f;
    }

    bool finite = true;
    for (int c = 0; c < n && finite; ++c)
        for (int j = 0; j < m; ++j)
            if (!std::isfinite(out[c][static_cast<size_t>(j)])) {
                finite = false;
                break;
            }
    if (!finite) {
        // One bad output sample drops the reverb for the whole chunk and empties its states. The
        // caller's samples are still untouched, so the dry signal continues.
        reset();
        return;
    }
    // Silent lanes have moved their tail on and have nowhere to add it.
    if (ch == nullptr) return;
    for (int c = 0; c < n; ++c) {
        const float* o = out[c].data();
        float* io = ch[c];
        for (int j = 0; j < m; ++j) io[j] += o[j];
    }
}

// Keeps time when no channel is ringing: ramps, switch fade, LFO and ring positions end up where a
// processed block of m samples would leave them, apart from rounding.
void Reverb::advanceSilent(int m, bool active) noexcept {
    // The moved positions and LFO phase count as state that reset() must put back.
    clean = false;
    produced = 0;
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) r->advanceBy(m);
    if (!seeded) {
        fadeCount = active ? fadeLength : 0;
        seeded = true;
    }
    const int goal = active ? fadeLength : 0;
    // Stops at the goal: from 200 of 240 steps, a block of 512 moves the fade by 40.
    const int move = std::min(m, std::abs(goal - fadeCount));
    fadeCount += goal > fadeCount ? move : -move;
    if (type == kModulatedRoom) {
        const double turns = static_cast<double>(modPhase) + 0.45 / sampleRate * m;
        modPhase = static_cast<float>(turns - std::floor(turns));
        modPos = wrapIndex(static_cast<std::int64_t>(modPos) + m, static_cast<int>(modRing[0].size()));
    }
    predelayPos =
        wrapIndex(static_cast<std::int64_t>(predelayPos) + m, static_cast<int>(predelayRing[0].size()));
    sanitizeCount = (sanitizeCount + m) % 64;
}

}  // namespace velomamp::dsp
