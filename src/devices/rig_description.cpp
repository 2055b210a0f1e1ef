// Reading of "rig.json". The reader is lenient: a value of the wrong type takes its
// default and an entry that fails its own tests is dropped; only the structural
// contradictions that would leave the player guessing reject the whole document.

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "devices/device_library.h"
#include "stage/qorm.h"

namespace velomamp::device {
namespace {

using Json = nlohmann::json;
using Lib = DeviceLibrary;

// Thrown inside the parser when the document must be refused; caught by parsePack.
struct Rejected {};

// Leaves the parser from any depth. parsePack catches it and hands back an empty rig, so one call
// here discards the whole document, not just the entry at hand.
[[noreturn]] void reject() {
    throw Rejected{};
}

// The pointer leads into the caller's document and lasts no longer than it does. A key that is
// present with the value null gives a pointer, not nullptr, so has() is true for it while the
// typed readers below still take their fallback.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool has(const Json& object, const char* key) {
    return member(object, key) != nullptr;
}

// ---- Reading rules -----------------------------------------------------------

std::string textOf(const Json& object, const char* key, const std::string& fallback = {}) {
    // The fallback stands in for a missing key or a wrong type. A string that is present but empty
    // is returned as it is.
    const Json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// A JSON integer as a 64-bit value; unsigned values beyond the signed range saturate
// so that every range test fails for them.
std::optional<std::int64_t> integer64(const Json* v) {
    if (v == nullptr) return std::nullopt;
    // Unsigned has to be tested first, because the library also reports an unsigned value as an
    // integer. Without this branch, a value above the signed range would be converted by the
    // signed read below.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::int32_t integerOf(const Json& object, const char* key, std::int32_t fallback) {
    const Json* v = member(object, key);
    // A number written as 3.0 is a floating-point value to the JSON library, not an integer, so it
    // takes the fallback.
    if (v == nullptr || !v->is_number_integer()) return fallback;
    return v->is_number_unsigned() ? static_cast<std::int32_t>(v->get<std::uint64_t>())
                                   : static_cast<std::int32_t>(v->get<std::int64_t>());
}

// A JSON integer in [lo, hi], tested before narrowing.
std::optional<std::int32_t> integerIn(const Json& object, const char* key, std::int64_t lo, std::int64_t hi) {
    const auto v = integer64(member(object, key));
    // Callers pass bounds that fit 32 bits, which makes the cast below exact. With "epochs" of
    // 3000000000 and a top of 2147483647 the result is empty instead of a wrapped negative number.
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<double> numberAt(const Json& object, const char* key) {
    const Json* v = member(object, key);
    // Integers and fractions both count as numbers. The empty result lets a caller tell a missing
    // value from a real 0, which numberOf cannot do.
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

double numberOf(const Json& object, const char* key, double fallback) {
    return numberAt(object, key).value_or(fallback);
}

bool flagOf(const Json& object, const char* key, bool fallback) {
    const Json* v = member(object, key);
    // The numbers 0 and 1 are not booleans here and give the fallback.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::pair<double, double>> pairOf(const Json& object, const char* key) {
    const Json* v = member(object, key);
    // The size is tested before the elements are touched, so a short array is not indexed past its
    // end. A third element refuses the pair as well.
    if (v == nullptr || !v->is_array() || v->size() != 2 || !(*v)[0].is_number() || !(*v)[1].is_number())
        return std::nullopt;
    return std::make_pair((*v)[0].get<double>(), (*v)[1].get<double>());
}

// Strings as written; numbers, booleans and null as the JSON library prints them;
// objects and arrays give nothing.
std::optional<std::string> scalarText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // 5 becomes "5" and true becomes "true", so a setting written as a number and the same one
    // written as a string end up as equal text.
    if (v.is_number() || v.is_boolean() || v.is_null())
        return v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return std::nullopt;
}

std::map<std::string, std::string> scalarMapOf(const Json& object, const char* key) {
    std::map<std::string, std::string> map;
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_object()) return map;
    // A member that holds an object or an array gets no key in the map, so it looks the same as
    // one that was not written.
    for (auto it = v->begin(); it != v->end(); ++it)
        if (auto text = scalarText(it.value())) map[it.key()] = std::move(*text);
    return map;
}

std::vector<std::string> textListOf(const Json& object, const char* key) {
    std::vector<std::string> list;
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_array()) return list;
    for (const auto& entry : *v)
        if (entry.is_string()) list.push_back(entry.get<std::string>());
    return list;
}

std::vector<double> numberListOf(const Json& object, const char* key) {
    std::vector<double> list;
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_array()) return list;
    // Skipped entries leave no gap. A curve with one bad sample therefore comes out one value
    // short and fails the length test in readPositions.
    for (const auto& entry : *v)
        if (entry.is_number()) list.push_back(entry.get<double>());
    return list;
}

