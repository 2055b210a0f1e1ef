/*
 * Checks how DeviceLibrary::parsePack turns the JSON text of a rig description into a Rig. Small
 * builders wrap a stage or a list of tones in a complete document, parse it and return nothing
 * when the document is refused. A test can so tell three outcomes apart: a value kept, a faulty
 * part dropped or replaced by its default while the document stands, and the whole document
 * refused. Many rules are held in tables of cases, and the remaining checks read single fields of
 * the parsed rig. The tests share only constant text, so they can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devices/device_library.h"

using velomamp::device::DeviceLibrary;
using Json = nlohmann::json;
using Rig = DeviceLibrary::Rig;

namespace {

// Turns the accepted flag into an optional, so a refused document can't be mistaken for an empty
// rig. The flag starts as true, so a refusal shows only if parsePack clears it.
std::optional<Rig> parse(const std::string& text) {
    bool accepted = true;
    Rig rig = DeviceLibrary::parsePack(text, accepted);
    if (!accepted) return std::nullopt;
    return rig;
}

// A document with one stage built from `stage`.
std::optional<Rig> parseStage(const Json& stage) {
    // The inner braces make a one-element array, so the stage is the only chain entry and is read
    // back as chain.at(0). The fixed name and rig_id matter too: the capture test expects them
    // again as the control set's model and rigId.
    const Json doc = {{"format", "velomrig"}, {"name", "Rig Name"}, {"rig_id", "r1"}, {"chain", {stage}}};
    return parse(doc.dump());
}

// A neural stage with the given tone entries.
std::optional<Rig> parseTones(const std::string& tones) {
    // Json::parse throws on malformed text, so a typing slip in a tone string ends the test with
    // an exception and isn't counted as a refusal by parsePack.
    return parseStage({{"kind", "nam"}, {"tone", Json::parse(tones)}});
}

// Names come in the order of the stage's tone list, and the comparisons depend on that order.
// at(0) throws if the chain is empty.
std::vector<std::string> toneNames(const Rig& rig) {
    std::vector<std::string> names;
    for (const auto& t : rig.chain.at(0).tones) names.push_back(t.name);
    return names;
}

// Tone entries, whether the document is accepted, and the names of the tones kept.
struct ToneCase {
    const char* name;
    std::string tones;
    bool accepted;
    // Compared only when the document is accepted; refused cases leave it empty.
    std::vector<std::string> kept;
};

// Taking the array by reference lets N be deduced from the table. The ASSERT leaves only this
// helper, so the first case with the wrong acceptance skips the rest of its table, while a wrong
// name list is reported and the loop goes on.
template <std::size_t N>
void checkToneCases(const ToneCase (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rig = parseTones(c.tones);
        ASSERT_EQ(rig.has_value(), c.accepted);
        if (rig) {
            EXPECT_EQ(toneNames(*rig), c.kept);
        }
    }
}

// Tone entries used as building blocks below.
const std::string curveTone =
    R"({"name":"Bass","grid":{"points":3},"reference":"5","default":"0",)"
    R"("positions":[{"value":"0","db":[1,2,3],"level_db":-1},{"value":"5","db":[0,0,0]}]})";
// Its reference b lies at 800 Hz, the same as the section in midSections. The two must agree or
// the linked pair is refused, so change both together.
const std::string midSource =
    R"({"name":"MidF","reference":"b","positions":[{"value":"a","hz":500},{"value":"b","hz":800}]})";
// The section follows MidF through hz_by, so a document that uses this text needs midSource as
// well: a link that names nothing is refused.
const std::string midSections =
    R"({"name":"Mid","sweep":10,"reference":"5",)"
    R"("sections":[{"type":"bell","hz":800,"q":0.7,"range_db":[-12,12],"hz_by":"MidF"}]})";

}  // namespace

TEST(RigDescription, DocumentAcceptance) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The format text must match exactly, chain must be an array, and schema, if given, must be an
    // integer from 1 to 5. 2.0 is refused though it equals 2, because JSON parsing keeps it as a
    // floating-point number. Spaces after the document are fine, but other trailing text, comments
    // and an outer array are not.
    const Case cases[] = {
        {R"({"format":"velomrig","chain":[]})", true},
        {R"({"format":"velomrig","schema":1,"chain":[]})", true},
        {R"({"format":"velomrig","schema":5,"chain":[]})", true},
        {R"({"format":"VELOMRIG","chain":[]})", false},
        {R"({"chain":[]})", false},
        {R"({"format":"velomrig","schema":6,"chain":[]})", false},
        {R"({"format":"velomrig","schema":0,"chain":[]})", false},
        {R"({"format":"velomrig","schema":2.0,"chain":[]})", false},
        {R"({"format":"velomrig","schema":"2","chain":[]})", false},
        {R"({"format":"velomrig","name":"x","rig_id":"y","chain":{}})", false},
        {R"({"format":"velomrig","name":"x","rig_id":"y"})", false},
        {R"({"format":"velomrig","chain":[]} x)", false},
        {R"({"format":"velomrig","chain":[]}  )", true},
        {R"({"format":"velomrig","chain":[])", false},
        {R"({"format":"velomrig",/*c*/"chain":[]})", false},
        {R"([{"format":"velomrig","chain":[]}])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text).has_value(), c.accepted);
    }

    // The text has no opening brace, since each use below puts one in front together with its
    // schema number.
    const std::string body = R"("format":"velomrig","name":"A","chain":[{"kind":"nam","slot":"amp"}]})";
    const auto one = parse(R"({"schema":1,)" + body);
    const auto five = parse(R"({"schema":5,)" + body);
    ASSERT_TRUE(one && five);
    // The schema number leaves no trace in the Rig: the same body under 1 and 5 gives equal rigs.
    EXPECT_EQ(*one, *five);
}

