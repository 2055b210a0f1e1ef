// Model delays between slots and the dry path's alignment to each capture.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "devices/player/rig_player.h"

namespace tarnwick::rigplayer {

using tarnwick::nam::NamStage;

bool modelRateAccepted(double rate) {
    return std::isfinite(rate) && rate >= minModelRate && rate <= maxModelRate;
}

int maxSlotLatency(double hostRate) {
    // A converter pair delays by 32 samples at each rate; the slowest model
    // rate gives the longest delay in host samples.
    const int bound = NamStage::rateMatch(hostRate, minModelRate).latencySamples;
    return std::max(bound, NamStage::maxLatencySamples(hostRate));
}

// Each slot has one delay, one invert flag and two all-pass coefficients, at 2 * i and 2 * i + 1.
// Slots start neutral: no delay, no inversion, and the coefficient 1.0 that rebuildAlignment also
// uses for an absent all-pass.
AlignTable::AlignTable(std::uint64_t n)
    : capacity(n),
      delay(new std::atomic<std::int32_t>[n]),
      invert(new std::atomic<std::uint8_t>[n]),
      allpass(new std::atomic<float>[2 * n]) {
    for (std::uint64_t i = 0; i < n; ++i) {
        delay[i].store(0, std::memory_order_relaxed);
        invert[i].store(0, std::memory_order_relaxed);
        allpass[2 * i].store(1.0f, std::memory_order_relaxed);
        allpass[2 * i + 1].store(1.0f, std::memory_order_relaxed);
    }
}

// Gathers the per-file measurements by file name. Lags come from lagSamples when each named file
// has one, else from input lags made relative to the first named file, and stay empty when neither
// set is complete.
Alignment buildAlignment(const Library::ControlSet& set) {
    Alignment a;
    bool allLags = true, allInput = true, any = false;
    for (const auto& f : set.files) {
        if (f.file.empty()) continue;
        if (!any) a.reference = f.file;
        any = true;
        if (f.inputLagSamples) a.inputLags[f.file] = *f.inputLagSamples;
        if (f.polarity && *f.polarity == -1) a.inverted[f.file] = true;
        if (f.cleanMatch) {
            const auto& m = *f.cleanMatch;
            // The cast turns a negative lag into a huge number (-1 becomes 4294967295), so one
            // comparison checks both ends of 0 to 48000.
            const bool lagOk = static_cast<std::uint32_t>(m.lagSamples) <= 48000u;
            const bool polarityOk = m.polarity == 1 || m.polarity == -1;
            const bool allpassOk = m.allpassHz.size() <= 2 &&
                                   std::all_of(m.allpassHz.begin(), m.allpassHz.end(),
                                               [](double hz) { return std::isfinite(hz) && hz >= 1.0; });
            // A match that fails one check is dropped whole, and the file falls back to its plain
            // lag and polarity. The limit of two frequencies also keeps the copy loop within the
            // two values used later.
            if (lagOk && polarityOk && allpassOk) {
                CleanMatch c;
                c.lagSamples = m.lagSamples;
                c.invert = m.polarity == -1;
                for (std::size_t i = 0; i < m.allpassHz.size(); ++i) c.allpassHz[i] = m.allpassHz[i];
                a.cleanMatches[f.file] = c;
            }
        }
        if (!f.lagSamples) allLags = false;
        if (!f.inputLagSamples) allInput = false;
    }
    if (any && allLags) {
        for (const auto& f : set.files)
            if (!f.file.empty()) a.lags[f.file] = *f.lagSamples;
    } else if (any && allInput) {
        a.relativeInputLags = true;
        // The reference is sure to be present, because allInput holds only if each named file gave
        // an input lag. With lags of 100 for the reference and 130 for another file, the results
        // are 0 and 30.
        const long long ref = a.inputLags.at(a.reference);
        for (const auto& [name, lag] : a.inputLags) {
            const long long d = static_cast<long long>(lag) - ref;
            if (d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min()) {
                // One difference outside the int range discards all relative lags, so no
                // half-filled set remains. The input lags themselves are kept.
                a.lags.clear();
                break;
            }
            a.lags[name] = static_cast<int>(d);
        }
    }
    // Without a single usable measurement the result is a default Alignment, and the reference
    // name is dropped too.
    if (a.lags.empty() && a.inputLags.empty() && a.inverted.empty() && a.cleanMatches.empty()) return {};
    return a;
}

// Host samples by which this file must wait to line up with the latest one. Lags become seconds
// first, since files may differ in rate: 48 and 96 samples, both at 48000, give 48 and 0 at a
// 48000 host. Unknown files get 0.
double alignedDelay(const Alignment& a, const std::string& name,
                    const std::function<double(const std::string&)>& rateOf, double host) {
    if (!(host > 0.0)) return 0.0;
    const auto it = a.inputLags.find(name);
    if (it == a.inputLags.end()) return 0.0;
    const auto rate = [&](const std::string& file) {
        if (rateOf) {
            const double r = rateOf(file);
            if (r > 0.0) return r;
        }
        return host;
    };
    const double own = it->second / rate(name);
    // Starting from the file's own time keeps the difference from going negative.
    double c = own;
    for (const auto& [file, lag] : a.inputLags) c = std::max(c, lag / rate(file));
    return host * (c - own);
}

// Keeps the dry delay steady when the reference changes. Lags A 0, B 30 become A -30, B 0 once B
// is the reference; subtracting A's new lag takes lagCarry from 0 to 30, so A and B still total 0
// and 30. rebuildAlignment adds the carry.
void RigPlayer::carryLag(const Alignment& a, bool newDevice) {
    // Runs on every way out, since the next call compares against these values.
    const auto finish = [&] {
        lastRigLabel = rigLabel;
        lastReference = a.reference;
        lastLagRate = a.lagRate;
        lastLags = a.lags;
    };
    const auto carryBy = [&](int r) {
        const long long d = static_cast<long long>(lagCarry) - r;
        // A carry beyond 2048 samples either way is reset to 0, not clamped.
        lagCarry = (d >= -2048 && d <= 2048) ? static_cast<int>(d) : 0;
    };
    if (newDevice && rigLabel != lastRigLabel) {
        lagCarry = 0;
        finish();
        return;
    }
    const auto rIt = a.lags.find(lastReference);
    const bool same = a.reference == lastReference && a.lagRate == lastLagRate;
    if (newDevice) {
        if (same && a.lags == lastLags) {
            finish();
            return;
        }
        // Equal sizes, together with the name lookups below, prove that both sets hold the same
        // files.
        if (a.lagRate != lastLagRate || rIt == a.lags.end() || a.lags.size() != lastLags.size()) {
            lagCarry = 0;
        } else {
            const auto pIt = lastLags.find(lastReference);
            if (pIt == lastLags.end()) {
                lagCarry = 0;
            } else {
                const int s = rIt->second, p = pIt->second;
                bool consistent = true;
                // The carry survives only if the spacing between files is unchanged, so each lag
                // is compared relative to the old reference's lag in its own set.
                for (const auto& [name, v] : lastLags) {
                    const auto w = a.lags.find(name);
                    if (w == a.lags.end() ||
                        static_cast<long long>(w->second) - s != static_cast<long long>(v) - p) {
                        consistent = false;
                        break;
                    }
                }
                if (consistent)
                    carryBy(rIt->second);
                else
                    lagCarry = 0;
            }
        }
    } else if (!same) {
        // Lags counted at different rates cannot be subtracted, so a rate change starts again from
        // 0.
        if (a.lagRate != lastLagRate || rIt == a.lags.end())
            lagCarry = 0;
        else
            carryBy(rIt->second);
    }
    finish();
}

// Model numbers start at 1, so model m is files[m - 1]; other numbers get an empty name. The
// result is a whole number of host samples from 0 to 128.
unsigned RigPlayer::delayOfModel(std::uint64_t m, const NamStage& stageRef) const {
    const double rate = NamStage::rateMatch(sampleRate, stageRef.modelSampleRate()).modelRate;
    const std::string* name = nullptr;
    if (m >= 1 && m <= files.size()) name = &files[static_cast<std::size_t>(m - 1)].name;
    static const std::string none;
    const std::string& n = name != nullptr ? *name : none;
    if (alignment.relativeInputLags) {
        const auto rateOf = [&](const std::string& file) -> double {
            // The model at hand takes its rate from the stage passed in, so its entry in
            // modelRates need not be filled yet. NaN there marks a rate not yet known, and 48000
            // is used for those files.
            if (file == n) return rate;
            for (std::size_t i = 0; i < files.size(); ++i)
                if (files[i].name == file && i < modelRates.size() && !std::isnan(modelRates[i]))
                    return NamStage::rateMatch(sampleRate, modelRates[i]).modelRate;
            return 48000.0;
        };
        const double v = alignedDelay(alignment, n, rateOf, sampleRate);
        if (v >= 128.0) return 128;
        const long r = std::lround(v);
        return r < 1 ? 0u : static_cast<unsigned>(r);
    }
    const auto it = alignment.lags.find(n);
    double d = 0.0;
    if (it != alignment.lags.end()) {
        int maxLag = std::numeric_limits<int>::min();
        for (const auto& [file, lag] : alignment.lags) maxLag = std::max(maxLag, lag);
        // The file with the largest lag waits 0 and the others make up the difference. Lags of 10
        // and 40 at 48000 give the first file 30, or 60 at a 96000 host.
        d = std::max(0.0, static_cast<double>(maxLag) - it->second);
    }
    const double lr = alignment.lagRate > 0.0 ? alignment.lagRate : rate;
    const double scale = sampleRate > 0.0 && lr > 0.0 ? sampleRate / lr : 1.0;
    const double v = std::round(d * scale);
    if (v < 1.0) return 0;
    return v >= 128.0 ? 128u : static_cast<unsigned>(v);
}

void RigPlayer::publishTable(std::unique_ptr<AlignTable> table) {
    liveAlignTable.exchange(table.get());
    // The old table is kept with the current epoch instead of being deleted, because a reader may
    // still hold its pointer. The swap comes first, so that no new reader picks the old table up
    // after it is retired.
    if (alignTable) retiredAlignTables.emplace_back(std::move(alignTable), epoch.load());
    alignTable = std::move(table);
}

void RigPlayer::rebuildAlignment() {
    const std::size_t n = files.size();
    std::unique_ptr<AlignTable> fresh;
    // A table with enough room is updated in place; otherwise a new one is filled completely and
    // published after the loop.
    if (!alignTable || alignTable->capacity < n)
        fresh = std::make_unique<AlignTable>(std::max<std::size_t>(16, n));
    AlignTable& t = fresh ? *fresh : *alignTable;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = files[i].name;
        const double known = i < modelRates.size() && !std::isnan(modelRates[i])
                                 ? NamStage::rateMatch(sampleRate, modelRates[i]).modelRate
                                 : 0.0;
        const double lr = alignment.lagRate > 0.0 ? alignment.lagRate : known;
        const double scale = sampleRate > 0.0 && lr > 0.0 ? sampleRate / lr : 1.0;
        double k = 0.0;
        // A clean match takes precedence over the other lags and the inverted list. Next comes the
        // input lag, and last the relative lag plus lagCarry.
        const auto cm = alignment.cleanMatches.find(name);
        if (cm != alignment.cleanMatches.end()) {
            const double cr = cm->second.sampleRate > 0.0 ? cm->second.sampleRate : lr;
            k = cm->second.lagSamples * (sampleRate > 0.0 && cr > 0.0 ? sampleRate / cr : 1.0);
        } else {
            double l = 0.0;
            if (const auto in = alignment.inputLags.find(name); in != alignment.inputLags.end()) {
                l = in->second;
            } else {
                const auto lag = alignment.lags.find(name);
                l = static_cast<double>(lagCarry) + (lag != alignment.lags.end() ? lag->second : 0);
            }
            k = l * scale;
        }
        long long p;
        // Limits the value before rounding, as llround has no defined result for numbers it cannot
        // hold. A lag of 96 at 48000 becomes 88.2 at 44100 and is stored as 88; negative delays
        // become 0.
        if (k >= 2147483647.0)
            p = 2147483647;
        else if (k <= -2147483648.0)
            p = -2147483648LL;
        else
            p = std::llround(k);
        const int delay = p < 0 ? 0 : (p > maxLagDelay ? maxLagDelay : static_cast<int>(p));
        bool inv = false;
        if (cm != alignment.cleanMatches.end())
            inv = cm->second.invert;
        else if (const auto it = alignment.inverted.find(name); it != alignment.inverted.end())
            inv = it->second;
        // First-order all-pass coefficient: a quarter of the sample rate gives tan = 1 and so 0.
        // The 0.49 limit stays clear of half the sample rate, where the tangent runs to infinity.
        const auto coeff = [&](double f) {
            if (f > 0.0 && sampleRate > 0.0 && f < 0.49 * sampleRate) {
                const double tn = std::tan(std::numbers::pi * f / sampleRate);
                return static_cast<float>((tn - 1.0) / (tn + 1.0));
            }
            return 1.0f;
        };
        const float c0 = cm != alignment.cleanMatches.end() ? coeff(cm->second.allpassHz[0]) : 1.0f;
        const float c1 = cm != alignment.cleanMatches.end() ? coeff(cm->second.allpassHz[1]) : 1.0f;
        t.delay[i].store(delay, std::memory_order_relaxed);
        t.invert[i].store(inv ? 1 : 0, std::memory_order_relaxed);
        t.allpass[2 * i].store(c0, std::memory_order_relaxed);
        t.allpass[2 * i + 1].store(c1, std::memory_order_relaxed);
    }
    if (fresh) publishTable(std::move(fresh));
}

void RigPlayer::freeRetiredTables() {
    const std::uint64_t now = epoch.load();
    // Tables retired in the current epoch stay; they go once the epoch has moved on.
    std::erase_if(retiredAlignTables, [&](const auto& entry) { return entry.second < now; });
}

}  // namespace tarnwick::rigplayer