std::string httpsOnly(const std::string& url) {
    // Searching backwards from position 0 tests the prefix alone. The match is case-sensitive, and
    // any other scheme turns into an empty string.
    return url.rfind("https://", 0) == 0 ? url : std::string();
}

bool positiveFinite(double v) {
    return v > 0.0 && std::isfinite(v);
}

// ---- Shared pieces of tones and blends -----------------------------------------

template <typename Control>
void readGridAndTrusted(const Json& entry, Control& c) {
    // Works for tones and blends because both carry the same field names. If the object is absent,
    // its fields keep the values they were constructed with; if it is present, each of them is
    // written, with the defaults here for missing keys.
    if (const Json* trusted = member(entry, "trusted"); trusted && trusted->is_object()) {
        c.trustedLoHz = numberOf(*trusted, "lo_hz", 0.0);
        c.trustedHiHz = numberOf(*trusted, "hi_hz", 0.0);
        c.trustedLoIndex = integerOf(*trusted, "lo_index", 0);
        c.trustedHiIndex = integerOf(*trusted, "hi_index", 0);
        c.trustedSpanDb = numberOf(*trusted, "span_db", 0.0);
        c.trustedLevels = integerOf(*trusted, "levels", 0);
    }
    if (const Json* grid = member(entry, "grid"); grid && grid->is_object()) {
        c.gridLoHz = numberOf(*grid, "f_lo", 20.0);
        c.gridHiHz = numberOf(*grid, "f_hi", 20000.0);
        c.gridPoints = integerOf(*grid, "points", 0);
    }
}

// Positions of a swept control carry "norm", those of an unswept one must not.
void checkNormKeys(const Json& positions, std::int32_t sweep) {
    // With a sweep of 3, one position without "norm" rejects the document; with a sweep of 0, one
    // position that has it does. The key counts even when its value is unusable, and entries that
    // are not objects are passed over.
    for (const auto& p : positions)
        if (p.is_object() && has(p, "norm") != (sweep >= 1)) reject();
}

// ---- Stage filters and capture data ------------------------------------------------

void readFilter(const Json& stage, const char* key, Lib::Filter& filter) {
    const Json* v = member(stage, key);
    // A missing filter leaves the stage's own value alone, whereas one that is present but
    // unusable is reset below.
    if (v == nullptr || !v->is_object()) return;
    const double hz = numberOf(*v, "hz", 0.0);
    const std::int32_t slope = integerOf(*v, "db_per_oct", 0);
    // A missing frequency or slope reads as 0 and fails here, so a filter is taken whole or not at
    // all.
    if (hz > 0.0 && !std::isinf(hz) && slope >= 1)
        filter = {hz, slope, textOf(*v, "placement", "post")};
    else
        filter = {};
}

std::optional<std::int32_t> readPolarity(const Json* v) {
    if (v == nullptr || !v->is_number_integer()) return std::nullopt;
    const auto p = integer64(v);
    // 0 passes this range test, so a caller that needs a real sign must refuse it itself, as
    // readCleanMatch does.
    if (*p < -1 || *p > 1) return std::nullopt;
    return static_cast<std::int32_t>(*p);
}

// All or nothing: a bad lag, polarity or all-pass frequency gives no match at all, because a
// partly read one would describe a different alignment.
std::optional<Lib::StoredCleanMatch> readCleanMatch(const Json& file) {
    const Json* v = member(file, "clean_match");
    if (v == nullptr || !v->is_object()) return std::nullopt;
    Lib::StoredCleanMatch match;
    const auto lag = integerIn(*v, "lag_samples", 0, 48000);
    const auto polarity = readPolarity(member(*v, "polarity"));
    if (!lag || !polarity || *polarity == 0) return std::nullopt;
    match.lagSamples = *lag;
    match.polarity = *polarity;
    if (const Json* allpass = member(*v, "allpass_hz")) {
        // The key may be absent or the list empty, both of which mean no all-pass stages. More
        // than two entries, or one below 1 Hz, void the match.
        if (!allpass->is_array() || allpass->size() > 2) return std::nullopt;
        for (const auto& hz : *allpass) {
            if (!hz.is_number() || !std::isfinite(hz.get<double>()) || hz.get<double>() < 1.0)
                return std::nullopt;
            match.allpassHz.push_back(hz.get<double>());
        }
    }
    return match;
}

