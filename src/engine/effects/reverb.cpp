#include "engine/effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/utilities/precise_math.h"
#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

constexpr int kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTunings[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
// 1 / 0.7071: the high-pass's damping, a touch above the square root of 2.
constexpr double kHighPassK = 1.4142271248762552;

inline int wrapIndex(std::int64_t i, int length) noexcept {
    i %= length;
    return static_cast<int>(i < 0 ? i + length : i);
}

}  // namespace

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
    value = --remaining == 0 ? target : value + step;
}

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

Reverb::Reverb() {
    designRoom();
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) r->settle();
}

void Reverb::designRoom() noexcept {
    const ReverbRoom& room = kReverbRooms[static_cast<size_t>(std::clamp(type, 0, 5))];
    size = std::clamp(room.baseSize + 0.25f * static_cast<float>(log2(decay)), 0.05f, 0.98f);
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
    wet1.setTarget(d.wet * 3.0f * (1.0f + d.width) * 0.5f);
    wet2.setTarget(d.wet * 3.0f * (1.0f - d.width) * 0.5f);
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
    highPass.design(Svf::Type::highPass, std::max(static_cast<double>(hpfHz), 1.0), kHighPassK);
}

void Reverb::clearRings() noexcept {
    for (int c = 0; c < 2; ++c) {
        std::fill(predelayRing[c].begin(), predelayRing[c].end(), 0.0f);
        std::fill(modRing[c].begin(), modRing[c].end(), 0.0f);
    }
}

bool Reverb::prepare(int maximumBlockSize, int channelCount, double rate) {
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

    const auto wholeRate = static_cast<std::int64_t>(std::floor(rate));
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
        r->length = static_cast<std::int32_t>(std::floor(0.01 * rate));
        r->settle();
    }
    combsReady = true;
    for (int c = 0; c < 2; ++c) {
        wet[c].assign(static_cast<size_t>(chunk), 0.0f);
        out[c].assign(static_cast<size_t>(chunk), 0.0f);
        predelayRing[c].assign(static_cast<size_t>(std::ceil(0.1 * rate)) + 8, 0.0f);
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
    seeded = false;
    clean = true;
    produced = 0;
    prepared = true;
    return true;
}

void Reverb::updateType(const Parameters& p) noexcept {
    bool redesign = false;
    if (std::isfinite(p.type)) {
        const int index = static_cast<int>(std::clamp(std::nearbyint(p.type), 0.0f, 5.0f));
        if (index != type) {
            type = index;
            redesign = true;
        }
    }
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
    if (std::isfinite(p.hpfHz) && p.hpfHz != hpfHz) {
        hpfHz = p.hpfHz;
        designHighPass();
    }
}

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
        processChunk(n > 0 ? piece : nullptr, lanes, m, active);
    }
}

void Reverb::runCombs(int n, int m) noexcept {
    auto bank = [this](int c, float t) noexcept {
        float s = 0.0f;
        const float damp = damping.value;
        const float fb = feedback.value;
        for (auto& comb : combs[c]) {
            auto& buf = comb.buffer;
            const auto len = static_cast<std::int64_t>(buf.size());
            const float y = buf[static_cast<size_t>(comb.position)];
            comb.store = flushed(y * (1.0f - damp) + comb.store * damp);
            buf[static_cast<size_t>(comb.position)] = flushed(comb.store * fb + t);
            if (++comb.position >= len) comb.position = 0;
            s += y;
        }
        for (auto& ap : allpasses[c]) {
            auto& buf = ap.buffer;
            const auto len = static_cast<std::int64_t>(buf.size());
            const float b = buf[static_cast<size_t>(ap.position)];
            buf[static_cast<size_t>(ap.position)] = flushed(b * 0.5f + s);
            if (++ap.position >= len) ap.position = 0;
            s = b - s;
        }
        return s;
    };
    float* w0 = wet[0].data();
    float* w1 = wet[1].data();
    for (int i = 0; i < m; ++i) {
        damping.advance();
        feedback.advance();
        if (n == 1) {
            const float in = w0[i];
            const float l = bank(0, in * inputGain);
            dry.advance();
            wet1.advance();
            wet2.advance();
            w0[i] = dry.value * in + wet1.value * l;
        } else {
            const float t = (w0[i] + w1[i]) * inputGain;
            const float l = bank(0, t);
            const float r = bank(1, t);
            dry.advance();
            wet1.advance();
            wet2.advance();
            const float inL = w0[i];
            const float inR = w1[i];
            w0[i] = dry.value * inL + wet1.value * l + wet2.value * r;
            w1[i] = dry.value * inR + wet1.value * r + wet2.value * l;
        }
    }
}

void Reverb::runModulation(int n, int m) noexcept {
    const int length = static_cast<int>(modRing[0].size());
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
            const int i0 = static_cast<int>(pos) % length;
            const int i1 = i0 + 1 == length ? 0 : i0 + 1;
            const auto frac = static_cast<float>(pos - std::floor(pos));
            wet[c][static_cast<size_t>(i)] = ring[i0] + (ring[i1] - ring[i0]) * frac;
        }
        if (++modPos == length) modPos = 0;
    }
}

void Reverb::processChunk(float* const* ch, int n, int m, bool active) noexcept {
    clean = false;
    produced = m;
    for (int c = 0; c < n; ++c) channelActive[c] = true;
    if (!seeded) {
        fadeCount = active ? fadeLength : 0;
        seeded = true;
    }

    // Input, through the switch fade.
    const int goal = active ? fadeLength : 0;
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
            wet[c][static_cast<size_t>(j)] = std::isfinite(x) ? x * gain : 0.0f;
        }
    }

    if (combsReady) runCombs(n, m);
    if (type == kModulatedRoom) runModulation(n, m);

    // Pre-delay, high-pass and level; the pre-delay acts on the reverb's output.
    const int ringLength = static_cast<int>(predelayRing[0].size());
    const int lag = static_cast<int>(predelayMs * 0.001 * sampleRate);
    for (int j = 0; j < m; ++j) {
        const int readPos = wrapIndex(static_cast<std::int64_t>(predelayPos) - lag, ringLength);
        for (int c = 0; c < n; ++c) {
            float* ring = predelayRing[c].data();
            ring[predelayPos] = wet[c][static_cast<size_t>(j)];
            out[c][static_cast<size_t>(j)] = highPass.tick(c, ring[readPos]) * mix;
        }
        if (++sanitizeCount == 64) {
            sanitizeCount = 0;
            highPass.flushStates();
        }
        if (++predelayPos == ringLength) predelayPos = 0;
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
        reset();
        return;
    }
    if (ch == nullptr) return;
    for (int c = 0; c < n; ++c) {
        const float* o = out[c].data();
        float* io = ch[c];
        for (int j = 0; j < m; ++j) io[j] += o[j];
    }
}

void Reverb::advanceSilent(int m, bool active) noexcept {
    clean = false;
    produced = 0;
    for (Ramp* r : {&damping, &feedback, &dry, &wet1, &wet2}) r->advanceBy(m);
    if (!seeded) {
        fadeCount = active ? fadeLength : 0;
        seeded = true;
    }
    const int goal = active ? fadeLength : 0;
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
