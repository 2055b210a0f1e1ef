/*
 * Finds the pitch of a single note by normalised autocorrelation and follows its level to tell a
 * steady tone, and mains hum in particular, from a played one. setRate prepares the filters and
 * clears the histories; detect then turns the ring's samples into a frequency and a level.
 * updatePitch smooths the frequency into noteHz and cents, and followLevel runs the level through
 * the Waiting, Attack and Steady states. followLevel reads noteHz, so it sees the current pitch
 * only if updatePitch ran before it.
 */
#include "tuner/mono_tuner.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "tuner/tuner_ring.h"

namespace velomamp::tuner {

namespace {
// About a quarter of a second at the decimated rate of roughly 12 kHz.
constexpr std::size_t windowSamples = 3072;

// The parabola's vertex offset through three neighbours, within one lag.
double parabolaOffset(double a, double b, double c) noexcept {
    // For 0.8, 1.0, 0.9 the denominator is -0.3 and the offset 0.17, towards the higher neighbour.
    // Three points on a line have no vertex and give 0.
    const double den = a - 2 * b + c;
    return std::abs(den) > 1e-12 ? std::clamp(0.5 * (a - c) / den, -1.0, 1.0) : 0.0;
}
}  // namespace

// Reserving the largest sizes here keeps the noexcept methods from allocating; nsdf needs half the
// window plus lag 0.
MonoTuner::MonoTuner() : linear(TunerRing::capacity, 0.0f) {
    decimated.reserve(TunerRing::capacity);
    nsdf.reserve(1537);
    energyPrefix.reserve(windowSamples + 1);
    refineNsdf.reserve(771);  // 2h + 3 lags for the longest period
    pitchHistory.reserve(5);
}

void MonoTuner::setRate(double r) {
    rate = std::max(r, 8000.0);
    // Brings the rate near 12 kHz: 48000 gives 4, and 44100 also gives 4, for 11025 Hz.
    decimation = static_cast<std::int32_t>(std::lround(rate / 12000.0));
    if (decimation < 2) decimation = 1;
    // The constant is 2 * pi * 1500, a 1500 Hz cutoff that removes what decimation would fold
    // back.
    const double w = 9424.77796076938 / rate;
    // Together the two sections form a fourth-order Butterworth low-pass.
    lowPass[0] = Biquad::lowPass(w, 1.0823922);
    lowPass[1] = Biquad::lowPass(w, 2.61312592);
    configuredRate = r;
    pitchHistory.clear();
    noteHz = cents = 0;
    // An empty level history makes the next followLevel start over, which also resets steadyLevel.
    levelCount = 0;
    levelState = Waiting;
    hum = 0;
}

// Compares the window with itself tau samples later: 1 for a perfect repeat, -1 for an inverted
// one. It needs tau no greater than count and an energyPrefix built from the same samples.
double MonoTuner::normalisedDifference(int tau, std::size_t count) const noexcept {
    const float* x = decimated.data();
    const std::size_t n = count - static_cast<std::size_t>(tau);
    // Eight running sums keep the vector units busy (the sum is a dependency
    // chain otherwise).
    double acc[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) acc[k] += static_cast<double>(x[i + k]) * x[i + k + tau];
    for (; i < n; ++i) acc[0] += static_cast<double>(x[i]) * x[i + tau];
    const double acf = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    // Energy of the two overlapping stretches, the first count - tau samples and the last, each
    // read from the prefix sums without another loop.
    const double m = energyPrefix[count - tau] + energyPrefix[count] - energyPrefix[tau];
    return m > 1e-12 ? 2 * acf / m : 0.0;
}

void MonoTuner::detect(const TunerRing& ring, double& f, double& g) noexcept {
    ring.copyLinear(std::span<float>(linear.data(), linear.size()));
    // A non-finite sample counts as silence, as in the strobe and the tracker: one
    // would otherwise blank the needle for as long as it stays in the ring.
    for (float& v : linear)
        if (!std::isfinite(v)) v = 0.0f;
    f = decimation > 128 ? 0.0 : findFrequency();
    // The level covers the newest 100 ms, 4800 samples at 48 kHz; the lower clamp keeps the
    // divisor above zero.
    const auto u =
        static_cast<std::size_t>(std::clamp<long>(std::lround(configuredRate * 100 / 1000), 1, 32768));
    double sum = 0, sumSq = 0;
    for (std::size_t i = linear.size() - u; i < linear.size(); ++i) {
        sum += linear[i];
        sumSq += static_cast<double>(linear[i]) * linear[i];
    }
    const double mean = sum / u;
    // Taking off the squared mean ignores a DC offset; rounding could push the difference just
    // below zero, hence the max.
    g = std::sqrt(std::max(0.0, sumSq / u - mean * mean));
}

double MonoTuner::findFrequency() noexcept {
    const double dr = rate / decimation;
    decimated.clear();
    // The whole ring is filtered again on each call, so the state starts from zero and nothing
    // carries over.
    double z[2][2] = {};
    int phase = 0;
    const Biquad first = lowPass[0], second = lowPass[1];  // kept in registers
    for (const float x : linear) {
        const double y = second.process(first.process(x, z[0]), z[1]);
        if (++phase == decimation) {
            phase = 0;
            decimated.push_back(static_cast<float>(y));
        }
    }
    // Keeps the newest samples.
    if (decimated.size() > windowSamples)
        decimated.erase(decimated.begin(), decimated.end() - static_cast<std::ptrdiff_t>(windowSamples));
    const std::size_t p = decimated.size();
    if (p == 0) return 0;
    double mean = 0;
    for (float v : decimated) mean += v;
    mean /= static_cast<double>(p);
    double sq = 0;
    for (float& v : decimated) {
        // A remaining offset would correlate at every lag and could hide the dip searched for
        // below.
        v = static_cast<float>(v - mean);
        sq += static_cast<double>(v) * v;
    }
    if (floorAmplitude > std::sqrt(sq / static_cast<double>(p))) return 0;

    // Entry i is the energy of the first i samples, hence the leading zero.
    energyPrefix.assign(1, 0.0);
    for (float v : decimated) energyPrefix.push_back(energyPrefix.back() + static_cast<double>(v) * v);
    // Lags run from 1600 Hz down to lowestHz, but not past half the window, so at least half of it
    // still overlaps.
    const int minLag = std::max(2, static_cast<int>(std::floor(dr / 1600)));
    const int maxLag = std::min(static_cast<int>(p / 2), static_cast<int>(dr / lowestHz));
    if (minLag + 2 >= maxLag) return 0;
    nsdf.assign(static_cast<std::size_t>(maxLag) + 1, 0.0f);
    nsdf[0] = 1;
    for (int tau = 1; tau <= maxLag; ++tau)
        nsdf[static_cast<std::size_t>(tau)] = static_cast<float>(normalisedDifference(tau, p));

    // Skips the lobe around lag 0, where any signal resembles itself; without a dip there is no
    // period to find.
    int firstDip = 1;
    while (firstDip <= maxLag && nsdf[static_cast<std::size_t>(firstDip)] > 0) ++firstDip;
    if (firstDip > maxLag) return 0;
    const int s = std::max(firstDip, minLag);
    // Strict on the left only, so a flat top counts once. The search starts at lag 2 or later and
    // ends before maxLag, which keeps both neighbours in range.
    auto isPeak = [&](int k) { return nsdf[k] > nsdf[k - 1] && nsdf[k] >= nsdf[k + 1]; };
    float top = 0;
    bool any = false;
    for (int k = s; k < maxLag; ++k)
        if (isPeak(k) && (!any || nsdf[k] > top)) {
            top = nsdf[k];
            any = true;
        }
    if (!any || top <= 0) return 0;
    // Multiples of the period peak about as high as the period itself, so the earliest peak within
    // 90% of the best wins. With 0.93 at lag 100 and 0.97 at lag 200 the threshold is 0.873 and
    // lag 100 is taken, not the octave below.
    int chosen = -1;
    for (int k = s; k < maxLag && chosen < 0; ++k)
        if (isPeak(k) && nsdf[k] >= static_cast<float>(0.9 * top)) chosen = k;
    if (chosen < 0) return 0;
    const double a = nsdf[chosen - 1], b = nsdf[chosen], c = nsdf[chosen + 1];
    const double delta = parabolaOffset(a, b, c);
    // Height of the parabola at its vertex, which can overshoot 1.
    const double clarity = std::min(1.0, b - 0.25 * (a - c) * delta);
    if (clarity < 0.85) return 0;
    double period = chosen + delta;

    // Refine over several periods: the error of one lag spreads over m.
    const int q = static_cast<int>(static_cast<double>(p) / (2 * period));
    if (q >= 2) {
        const int m = std::min(q, 8);
        const long lag = std::lround(m * period);
        const int h = std::max(2, static_cast<int>(0.25 * period));
        const long lo = lag - h - 1;
        // Keeps every lag of the search, neighbours included, inside the window.
        if (lag + h < static_cast<long>(p) - 1 && lo > 0) {
            refineNsdf.resize(static_cast<std::size_t>(2 * h + 3));
            for (int i = 0; i < 2 * h + 3; ++i)
                refineNsdf[static_cast<std::size_t>(i)] = normalisedDifference(static_cast<int>(lo) + i, p);
            int y = 1;
            for (int i = 2; i <= 2 * h + 1; ++i)
                if (refineNsdf[i] > refineNsdf[y]) y = i;
            // Accepts only a true local peak that is nearly as clear as the first; otherwise the
            // coarse period stands.
            if (refineNsdf[y - 1] < refineNsdf[y] && refineNsdf[y] > 0.75 * clarity &&
                refineNsdf[y] >= refineNsdf[y + 1])
                period = (lo + y + parabolaOffset(refineNsdf[y - 1], refineNsdf[y], refineNsdf[y + 1])) / m;
        }
    }
    return dr / period;
}

void MonoTuner::updatePitch(double f, std::uint32_t now) noexcept {
    bool fresh = false;
    if (f > 0) {
        // After a gap of more than 100 ms the old readings belong to another note, so median and
        // smoothing start again. Unsigned subtraction keeps the age right when the clock wraps.
        if (pitchHistory.empty() || now - lastPitchAt > 100) {
            pitchHistory.clear();
            fresh = true;
        }
        if (pitchHistory.size() >= 5) pitchHistory.erase(pitchHistory.begin());
        pitchHistory.push_back(static_cast<float>(f));
        lastPitchAt = now;
    } else if (pitchHistory.empty() || now - lastPitchAt >= 701) {
        pitchHistory.clear();
        noteHz = 0;
        return;
    }
    float sorted[5];
    const std::size_t n = pitchHistory.size();
    std::copy(pitchHistory.begin(), pitchHistory.end(), sorted);
    // The median drops a single stray reading once three are held; with an even count it takes the
    // upper middle one.
    std::nth_element(sorted, sorted + n / 2, sorted + n);
    noteHz = sorted[n / 2];
    float c = 0;
    if (noteHz > 0) {
        // Semitones on a scale where referenceHz is 69; the distance to the nearest whole one is
        // the cents. With a 440 Hz reference, 445 Hz reads about +19.6.
        const float note = 12.0f * std::log2(noteHz / referenceHz) + 69.0f;
        c = (note - static_cast<float>(std::lroundf(note))) * 100.0f;
    }
    if (!fresh) c = cents + (c - cents) * 0.3f;
    cents = c;
}

// Matches the first four multiples of 50 and 60 Hz within 3.5 cents: 100.2 Hz is 3.46 cents off
// and counts as 50, 100.3 Hz does not.
std::int32_t MonoTuner::humFor(double hz) noexcept {
    if (!(hz > 0)) return 0;
    auto near = [&](double base) {
        for (int k = 1; k <= 4; ++k)
            if (std::abs(1200.0 * std::log2(hz / (base * k))) <= 3.5) return true;
        return false;
    };
    return near(50) ? 50 : near(60) ? 60 : 0;
}

// Picks the entry whose age is closest to ago, at most 30 ms off, or null if none is.
const MonoTuner::LevelEntry* MonoTuner::entryNear(std::uint32_t now, std::uint32_t ago) const noexcept {
    const LevelEntry* best = nullptr;
    std::int64_t bestDistance = 31;
    for (int i = 0; i < levelCount; ++i) {
        const LevelEntry& e = entryAt(i);
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(now - e.timeMs) - ago);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &e;
        }
    }
    return best;
}