std::int32_t roleOf(const std::string& text) {
    if (text == "channel") return 0;
    if (text == "gain") return 1;
    if (text == "boost") return 2;
    if (text == "topology") return 3;
    // Any unknown role lands on the same number as "generic", so a new role name does not lose the
    // control.
    return 4;
}

void readControlSet(const Json& entry, const Lib::Rig& rig, Lib::Stage& stage) {
    auto& set = stage.controlSet;
    set.rigId = rig.rigId;
    set.slot = stage.slot;
    // Relies on the order of reading: parsePack sets the rig's name before the chain, and
    // readStage sets slot and gear model before it calls this.
    set.model = stage.model.empty() ? rig.name : stage.model;

    if (const Json* controls = member(entry, "controls"); controls && controls->is_array()) {
        for (const auto& c : *controls) {
            if (!c.is_object()) continue;
            Lib::Control control;
            control.name = textOf(c, "name");
            control.role = roleOf(textOf(c, "role", "generic"));
            if (const Json* values = member(c, "values"); values && values->is_array())
                for (const auto& value : *values)
                    if (auto text = scalarText(value)) control.values.push_back(std::move(*text));
            control.labels = textListOf(c, "labels");
            control.sweep = integerOf(c, "sweep", 0);
            // A control with no name or no usable value offers nothing to choose from and is left
            // out.
            if (!control.name.empty() && !control.values.empty()) set.controls.push_back(std::move(control));
        }
    }

    if (const Json* files = member(entry, "files"); files && files->is_array()) {
        for (const auto& f : *files) {
            if (!f.is_object()) continue;
            Lib::CaptureFile file;
            file.file = textOf(f, "file");
            file.settings = scalarMapOf(f, "settings");
            file.inputDb = numberOf(f, "input_db", 0.0);
            file.outputDb = numberOf(f, "output_db", 0.0);
            // A lag outside the range leaves the field empty rather than clamped, so it reads as
            // unknown and not as a false measurement.
            file.lagSamples = integerIn(f, "lag_samples", -48000, 48000);
            file.inputLagSamples = integerIn(f, "input_lag_samples", -48000, 48000);
            // Only the two real signs are taken. For 0 or anything larger the field keeps its
            // constructed value.
            if (const auto p = integer64(member(f, "polarity")); p && (*p == -1 || *p == 1))
                file.polarity = static_cast<std::int32_t>(*p);
            file.cleanMatch = readCleanMatch(f);
            file.epochs = integerIn(f, "epochs", 0, 2147483647);
            if (const auto esr = numberAt(f, "esr"); esr && std::isfinite(*esr) && *esr >= 0.0)
                file.esr = *esr;
            if (!file.file.empty()) set.files.push_back(std::move(file));
        }
    }
}

// ---- Tone controls -------------------------------------------------------------------

enum class Form { none, curve, band, frequency };

// What checkLinks needs to know of a named entry. It is recorded even when readTone later drops
// the tone, so that the link rules judge what was written and not what survived.
struct ToneName {
    std::string name;
    bool frequency = false;
    bool hasQ = false;
};

// One section's "hz_by": the name of the tone it takes its frequency from, and whether the section
// also states its own q over the sweep.
struct Link {
    std::string name;
    bool hasQAt = false;
};

// Working lists of one stage's tone controls.
struct ToneWork {
    std::vector<ToneName> names;
    std::vector<Link> links;
};