TEST(RigDescription, HeaderAndChainEntries) {
    const auto rig =
        parse(R"({"format":"velomrig","rig_id":"id","family_id":"fam","name":"N","modeled_by":"M",)"
              R"("picture":"p.webp","url":"https://","chain":[3,"text",{},{"kind":"NAM"}]})");
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->rigId, "id");
    EXPECT_EQ(rig->familyId, "fam");
    EXPECT_EQ(rig->name, "N");
    EXPECT_EQ(rig->modeledBy, "M");
    EXPECT_EQ(rig->picture, "p.webp");
    EXPECT_EQ(rig->url, "https://");
    // Of the four entries, the number and the text are skipped, while the empty object stays as a
    // default stage. Later entries move up, so the NAM object is fourth in the text but chain[1]
    // here.
    ASSERT_EQ(rig->chain.size(), 2u);
    EXPECT_EQ(rig->chain[0], DeviceLibrary::Stage{});
    EXPECT_EQ(rig->chain[0].highPass, (DeviceLibrary::Filter{0.0, 0, "post"}));
    // Kind names depend on case: lower-case ir and eq give 1 and 2 in the tests below, while NAM
    // in capitals gives 3, with its text kept in kindText.
    EXPECT_EQ(rig->chain[1].kind, 3);
    EXPECT_EQ(rig->chain[1].kindText, "NAM");

    for (const char* url : {"http://x", "HTTPS://x", "ftp://x", "https:/x"}) {
        const auto r = parse(std::string(R"({"format":"velomrig","chain":[],"url":")") + url + "\"}");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->url, "") << url;
    }
}

