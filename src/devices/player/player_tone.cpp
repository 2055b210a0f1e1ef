// Tone controls as parametric band sets and minimum-phase curve filters.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "cabinets/complex_fft.h"
#include "devices/player/rig_player.h"

namespace tarnwick::rigplayer {

using velomamp::device::stepNumber;

namespace {

// A tone whose placement is neither "pre" nor "post" matches no side, so the rebuild functions
// skip it for both.
bool selectsSide(const Library::Tone& t, int side) {
    return (side == 0 && t.placement == "pre") || (side == 1 && t.placement == "post");
}

// Points are evenly spaced in log frequency: 20 to 20000 with 4 points gives 20, 200, 2000, 20000.
// Both limits must be positive. A count below 1 returns an empty grid, which callers treat as
// having no curve, and a count of 1 is raised to 2 so that n - 1 is never zero.
std::vector<double> gridOf(double lo, double hi, int points) {
    std::vector<double> g;
    if (points < 1) return g;
    const int n = std::max(points, 2);
    for (int i = 0; i < n; ++i) g.push_back(lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1)));
    return g;
}

// Flattens a curve outside its trusted index range, or entirely when the range
// contradicts itself.
template <typename Control>
std::vector<double> trusted(const Control& t, std::vector<double> curve) {
    // All four bounds at zero count as no range given, and the curve then passes through
    // unchanged.
    const bool given =
        t.trustedLoIndex != 0 || t.trustedHiIndex != 0 || t.trustedLoHz > 0.0 || t.trustedHiHz > 0.0;
    if (t.trustedLevels <= 1 || !given || curve.empty()) return curve;
    // The Hz bounds serve only for this consistency check; the flattening further down goes by
    // index alone.
    if (t.trustedHiIndex < t.trustedLoIndex || (t.trustedHiHz > 0.0 && t.trustedLoHz >= t.trustedHiHz)) {
        std::fill(curve.begin(), curve.end(), 0.0);
        return curve;
    }
    const int n = static_cast<int>(curve.size());
    // Clamping keeps both indices inside the curve and preserves lo <= hi. With 8 points, lo 2 and
    // hi 5, entries 0 and 1 copy entry 2, and entries 6 and 7 copy entry 5.
    const int lo = std::clamp(t.trustedLoIndex, 0, n - 1);
    const int hi = std::clamp(t.trustedHiIndex, 0, n - 1);
    for (int i = 0; i < lo; ++i) curve[static_cast<std::size_t>(i)] = curve[static_cast<std::size_t>(lo)];
    for (int i = hi + 1; i < n; ++i) curve[static_cast<std::size_t>(i)] = curve[static_cast<std::size_t>(hi)];
    return curve;
}

// The curve's value at f: held at both ends, linear in log frequency between.
double valueAt(const std::vector<double>& curve, const std::vector<double>& grid, double f) {
    const std::size_t n = std::min(curve.size(), grid.size());
    if (n == 0) return 0.0;
    // This also catches 0 Hz, which designMinimumPhase asks for at bin 0, before any logarithm is
    // taken.
    if (f <= grid.front()) return curve.front();
    if (f >= grid[n - 1]) return curve[n - 1];
    for (std::size_t i = 1; i < n; ++i) {
        if (f > grid[i]) continue;
        const double a = grid[i - 1], b = grid[i];
        // Two equal neighbouring grid points would make log(b / a) zero, so the lower value is
        // used instead of dividing.
        if (!(a < b)) return curve[i - 1];
        // For f = 200 between 100 and 400 the weight is log 2 / log 4 = 0.5, halfway between the
        // two values.
        return curve[i - 1] + (curve[i] - curve[i - 1]) * std::log(f / a) / std::log(b / a);
    }
    return curve[n - 1];
}

}  // namespace

// On failure position is left untouched, and the false result tells rebuildFilters to match the
// value as text instead. With a sweep of 10, "3" gives 0.3 and "12" is held at 1.0.
bool sweepPosition(const Library::Tone& tone, const std::string& value, double& position) {
    if (tone.sweep <= 0) return false;
    const auto n = stepNumber(value);
    if (!n) return false;
    position = std::clamp(static_cast<double>(*n) / tone.sweep, 0.0, 1.0);
    return true;
}