// Classifies the positions of one entry; rejects mixed or ambiguous positions.
Form classifyPositions(const Json& positions, bool& anyQ) {
    bool curve = false, band = false, frequency = false;
    anyQ = false;
    for (const auto& p : positions) {
        if (!p.is_object()) continue;
        const bool s = has(p, "sections"), d = has(p, "db"), h = has(p, "hz");
        // "sections", "db" and "hz" each decide the form, so two of them in one position leave no
        // clear reading.
        if (int(s) + int(d) + int(h) > 1) reject();
        if (s) {
            // These keys describe how a section moves over a sweep. A band position is one fixed
            // setting, so finding any of them here is a contradiction and not a value to ignore.
            if (const Json& bands = p["sections"]; bands.is_array())
                for (const auto& b : bands)
                    if (b.is_object() &&
                        (has(b, "range_db") || has(b, "hz_at") || has(b, "q_at") || has(b, "hz_by")))
                        reject();
        }
        curve |= d;
        band |= s;
        frequency |= h;
        // A single "q" is enough to make it compulsory: readPositions then fails the entry if
        // another of its positions lacks one.
        if (h && has(p, "q")) anyQ = true;
    }
    // The form belongs to the whole entry. One position with "db" and another with "hz" reject the
    // document even though each is clear by itself.
    if (int(curve) + int(band) + int(frequency) > 1) reject();
    // Positions with none of the three keys, and an empty array, fall through to the curve form.
    return frequency ? Form::frequency : band ? Form::band : Form::curve;
}

bool readBand(const Json& b, Lib::Band& band) {
    if (!b.is_object()) return false;
    const auto type = Lib::bandTypeOf(textOf(b, "type"));
    if (!type) return false;
    band.type = *type;
    band.hz = numberOf(b, "hz", 0.0);
    band.q = numberOf(b, "q", 0.0);
    band.gainDb = numberOf(b, "gain_db", 0.0);
    // A missing frequency or q has been read as 0 and fails here. A missing gain stays 0 dB and is
    // allowed.
    if (!(band.hz > 0.0) || !(band.q > 0.0) || !std::isfinite(band.gainDb)) return false;
    // The pivot has a meaning for a tilt alone; the other types get the middle value whatever the
    // file says.
    band.pivot = *type == Lib::tilt ? std::clamp(numberOf(b, "pivot", 0.5), 0.0, 1.0) : 0.5;
    return true;
}

// Reads the positions of an entry of a known form; false marks the entry failed.
bool readPositions(const Json& positions, Form form, bool anyQ, Lib::Tone& tone) {
    for (const auto& p : positions) {
        if (!p.is_object()) continue;
        Lib::TonePosition pos;
        pos.value = textOf(p, "value");
        pos.label = textOf(p, "label");
        pos.norm = tone.sweep >= 1 ? numberOf(p, "norm", 0.0) : 0.0;
        if (form == Form::frequency) {
            const auto hz = numberAt(p, "hz");
            if (!hz || !positiveFinite(*hz)) return false;
            pos.hz = *hz;
            if (anyQ) {
                const auto q = numberAt(p, "q");
                if (!q || !positiveFinite(*q)) return false;
                pos.q = *q;
            }
            if (tone.sweep >= 1) {
                const auto norm = numberAt(p, "norm");
                if (!norm || !std::isfinite(*norm) || *norm < 0.0 || *norm > 1.0) return false;
                // Swept frequencies must rise strictly in norm, so that no two share a place on
                // the knob: 0, 0.5, 0.5 fails at the third. The comparison is with the last
                // position that was kept.
                if (!tone.positions.empty() && !(*norm > tone.positions.back().norm)) return false;
            }
        } else if (form == Form::band) {
            const Json* bands = member(p, "sections");
            if (bands == nullptr || !bands->is_array()) return false;
            for (const auto& b : *bands) {
                Lib::Band band;
                if (!readBand(b, band)) return false;
                pos.bands.push_back(band);
            }
        } else {
            pos.levelDb = numberOf(p, "level_db", 0.0);
            pos.db = numberListOf(p, "db");
        }
        // A curve needs one level per grid point. With 64 points, a list of 63 leaves its position
        // out; the other forms have no such list and count as complete.
        const bool complete =
            form != Form::curve || pos.db.size() == static_cast<std::size_t>(tone.gridPoints);
        if (!pos.value.empty() && complete) tone.positions.push_back(std::move(pos));
    }
    return true;
}