TEST(RigDescription, StageCommonFieldsAndFilters) {
    const auto rig = parseStage({{"kind", "ir"},
                                 {"slot", "cab"},
                                 {"gear",
                                  {{"make", "Mk"},
                                   {"model", "Md"},
                                   {"type", "T"},
                                   {"year", 1968},
                                   {"serial_number", "S1"},
                                   {"designed_in", "UK"},
                                   {"made_in", "US"},
                                   {"url", "http://plain"}}},
                                 {"tone_type", "crunch"},
                                 {"voicing", "V"},
                                 {"circuit", "C"},
                                 {"input_db", "3"},
                                 {"output_db", 3},
                                 {"files", {"a.wav", 5, "b.wav"}}});
    ASSERT_TRUE(rig);
    const auto& s = rig->chain.at(0);
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.make, "Mk");
    EXPECT_EQ(s.model, "Md");
    EXPECT_EQ(s.type, "T");
    EXPECT_EQ(s.year, 1968);
    EXPECT_EQ(s.serialNumber, "S1");
    EXPECT_EQ(s.designedIn, "UK");
    EXPECT_EQ(s.madeIn, "US");
    // The plain http address in gear is dropped just like one in the header.
    EXPECT_EQ(s.url, "");
    EXPECT_EQ(s.toneType, "crunch");
    EXPECT_EQ(s.voicing, "V");
    EXPECT_EQ(s.circuit, "C");
    // A number written as text isn't converted: "3" leaves 0 here, while the plain 3 given for
    // output_db is read.
    EXPECT_EQ(s.inputDb, 0.0);
    EXPECT_EQ(s.outputDb, 3.0);
    // An ir stage's file list goes into irFiles without its non-text entry, and the control set
    // gets no files.
    EXPECT_EQ(s.irFiles, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(s.controlSet.files.empty());

    struct Case {
        Json filter;
        DeviceLibrary::Filter expected;
    };
    // A filter needs a numeric hz above 0 and an integer db_per_oct above 0, so 12 passes and 12.0
    // does not. If either fails, the whole filter falls back to its default: the case with "80" as
    // text loses its pre placement too.
    const Case cases[] = {
        {{{"hz", 80}, {"db_per_oct", 12}}, {80.0, 12, "post"}},
        {{{"hz", 80.5}, {"db_per_oct", 6}, {"placement", "pre"}}, {80.5, 6, "pre"}},
        {{{"hz", 80}, {"db_per_oct", 0}}, {}},
        {{{"hz", 80}, {"db_per_oct", 12.0}}, {}},
        {{{"hz", 80}, {"db_per_oct", -6}}, {}},
        {{{"hz", 0}, {"db_per_oct", 12}}, {}},
        {{{"hz", "80"}, {"db_per_oct", 12}, {"placement", "pre"}}, {}},
        {Json::array({80, 12}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.dump());
        // Both filters get the same JSON, so one table covers high_pass and low_pass.
        const auto r = parseStage({{"kind", "eq"}, {"high_pass", c.filter}, {"low_pass", c.filter}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->chain[0].highPass, c.expected);
        EXPECT_EQ(r->chain[0].lowPass, c.expected);
    }
}

TEST(RigDescription, EqualiserStage) {
    const auto rig =
        parseStage({{"kind", "eq"},
                    {"model", "Graphic"},
                    {"gear", {{"model", "GearModel"}}},
                    {"tone_only", true},
                    {"show_curve", "no"},
                    {"defaults", {{"a", 5}, {"b", "text"}, {"c", {1, 2}}, {"d", nullptr}, {"e", 0.5}}},
                    {"hidden", {"x", 1, "y"}}});
    ASSERT_TRUE(rig);
    const auto& s = rig->chain.at(0);
    EXPECT_EQ(s.kind, 2);
    // The stage's own model and the gear's model are separate fields, and neither replaces the
    // other.
    EXPECT_EQ(s.eqModel, "Graphic");
    EXPECT_EQ(s.model, "GearModel");
    EXPECT_TRUE(s.toneOnly);
    // The text "no" is not a boolean, so it doesn't switch the curve off and the value stays true.
    EXPECT_TRUE(s.showCurve);
    // Scalars become their JSON text, with strings taken without quotes, so 0.5 gives "0.5" and
    // null gives "null". The array under c is left out.
    const std::map<std::string, std::string> defaults = {
        {"a", "5"}, {"b", "text"}, {"d", "null"}, {"e", "0.5"}};
    EXPECT_EQ(s.eqDefaults, defaults);
    EXPECT_EQ(s.eqHidden, (std::vector<std::string>{"x", "y"}));
}

TEST(RigDescription, ControlsAndCaptureFiles) {
    // File a holds values at the edge of what is accepted, b and c go past such edges, and d to g
    // vary the clean match. The last two entries have no usable file name.
    const auto rig = parseStage(Json::parse(R"({
        "kind": "nam", "slot": "amp",
        "controls": [
            {"name": "Gain", "role": "gain", "values": [1, "on", true, {"x": 1}, null, 2.5], "labels": ["one"], "sweep": 10},
            {"name": "Ch", "role": "CHANNEL", "values": ["a", "b"]},
            {"name": "", "values": ["a"]},
            {"name": "NoValues"},
            {"name": "OnlyObjects", "values": [{}, []]},
            7
        ],
        "files": [
            {"file": "a.nam", "settings": {"Gain": 5.0, "Ch": "a", "Obj": {}}, "input_db": -3, "output_db": 2,
             "lag_samples": -48000, "input_lag_samples": 48000, "polarity": -1, "epochs": 2147483647, "esr": 0,
             "clean_match": {"lag_samples": 10, "polarity": 1}},
            {"file": "b.nam", "lag_samples": -48001, "input_lag_samples": 12.5, "polarity": 0, "epochs": 2147483648,
             "esr": -0.1, "clean_match": {"lag_samples": 10, "polarity": 1, "allpass_hz": [100, 200, 300]}},
            {"file": "c.nam", "lag_samples": 48001, "polarity": "-1", "epochs": -3, "esr": 0.25,
             "clean_match": {"lag_samples": 10, "polarity": -1, "allpass_hz": [100, 2000.5]}},
            {"file": "d.nam", "polarity": 1, "clean_match": {"lag_samples": 10, "polarity": 1, "allpass_hz": [0.5]}},
            {"file": "e.nam", "clean_match": {"lag_samples": 10}},
            {"file": "f.nam", "clean_match": {"lag_samples": -1, "polarity": 1}},
            {"file": "g.nam", "clean_match": {"lag_samples": 10, "polarity": 0}},
            {"settings": {"Gain": "5"}},
            {"file": ""}
        ]})"));
    ASSERT_TRUE(rig);
    const auto& set = rig->chain.at(0).controlSet;
    EXPECT_EQ(set.model, "Rig Name");  // no gear model
    EXPECT_EQ(set.rigId, "r1");
    EXPECT_EQ(set.slot, "amp");

    // Two of the six entries survive. An empty name, missing values, values that are all
    // containers, and an entry that is not an object each drop the control without refusing the
    // document.
    ASSERT_EQ(set.controls.size(), 2u);
    EXPECT_EQ(set.controls[0].name, "Gain");
    EXPECT_EQ(set.controls[0].role, 1);
    // The object is left out and the rest turn into text, so six values become five. The labels
    // are not padded to match: one label stands beside five values, so the two lists can't be
    // assumed to have equal lengths.
    EXPECT_EQ(set.controls[0].values, (std::vector<std::string>{"1", "on", "true", "null", "2.5"}));
    EXPECT_EQ(set.controls[0].labels, (std::vector<std::string>{"one"}));
    EXPECT_EQ(set.controls[0].sweep, 10);
    EXPECT_EQ(set.controls[1].role, 4);

    // Nine entries give seven files: one without a file name and one with an empty name are
    // dropped.
    ASSERT_EQ(set.files.size(), 7u);
    const auto& a = set.files[0];
    // A setting keeps the number's own JSON form, so 5.0 becomes "5.0" and not "5". The object is
    // left out.
    EXPECT_EQ(a.settings, (std::map<std::string, std::string>{{"Gain", "5.0"}, {"Ch", "a"}}));
    EXPECT_EQ(a.inputDb, -3.0);
    EXPECT_EQ(a.outputDb, 2.0);
    // Both lags may reach 48000 samples, and epochs may reach 2147483647, the largest 32-bit int.
    // File b's lag of -48001 and epoch count of 2147483648 are one step too far.
    EXPECT_EQ(a.lagSamples, -48000);
    EXPECT_EQ(a.inputLagSamples, 48000);
    EXPECT_EQ(a.polarity, -1);
    EXPECT_EQ(a.epochs, 2147483647);
    EXPECT_EQ(a.esr, 0.0);
    ASSERT_TRUE(a.cleanMatch);
    // Without allpass_hz the match is still valid, and its frequency list is empty.
    EXPECT_EQ(*a.cleanMatch, (DeviceLibrary::StoredCleanMatch{10, 1, {}}));

    const auto& b = set.files[1];
    // Bad fields are left unset while the file itself stays in the list. The clean match goes as a
    // whole because it has three all-pass frequencies; file c shows that two are accepted.
    EXPECT_FALSE(b.lagSamples || b.inputLagSamples || b.polarity || b.epochs || b.esr || b.cleanMatch);
    const auto& c = set.files[2];
    EXPECT_FALSE(c.lagSamples || c.polarity || c.epochs);
    // A valid field is still read when its neighbours in the same entry are bad.
    EXPECT_EQ(c.esr, 0.25);
    ASSERT_TRUE(c.cleanMatch);
    EXPECT_EQ(*c.cleanMatch, (DeviceLibrary::StoredCleanMatch{10, -1, {100.0, 2000.5}}));
    EXPECT_EQ(set.files[3].polarity, 1);
    // Files d to g each break the clean match in one way: a lone all-pass entry of 0.5, no
    // polarity, a negative lag, and a polarity of 0. The polarity of file d itself is a separate
    // field and is kept.
    for (std::size_t i = 3; i < 7; ++i) EXPECT_FALSE(set.files[i].cleanMatch) << set.files[i].file;
}

TEST(RigDescription, ControlSetModelPrefersTheGearModel) {
    // A gear model wins over the document's name. Without one the control set takes the name, as
    // the capture test shows with Rig Name.
    const auto rig = parseStage({{"kind", "nam"}, {"gear", {{"model", "Plexi"}}}});
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->chain[0].controlSet.model, "Plexi");
    // Other kinds carry no control set at all.
    const auto ir = parseStage(
        {{"kind", "ir"}, {"files", {"a.wav"}}, {"controls", Json::parse(R"([{"name":"G","values":[1]}])")}});
    ASSERT_TRUE(ir);
    EXPECT_EQ(ir->chain[0].controlSet, DeviceLibrary::ControlSet{});
}

TEST(RigDescription, TonePositionsKeepDropOrReject) {
    // Contradictions in form refuse the document: mixed kinds of position, a section-only key in a
    // band, or norm and sweep that don't go together. Faulty values cost less. A bad curve
    // position is dropped alone, and the entry goes only if too little is left: the three-position
    // case loses b and stays, while the two-position case loses b and is dropped, since one
    // position is not enough. A bad band drops its whole entry at once.
    const ToneCase cases[] = {
        {"curve control kept", "[" + curveTone + "]", true, {"Bass"}},
        {"positions and sections together", R"([{"name":"T","positions":[],"sections":[]}])", false, {}},
        {"neither positions nor sections", R"([{"name":"T","reference":"a"}])", true, {}},
        {"db and hz in one position",
         R"([{"name":"T","positions":[{"value":"a","db":[1],"hz":100}]}])",
         false,
         {}},
        {"db in one position and hz in another",
         R"([{"name":"T","positions":[{"value":"a","db":[1]},{"value":"b","hz":100}]}])",
         false,
         {}},
        {"db and sections mixed",
         R"([{"name":"T","positions":[{"value":"a","db":[1]},{"value":"b","sections":[]}]}])",
         false,
         {}},
        {"band with an own-section key",
         R"([{"name":"T","positions":[{"value":"a","sections":[{"type":"bell","hz_by":"x"}]}]}])",
         false,
         {}},
        {"norm without sweep",
         R"([{"name":"T","grid":{"points":1},"reference":"a","positions":[{"value":"a","db":[0],"norm":0}]}])",
         false,
         {}},
        {"sweep with a position lacking norm",
         R"([{"name":"T","sweep":10,"grid":{"points":1},"reference":"a","positions":[{"value":"a","db":[0],"norm":0},{"value":"b","db":[0]}]}])",
         false,
         {}},
        {"band positions with a sweep",
         R"([{"name":"T","sweep":2,"reference":"a","positions":[{"value":"a","norm":0,"sections":[]},{"value":"b","norm":1,"sections":[]}]}])",
         false,
         {}},
        {"curve position without db dropped, entry stays",
         R"([{"name":"T","grid":{"points":3},"reference":"a","positions":[{"value":"a","db":[1,2,3]},{"value":"b"},{"value":"c","db":[0,0,0]}]}])",
         true,
         {"T"}},
        {"curve position with the wrong point count dropped",
         R"([{"name":"T","grid":{"points":3},"reference":"a","positions":[{"value":"a","db":[1,2,3]},{"value":"b","db":[1,2]}]}])",
         true,
         {}},
        {"curve without grid points reads no positions",
         R"([{"name":"T","reference":"a","positions":[{"value":"a","db":[]},{"value":"b","db":[]}]}])",
         true,
         {}},
        {"reference naming no position",
         R"([{"name":"T","grid":{"points":1},"reference":"z","positions":[{"value":"a","db":[0]},{"value":"b","db":[0]}]}])",
         true,
         {}},
        {"one single position",
         R"([{"name":"T","grid":{"points":1},"reference":"a","positions":[{"value":"a","db":[0]}]}])",
         true,
         {}},
        {"no name",
         R"([{"grid":{"points":1},"reference":"a","positions":[{"value":"a","db":[0]},{"value":"b","db":[0]}]}])",
         true,
         {}},
        {"band positions kept",
         R"([{"name":"T","reference":"a","positions":[{"value":"a","sections":[{"type":"bell","hz":100,"q":1,"gain_db":3}]},{"value":"b","sections":[]}]}])",
         true,
         {"T"}},
        {"band without type fails the entry",
         R"([{"name":"T","reference":"a","positions":[{"value":"a","sections":[{"hz":100,"q":1}]},{"value":"b","sections":[]}]}])",
         true,
         {}},
        {"band with zero q fails the entry",
         R"([{"name":"T","reference":"a","positions":[{"value":"a","sections":[{"type":"bell","hz":100,"q":0}]},{"value":"b","sections":[]}]}])",
         true,
         {}},
        {"band position whose sections is not an array",
         R"([{"name":"T","reference":"a","positions":[{"value":"a","sections":{}},{"value":"b","sections":[]}]}])",
         true,
         {}},
    };
    checkToneCases(cases);
}

TEST(RigDescription, TonePositionFieldsAndDefaults) {
    const auto rig = parseTones(
        "[" + curveTone +
        R"(,{"name":"Tilt","reference":"a","default":"zz","placement":"pre","operating_point":{"Gain":5,"x":[1]},)"
        R"("trusted":{"lo_hz":50,"hi_hz":9000,"lo_index":1,"hi_index":30,"span_db":12,"levels":3},)"
        R"("positions":[{"value":"a","label":"A","sections":[{"type":"tilt","hz":700,"q":0.5,"gain_db":2,"pivot":1.5}]},)"
        R"({"value":"b","sections":[{"type":"low_shelf","hz":100,"q":0.7,"gain_db":-3,"pivot":0.9}]}]}])");
    ASSERT_TRUE(rig);
    const auto& tones = rig->chain.at(0).tones;
    ASSERT_EQ(tones.size(), 2u);
    const auto& bass = tones[0];
    EXPECT_EQ(bass.gridPoints, 3);
    // Bass gives only the point count of its grid, so the low end takes its default of 20 Hz.
    EXPECT_EQ(bass.gridLoHz, 20.0);
    // Kept because a position has the value 0. An unknown default is cleared without dropping the
    // entry.
    EXPECT_EQ(bass.defaultValue, "0");
    EXPECT_EQ(bass.positions[0].db, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(bass.positions[0].levelDb, -1.0);

    const auto& tilt = tones[1];
    EXPECT_EQ(tilt.placement, "pre");
    EXPECT_EQ(tilt.defaultValue, "");  // names no position
    // Operating points are kept as text: the number 5 becomes "5", and the array is left out.
    EXPECT_EQ(tilt.operatingPoint, (std::map<std::string, std::string>{{"Gain", "5"}}));
    EXPECT_EQ(tilt.trustedLoHz, 50.0);
    EXPECT_EQ(tilt.trustedHiIndex, 30);
    EXPECT_EQ(tilt.trustedLevels, 3);
    EXPECT_EQ(tilt.positions[0].label, "A");
    // In a position's band the tilt pivot is limited, so 1.5 comes out as 1.0. A swept section
    // keeps 1.5, as ToneSectionFields shows.
    EXPECT_EQ(tilt.positions[0].bands[0], (DeviceLibrary::Band{DeviceLibrary::tilt, 700, 0.5, 2, 1.0}));
    // The pivot written for a low shelf is passed over: 0.9 is ignored and 0.5 stays.
    EXPECT_EQ(tilt.positions[1].bands[0].pivot, 0.5);
}

TEST(RigDescription, FrequencyPositions) {
    // The follower is the same in each case: 800 Hz, q 0.7, linked to F. Only the source in front
    // of it changes.
    const std::string sink =
        R"({"name":"Mid","sweep":10,"reference":"5","sections":[{"type":"bell","hz":800,"q":0.7,"range_db":[-6,6],"hz_by":"F"}]})";
    struct Case {
        const char* name;
        std::string source;
        bool accepted;
        std::vector<std::string> kept;
    };
    // A source with faulty values is dropped, and its follower stays with an empty hzBy. Norms
    // must rise strictly, so 0, 0.5, 0.5 fails. A well-formed source that disagrees with its
    // follower refuses the document instead: at the reference position its hz must be 800 and its
    // q, if given, 0.7. So reference a at 500 Hz is refused, and so is q 1 at b. Repeated position
    // values are refused as well.
    const Case cases[] = {
        {"increasing norms",
         R"({"name":"F","sweep":4,"reference":"b","positions":[{"value":"a","hz":500,"norm":0},{"value":"b","hz":800,"norm":0.5},{"value":"c","hz":900,"norm":1}]})",
         true,
         {"F", "Mid"}},
        {"repeated norm fails the source, the follower loses its link",
         R"({"name":"F","sweep":4,"reference":"b","positions":[{"value":"a","hz":500,"norm":0},{"value":"b","hz":800,"norm":0.5},{"value":"c","hz":900,"norm":0.5}]})",
         true,
         {"Mid"}},
        {"q on one position only",
         R"({"name":"F","reference":"b","positions":[{"value":"a","hz":500,"q":0.7},{"value":"b","hz":800}]})",
         true,
         {"Mid"}},
        {"repeated values reject",
         R"({"name":"F","reference":"b","positions":[{"value":"b","hz":500},{"value":"b","hz":800}]})",
         false,
         {}},
        {"reference frequency differs from the section",
         R"({"name":"F","reference":"a","positions":[{"value":"a","hz":500},{"value":"b","hz":800}]})",
         false,
         {}},
        {"reference q differs from the section",
         R"({"name":"F","reference":"b","positions":[{"value":"a","hz":500,"q":1},{"value":"b","hz":800,"q":1}]})",
         false,
         {}},
        {"reference q equal to the section",
         R"({"name":"F","reference":"b","placement":"pre","grid":{"points":5},"positions":[{"value":"a","hz":500,"q":1},{"value":"b","hz":800,"q":0.7}]})",
         true,
         {"F", "Mid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rig = parseTones("[" + c.source + "," + sink + "]");
        ASSERT_EQ(rig.has_value(), c.accepted);
        if (!rig) continue;
        EXPECT_EQ(toneNames(*rig), c.kept);
        const auto& tones = rig->chain[0].tones;
        // The follower is written last and kept in each accepted case, so back() finds it whether
        // or not its source is still in front.
        const auto& mid = tones.back();
        // Two kept names mean that the source survived, and only then is the link still set.
        const bool linked = c.kept.size() == 2;
        EXPECT_EQ(mid.sections[0].hzBy, linked ? "F" : "");
        if (linked) {
            // The last case writes pre and a five-point grid, and neither is taken over for a
            // frequency source.
            EXPECT_EQ(tones[0].placement, "post");
            EXPECT_EQ(tones[0].gridPoints, 0);
        }
    }
    // Without any "q" every position's q is 0.
    const auto rig = parseTones("[" + midSource + "," + midSections + "]");
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->chain[0].tones[0].positions[1].q, 0.0);
    EXPECT_EQ(rig->chain[0].tones[0].positions[1].hz, 800.0);

    // Repeated values are allowed for an entry without a name (which is dropped anyway).
    EXPECT_TRUE(
        parseTones(R"([{"reference":"b","positions":[{"value":"b","hz":500},{"value":"b","hz":800}]}])"));
}

TEST(RigDescription, ToneSectionsAndLinks) {
    // One tone entry "Mid" with one section; `fields` are added to the section.
    const auto mid = [](const std::string& reference, const std::string& fields) {
        // The reference is a parameter because it has rules of its own: with sweep 10 it must be a
        // plain step number from 0 to 10, so 11, +5, 5.0 and 0000005 drop the entry, while spaces
        // around the number are ignored. Hz and q are fixed to agree with midSource.
        return R"({"name":"Mid","sweep":10,"reference":")" + reference +
               R"(","sections":[{"hz":800,"q":0.7,)" + fields + "}]}";
    };
    const std::string bell = R"("type":"bell","range_db":[-6,6])";
    // Broken links refuse the document: an hz_by that is empty, not text, names nothing or names a
    // curve, one used together with hz_at, and a source with no follower or with two. Faults
    // inside a section only drop the entry. The pruning case joins both rules: a follower was
    // written but is dropped for its second section, so MidF goes quietly with it and is not
    // refused as a source nobody follows.
    const ToneCase cases[] = {
        {"linked pair", "[" + midSource + "," + midSections + "]", true, {"MidF", "Mid"}},
        {"empty hz_by", "[" + mid("5", bell + R"(,"hz_by":"")") + "]", false, {}},
        {"numeric hz_by", "[" + mid("5", bell + R"(,"hz_by":5)") + "]", false, {}},
        {"hz_by with hz_at",
         "[" + midSource + "," + mid("5", bell + R"(,"hz_by":"MidF","hz_at":[400,900])") + "]",
         false,
         {}},
        {"hz_by naming nothing", "[" + mid("5", bell + R"(,"hz_by":"Nope")") + "]", false, {}},
        {"hz_by naming a curve control",
         "[" + curveTone + "," + mid("5", bell + R"(,"hz_by":"Bass")") + "]",
         false,
         {}},
        {"frequency source nobody follows", "[" + midSource + "]", false, {}},
        {"frequency source followed twice",
         "[" + midSource + "," + midSections + "," + mid("5", bell + R"(,"hz_by":"MidF")") + "]",
         false,
         {}},
        {"q_at following a source with q",
         R"([{"name":"MidF","reference":"b","positions":[{"value":"a","hz":500,"q":1},{"value":"b","hz":800,"q":0.7}]},)" +
             mid("5", bell + R"(,"hz_by":"MidF","q_at":[0.5,1])") + "]",
         false,
         {}},
        {"unlinked section kept", "[" + mid("5", bell) + "]", true, {"Mid"}},
        {"range of three numbers", "[" + mid("5", R"("type":"bell","range_db":[-6,6,1])") + "]", true, {}},
        {"no range", "[" + mid("5", R"("type":"bell")") + "]", true, {}},
        {"no type", "[" + mid("5", R"("range_db":[-6,6])") + "]", true, {}},
        {"zero hz",
         R"([{"name":"Mid","sweep":10,"reference":"5","sections":[{"type":"bell","hz":0,"q":0.7,"range_db":[-6,6]}]}])",
         true,
         {}},
        {"reference beyond the sweep", "[" + mid("11", bell) + "]", true, {}},
        {"reference with a sign", "[" + mid("+5", bell) + "]", true, {}},
        {"reference with a fraction", "[" + mid("5.0", bell) + "]", true, {}},
        {"reference of seven digits", "[" + mid("0000005", bell) + "]", true, {}},
        {"reference with spaces", "[" + mid(" 5 ", bell) + "]", true, {"Mid"}},
        {"reference step 0", "[" + mid("0", bell) + "]", true, {"Mid"}},
        {"sections without a sweep",
         R"([{"name":"Mid","reference":"0","sections":[{"type":"bell","hz":800,"q":0.7,"range_db":[-6,6]}]}])",
         true,
         {}},
        {"follower fails, its source is pruned",
         "[" + midSource +
             R"(,{"name":"Mid","sweep":10,"reference":"5","sections":[{"type":"bell","hz":800,"q":0.7,"range_db":[-6,6],"hz_by":"MidF"},{"type":"nope"}]}])",
         true,
         {}},
        {"tilt pivot that is not a number",
         "[" + mid("5", R"("type":"tilt","range_db":[-6,6],"pivot":"x")") + "]",
         true,
         {}},
        {"pivot of a bell is not read", "[" + mid("5", bell + R"(,"pivot":"x")") + "]", true, {"Mid"}},
    };
    checkToneCases(cases);
}

