// The tracker's run: stage dispatch, the end of each pass and the consensus
// of the three passes.
#include <cmath>

#include "tuner/tracker.h"

namespace velomamp::tuner {

// Drives a run through its three passes and publishes a reading once they agree. Pass 0 measures
// the whole window, passes 1 and 2 its first and last halves. track performs one stage per call,
// so pull can spread the work over several blocks. reading is replaced only when the last pass
// ends, after consensus has checked the strings of pass 0 against the two halves.
std::uint64_t Tracker::passFirst() const noexcept {
    return pass == 2 ? runStart + static_cast<std::uint64_t>(runLength - runLength / 2) : runStart;
}

// For a run of 2401 samples the halves cover offsets 0 to 1199 and 1201 to 2400; the middle sample
// falls in neither.
std::int32_t Tracker::passLength() const noexcept {
    return pass == 0 ? runLength : runLength / 2;
}

// A result of 0 means more work is left; other values end the loop in pull.
std::int32_t Tracker::track() noexcept {
    switch (stage) {
        case setupPass:
            return stepSetupPass();
        case groupPartials:
            return stepGroupPartials();
        case refineGroup:
            return stepRefineGroup();
        case judgeString:
            return stepJudgeString();
        default:
            return stepFinishPass();
    }
}

std::int32_t Tracker::stepFinishPass() noexcept {
    if (pass == 0) {
        // Pass 0 may be repeated three times, with retries at 0, 1 and 2, before the halves are
        // measured.
        if (retryWanted && retries <= 2) {
            ++retries;
            retryWanted = false;
        } else {
            pass = 1;
        }
        stage = setupPass;
        return 0;
    }
    if (pass == 1) {
        // The decays of this half are saved before the next pass reuses passDecay.
        std::copy(passDecay, passDecay + 6, keptDecay[0]);
        pass = 2;
        stage = setupPass;
        return 0;
    }
    std::copy(passDecay, passDecay + 6, keptDecay[1]);
    pass = 3;
    runActive = false;
    PolyReading& r = passReading[0];
    consensus(r);
    r.stringCount = tuning.stringCount;
    r.windowMs = static_cast<float>(runLength * 1000.0 / decimatedRate);
    r.windowEndSeconds =
        static_cast<double>(runStart + static_cast<std::uint64_t>(runLength)) / decimatedRate;
    r.readingOnset = activeRunOnset;
    reading = r;
    return 1;
}

void Tracker::consensus(PolyReading& r) noexcept {
    const int count = tuning.stringCount;
    if (count < 1) {
        r.singleString = false;
        return;
    }
    auto clear = [](StringReading& e) {
        e.status = 0;
        e.cents = e.hz = e.sdCents = 0;
    };
    auto measured = [](const StringReading& e) { return e.status == 2 || e.status == 3; };
    // Without two loud halves nothing can be confirmed, so measured strings are withdrawn while
    // other states stay as they are.
    if (!passLoud[1] || !passLoud[2]) {
        for (int t = 0; t < count; ++t)
            if (measured(r.strings[t])) clear(r.strings[t]);
        r.singleString = false;
        return;
    }
    int passed = 0;
    for (int t = 0; t < count; ++t) {
        StringReading& e0 = r.strings[t];
        if (!measured(e0)) continue;
        const StringReading& e1 = passReading[1].strings[t];
        const StringReading& e2 = passReading[2].strings[t];
        const double v = seriesFitValid[t] ? 2.0 : 1.0;
        const double c0 = e0.cents, c1 = e1.cents, c2 = e2.cents;
        const double s0 = e0.sdCents, s1 = e1.sdCents, s2 = e2.sdCents;
        const double d1 = keptDecay[0][t], d2 = keptDecay[1][t];
        // The decay test is lopsided: the second value may fall by up to 0.3 but rise by only 0.1.
        bool ok = measured(e1) && measured(e2) && std::abs(c1 - c2) <= v &&
                  std::abs(c0 - (c1 + c2) / 2) <= v && std::abs(d1 - d2) <= 0.3 && d2 - d1 <= 0.1;
        if (ok) {
            // The spread combines three disagreements. Cents of 5.0, 5.2 and 4.9 with s0 = 0.1
            // give sqrt(0.0025 + 0.01 + 0.09) = 0.32, which passes the limit of 0.5 for v = 1.
            const double mid = c0 - (c1 + c2) / 2;
            const double s = std::sqrt(mid * mid + s0 * s0 + (c1 - c2) * (c1 - c2));
            e0.sdCents = static_cast<float>(s);
            ok = s <= 0.5 * v && std::sqrt(s1 * s1 + s2 * s2) <= 0.7 * v;
        }
        if (ok)
            ++passed;
        else
            clear(e0);
    }
    r.singleString = passed == 1;
}

}  // namespace velomamp::tuner