// A pair whose value equal to the nominal one is stored as 0 ("use the nominal").
bool readEnds(const Json& s, const char* key, double nominal, double (&ends)[2]) {
    if (!has(s, key)) return true;
    const auto pair = pairOf(s, key);
    // Both ends must be positive, which keeps 0 free to serve as the marker for the nominal value.
    if (!pair || !(pair->first > 0.0) || !(pair->second > 0.0)) return false;
    // The comparison is exact. With a nominal 1000 and a pair of 500 and 1000, the ends become 500
    // and 0.
    ends[0] = pair->first == nominal ? 0.0 : pair->first;
    ends[1] = pair->second == nominal ? 0.0 : pair->second;
    return true;
}

bool readSection(const Json& s, Lib::ToneSection& section) {
    if (!s.is_object()) return false;
    const auto type = Lib::bandTypeOf(textOf(s, "type"));
    if (!type) return false;
    section.type = *type;
    section.hz = numberOf(s, "hz", 0.0);
    section.q = numberOf(s, "q", 0.0);
    if (!(section.hz > 0.0) || !(section.q > 0.0)) return false;
    // The range is the one thing a section cannot do without besides type, frequency and q: it
    // gives the gain at the two ends, and no default would be meaningful.
    const auto range = pairOf(s, "range_db");
    if (!range) return false;
    section.rangeDb[0] = range->first;
    section.rangeDb[1] = range->second;
    if (*type == Lib::tilt && has(s, "pivot")) {
        const auto pivot = numberAt(s, "pivot");
        if (!pivot) return false;
        section.pivot = *pivot;
    }
    if (!readEnds(s, "hz_at", section.hz, section.hzAt) || !readEnds(s, "q_at", section.q, section.qAt))
        return false;
    section.hzBy = textOf(s, "hz_by");
    return true;
}

// A step number: 1 to 6 decimal digits once white space is trimmed.
std::optional<int> stepNumber(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string digits = text.substr(first, last - first + 1);
    // Six digits at most keep the conversion below from overflowing an int.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    // Signs and decimal points are refused, so "-1" and "2.5" are no steps, while " 05 " gives 5.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(digits);
}

// Reads the entry's own sections; false marks the entry failed.
bool readSections(const Json& sections, Lib::Tone& tone, ToneWork& work) {
    // A separate pass before the sections are read, since a read that fails returns at once. Done
    // in one loop, later links would go unrecorded and contradictions in them unnoticed.
    for (const auto& s : sections) {
        if (!s.is_object() || !has(s, "hz_by")) continue;
        const Json& by = s["hz_by"];
        // A frequency that follows another control cannot also have ends of its own, so "hz_by"
        // together with "hz_at" rejects.
        if (!by.is_string() || by.get<std::string>().empty() || has(s, "hz_at")) reject();
        work.links.push_back({by.get<std::string>(), has(s, "q_at")});
    }
    for (const auto& s : sections) {
        Lib::ToneSection section;
        if (!readSection(s, section)) return false;
        tone.sections.push_back(std::move(section));
    }
    // An empty list is not a failure here; readTone drops such a tone later because it has neither
    // positions nor sections.
    if (tone.sections.empty()) return true;
    const auto step = stepNumber(tone.reference);
    // The reference of a sectioned tone is a step of its sweep, from 0 up to and including the
    // sweep number. With a sweep of 10, "10" passes and "11" fails.
    return step && tone.sweep >= 1 && *step <= tone.sweep;
}

bool hasValue(const std::vector<Lib::TonePosition>& positions, const std::string& value) {
    return std::any_of(positions.begin(), positions.end(), [&](const auto& p) { return p.value == value; });
}