TEST(RigDescription, ToneSectionFields) {
    const auto rig = parseTones(
        R"([{"name":"Tilt","sweep":4,"reference":"2","sections":[)"
        R"({"type":"tilt","hz":700,"q":0.5,"range_db":[-3,4],"pivot":1.5,"hz_at":[700,900],"q_at":[0.5,0.5]},)"
        R"({"type":"high_shelf","hz":5000,"q":0.7,"range_db":[-1,1],"pivot":0.9}]}])");
    ASSERT_TRUE(rig);
    const auto& sections = rig->chain[0].tones.at(0).sections;
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].type, DeviceLibrary::tilt);
    EXPECT_EQ(sections[0].rangeDb[0], -3.0);
    EXPECT_EQ(sections[0].rangeDb[1], 4.0);
    EXPECT_EQ(sections[0].pivot, 1.5);  // no limit here
    // An end equal to the section's own value is stored as 0. With hz 700 and q 0.5, hz_at
    // [700,900] becomes 0 and 900, and q_at [0.5,0.5] becomes 0 and 0. A stored 0 therefore
    // doesn't mean 0 Hz, and a 0 written in hz_at drops the entry, so the two can't be confused.
    EXPECT_EQ(sections[0].hzAt[0], 0.0);
    EXPECT_EQ(sections[0].hzAt[1], 900.0);
    EXPECT_EQ(sections[0].qAt[0], 0.0);
    EXPECT_EQ(sections[0].qAt[1], 0.0);
    // The high shelf's 0.9 is passed over, as for the low shelf in a position's band.
    EXPECT_EQ(sections[1].pivot, 0.5);

    // "hz_at" with a non-positive end fails the entry.
    EXPECT_EQ(
        toneNames(*parseTones(
            R"([{"name":"T","sweep":4,"reference":"2","sections":[{"type":"bell","hz":700,"q":0.5,"range_db":[-3,4],"hz_at":[0,900]}]}])")),
        std::vector<std::string>{});
}