// Computes one second-order section, normalised so that its leading denominator coefficient is 1.
// Any type other than the two shelves and the tilt becomes a peaking band.
BandCoefficients designBand(int type, double hz, double q, double gainDb, double pivot, double sampleRate) {
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Staying below half the sample rate keeps sin(w0), and therefore alpha, positive.
    const double f = std::clamp(hz, 10.0, 0.49 * fs);
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    const double qq = std::min(q, 20.0);
    // Q is effectively held between 0.05 and 20: sin(w0) / 0.1 is what Q = 0.05 would give, so a
    // zero or negative Q never reaches the division.
    const double alpha = qq < 0.05 ? std::sin(w0) / 0.1 : std::sin(w0) / (2.0 * qq);
    // Dividing by 40 rather than 20 makes a the square root of the linear gain; the peaking form
    // reaches a * a at its centre, which is the full gainDb.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double cw = std::cos(w0);
    double b0, b1, b2, a0, a1, a2;
    // The high shelf is the low shelf with the sign of cw flipped and b1 and a1 negated, so a
    // change to one branch needs its mirror in the other.
    const auto shelf = [&](bool high) {
        const double sa = 2.0 * std::sqrt(a) * alpha;
        if (!high) {
            b0 = a * ((a + 1) - (a - 1) * cw + sa);
            b1 = 2 * a * ((a - 1) - (a + 1) * cw);
            b2 = a * ((a + 1) - (a - 1) * cw - sa);
            a0 = (a + 1) + (a - 1) * cw + sa;
            a1 = -2 * ((a - 1) + (a + 1) * cw);
            a2 = (a + 1) + (a - 1) * cw - sa;
        } else {
            b0 = a * ((a + 1) + (a - 1) * cw + sa);
            b1 = -2 * a * ((a - 1) + (a + 1) * cw);
            b2 = a * ((a + 1) + (a - 1) * cw - sa);
            a0 = (a + 1) - (a - 1) * cw + sa;
            a1 = 2 * ((a - 1) - (a + 1) * cw);
            a2 = (a + 1) - (a - 1) * cw - sa;
        }
    };
    if (type == Library::lowShelf) {
        shelf(false);
    } else if (type == Library::highShelf || type == Library::tilt) {
        shelf(true);
    } else {
        b0 = 1 + alpha * a;
        b1 = -2 * cw;
        b2 = 1 - alpha * a;
        a0 = 1 + alpha / a;
        a1 = -2 * cw;
        a2 = 1 - alpha / a;
    }
    BandCoefficients c{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    // A tilt is a high shelf lowered as a whole by pivot times its gain: 6 dB with pivot 0.5 puts
    // the lows at -3 dB and the highs at +3 dB. Only the numerator is scaled, since the
    // denominator sets the shape.
    if (type == Library::tilt) {
        const double s = std::pow(10.0, -gainDb * std::clamp(pivot, 0.0, 1.0) / 20.0);
        c.b0 *= s, c.b1 *= s, c.b2 *= s;
    }
    return c;
}

// Holds the curve at both ends, not just below lo: points under lo take the value of the first
// point inside, and points over hi that of the last. Contradictory positive bounds give a flat 0
// dB curve.
std::vector<double> holdBelow(std::vector<double> curve, const std::vector<double>& grid, double lo,
                              double hi) {
    if (curve.size() != grid.size()) return curve;
    if (lo > 0.0 && hi > 0.0 && lo >= hi) {
        std::fill(curve.begin(), curve.end(), 0.0);
        return curve;
    }
    // Reached with lo >= hi only when a bound is not positive, for example hi = 0; the curve is
    // then returned as it came.
    if (!(lo < hi)) return curve;
    const std::size_t n = grid.size();
    std::size_t first = n;
    // On a grid of 20, 40, 80, 160 with lo = 50, first is 2, so the entries at 20 and 40 take the
    // value at 80. If no point reaches lo, nothing is changed.
    for (std::size_t i = 0; i < n; ++i)
        if (grid[i] >= lo) {
            first = i;
            break;
        }
    if (first < n)
        for (std::size_t i = 0; i < first; ++i) curve[i] = curve[first];
    std::size_t last = n;
    // The decrement sits in the condition so that index 0 is visited without the unsigned counter
    // wrapping.
    for (std::size_t i = n; i-- > 0;)
        if (grid[i] <= hi) {
            last = i;
            break;
        }
    if (last < n)
        for (std::size_t i = last + 1; i < n; ++i) curve[i] = curve[last];
    return curve;
}

// Turns a dB curve into 1024 filter taps by deriving the phase from the log magnitude through its
// cepstrum. An empty result means there is nothing to filter, and callers then set their flat
// flag.
std::vector<float> designMinimumPhase(const std::vector<double>& curve, const std::vector<double>& grid,
                                      double fs) {
    if (curve.size() < 2 || !(fs > 0.0) || grid.size() != curve.size()) return {};
    double peak = 0.0;
    for (double v : curve) peak = std::max(peak, std::abs(v));
    // A curve that stays within 0.05 dB of zero is treated as flat.
    if (peak < 0.05) return {};

    constexpr int n = 8192;
    std::vector<double> mag(n / 2 + 1);
    // Bin k lies at k * fs / n Hz, about 5.86 Hz apart at 48000, and its dB value becomes a linear
    // magnitude.
    for (int k = 0; k <= n / 2; ++k) mag[k] = std::pow(10.0, valueAt(curve, grid, k * fs / n) / 20.0);

    std::vector<std::complex<float>> x(n);
    // The floor of 1e-5, or -100 dB, keeps the logarithm finite.
    for (int k = 0; k <= n / 2; ++k) x[k] = static_cast<float>(std::log(std::max(mag[k], 1e-5)));
    // Mirroring the upper bins makes the spectrum even, so its inverse transform is real.
    for (int k = 1; k < n / 2; ++k) x[n - k] = x[k];
    velomamp::dsp::complexFft(x.data(), n, true);
    for (auto& v : x) v /= static_cast<float>(n);
    // Doubling the first half and clearing the second folds the cepstrum into a causal one, which
    // is what makes the phase minimum. Entries 0 and n / 2 have no mirror partner and keep their
    // weight.
    for (int i = 1; i < n / 2; ++i) {
        x[i] *= 2.0f;
        x[n - i] = 0.0f;
    }
    velomamp::dsp::complexFft(x.data(), n, false);
    std::vector<std::complex<float>> s(n);
    s[0] = static_cast<float>(mag[0]);
    s[n / 2] = static_cast<float>(mag[n / 2]);
    // After the forward transform the imaginary part holds the phase. The magnitude comes from mag
    // again, so the log floor does not affect it, and the conjugate upper half keeps the impulse
    // response real.
    for (int k = 1; k < n / 2; ++k) {
        const double phi = x[k].imag();
        s[k] = std::complex<float>(static_cast<float>(mag[k] * std::cos(phi)),
                                   static_cast<float>(mag[k] * std::sin(phi)));
        s[n - k] = std::conj(s[k]);
    }
    velomamp::dsp::complexFft(s.data(), n, true);
    std::vector<float> taps(1024);
    for (int i = 0; i < 1024; ++i) {
        float h = s[i].real() / static_cast<float>(n);
        // The last 256 taps fade out along a raised cosine, with weight 1 at 768 and 0.5 at 896,
        // so that cutting the response at 1024 leaves no step.
        if (i >= 768) h *= static_cast<float>((1.0 + std::cos(std::numbers::pi * (i - 768) / 256.0)) / 2.0);
        taps[static_cast<std::size_t>(i)] = h;
    }
    return taps;
}

// Copies the set into a free slot and swaps that slot in as current. Testing and claiming a slot
// are separate steps, so a side needs one publisher at a time. With all four slots busy, nothing
// is published and current stays as it is.
void RigPlayer::publishBands(int side, const BandSet& set) {
    Mailbox& box = mailboxes[static_cast<std::size_t>(side)];
    for (int k = 0; k < 4; ++k) {
        // The acquire load pairs with the release store that frees a slot, so earlier use of the
        // slot is finished before it is overwritten.
        if (box.busy[static_cast<std::size_t>(k)].load(std::memory_order_acquire) != 0) continue;
        box.slots[static_cast<std::size_t>(k)] = set;
        // The slot is marked busy before the exchange, so it is never current while still looking
        // free. The exchange's release half then makes both this mark and the copied set visible
        // to whoever acquires the index.
        box.busy[static_cast<std::size_t>(k)].store(1, std::memory_order_relaxed);
        const int previous = box.current.exchange(k, std::memory_order_acq_rel);
        // A negative index means there was no current slot to hand back.
        if (previous >= 0) box.busy[static_cast<std::size_t>(previous)].store(0, std::memory_order_release);
        return;
    }
}

void RigPlayer::rebuildBands(int side) {
    BandSet set;
    const double fs = sampleRate;
    const auto add = [&](const BandCoefficients& c) {
        // Bands beyond the capacity are left out, so tones earlier in stage.tones take precedence.
        if (set.count < BandSet::capacity) set.bands[static_cast<std::size_t>(set.count++)] = c;
    };
    // The frequency and Q a frequency-source control gives sections that name it.
    const auto source = [&](const std::string& name, double& hz, double& q) -> bool {
        for (const auto& t : stage.tones) {
            // A tone qualifies as a source only if it has positions, no sections of its own and a
            // positive frequency at its first position.
            if (t.name != name || t.positions.empty() || !t.sections.empty() ||
                !(t.positions.front().hz > 0.0))
                continue;
            std::string text;
            // find is used so that the lookup adds no entry; an unset control falls back to its
            // default, then to its reference.
            if (const auto it = toneValues.find(t.name); it != toneValues.end())
                text = it->second;
            else
                text = t.defaultValue.empty() ? t.reference : t.defaultValue;
            // An exact text match wins over reading the value as a sweep number.
            for (const auto& p : t.positions)
                if (p.value == text) {
                    hz = p.hz, q = p.q;
                    return hz > 0.0;
                }
            double x = 0.0;
            if (!sweepPosition(t, text, x)) return false;
            const auto& ps = t.positions;
            std::size_t lo = 0, hi = 0;
            // The search relies on positions being in ascending norm order. Values beyond either
            // end use the end position without extrapolating.
            if (x <= ps.front().norm) {
                lo = hi = 0;
            } else if (x >= ps.back().norm) {
                lo = hi = ps.size() - 1;
            } else {
                for (std::size_t i = 1; i < ps.size(); ++i)
                    if (x <= ps[i].norm) {
                        lo = i - 1, hi = i;
                        break;
                    }
            }
            if (!(ps[lo].hz > 0.0) || !(ps[hi].hz > 0.0)) return false;
            if (ps[hi].norm > ps[lo].norm) {
                // Frequency moves geometrically and Q linearly: halfway from 100 Hz, Q 1 to 400
                // Hz, Q 2 gives 200 Hz, Q 1.5.
                const double t2 = (x - ps[lo].norm) / (ps[hi].norm - ps[lo].norm);
                hz = ps[lo].hz * std::pow(ps[hi].hz / ps[lo].hz, t2);
                q = ps[lo].q + (ps[hi].q - ps[lo].q) * t2;
            } else {
                hz = ps[lo].hz, q = ps[lo].q;
            }
            return true;
        }
        return false;
    };

    for (const auto& t : stage.tones) {
        if (!selectsSide(t, side)) continue;
        if (t.sections.empty()) {
            // Tones with neither sections nor bands add nothing here; they are curves for
            // rebuildFilters or frequency sources.
            if (std::none_of(t.positions.begin(), t.positions.end(),
                             [](const auto& p) { return !p.bands.empty(); }))
                continue;
            const std::string& text = toneValues[t.name];
            for (const auto& p : t.positions)
                if (p.value == text) {
                    for (const auto& b : p.bands) add(designBand(b.type, b.hz, b.q, b.gainDb, b.pivot, fs));
                    break;
                }
            continue;
        }
        double x = 0.0;
        if (!sweepPosition(t, toneValues[t.name], x)) continue;
        // d is the signed distance from the reference, scaled separately on each side so that both
        // ends of the sweep reach 1 in size. With sweep 10 and reference 4, a value of 7 gives 0.5
        // and a value of 2 gives -0.5. Without a usable reference d stays 0, and so does each
        // section's gain.
        double d = 0.0;
        const auto ref = stepNumber(t.reference);
        if (t.sweep > 0 && ref && *ref <= t.sweep) {
            const double r = static_cast<double>(*ref) / t.sweep;
            if (std::abs(x - r) < 1e-12)
                d = 0.0;
            else if (x < r)
                d = r == 0.0 ? 0.0 : (x - r) / r;
            else
                d = r == 1.0 ? 0.0 : (x - r) / (1.0 - r);
            d = std::clamp(d, -1.0, 1.0);
        }
        for (const auto& s : t.sections) {
            const std::size_t end = d < 0.0 ? 0 : 1;
            // Each side has its own full-scale gain, sign included: with rangeDb of -12 and 6, d =
            // -0.5 gives -6 dB and d = 0.5 gives +3 dB.
            const double gain = d < 0.0 ? s.rangeDb[0] * std::abs(d) : s.rangeDb[1] * d;
            double srcHz = 0.0, srcQ = 0.0;
            const bool fromSource = !s.hzBy.empty() && source(s.hzBy, srcHz, srcQ) && srcHz > 0.0;
            double hz = s.hz;
            // A named source overrides the section's own travel. Otherwise frequency moves
            // geometrically towards its end value: 400 towards 1600 at |d| = 0.5 gives 800.
            if (fromSource)
                hz = srcHz;
            else if (s.hzAt[end] > 0.0 && s.hz > 0.0)
                hz = s.hz * std::pow(s.hzAt[end] / s.hz, std::abs(d));
            double q = s.q;
            if (fromSource && srcQ > 0.0)
                q = srcQ;
            else if (s.qAt[end] > 0.0)
                q = s.q + (s.qAt[end] - s.q) * std::abs(d);
            add(designBand(s.type, hz, q, gain, s.pivot, fs));
        }
    }
    // An empty set is published too, so bands from an earlier setting do not linger.
    publishBands(side, set);
}

// Adds the dB curves of the side's tones on the shared playerGrid, which multiplies their gains,
// and designs a single filter from the sum.
void RigPlayer::rebuildFilters(int side) {
    std::vector<double> sum(playerGrid.size(), 0.0);
    bool anyCurve = false;
    for (const auto& t : stage.tones) {
        if (!selectsSide(t, side) || t.positions.empty()) continue;
        if (std::any_of(t.positions.begin(), t.positions.end(),
                        [](const auto& p) { return !p.bands.empty(); }))
            continue;
        // This is a frequency source, which only steers sections in rebuildBands and has no curve
        // of its own.
        if (t.sections.empty() && t.positions.front().hz > 0.0) continue;
        const std::vector<double> grid = gridOf(t.gridLoHz, t.gridHiHz, t.gridPoints);
        const std::string& text = toneValues[t.name];
        std::vector<double> curve;
        double x = 0.0;
        if (grid.empty()) continue;
        const std::size_t n = grid.size();
        if (sweepPosition(t, text, x)) {
            std::vector<std::pair<std::vector<double>, double>> usable;
            // Positions whose curve length differs from the grid are left out, because their
            // values could not be paired with frequencies.
            for (const auto& p : t.positions)
                if (p.db.size() == n) usable.emplace_back(trusted(t, p.db), p.norm);
            if (usable.empty()) continue;
            if (usable.size() == 1 || x <= usable.front().second) {
                curve = usable.front().first;
            } else if (x >= usable.back().second) {
                curve = usable.back().first;
            } else {
                for (std::size_t i = 1; i < usable.size(); ++i) {
                    if (x > usable[i].second) continue;
                    const double span = usable[i].second - usable[i - 1].second;
                    // Two positions with practically the same norm would divide by almost zero, so
                    // the lower curve is used.
                    const double tt = span <= 1e-12 ? 0.0 : (x - usable[i - 1].second) / span;
                    const auto& a = usable[i - 1].first;
                    const auto& b = usable[i].first;
                    curve.resize(std::min(a.size(), b.size()));
                    for (std::size_t j = 0; j < curve.size(); ++j) curve[j] = a[j] + (b[j] - a[j]) * tt;
                    break;
                }
            }
        } else {
            for (const auto& p : t.positions)
                if (p.value == text && p.db.size() == n) {
                    curve = trusted(t, p.db);
                    break;
                }
            if (curve.empty()) continue;
        }
        // Values below 50 Hz are held at the first grid point from 50 Hz up. The upper limit is
        // the grid's own end, so the top is unchanged, while a grid ending at or below 50 Hz
        // yields a flat curve.
        curve = holdBelow(curve, grid, 50.0, grid.back());
        if (curve.empty()) continue;
        anyCurve = true;
        for (std::size_t i = 0; i < playerGrid.size(); ++i) sum[i] += valueAt(curve, grid, playerGrid[i]);
    }
    const std::vector<float> taps =
        anyCurve ? designMinimumPhase(sum, playerGrid, sampleRate) : std::vector<float>{};
    auto& f = filterStage[static_cast<std::size_t>(side)];
    // Curves that cancel out, such as +3 dB against -3 dB, give no taps and end up flat, as does
    // any call made before prepared is set.
    if (!taps.empty() && prepared) {
        velomamp::cabs::processIrSpectrum(f, taps.data(), static_cast<int>(taps.size()), sampleRate);
        flat[static_cast<std::size_t>(side)].store(false, std::memory_order_relaxed);
    } else {
        flat[static_cast<std::size_t>(side)].store(true, std::memory_order_relaxed);
    }
}

void RigPlayer::rebuildBlend() {
    // Clearing first keeps old taps from surviving when the blend has no dry curve that fits its
    // grid.
    blendTaps.clear();
    // Without a blend the gains are fixed at dry 0 and wet 1, and updateBlendGains is not called.
    if (stage.blends.empty()) {
        hasBlend.store(false, std::memory_order_relaxed);
        blendFlat.store(true, std::memory_order_relaxed);
        blendDry.store(0.0f, std::memory_order_relaxed);
        blendWet.store(1.0f, std::memory_order_relaxed);
        return;
    }
    const Library::Blend& b = stage.blends.front();
    hasBlend.store(true, std::memory_order_relaxed);
    const std::vector<double> grid = gridOf(b.gridLoHz, b.gridHiHz, b.gridPoints);
    const std::size_t n = grid.size();
    if (n >= 1 && b.dry.size() == n) {
        std::vector<double> curve = trusted(b, b.dry);
        curve = holdBelow(curve, grid, 50.0, grid.back());
        blendTaps = designMinimumPhase(curve, grid, sampleRate);
    }
    if (!blendTaps.empty() && prepared) {
        velomamp::cabs::processIrSpectrum(blendStage, blendTaps.data(), static_cast<int>(blendTaps.size()),
                                          sampleRate);
        blendFlat.store(false, std::memory_order_relaxed);
    } else {
        blendFlat.store(true, std::memory_order_relaxed);
    }
    // Runs whether or not the dry path got a filter, since the gains are needed in both cases.
    updateBlendGains();
}

// Commits both side filters and the blend filter together, including those currently marked flat.
void RigPlayer::commitFilters() {
    for (auto& f : filterStage) f.commitPending();
    blendStage.commitPending();
}

}  // namespace tarnwick::rigplayer