// Least-squares slope in dB per second, with time running up to now so that a falling level is
// negative. Fewer than eight entries give false and leave slope as it was.
bool MonoTuner::levelSlope(std::uint32_t now, std::uint32_t maxAge, double& slope) const noexcept {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < levelCount; ++i) {
        const LevelEntry& e = entryAt(i);
        const std::uint32_t age = now - e.timeMs;
        if (age > maxAge) continue;
        const double x = -static_cast<double>(age) / 1000.0;
        n += 1;
        sx += x;
        sy += e.levelDb;
        sxx += x * x;
        sxy += x * e.levelDb;
    }
    const double den = n * sxx - sx * sx;
    if (!(n > 7 && den > 0)) return false;
    slope = (n * sxy - sx * sy) / den;
    return true;
}

bool MonoTuner::levelsWithin(std::uint32_t now, std::uint32_t maxAge, double spread) const noexcept {
    float hi = -1e30f, lo = 1e30f;
    for (int i = 0; i < levelCount; ++i) {
        const LevelEntry& e = entryAt(i);
        if (now - e.timeMs > maxAge) continue;
        hi = std::max(hi, e.levelDb);
        lo = std::min(lo, e.levelDb);
    }
    // No entry in range counts as within the spread.
    return hi < lo || hi - lo <= spread;
}

