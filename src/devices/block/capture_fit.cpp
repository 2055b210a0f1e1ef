// Fitting a capture's dry-path alignment from its response to low test tones.

#include <cmath>
#include <complex>
#include <numbers>
#include <set>

#include "devices/block/captured_block.h"

namespace velomamp::core {

namespace {

using Complex = std::complex<double>;
// Test frequencies in Hz. toneCount must equal the length of this list, since the loops and the
// per-tone arrays are sized by it.
constexpr double tones[15] = {30, 35, 41.2, 46, 55, 62, 73.4, 82.4, 98, 110, 130, 150, 180, 220, 260};
constexpr int toneCount = 15;

// The phase response of a first-order all-pass with corner c at tone f.
Complex allpassAt(double c, double f, double r) {
    // A corner of 0 means "no all-pass" and leaves the phase alone. Otherwise the magnitude is 1
    // and only the phase turns, by -90 degrees at f = c, where w is 1.
    if (!(c > 0.0)) return {1.0, 0.0};
    const double w = std::tan(std::numbers::pi * f / r) / std::tan(std::numbers::pi * c / r);
    return Complex(1.0 - w * w, -2.0 * w) / (1.0 + w * w);
}

// The limits are tested before rounding because a double outside int's range must not be narrowed.
int saturatedLag(double v) {
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(v));
}

}  // namespace

