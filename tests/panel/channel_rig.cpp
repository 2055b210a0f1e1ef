/*
 * Puts a real parameter tree behind a fake product host, so channel code can be driven and its
 * requests inspected afterwards. Rig descriptions are assembled as JSON text, then either parsed
 * straight into pack records for the host's library or written to disk as pack folders. The host's
 * constructor has a fixed order: the product record comes first, the layout options next, and the
 * parameters are built from both. Changes then go through the parameter tree, while requests the
 * host does not carry out are kept in plain members for a test to compare.
 */
#include "panel/channel_rig.h"

#include <gtest/gtest.h>

#include "cabinets/cabinet_toml.h"
#include "constants/choice_lists.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "support/gui_paint.h"

namespace chantest {

namespace {

// The parameters need JUCE's message loop: the shared test environment starts
// it once per binary (a second, static initialiser crashed at exit).
[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The id doubles as the display name. The 1 is JUCE's version hint for the parameter, not a value.
void addBool(Layout& l, const char* id, bool def) {
    l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID(id, 1), id, def));
}
// The step is the range's snapping interval, so a value written between two steps comes back as
// the nearest one.
void addFloat(Layout& l, const char* id, float lo, float hi, float step, float def) {
    l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID(id, 1), id,
                                                      juce::NormalisableRange<float>(lo, hi, step), def));
}
void addInt(Layout& l, const char* id, int lo, int hi, int def) {
    l.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID(id, 1), id, lo, hi, def));
}
void addChoice(Layout& l, const char* id, const juce::StringArray& choices, int def) {
    l.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID(id, 1), id, choices, def));
}

// The options supply defaults alone; the ranges are fixed here. A test can therefore rely on, say,
// preamp_gain running from 0 to 10 whatever product is passed in.
Layout layoutFor(const velomamp::LayoutOptions& o, const velomamp::Product& product) {
    namespace lists = velomamp::ChoiceLists;
    Layout l;
    addBool(l, "tuner_on", true);
    addBool(l, "preamp_on", true);
    addBool(l, "reverb_on", o.reverbOn);
    addFloat(l, "in_trim", -24, 24, 0.1f, 0);
    addFloat(l, "out_boost", -3, 9, 1, o.boostDb);
    addChoice(l, "preamp_eq_mode", lists::ampEqModes, 0);
    addBool(l, "preamp_smooth", false);
    addInt(l, "preamp_sel1", 0, 15, 0);
    addInt(l, "preamp_sel2", 0, 15, 0);
    addInt(l, "preamp_device", 0, 127, 0);
    for (const char* id :
         {"preamp_meas1", "preamp_meas2", "preamp_meas3", "preamp_meas4", "preamp_meas5", "preamp_meas6"})
        addFloat(l, id, 0, 1, 0.001f, 0.5f);
    addFloat(l, "preamp_gain", 0, 10, 0.01f, 5);
    addBool(l, "preamp_boost", false);
    for (const char* id : {"preamp_eq_lo_db", "preamp_eq_hi_db", "preamp_eq_b1_db"})
        addFloat(l, id, -15, 15, 0.1f, 0);
    addBool(l, "cab_on", true);
    addBool(l, "cab_hpf_on", false);
    addFloat(l, "cab_hpf_hz", 0, 1000, 1, 80);
    addBool(l, "cab_lpf_on", false);
    addFloat(l, "cab_lpf_hz", 1200, 20000, 10, 7000);
    addBool(l, "delay_on", o.delayOn);
    addBool(l, "delay_sync", true);
    addBool(l, "delay_host_tempo", true);
    addChoice(l, "delay_div", lists::delayDivisions, 5);
    addFloat(l, "delay_mix", 0, 100, 0.1f, o.delayMix);
    // indexOf gives -1 for a type name missing from the list; the max turns that into the first
    // type instead of an invalid default.
    addChoice(l, "reverb_type", lists::reverbTypes, std::max(0, lists::reverbTypes.indexOf(o.reverbType)));
    addFloat(l, "reverb_mix", 0, 100, 0.1f, o.reverbMix);
    velomamp::kestwell::addChannelParameter(product, l);
    return l;
}

}  // namespace

// Built by appending: gcc 12 warns falsely about literal + string chains.
std::string sweepTone(const std::string& name, const std::string& defaultValue) {
    // Both arguments are pasted in unescaped, so neither may hold a quote or a backslash.
    std::string s = R"({"name":")";
    s += name;
    s += R"(","sweep":10,"reference":"5","default":")";
    s += defaultValue;
    s += R"(","sections":[{"type":"bell","hz":750,"q":0.9,"range_db":[-10,10]}]})";
    return s;
}

