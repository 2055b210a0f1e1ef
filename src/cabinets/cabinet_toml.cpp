#include "cabinets/cabinet_toml.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "cabinets/toml_reader.h"
#include "cabinets/toml_table_reader.h"
#include "cabinets/toml_writer.h"

namespace {

using namespace velomamp::toml;

// Halves away from zero. What lies beyond int64 is held at its ends and a value
// that is not a number becomes 0, so the cast never leaves the type's range.
int64_t wholeNumber(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// A decimal of `places` places, rounded half up on the magnitude. Values that
// cannot be held get 0 places, which the writer refuses as a whole.
Decimal decimalOf(double v, int places) {
    Decimal d;
    double scale = 1.0;
    for (int i = 0; i < places; ++i) scale *= 10.0;
    const double a = std::fabs(v) * scale;
    if (std::isnan(v) || !(a <= static_cast<double>(Decimal::maxMantissa))) return d;
    const double whole = std::floor(a);
    int64_t mantissa = static_cast<int64_t>(whole) + ((a - whole) >= 0.5 ? 1 : 0);
    if (std::signbit(v)) mantissa = -mantissa;
    d.mantissa = mantissa;
    d.places = static_cast<uint8_t>(places);
    d.negativeZero = (std::signbit(v) && mantissa == 0) ? 1 : 0;
    return d;
}

void put(Table& t, const char* key, Value v) {
    t.insert(key, std::move(v));
}
void putDecimal(Table& t, const char* key, double v, int places) {
    put(t, key, Value::ofDecimal(decimalOf(v, places)));
}
void putInteger(Table& t, const char* key, int64_t v) {
    put(t, key, Value::ofInteger(v));
}
void putBool(Table& t, const char* key, bool v) {
    put(t, key, Value::ofBoolean(v));
}
void putString(Table& t, const char* key, const std::string& v) {
    put(t, key, Value::ofString(v));
}

const char* backWord(int32_t back) {
    if (back <= cabir::backOwn) return "own";
    if (back >= cabir::backHalf) return "half";
    static constexpr const char* words[] = {"closed", "ported", "open"};
    return words[back];
}

// The root's plain keys, in the order the text has them.
Table rootKeys(const cabir::State& s) {
    Table root;
    putInteger(root, "cabir", 1);
    putString(root, "box", s.box);
    putString(root, "back", backWord(s.back));
    if (!s.speaker.empty()) putString(root, "speaker", s.speaker);
    if (s.wall) putBool(root, "wall", true);
    if (!s.cone.empty()) putString(root, "cone", s.cone);
    if (!s.room.empty()) putString(root, "room", s.room);
    putBool(root, "horn", s.horn);
    putInteger(root, "horn_db", wholeNumber(s.horn_db));
    putDecimal(root, "blend", s.blend, 3);
    putBool(root, "align", s.align);
    putBool(root, "invert", s.invert);
    return root;
}

Table eqTable(const cabir::Eq& eq) {
    Table t;
    putBool(t, "on", eq.on);
    putInteger(t, "high_pass", wholeNumber(eq.high_pass));
    putInteger(t, "low_pass", wholeNumber(eq.low_pass));
    putInteger(t, "high_pass_slope", eq.high_pass_slope);
    putInteger(t, "low_pass_slope", eq.low_pass_slope);
    for (size_t n = 0; n < eq.bells.size(); ++n) {
        Table bell;
        putInteger(bell, "hz", wholeNumber(eq.bells[n].hz));
        putDecimal(bell, "db", eq.bells[n].db, 1);
        putDecimal(bell, "q", eq.bells[n].q, 2);
        t.insert("bell" + std::to_string(n + 1), Value::ofTable(std::move(bell)));
    }
    return t;
}

int32_t snapSlope(int64_t slope) {
    if (slope < 9) return 6;
    if (slope < 18) return 12;
    if (slope < 36) return 24;
    return 48;
}

Bounds<double> range(double lo, double hi) {
    return Bounds<double>::between(lo, hi);
}

void readMic(TableReader& r, cabir::Mic& mic) {
    r.readBool("on", mic.on);
    r.readString("model", mic.model, true);
    r.readNumber("x", mic.x, range(-1.5, 1.5));
    r.readNumber("y", mic.y, range(-1.5, 1.5));
    r.readNumber("distance", mic.distance, range(0.001, 2.0));
    r.readNumber("angle", mic.angle, range(0.0, 90.0));
}

// Looks a sub-table up in `parent` and, when it is one, hands a reader of it to
// `read`; anything else under the key is a wrong-kind error.
template <class Read>
void readSubTable(TableReader& parent, std::string_view key, Read&& read) {
    const Value* v = parent.find(key, true);
    if (v == nullptr) return;
    if (v->kind != Kind::table) {
        parent.addIssue(IssueKind::wrongKind, parent.pathOf(key), v->position);
        return;
    }
    TableReader child(v->table, parent.issueList(), parent.extraKeySeverity(), parent.pathOf(key));
    read(child);
    child.reportExtraKeys();
}

// One microphone's table; `writeEmptyModel` keeps an empty model in the text.
Table micTableOf(const cabir::Mic& mic, bool writeEmptyModel) {
    Table t;
    putBool(t, "on", mic.on);
    if (writeEmptyModel || !mic.model.empty()) putString(t, "model", mic.model);
    putDecimal(t, "x", mic.x, 3);
    putDecimal(t, "y", mic.y, 3);
    putDecimal(t, "distance", mic.distance, 3);
    putDecimal(t, "angle", mic.angle, 1);
    return t;
}

}  // namespace

namespace cabir {

Table micTable(const Mic& mic) {
    return micTableOf(mic, false);
}

}  // namespace cabir

std::string writeCabinetToml(const cabir::State& s) {
    Table root = rootKeys(s);
    // The root's plain keys come first in the text; the "mic" header we drop
    // must be the first one after them, never a look-alike inside a string.
    const std::string keysOnly = writeDocument(root);
    if (keysOnly.empty()) return {};

    Table mic;
    mic.insert("a", Value::ofTable(cabir::micTable(s.mic_a)));
    // A text without mic.b's model reads as "u87", so an empty one is written
    // out: otherwise the record would not come back as it was.
    Table b = micTableOf(s.mic_b, true);
    putDecimal(b, "shift", s.shift, 3);
    mic.insert("b", Value::ofTable(std::move(b)));
    root.insert("mic", Value::ofTable(std::move(mic)));
    if (!s.eq.isDefault()) root.insert("eq", Value::ofTable(eqTable(s.eq)));

    std::string text = writeDocument(root);
    if (text.empty()) return {};
    // "mic" holds only sub-tables, so its header would stand alone; mic.a's
    // header follows the root keys after a single empty line instead.
    static constexpr std::string_view micHeader = "[mic]\n\n[mic.a]\n";
    const size_t at = text.find(micHeader, keysOnly.size());
    if (at != std::string::npos) text.erase(at, 7);
    return text;
}

std::optional<cabir::State> readCabinetToml(const char* text, size_t length) {
    const ParseResult parsed = parse(text, length);
    if (!parsed.ok()) return std::nullopt;

    cabir::State s;
    std::string back = "own";
    int64_t version = 0;
    int64_t hornDb = 0;
    int64_t highSlope = 12;
    int64_t lowSlope = 12;
    std::vector<Issue> issues;

    TableReader root(*parsed.document, issues, Severity::warning, std::string());
    root.readInt("cabir", version, Bounds<int64_t>::between(1, 1), false);
    root.readString("box", s.box, false);
    root.readString("back", back, true);
    root.readString("speaker", s.speaker, true);
    root.readBool("wall", s.wall);
    root.readString("cone", s.cone, true);
    root.readString("room", s.room, true);
    root.readBool("horn", s.horn);
    root.readInt("horn_db", hornDb, Bounds<int64_t>::between(-12, 0), true);
    root.readNumber("blend", s.blend, range(0.0, 1.0));
    root.readBool("align", s.align);
    root.readBool("invert", s.invert);

    readSubTable(root, "mic", [&](TableReader& mic) {
        readSubTable(mic, "a", [&](TableReader& a) { readMic(a, s.mic_a); });
        readSubTable(mic, "b", [&](TableReader& b) {
            readMic(b, s.mic_b);
            b.readNumber("shift", s.shift, range(-2.0, 2.0));
        });
    });
    readSubTable(root, "eq", [&](TableReader& eq) {
        eq.readBool("on", s.eq.on);
        eq.readNumber("high_pass", s.eq.high_pass, range(0.0, 2000.0));
        eq.readNumber("low_pass", s.eq.low_pass, range(0.0, 24000.0));
        eq.readInt("high_pass_slope", highSlope, Bounds<int64_t>::between(6, 48), true);
        eq.readInt("low_pass_slope", lowSlope, Bounds<int64_t>::between(6, 48), true);
        for (size_t n = 0; n < s.eq.bells.size(); ++n) {
            cabir::Bell& bell = s.eq.bells[n];
            readSubTable(eq, "bell" + std::to_string(n + 1), [&](TableReader& r) {
                r.readNumber("hz", bell.hz, range(20.0, 20000.0));
                r.readNumber("db", bell.db, range(-24.0, 24.0));
                r.readNumber("q", bell.q, range(0.1, 20.0));
            });
        }
    });
    root.reportExtraKeys();

    for (const Issue& issue : issues)
        if (issue.severity == Severity::error) return std::nullopt;
    if (s.box.empty()) return std::nullopt;

    if (back == "closed")
        s.back = cabir::backClosed;
    else if (back == "ported")
        s.back = cabir::backPorted;
    else if (back == "open")
        s.back = cabir::backOpen;
    else if (back == "half")
        s.back = cabir::backHalf;
    else
        s.back = cabir::backOwn;
    s.horn_db = static_cast<double>(hornDb);
    s.eq.high_pass_slope = snapSlope(highSlope);
    s.eq.low_pass_slope = snapSlope(lowSlope);
    return s;
}