void readTone(const Json& entry, Lib::Stage& stage, ToneWork& work) {
    if (has(entry, "positions") && has(entry, "sections")) reject();

    Lib::Tone tone;
    tone.name = textOf(entry, "name");
    tone.sweep = integerOf(entry, "sweep", 0);
    tone.placement = textOf(entry, "placement", "post");
    tone.reference = textOf(entry, "reference");
    tone.defaultValue = textOf(entry, "default");
    tone.operatingPoint = scalarMapOf(entry, "operating_point");
    readGridAndTrusted(entry, tone);

    const Json* positions = member(entry, "positions");
    // From here on a value that is not an array counts as absent. The contradiction test above has
    // already seen the key, so it still clashes with "sections".
    if (positions != nullptr && !positions->is_array()) positions = nullptr;
    bool anyQ = false;
    const Form form = positions ? classifyPositions(*positions, anyQ) : Form::none;

    // Must come before anything that can drop the tone, or a section that follows it would seem to
    // point at nothing and reject the document.
    if (!tone.name.empty()) work.names.push_back({tone.name, form == Form::frequency, anyQ});

    bool failed = false;
    if (positions) {
        if (form == Form::frequency) {
            if (!tone.name.empty()) {
                std::vector<std::string> seen;
                for (const auto& p : *positions) {
                    const std::string value = p.is_object() ? textOf(p, "value") : std::string();
                    if (value.empty()) continue;
                    // Two frequencies under one value would leave the choice between them open.
                    // Positions without a value are not compared, since they are not kept either.
                    if (std::find(seen.begin(), seen.end(), value) != seen.end()) reject();
                    seen.push_back(value);
                }
            }
            // A frequency source shapes no sound by itself, so whatever grid, trusted range or
            // placement the entry states is replaced by neutral values.
            tone.placement = "post";
            tone.gridLoHz = 20.0;
            tone.gridHiHz = 20000.0;
            tone.gridPoints = 0;
            tone.trustedLoHz = tone.trustedHiHz = tone.trustedSpanDb = 0.0;
            tone.trustedLoIndex = tone.trustedHiIndex = tone.trustedLevels = 0;
        }
        checkNormKeys(*positions, tone.sweep);
        if (form == Form::band && tone.sweep >= 1) reject();
        // A curve without grid points has no length to check its levels against. Its positions
        // stay unread, and the test for keeping the tone then drops it.
        if (!(form == Form::curve && tone.gridPoints <= 0))
            failed = !readPositions(*positions, form, anyQ, tone);
    }

    if (const Json* sections = member(entry, "sections"); sections && sections->is_array())
        failed = !readSections(*sections, tone, work) || failed;

    // A switched control must start on a position that was kept. A default naming one that was
    // left out is cleared and the tone itself survives.
    if (tone.sweep <= 0 && !tone.defaultValue.empty() && !tone.positions.empty() &&
        !hasValue(tone.positions, tone.defaultValue))
        tone.defaultValue.clear();

    // Tested against the positions that were kept: the reference must be among them and at least
    // two must remain. A sectioned tone passes the first two tests by its sections, and the last
    // one demands exactly one of the two kinds.
    const bool keep = !failed && (tone.positions.empty() || hasValue(tone.positions, tone.reference)) &&
                      (!tone.sections.empty() || tone.positions.size() >= 2) && !tone.name.empty() &&
                      (tone.positions.empty() != tone.sections.empty());
    if (keep) stage.tones.push_back(std::move(tone));
}

bool isFrequencySource(const Lib::Tone& t) {
    // The first position is enough to tell, as the forms cannot be mixed within a tone and
    // readPositions demands a positive frequency of the frequency form.
    return !t.positions.empty() && t.sections.empty() && t.positions.front().hz > 0.0;
}

// Frequency sources and the sections that follow them must pair up one to one.
void checkLinks(const ToneWork& work) {
    for (const auto& link : work.links) {
        if (work.names.empty()) reject();
        const ToneName* found = nullptr;
        int count = 0;
        for (const auto& n : work.names)
            if (n.name == link.name) {
                found = &n;
                ++count;
            }
        // The name must belong to exactly one entry, that entry must be a frequency source, and q
        // may come from the source or from the section's own ends but not from both.
        if (count != 1 || !found->frequency || (link.hasQAt && found->hasQ)) reject();
    }
    for (const auto& n : work.names) {
        if (!n.frequency) continue;
        const auto count = std::count_if(work.links.begin(), work.links.end(),
                                         [&](const Link& l) { return l.name == n.name; });
        // The reverse direction: a source that nothing follows, or that two sections follow,
        // rejects the document.
        if (work.links.empty() || count != 1) reject();
    }
}