// An eq stage precedes the amp stage. The id text "rig_id":"r" must keep this exact spelling
// without spaces, because installChannelDevices finds it by plain text replacement.
std::string rigWith(const std::string& tones, const std::string& controls) {
    std::string s = R"({"format":"velomrig","schema":5,"rig_id":"r","name":"R","chain":[{"kind":"eq"},)";
    s += R"({"kind":"nam","slot":"amp","controls":)";
    s += controls;
    s += R"(,"files":[{"file":"a.nam"}],"tone":)";
    s += tones;
    s += "}]}";
    return s;
}

std::string standardRig() {
    std::string tones = "[";
    tones += sweepTone("Bass", "7");
    tones += ",";
    tones += sweepTone("Middle");
    tones += ",";
    tones += sweepTone("Treble");
    tones += "]";
    return rigWith(tones, R"([{"name":"Gain","role":"gain","values":[2,8],"sweep":10},)"
                          R"({"name":"Single","values":["one"]},)"
                          R"({"name":"Boost","role":"boost","values":["off","on"]},)"
                          R"({"name":"Bright","values":["a","b"]},)"
                          R"({"name":"Voice","values":["x","y"]}])");
}

// The record's id is the given name, not the "r" inside the JSON. The expectation is not fatal, so
// a refused rig marks the test failed with its text and the function still returns a pack.
Lib::Pack packOf(const juce::String& name, const std::string& rig) {
    bool accepted = false;
    Lib::Pack pack;
    pack.name = name;
    pack.rigId = name;
    pack.rig = Lib::parsePack(rig, accepted);
    EXPECT_TRUE(accepted) << rig;
    return pack;
}

// The same three keys as in installChannelDevices, so the records in memory and the folders on
// disk stand for the same devices.
juce::Array<Lib::Pack> productDevices() {
    juce::Array<Lib::Pack> list;
    for (const char* key : {"v4-copper-4ae0", "v4-sheriff-ch1-82ab", "v4-kraken-ch1-f7fc"})
        list.add(packOf(key, standardRig()));
    return list;
}

TestProcessor::TestProcessor(const velomamp::LayoutOptions& options, const velomamp::Product& product)
    : apvts(*this, nullptr, "state", layoutFor(options, product)) {}

TestHost::TestHost(juce::Array<Lib::Pack> devices, const velomamp::kestwell::RoverSpec* spec) {
    // Static because productRecord.setup keeps pointing at it after the constructor returns. There
    // is one copy for the whole binary, refilled whenever a host is built with a spec.
    static velomamp::kestwell::Setup custom;
    productRecord.id = "SorrelbyAmp";
    productRecord.setup = &velomamp::kestwell::setup();
    if (spec != nullptr) {
        custom = velomamp::kestwell::setup();
        // The pointer is stored as given, so the caller's spec has to outlive the host.
        custom.device = spec;
        productRecord.setup = &custom;
    }
    productRecord.legacyInputOffsetId = "rover_input_zero";
    productRecord.chain = 0;
    // Has to run before the processor is made, since the layout reads its defaults from these
    // options.
    velomamp::kestwell::stagesPresent(productRecord, options);
    processor = std::make_unique<TestProcessor>(options, productRecord);
    library.packs = std::move(devices);
}

// Throws with the id instead of returning null, so a misspelt id ends the test with a readable
// message.
juce::RangedAudioParameter& TestHost::param(const juce::String& id) {
    auto* p = processor->apvts.getParameter(id);
    if (p == nullptr) throw std::runtime_error(("no parameter " + id).toStdString());
    return *p;
}

float TestHost::plain(const juce::String& id) {
    auto& p = param(id);
    return p.convertFrom0to1(p.getValue());
}