// The steady tone has faded for good: the level has fallen by a slow,
// steady slide over the last 2.5 s (not a dip and recovery).
bool MonoTuner::steadyHasFaded(std::uint32_t now, float level) const noexcept {
    // Entries run from newest to oldest, so the last match is the oldest; it must reach back 2.4 s
    // for a verdict.
    int oldest = -1;
    for (int i = 0; i < levelCount; ++i)
        if (now - entryAt(i).timeMs <= 2500) oldest = i;
    if (oldest < 0 || now - entryAt(oldest).timeMs < 2400) return false;
    double slope = 0;
    // Both the long and the recent slope must fall by at least 0.25 dB per second, so a slide that
    // has levelled off doesn't count.
    if (levelSlope(now, 2499, slope) && slope > -0.25) return false;
    if (levelSlope(now, 799, slope) && slope > -0.25) return false;
    float runningMin = 1e30f;
    // Walks from oldest to newest. A level over 0.5 dB above the lowest so far is a recovery, and
    // a 3 dB fall from the nearest entry at least 100 ms earlier is a sudden drop; either rules
    // out a fade.
    for (int i = levelCount - 1; i >= 0; --i) {
        const LevelEntry& e = entryAt(i);
        if (now - e.timeMs > 2499) continue;
        runningMin = std::min(runningMin, e.levelDb);
        if (e.levelDb > runningMin + 0.5f) return false;
        for (int j = i + 1; j < levelCount; ++j) {
            const LevelEntry& older = entryAt(j);
            if (e.timeMs - older.timeMs >= 100) {
                if (e.levelDb <= older.levelDb - 3) return false;
                break;
            }
        }
    }
    return steadyLevel <= -1000 || level < steadyLevel - 2.5f;
}