// Runs once the stage's tones have been read, because a section may follow a source written
// further down. It works on the tones that were kept, whereas checkLinks judged the written ones.
void resolveAndPrune(std::vector<Lib::Tone>& tones) {
    for (auto& tone : tones) {
        for (auto& section : tone.sections) {
            if (section.hzBy.empty()) continue;
            const Lib::Tone* source = nullptr;
            for (const auto& u : tones)
                if (u.name == section.hzBy && isFrequencySource(u)) source = &u;
            // The link was sound as written, but readTone dropped the source. The section goes on
            // with its own fixed frequency.
            if (source == nullptr) {
                section.hzBy.clear();
                continue;
            }
            const Lib::TonePosition* reference = nullptr;
            for (const auto& p : source->positions)
                if (p.value == source->reference) reference = &p;
            // At the source's reference the section must sit exactly on its nominal values. A
            // source at 800 Hz there and a section stating 750 reject the document. q is compared
            // only when the source supplies one.
            if (reference == nullptr || reference->hz != section.hz ||
                (reference->q > 0.0 && reference->q != section.q))
                reject();
        }
    }
    // The names are copied rather than pointed at, because the removal below moves the tones about
    // while it still looks names up.
    std::vector<std::string> followed;
    for (const auto& tone : tones)
        for (const auto& section : tone.sections)
            if (!section.hzBy.empty()) followed.push_back(section.hzBy);
    // A source can be left without a follower when the tone holding the section was dropped. It
    // would then be a knob that changes nothing.
    tones.erase(std::remove_if(tones.begin(), tones.end(),
                               [&](const Lib::Tone& t) {
                                   return isFrequencySource(t) && std::find(followed.begin(), followed.end(),
                                                                            t.name) == followed.end();
                               }),
                tones.end());
}

void readTones(const Json& entry, Lib::Stage& stage) {
    const Json* tones = member(entry, "tone");
    if (tones == nullptr || !tones->is_array()) return;
    ToneWork work;
    for (const auto& t : *tones)
        if (t.is_object()) readTone(t, stage, work);
    // The links are checked before any are resolved, since resolving clears some of them and
    // removes tones.
    checkLinks(work);
    resolveAndPrune(stage.tones);
}

// ---- Blends ----------------------------------------------------------------------------

void readBlends(const Json& entry, Lib::Stage& stage) {
    const Json* blends = member(entry, "blend");
    if (blends == nullptr || !blends->is_array()) return;
    for (const auto& b : *blends) {
        if (!b.is_object()) continue;
        Lib::Blend blend;
        blend.name = textOf(b, "name");
        blend.sweep = integerOf(b, "sweep", 0);
        blend.reference = textOf(b, "reference");
        blend.dryEnd = textOf(b, "dry_end");
        blend.defaultValue = textOf(b, "default");
        blend.law = textOf(b, "law", "linear");
        blend.gainsMeasured = flagOf(b, "gains_measured", false);
        const auto polarity = integer64(member(b, "polarity"));
        // Only the sign matters: a negative integer gives -1, while 0, a positive one or a missing
        // value gives 1.
        blend.polarity = polarity && *polarity < 0 ? -1 : 1;
        blend.operatingPoint = scalarMapOf(b, "operating_point");
        readGridAndTrusted(b, blend);
        blend.dryLevelDb = numberOf(b, "dry_level_db", 0.0);
        blend.dry = numberListOf(b, "dry");

        bool dropped = false;
        if (const Json* positions = member(b, "positions"); positions && positions->is_array()) {
            checkNormKeys(*positions, blend.sweep);
            for (const auto& p : *positions) {
                if (!p.is_object()) continue;
                // A switched blend needs both levels in each position. One gap drops the whole
                // blend, since a default level would be heard as a wrong mix; a swept blend takes
                // the defaults below.
                if (blend.sweep <= 0 && !(has(p, "dry_db") && has(p, "wet_db"))) {
                    dropped = true;
                    break;
                }
                Lib::BlendPosition pos;
                pos.value = textOf(p, "value");
                pos.label = textOf(p, "label");
                pos.norm = blend.sweep >= 1 ? numberOf(p, "norm", 0.0) : 0.0;
                // -120 dB is a millionth in amplitude, so a swept position without a dry level is
                // practically all wet.
                pos.dryDb = numberOf(p, "dry_db", -120.0);
                pos.wetDb = numberOf(p, "wet_db", 0.0);
                if (!pos.value.empty()) blend.positions.push_back(std::move(pos));
            }
        }
        // Unlike a tone, a blend may have a single position, and its reference is not looked up
        // among them.
        if (!dropped && !blend.name.empty() && !blend.positions.empty())
            stage.blends.push_back(std::move(blend));
    }
}

// ---- Stages and the document -----------------------------------------------------------