TEST(RigDescription, Blends) {
    struct Case {
        const char* name;
        std::string blend;
        bool accepted;
        std::size_t kept;
    };
    // The form rules match those for tones: norm without sweep, or a swept position lacking norm,
    // refuses the document. Other faults drop only the blend. Without a sweep, one position
    // lacking dry_db costs the whole blend, even though the position beside it is complete.
    const Case cases[] = {
        {"unswept",
         R"({"name":"B","positions":[{"value":"a","dry_db":-6,"wet_db":0},{"value":"b","dry_db":0,"wet_db":-120}]})",
         true, 1},
        {"norm without sweep", R"({"name":"B","positions":[{"value":"a","dry_db":-6,"wet_db":0,"norm":0}]})",
         false, 0},
        {"sweep with a position lacking norm",
         R"({"name":"B","sweep":4,"positions":[{"value":"a","norm":0},{"value":"b"}]})", false, 0},
        {"unswept position without dry_db drops the blend",
         R"({"name":"B","positions":[{"value":"a","dry_db":-6,"wet_db":0},{"value":"b","wet_db":0}]})", true,
         0},
        {"all values empty", R"({"name":"B","positions":[{"value":"","dry_db":-6,"wet_db":0}]})", true, 0},
        {"no name", R"({"positions":[{"value":"a","dry_db":-6,"wet_db":0}]})", true, 0},
        {"not an object", "5", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Putting the brackets on here lets the table hold a bare 5 as well as objects.
        const auto rig = parseStage({{"kind", "nam"}, {"blend", Json::parse("[" + c.blend + "]")}});
        ASSERT_EQ(rig.has_value(), c.accepted);
        if (rig) {
            EXPECT_EQ(rig->chain[0].blends.size(), c.kept);
        }
    }

    // Mix leaves out several fields to show what fills them, while P0 and PText each try one odd
    // polarity. Both have a single position, which is enough for a blend but not for a tone.
    const auto rig = parseStage(Json::parse(R"({"kind":"nam","blend":[
        {"name":"Mix","sweep":4,"reference":"2","dry_end":"left","default":"1","gains_measured":true,"polarity":-3,
         "operating_point":{"Gain":"5"},"grid":{"f_lo":30,"points":8},"trusted":{"span_db":9},"dry":[1,"x",2],
         "dry_level_db":-2,"positions":[{"value":"0","norm":0,"wet_db":-1},{"value":"4","label":"Full","norm":1,"dry_db":-3}]},
        {"name":"P0","polarity":0,"positions":[{"value":"a","dry_db":0,"wet_db":0}]},
        {"name":"PText","polarity":"-1","law":"equal_power","positions":[{"value":"a","dry_db":0,"wet_db":0}]}]})"));
    ASSERT_TRUE(rig);
    const auto& blends = rig->chain[0].blends;
    ASSERT_EQ(blends.size(), 3u);
    const auto& mix = blends[0];
    EXPECT_EQ(mix.sweep, 4);
    EXPECT_EQ(mix.dryEnd, "left");
    // Kept although the positions are named 0 and 4, unlike the default of the Tilt tone above,
    // which is cleared when no position has that value.
    EXPECT_EQ(mix.defaultValue, "1");
    // Mix names no law, so it gets linear; PText shows that a written one is kept.
    EXPECT_EQ(mix.law, "linear");
    EXPECT_TRUE(mix.gainsMeasured);
    // Polarity comes out as 1 or -1: -3 becomes -1, while 0 and the text "-1" both give 1 in the
    // other two blends.
    EXPECT_EQ(mix.polarity, -1);
    EXPECT_EQ(mix.operatingPoint.at("Gain"), "5");
    EXPECT_EQ(mix.gridLoHz, 30.0);
    // The grid gives only its low end and point count, so the high end takes its default of 20000
    // Hz.
    EXPECT_EQ(mix.gridHiHz, 20000.0);
    EXPECT_EQ(mix.gridPoints, 8);
    EXPECT_EQ(mix.trustedSpanDb, 9.0);
    // The text entry is skipped and the numbers close up, so this list can be shorter than the one
    // in the document.
    EXPECT_EQ(mix.dry, (std::vector<double>{1, 2}));
    EXPECT_EQ(mix.dryLevelDb, -2.0);
    ASSERT_EQ(mix.positions.size(), 2u);
    // In a swept blend a missing level is filled in and doesn't drop the blend: dry_db becomes
    // -120 here, and wet_db becomes 0 in the next position.
    EXPECT_EQ(mix.positions[0], (DeviceLibrary::BlendPosition{"0", "", 0.0, -120.0, -1.0}));
    EXPECT_EQ(mix.positions[1], (DeviceLibrary::BlendPosition{"4", "Full", 1.0, -3.0, 0.0}));
    EXPECT_EQ(blends[1].polarity, 1);
    EXPECT_EQ(blends[2].polarity, 1);
    EXPECT_EQ(blends[2].law, "equal_power");
}

TEST(RigDescription, RejectionEmptiesTheRig) {
    bool accepted = true;
    // The eq stage comes first and has no fault; the contradiction sits in the second stage.
    // Comparing with an empty Rig shows that neither the name nor the stage already read is left
    // behind after a refusal.
    const auto rig = DeviceLibrary::parsePack(
        R"({"format":"velomrig","name":"N","chain":[{"kind":"eq"},{"kind":"nam","tone":[{"positions":[],"sections":[]}]}]})",
        accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(rig, Rig{});
}