void MonoTuner::followLevel(double g, std::uint32_t now) noexcept {
    const float level = static_cast<float>(20.0 * std::log10(std::max(g, 1e-8)));
    bool reset = false;
    // A first call or a pause of about 1.5 s makes the old levels useless for comparison.
    if (levelCount == 0 || now - entryAt(0).timeMs >= 1501) {
        levelCount = 0;
        levelState = Waiting;
        steadyLevel = -1000;
        waitingSince = now;
        reset = true;
    }
    const LevelEntry* a = entryNear(now, 100);
    const LevelEntry* b = entryNear(now, 200);
    const LevelEntry* c = entryNear(now, 300);
    // The second test admits only the onset: a level already climbing before the last 100 ms is
    // not a new rise.
    const bool rise = a && level - a->levelDb >= 3 && (!b || a->levelDb - b->levelDb < 1);
    const bool fall = a && a->levelDb - level >= 3;
    float hi = -1000, lo = 1000;
    bool anyMid = false;
    for (int i = 0; i < levelCount; ++i) {
        const LevelEntry& e = entryAt(i);
        const std::uint32_t age = now - e.timeMs;
        if (age < 300 || age > 1100) continue;
        anyMid = true;
        hi = std::max(hi, e.levelDb);
        lo = std::min(lo, e.levelDb);
    }
    bool changed = false, afterDip = false;
    // Steadiness is judged on entries 300 to 1100 ms old, so the change being looked for doesn't
    // disturb its own baseline.
    if (levelState == Steady && c && (!anyMid || hi - lo <= 0.1f)) {
        changed = std::abs(level - c->levelDb) >= 1;
        if (!changed && c->noteHz > 0 && noteHz > 0)
            changed = std::abs(1200.0 * std::log2(static_cast<double>(noteHz) / c->noteHz)) > 1;
    } else if (a && b && levelState != Steady && level - a->levelDb >= 1.5f) {
        afterDip = a->levelDb < b->levelDb;
    }
    auto toWaiting = [&] {
        levelState = Waiting;
        waitingSince = now;
    };
    auto toAttack = [&] {
        levelState = Attack;
        attackSince = now;
    };
    if (rise) {
        // A jump that ends less than 3 dB above the remembered steady level is treated as that
        // tone wavering, not as a new attack.
        if (levelState == Steady && steadyLevel > -1000 && dipSince == 0 && level < steadyLevel + 3 &&
            !afterDip)
            toWaiting();
        else
            toAttack();
    } else if (afterDip) {
        toAttack();
    } else if (levelState == Steady && (changed || fall)) {
        toWaiting();
    }

    // A new slot opens every 20 ms at most; calls in between overwrite the newest one. The 256
    // slots then span about 5 s, twice the longest look back.
    if (reset || now - lastLevelAt > 19) {
        levelHead = (levelHead + 1) & 255;
        levelCount = std::min(levelCount + 1, 256);
        lastLevelAt = now;
    }
    // Stored after the comparisons above, so they see just earlier levels.
    levelHistory[levelHead] = LevelEntry{now, level, noteHz};
    const bool flat = levelsWithin(now, 800, 0.1);

    double slope = 0;
    switch (levelState) {
        case Attack:
            // Attack waits 150 ms longer than Waiting, which keeps the onset out of the 800 ms
            // flatness window. A tone that is not quite flat still qualifies later if it falls by
            // less than 0.1 dB per second.
            if (now - attackSince > 949 && flat)
                levelState = Steady;
            else if (now - attackSince >= 2650 && levelSlope(now, 2499, slope) && slope > -0.1)
                levelState = Steady;
            break;
        case Waiting:
            if (now - waitingSince > 799 && flat)
                levelState = Steady;
            else if (now - waitingSince >= 2500 && levelSlope(now, 2499, slope) && slope > -0.1)
                levelState = Steady;
            break;
        default:
            if (steadyHasFaded(now, level)) toWaiting();
            break;
    }

    hum = levelState == Steady ? humFor(noteHz) : 0;
    // A level 3 dB under the steady one is a dip; after 2.5 s without recovery the remembered
    // level is dropped.
    if (steadyLevel > -1000 && level < steadyLevel - 3) {
        if (dipSince == 0)
            dipSince = now;
        else if (now - dipSince > 2499)
            steadyLevel = -1000;
    } else {
        dipSince = 0;
        // Only hum held within 1 dB sets the remembered level, and it keeps the highest seen.
        if (hum != 0 && (levelCount == 0 || levelsWithin(now, 800, 1.0)))
            steadyLevel = std::max(level, steadyLevel);
    }
}

}  // namespace velomamp::tuner