Lib::Stage readStage(const Json& entry, const Lib::Rig& rig) {
    Lib::Stage stage;
    stage.kindText = textOf(entry, "kind");
    // An unknown kind becomes 3 and keeps its text, so the stage stays in the chain instead of
    // shifting the ones after it.
    stage.kind = stage.kindText == "nam" ? 0 : stage.kindText == "ir" ? 1 : stage.kindText == "eq" ? 2 : 3;
    stage.slot = textOf(entry, "slot");
    if (const Json* gear = member(entry, "gear"); gear && gear->is_object()) {
        stage.make = textOf(*gear, "make");
        stage.model = textOf(*gear, "model");
        stage.type = textOf(*gear, "type");
        stage.year = integerOf(*gear, "year", 0);
        stage.serialNumber = textOf(*gear, "serial_number");
        stage.designedIn = textOf(*gear, "designed_in");
        stage.madeIn = textOf(*gear, "made_in");
        stage.url = httpsOnly(textOf(*gear, "url"));
    }
    stage.toneType = textOf(entry, "tone_type");
    stage.voicing = textOf(entry, "voicing");
    stage.circuit = textOf(entry, "circuit");
    stage.inputDb = numberOf(entry, "input_db", 0.0);
    stage.outputDb = numberOf(entry, "output_db", 0.0);
    readFilter(entry, "high_pass", stage.highPass);
    readFilter(entry, "low_pass", stage.lowPass);

    // Keys that belong to another kind are not looked at. Contradictory tones on an "ir" stage,
    // for instance, cannot reject the document.
    switch (stage.kind) {
        case 2:
            stage.eqModel = textOf(entry, "model");
            stage.toneOnly = flagOf(entry, "tone_only", false);
            stage.showCurve = flagOf(entry, "show_curve", true);
            stage.eqDefaults = scalarMapOf(entry, "defaults");
            stage.eqHidden = textListOf(entry, "hidden");
            break;
        case 1:
            stage.irFiles = textListOf(entry, "files");
            break;
        case 0:
            readControlSet(entry, rig, stage);
            readTones(entry, stage);
            readBlends(entry, stage);
            break;
        default:
            break;
    }
    return stage;
}

}  // namespace

// The match is exact and case-sensitive. An empty result makes readBand and readSection fail the
// tone they are reading.
std::optional<std::int32_t> DeviceLibrary::bandTypeOf(std::string_view text) {
    if (text == "low_shelf") return lowShelf;
    if (text == "bell") return bell;
    if (text == "high_shelf") return highShelf;
    if (text == "tilt") return tilt;
    return std::nullopt;
}

// Callers must go by the flag and not by the rig: a document without a chain returns with its
// names filled in and still is not accepted.
DeviceLibrary::Rig DeviceLibrary::parsePack(std::string_view text, bool& accepted) {
    accepted = false;
    Rig rig;
    // Rig descriptions nest a few levels; a file of millions of brackets would take
    // gigabytes while the parser builds its tree.
    if (!qorm::checkNesting(text.data(), text.size())) return rig;
    // Exceptions are switched off, so malformed text yields a discarded value that fails the
    // object test below. Comments in the JSON count as errors.
    const Json doc = Json::parse(text.begin(), text.end(), nullptr, false, false);
    if (!doc.is_object()) return rig;
    if (textOf(doc, "format") != "velomrig") return rig;
    // A missing schema is let through. One that is present must be an integer from 1 to 5, so "3"
    // as a string and 6 are both refused.
    if (const Json* schema = member(doc, "schema")) {
        const auto v = integer64(schema);
        if (!v || *v < 1 || *v > 5) return rig;
    }
    rig.rigId = textOf(doc, "rig_id");
    rig.familyId = textOf(doc, "family_id");
    rig.name = textOf(doc, "name");
    rig.modeledBy = textOf(doc, "modeled_by");
    rig.picture = textOf(doc, "picture");
    rig.url = httpsOnly(textOf(doc, "url"));

    const Json* chain = member(doc, "chain");
    if (chain == nullptr || !chain->is_array()) return rig;
    try {
        for (const auto& entry : *chain)
            if (entry.is_object()) rig.chain.push_back(readStage(entry, rig));
    } catch (const Rejected&) {
        // A fresh rig, so that the stages read before the contradiction do not leak out.
        return Rig{};
    }
    // Reached with an empty chain too, which is accepted.
    accepted = true;
    return rig;
}

}  // namespace velomamp::device
