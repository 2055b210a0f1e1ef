// The device's controls: value texts, snapping to captured combinations, blend gains.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "devices/player/rig_player.h"

namespace velomamp::device {

namespace {

std::string trimmedText(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t a = 0, b = text.size();
    while (a < b && isSpace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && isSpace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

}  // namespace

// Signs, decimal points and inner spaces are refused, so "-3" and "1.5" give no number while " 07
// " gives 7. The limit of six digits keeps the sum well inside int.
std::optional<int> stepNumber(const std::string& text) noexcept {
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t a = 0, b = text.size();
    while (a < b && isSpace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && isSpace(static_cast<unsigned char>(text[b - 1]))) --b;
    if (a == b || b - a > 6) return std::nullopt;
    int n = 0;
    for (std::size_t i = a; i < b; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// Returns the value exactly as listed, untrimmed and in its own case, because captures are later
// matched by exact text.
std::string controlText(const DeviceLibrary::Control& c) {
    if (c.values.empty()) return {};
    if (c.role == 2) {
        for (const std::string& v : c.values) {
            std::string t = trimmedText(v);
            // The lambda takes unsigned char because tolower is undefined for negative values.
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (t.empty() || t == "0" || t == "no" || t == "off" || t == "false") return v;
        }
        return c.values.front();
    }
    if (c.role == 1) {
        std::optional<int> lo, hi;
        for (const std::string& v : c.values)
            if (const auto n = stepNumber(v)) {
                lo = lo ? std::min(*lo, *n) : *n;
                hi = hi ? std::max(*hi, *n) : *n;
            }
        if (!lo) return c.values.front();
        // Half the range, rounded down: values 0, 3, 7 and 10 without a sweep give (10 + 0) / 2 =
        // 5. Both 3 and 7 are 2 away, and the strict comparison below keeps the earlier one.
        const unsigned target = static_cast<unsigned>(c.sweep > 0 ? c.sweep : *hi + *lo) / 2u;
        const std::string* best = nullptr;
        long bestDiff = 0;
        for (const std::string& v : c.values)
            if (const auto n = stepNumber(v)) {
                const long diff = std::labs(static_cast<long>(*n) - static_cast<long>(target));
                if (best == nullptr || diff < bestDiff) best = &v, bestDiff = diff;
            }
        // best is set here, since lo is filled only when at least one value parsed as a number.
        return *best;
    }
    return c.values.front();
}

}  // namespace velomamp::device

namespace tarnwick::rigplayer {

using velomamp::device::controlText;
using velomamp::device::stepNumber;

namespace {

// A missing key reads as empty text. The static string gives the returned reference something
// lasting to point at.
const std::string& textOf(const Settings& m, const std::string& key) {
    static const std::string empty;
    const auto it = m.find(key);
    return it == m.end() ? empty : it->second;
}

const Library::Control* findControl(const Library::ControlSet& set, const std::string& name) {
    for (const auto& c : set.controls)
        if (c.name == name) return &c;
    return nullptr;
}

// Clamps before rounding and writes digits only, the form stepNumber reads: 7.6 with a sweep of 10
// gives "8".
std::string roundedText(double x, int sweep) {
    const double v = std::round(std::clamp(x, 0.0, static_cast<double>(sweep)));
    return std::to_string(static_cast<long long>(v));
}

// Levels of -120 dB and below become exact silence instead of a tiny gain.
double linear(double db) {
    return db <= -120.0 ? 0.0 : std::pow(10.0, db / 20.0);
}

}  // namespace

// The whole maps must be equal, so a capture with one extra or absent key does not match.
const Library::CaptureFile* findCaptureBySettings(const std::vector<Library::CaptureFile>& files,
                                                  const Settings& settings) {
    for (const auto& f : files)
        if (f.settings == settings) return &f;
    return nullptr;
}

// Sets one control and moves the others to a combination that was really captured. On failure it
// returns null and leaves m as it was.
const Library::CaptureFile* snapToCapture(const Library::ControlSet& set, Settings& m,
                                          const std::string& name, const std::string& value) {
    if (set.files.empty()) return nullptr;
    const auto old = m.find(name);
    const bool had = old != m.end();
    // Copied before the assignment below overwrites it, so that a failed search can put it back.
    const std::string oldText = had ? old->second : std::string();
    m[name] = value;
    if (const auto* f = findCaptureBySettings(set.files, m)) return f;

    Settings defaults;
    for (const auto& c : set.controls) defaults[c.name] = controlText(c);

    const Library::CaptureFile* best = nullptr;
    int bestScore = -1, bestTie = -1;
    for (const auto& file : set.files) {
        const auto it = file.settings.find(name);
        // The value just asked for is fixed: captures with another value for this control are not
        // considered.
        if (it == file.settings.end() || it->second != value) continue;
        int score = 0, tie = 0;
        for (const auto& c : set.controls) {
            if (c.name == name) continue;
            const std::string& f = textOf(file.settings, c.name);
            const std::string& mm = textOf(m, c.name);
            const std::string& d = textOf(defaults, c.name);
            // Keeping a current value counts 4 and falling back to a default counts 1, so one kept
            // control outweighs three defaults. tie counts all defaults, kept or not, and decides
            // between equal scores; after that the earlier file wins.
            if (f == mm)
                score += 4;
            else if (f == d)
                score += 1;
            if (f == d) tie += 1;
        }
        if (score > bestScore || (score == bestScore && tie > bestTie))
            best = &file, bestScore = score, bestTie = tie;
    }
    if (best != nullptr) {
        // Takes over all of the capture's settings, so other controls may change as well.
        m = best->settings;
        return best;
    }
    if (had)
        m[name] = oldText;
    else
        m.erase(name);
    return nullptr;
}

// Returns linear gains, dry first and wet second. Without a usable position the result is 0 and 1,
// the processed signal alone.
std::pair<double, double> blendGains(const Library::Blend& b, const std::string& value) {
    const double level = b.dryLevelDb <= -120.0 ? 0.0 : std::pow(10.0, b.dryLevelDb / 20.0);
    const auto dryOf = [&](const Library::BlendPosition& p) { return linear(p.dryDb) * level; };
    const auto wetOf = [&](const Library::BlendPosition& p) { return linear(p.wetDb); };
    std::pair<double, double> r{0.0, 1.0};
    const auto step = stepNumber(value);
    if (b.sweep > 0 && step) {
        // Turns the step into a place from 0 to 1: step 3 of a sweep of 12 is 0.25. Places outside
        // the captured positions use the nearest end.
        const double x = std::clamp(static_cast<double>(*step) / b.sweep, 0.0, 1.0);
        const auto& ps = b.positions;
        if (ps.empty()) {
            r = {0.0, 1.0};
        } else if (ps.size() == 1 || x <= ps.front().norm) {
            r = {dryOf(ps.front()), wetOf(ps.front())};
        } else if (x >= ps.back().norm) {
            r = {dryOf(ps.back()), wetOf(ps.back())};
        } else {
            // Relies on positions in ascending order of norm. The mix is linear in gain, not in
            // dB: a quarter of the way from gain 1 to gain 0 gives 0.75. Two positions at the same
            // place use the earlier one, which avoids a division by zero.
            for (std::size_t i = 1; i < ps.size(); ++i) {
                if (x > ps[i].norm) continue;
                const double span = ps[i].norm - ps[i - 1].norm;
                const double t = span <= 1e-12 ? 0.0 : (x - ps[i - 1].norm) / span;
                r.first = dryOf(ps[i - 1]) + (dryOf(ps[i]) - dryOf(ps[i - 1])) * t;
                r.second = wetOf(ps[i - 1]) + (wetOf(ps[i]) - wetOf(ps[i - 1])) * t;
                break;
            }
        }
    } else {
        r = {0.0, 1.0};
        // Without a sweep, or with text that is not a number, the position must match the text
        // exactly.
        for (const auto& p : b.positions)
            if (p.value == value) {
                r = {dryOf(p), wetOf(p)};
                break;
            }
    }
    // Polarity turns the dry part alone, which is why updateBlendGains lets dry go down to -4 but
    // stops wet at 0.
    if (b.polarity < 0) r.first = -r.first;
    return r;
}

void RigPlayer::updateBlendGains() {
    std::pair<double, double> g{0.0, 1.0};
    // The first blend alone sets the gains; values for further blends are stored without effect on
    // them. A blend without a stored value gets an empty text here.
    if (!stage.blends.empty()) g = blendGains(stage.blends.front(), blendValues[stage.blends.front().name]);
    blendDry.store(static_cast<float>(std::clamp(g.first, -4.0, 4.0)), std::memory_order_relaxed);
    blendWet.store(static_cast<float>(std::clamp(g.second, 0.0, 4.0)), std::memory_order_relaxed);
}

// Looks for the name among capture controls, then tones, then blends, and the first kind that has
// it decides. False means that no new value was taken.
bool RigPlayer::setControl(const std::string& name, const std::string& value) {
    if (!active) return false;
    if (findControl(stage.controlSet, name) != nullptr) {
        // Gain is handled before snapping because it is held as a position in gainPosition, not as
        // a value in settings.
        if (!gainControl.empty() && name == gainControl) {
            const auto n = stepNumber(value);
            return n ? applyControl(name, *n) : false;
        }
        if (snapToCapture(stage.controlSet, settings, name, value) == nullptr) return false;
        update();
        return true;
    }
    for (const auto& t : stage.tones) {
        if (t.name != name) continue;
        // Without a sweep, a tone with positions takes only their exact texts. With a sweep, the
        // text is stored as given.
        if (t.sweep < 1 && !t.positions.empty() &&
            std::none_of(t.positions.begin(), t.positions.end(),
                         [&](const Library::TonePosition& p) { return p.value == value; }))
            return false;
        toneValues[name] = value;
        // Before preparation the value is just stored, with no filter work.
        if (prepared) rebuildForControl(t);
        return true;
    }
    for (const auto& b : stage.blends) {
        if (b.name != name) continue;
        blendValues[name] = value;
        updateBlendGains();
        return true;
    }
    return false;
}

// Numeric counterpart of setControl. Tones and blends without a sweep are skipped, as a number has
// no place on them.
bool RigPlayer::applyControl(const std::string& name, double x) {
    if (!active) return false;
    if (!gainControl.empty() && name == gainControl) {
        gainPosition = std::clamp(x, 0.0, static_cast<double>(gainSteps));
        update();
        return true;
    }
    if (const auto* c = findControl(stage.controlSet, name)) {
        const std::string* best = nullptr;
        double bestDiff = 0.0;
        for (const std::string& v : c->values)
            if (const auto n = stepNumber(v)) {
                const double diff = std::abs(*n - x);
                if (best == nullptr || diff < bestDiff) best = &v, bestDiff = diff;
            }
        if (best == nullptr) return false;
        // Hands over the listed text, not the number, so that it can match the captures. The gain
        // control was dealt with above, so setControl does not call back here.
        return setControl(name, *best);
    }
    for (const auto& t : stage.tones) {
        if (t.name != name || t.sweep <= 0) continue;
        toneValues[name] = roundedText(x, t.sweep);
        if (prepared) rebuildForControl(t);
        return true;
    }
    for (const auto& b : stage.blends) {
        if (b.name != name || b.sweep <= 0) continue;
        blendValues[name] = roundedText(x, b.sweep);
        updateBlendGains();
        return true;
    }
    return false;
}

void RigPlayer::rebuildForControl(const Library::Tone& t) {
    // A tone whose first position carries a frequency affects both sides, whatever its placement
    // says.
    const bool frequencySource = t.sections.empty() && !t.positions.empty() && t.positions.front().hz > 0.0;
    if (frequencySource) {
        rebuildBands(0);
        rebuildBands(1);
        return;
    }
    int side = -1;
    if (t.placement == "pre") side = 0;
    if (t.placement == "post") side = 1;
    // A placement other than "pre" or "post" rebuilds nothing.
    if (side < 0) return;
    // Tones with neither sections nor bands go to rebuildFilters; one position with bands is
    // enough to choose rebuildBands.
    const bool curve = t.sections.empty() && std::none_of(t.positions.begin(), t.positions.end(),
                                                          [](const auto& p) { return !p.bands.empty(); });
    if (curve)
        rebuildFilters(side);
    else
        rebuildBands(side);
}

}  // namespace tarnwick::rigplayer