// The value is snapped to the range and normalised before it is sent: out_boost runs from -3 to 9,
// so 3 is sent as 0.5. Listeners are told as they would be for a host's change.
void TestHost::setPlain(const juce::String& id, float value) {
    auto& p = param(id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

// Keyed by id, so two snapshots compare equal whatever order the processor lists its parameters
// in.
std::map<juce::String, float> TestHost::allValues() {
    std::map<juce::String, float> values;
    for (auto* p : processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(p))
            values[r->paramID] = r->convertFrom0to1(r->getValue());
    return values;
}

juce::File TestHost::dataFolder() const {
    return juce::File(temp.path().string()).getChildFile("data");
}

juce::File TestHost::factoryFolder() const {
    return juce::File(temp.path().string()).getChildFile("factory");
}

// Compares with the value of the last call and then remembers the new one: after a move from 0 to
// 3 the first call answers true and the next false. The argument is ignored.
bool TestHost::onDeviceChanged(bool) {
    const auto* p = processor->apvts.getParameter("preamp_device");
    const float raw = p->convertFrom0to1(p->getValue());
    const bool changed = raw != seen;
    seen = raw;
    return changed;
}

bool TestHost::loadUserIrFile(const juce::File& file) {
    // Recorded before the file is checked, so failed attempts show up in the list as well.
    loadedIrs.push_back(file);
    if (!file.existsAsFile()) return false;
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    auto& state = processor->apvts.state;
    state.setProperty("cab_ir_user", embeddedIrKey(bytes), nullptr);
    state.setProperty("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    state.setProperty("cab_ir_from", file.getRelativePathFrom(dataFolder().getChildFile("IRs")), nullptr);
    return true;
}

void TestHost::requestCabSynth(const cabir::State& state) {
    cabRequests.push_back(writeCabinetToml(state));
}

juce::String TestHost::embeddedIrKey(const juce::MemoryBlock& bytes) const {
    std::uint64_t h = 1469598103934665603ull;
    // The cast to an unsigned byte keeps values above 127 from being sign-extended into the upper
    // bits. The multiplication wraps at 64 bits, which is defined for unsigned numbers.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        h = (h ^ static_cast<std::uint8_t>(bytes[i])) * 1099511628211ull;
    return juce::String::toHexString(static_cast<juce::int64>(h));
}

// Adds nothing without a user cabinet key. Otherwise the embedded data is a four-byte placeholder,
// not the cabinet file's content.
void TestHost::embedCabIrs(juce::ValueTree& tree) {
    if (tree.getProperty("cab_ir_user").toString().isEmpty()) return;
    juce::ValueTree irs("EmbeddedIRs");
    juce::ValueTree ir("IR");
    juce::MemoryBlock bytes("RIFF", 4);
    ir.setProperty("data", bytes, nullptr);
    irs.appendChild(ir, nullptr);
    tree.appendChild(irs, nullptr);
}

void TestHost::writeProductHeader(juce::ValueTree& tree) const {
    tree.setProperty("product", productRecord.id, nullptr);
    tree.setProperty("chain", productRecord.isBass() ? "bass" : "guitar", nullptr);
}

// Anything but "bass" counts as guitar, so a tree without a chain property passes for a guitar
// product and fails for a bass one.
bool TestHost::checkProductChain(const juce::ValueTree& tree) const {
    return (tree.getProperty("chain").toString() == "bass") == productRecord.isBass();
}

void TestHost::storeActiveEntry(const juce::ValueTree& state, const juce::String& label) {
    labels.push_back(label);
    // A ValueTree is a reference to shared data; without the copy, later parameter changes would
    // also alter the caller's tree.
    processor->apvts.replaceState(state.createCopy());
}

juce::String stateText(velomamp::ProductHost& host) {
    const auto xml = host.parameters().copyState().createXml();
    return xml->toString(juce::XmlElement::TextFormat().singleLine());
}

// Works on a copy, so the product's own record keeps its slots for other tests.
velomamp::kestwell::RoverSpec fileCabinetSpec() {
    auto s = velomamp::kestwell::roverSpec();
    s.fixedCabs = false;
    s.cabSlots.clear();
    return s;
}

void installChannelDevices(const velomamp::device::FolderRoots& roots, const std::string& firstRig) {
    for (const char* key : {"v4-copper-4ae0", "v4-sheriff-ch1-82ab", "v4-kraken-ch1-f7fc"}) {
        const auto folder = velomamp::device::devicesFolder("SorrelbyAmp", roots)
                                .getChildFile(juce::String(key) + ".velomrig");
        folder.createDirectory();
        // Channels find their device by its rig id.
        const bool first = juce::String(key) == "v4-copper-4ae0" && !firstRig.empty();
        const juce::String rig(first ? firstRig : standardRig());
        // A firstRig that lacks the exact text "rig_id":"r" is written unchanged and keeps its own
        // id, so its channel would not find it.
        folder.getChildFile("rig.json")
            .replaceWithText(rig.replace("\"rig_id\":\"r\"", "\"rig_id\":\"" + juce::String(key) + "\""));
    }
}

}  // namespace chantest