// Measures the phase of a capture at the test tones, then searches for the delay, polarity and up
// to two all-pass corners that bring the dry path into phase with it. It works from the ask alone
// and touches no block member, so it can run on the pool thread. A file gets an entry in the
// result only when the fit beats the stored alignment; a file that cannot be read, loaded or run
// is skipped.
CapturedBlock::CleanMatches CapturedBlock::fitOne(const FitAsk& ask, const std::function<bool()>& giveWay,
                                                  bool* interrupted) {
    CleanMatches out;
    if (interrupted != nullptr) *interrupted = false;
    // Asked before each file, before each tone and at every 64th lag, so a waiting model load is
    // not held up by a whole fit.
    const auto yielding = [&] {
        if (giveWay && giveWay()) {
            if (interrupted != nullptr) *interrupted = true;
            return true;
        }
        return false;
    };
    tarnwick::rigplayer::Alignment known = ask.alignment;
    known.cleanMatches.clear();
    std::set<std::string> done;
    for (const auto& file : ask.controlSet.files) {
        if (file.file.empty() || !done.insert(file.file).second) continue;
        if (yielding()) return out;
        if (ask.pack == nullptr) continue;
        const juce::MemoryBlock bytes =
            device::DeviceLibrary::readEntry(*ask.pack, juce::String::fromUTF8(file.file.c_str()));
        if (bytes.getSize() == 0) continue;

        // This first stage, prepared at 48000, serves to learn the model's rate. If that differs
        // by more than 0.5 Hz, a second stage is prepared at the model's rate, so that the tones
        // are made and processed at the same rate r.
        auto first = std::make_unique<tarnwick::nam::NamStage>();
        first->prepare(48000.0, 512);
        if (!first->loadModelFromMemory(bytes.getData(), bytes.getSize(), 0.0f)) continue;
        double r = first->modelSampleRate();
        if (!(r > 0.0)) r = 48000.0;
        // Everything below is sized from the rate; an absurd one is no capture.
        if (!tarnwick::rigplayer::modelRateAccepted(r)) continue;
        std::unique_ptr<tarnwick::nam::NamStage> second;
        tarnwick::nam::NamStage* stage = first.get();
        if (std::abs(r - 48000.0) > 0.5) {
            second = std::make_unique<tarnwick::nam::NamStage>();
            second->prepare(r, 512);
            if (!second->loadModelFromMemory(bytes.getData(), bytes.getSize(), 0.0f)) continue;
            stage = second.get();
        }

        // Tone amplitude: 0.1 raised by both input gains in dB. A sum of 6 dB gives about 0.2.
        const double a = 0.1 * std::pow(10.0, (file.inputDb + ask.inputTrimDb) / 20.0);
        std::array<Complex, toneCount> h{};
        bool failed = false;
        for (int t = 0; t < toneCount && !failed; ++t) {
            if (yielding()) return out;
            const double f = tones[t];
            // The first 0.1 s lets the model settle and is not measured. The measured part holds
            // whole cycles lasting at least 0.15 s: at 30 Hz and 48000, 4.5 cycles round up to 5,
            // which is 8000 samples after a lead of 4800.
            const long lead = std::lround(0.1 * r);
            long n = std::lround(std::ceil(0.15 * f) * r / f);
            if (n < 2) n = 1;
            const long length = lead + n;
            std::vector<float> x(static_cast<std::size_t>(length)), y;
            for (long i = 0; i < length; ++i)
                x[static_cast<std::size_t>(i)] =
                    static_cast<float>(a * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / r));
            // Processed in place, in blocks no longer than the 512 the stage was prepared for; x
            // stays as the reference.
            y = x;
            for (long at = 0; at < length; at += 512) {
                float* ch[1] = {y.data() + at};
                if (!stage->process(ch, 1, static_cast<int>(std::min<long>(512, length - at)), true)) {
                    failed = true;
                    break;
                }
            }
            if (failed) break;
            Complex sx, sy;
            for (long i = 0; i < n; ++i) {
                // Input and output are correlated with the tone under the same Hann window, so the
                // division below cancels the window and the start phase and leaves the model's own
                // gain and phase.
                const double w =
                    0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / n);
                const double theta = 2.0 * std::numbers::pi * f * static_cast<double>(lead + i) / r;
                const Complex e = std::polar(1.0, -theta);
                sx += w * static_cast<double>(x[static_cast<std::size_t>(lead + i)]) * e;
                sy += w * static_cast<double>(y[static_cast<std::size_t>(lead + i)]) * e;
            }
            h[static_cast<std::size_t>(t)] = std::norm(sx) > 0.0 ? sy / sx : Complex{};
        }
        if (failed) continue;
        double sum = 0.0;
        for (const auto& v : h) sum += std::abs(v);
        // A capture that gives practically no output has no phase to fit.
        if (sum <= toneCount * 1e-9) continue;
        std::array<Complex, toneCount> u{};
        // Reduced to unit length so that loud tones do not outweigh quiet ones; a tone that is
        // nearly silent beside the others counts as 0.
        for (int t = 0; t < toneCount; ++t)
            u[t] = std::abs(h[t]) > sum * 1e-9 ? h[t] / std::abs(h[t]) : Complex{};

        // An input lag goes before a plain lag. Lags are counted at lagRate, so 10 samples at
        // 48000 become 20 at 96000.
        double l0 = 0.0;
        if (const auto it = known.inputLags.find(file.file); it != known.inputLags.end())
            l0 = it->second;
        else if (const auto lt = known.lags.find(file.file); lt != known.lags.end())
            l0 = lt->second;
        l0 *= r / (known.lagRate > 0.0 ? known.lagRate : r);
        int lag0 = std::max(0, saturatedLag(l0));
        // The dry path cannot be delayed beyond its reach, so neither can the
        // search look further: a stored lag beyond it would only stall the one
        // thread that also loads models.
        const int reach = static_cast<int>(std::ceil(r * 2048.0 / 48000.0));
        lag0 = std::min(lag0, reach);
        // At 48000 the search covers at least 240 samples and goes 60 past the stored lag: a lag
        // of 200 gives 260.
        const int maxLag = std::max(static_cast<int>(std::lround(0.005 * r)),
                                    static_cast<int>(std::lround(0.00125 * r)) + lag0);

        // Sums the cosine of the phase left between the capture and a dry path delayed by d and
        // passed through both all-passes. A perfect match gives 15, a perfect match with reversed
        // polarity -15, so searches compare the absolute value.
        const auto score = [&](int d, double ca, double cb) {
            double s = 0.0;
            for (int t = 0; t < toneCount; ++t) {
                const double f = tones[t];
                const Complex e = std::polar(1.0, 2.0 * std::numbers::pi * f * d / r);
                s += std::real(u[t] * e * std::conj(allpassAt(ca, f, r)) * std::conj(allpassAt(cb, f, r)));
            }
            return s;
        };
        const double s0 = score(lag0, 0.0, 0.0);
        const bool storedInverted = known.inverted.count(file.file) != 0 && known.inverted.at(file.file);
        // The stored alignment's own score, polarity included. With s0 = -12 and no stored
        // inversion it is -12 while best starts at 12, so reversing the polarity alone is enough
        // for a match.
        const double sb = storedInverted ? -s0 : s0;
        double best = std::abs(s0);
        int bestLag = lag0;
        double bestA = 0.0, bestB = 0.0;

        // Corners rise by a constant factor from 10 Hz to 2000 Hz, or to 0.45 r if that is lower.
        // Entry 0 stays 0 and stands for no all-pass.
        const double q = std::pow(std::min(0.45 * r, 2000.0) / 10.0, 1.0 / 39.0);
        std::array<double, 41> corners{};
        for (int m = 1; m <= 40; ++m) corners[static_cast<std::size_t>(m)] = 10.0 * std::pow(q, m - 1);
        // conj(A_p) conj(A_p') per pair and tone, made once per file.
        std::vector<std::array<Complex, toneCount>> pairs;
        std::vector<std::pair<int, int>> pairIndex;
        {
            std::array<std::array<Complex, toneCount>, 41> single{};
            for (int p = 0; p <= 40; ++p)
                for (int t = 0; t < toneCount; ++t)
                    single[static_cast<std::size_t>(p)][static_cast<std::size_t>(t)] =
                        std::conj(allpassAt(corners[static_cast<std::size_t>(p)], tones[t], r));
            // The order of two all-passes does not matter, so p2 starts at p: 861 pairs instead of
            // 1681. Pair (0, 0) is the plain delay.
            for (int p = 0; p <= 40; ++p)
                for (int p2 = p; p2 <= 40; ++p2) {
                    std::array<Complex, toneCount> v{};
                    for (int t = 0; t < toneCount; ++t)
                        v[static_cast<std::size_t>(t)] =
                            single[static_cast<std::size_t>(p)][static_cast<std::size_t>(t)] *
                            single[static_cast<std::size_t>(p2)][static_cast<std::size_t>(t)];
                    pairs.push_back(v);
                    pairIndex.emplace_back(p, p2);
                }
        }
        std::array<Complex, toneCount> v{};
        for (int d = 0; d <= maxLag; ++d) {
            if ((d & 63) == 0 && yielding()) return out;
            for (int t = 0; t < toneCount; ++t)
                v[static_cast<std::size_t>(t)] = u[static_cast<std::size_t>(t)] *
                                                 std::polar(1.0, 2.0 * std::numbers::pi * tones[t] * d / r);
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                double s = 0.0;
                for (int t = 0; t < toneCount; ++t)
                    s += std::real(v[static_cast<std::size_t>(t)] * pairs[k][static_cast<std::size_t>(t)]);
                // Strictly greater, so among equal scores the stored lag or else the smaller lag
                // stays.
                if (std::abs(s) > best) {
                    best = std::abs(s);
                    bestLag = d;
                    bestA = corners[static_cast<std::size_t>(pairIndex[k].first)];
                    bestB = corners[static_cast<std::size_t>(pairIndex[k].second)];
                }
            }
        }
        // The centre is copied because the best values move during the refinement. It tries 3 lags
        // to either side and an eighth of a corner step at a time, up to one full step each way; a
        // corner of 0 stays 0.
        const int lc = bestLag;
        const double ca0 = bestA, cb0 = bestB;
        for (int delta = -3; delta <= 3; ++delta) {
            const int d = lc + delta;
            if (d < 0 || d > maxLag) continue;
            for (int i = -8; i <= 8; ++i) {
                if (ca0 <= 0.0 && i != 0) continue;
                const double ca = ca0 > 0.0 ? ca0 * std::pow(q, i / 8.0) : 0.0;
                for (int k = -8; k <= 8; ++k) {
                    if (cb0 <= 0.0 && k != 0) continue;
                    const double cb = cb0 > 0.0 ? cb0 * std::pow(q, k / 8.0) : 0.0;
                    const double s = std::abs(score(d, ca, cb));
                    if (s > best) best = s, bestLag = d, bestA = ca, bestB = cb;
                }
            }
        }
        const bool invert = score(bestLag, bestA, bestB) < 0.0;
        if (!(sb + toneCount * 1e-12 < best)) continue;
        CleanMatch m;
        m.lagSamples = bestLag;
        m.invert = invert;
        // The lower corner comes first; a single corner takes the first place with 0 behind it.
        if (bestA > 0.0 && bestB > 0.0)
            m.allpassHz = {std::min(bestA, bestB), std::max(bestA, bestB)};
        else if (bestA > 0.0 || bestB > 0.0)
            m.allpassHz = {bestA > 0.0 ? bestA : bestB, 0.0};
        // lagSamples is counted at this rate and means nothing without it.
        m.sampleRate = r;
        out[file.file] = m;
    }
    return out;
}

}  // namespace velomamp::core
