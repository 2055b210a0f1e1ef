#include "cabinets/cabinet_catalog.h"

#include <algorithm>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_toml.h"

namespace cabir::catalog {

namespace {

const char* const bassHelp =
    "# Help of the bass cabinet panel. Lines starting with # are notes; [key] opens a spot.\n"
    "[comb]\n"
    "Two microphones at different distances hear the speaker at slightly different\n"
    "times. Mixed together they cancel each other at a row of evenly spaced\n"
    "frequencies: a comb.\n"
    "\n"
    "On a bass cabinet these notches fall between a few hundred hertz and a couple\n"
    "of kilohertz, right where the instrument is heard, so the panel counts any\n"
    "cancellation of 3 dB or more as a fault and draws the response line red there.\n"
    "\n"
    "FIND BEST POSITION moves microphone B to where the pair cancels least. Every\n"
    "factory preset keeps its pair within about 3 dB.\n"
    "\n"
    "ALIGN, on by default, lines the two microphones up in time.\n";

const char* const guitarHelp =
    "# Help of the guitar cabinet panel. Lines starting with # are notes; [key] opens a spot.\n"
    "[comb]\n"
    "Two microphones at different distances hear the speaker at slightly different\n"
    "times. Mixed together they cancel each other at a row of evenly spaced\n"
    "frequencies: a comb.\n"
    "\n"
    "Below 2 kHz the panel counts a cancellation of 3 dB or more as a fault and\n"
    "draws the response line red there; from 2 to 12 kHz the limit is 6 dB.\n"
    "\n"
    "A comb above 2 kHz is a tone tool rather than a mistake: it thins the fizz\n"
    "of a driven amplifier, and some of the heavier factory presets keep a light\n"
    "comb in the top on purpose.\n"
    "\n"
    "FIND BEST POSITION moves microphone B to where the pair cancels least.\n"
    "ALIGN, on by default, lines the two microphones up in time.\n";

struct BassRow {
    const char* key;
    int32_t family;
    const char* defaultMic;
    bool hornOn;
    bool hasHorn;
    bool frontPort;
};

Catalog buildBass() {
    static constexpr BassRow rows[] = {
        {"1x15-classic", 0, "re20", false, true, true},
        {"2x10-classic-tall", 0, "md421", true, false, false},
        {"2x10-classic", 0, "md421", true, true, false},
        {"4x10-classic", 0, "md421", true, true, false},
        {"4x10-classic-tall", 0, "md421", true, true, true},
        {"6x10-classic", 0, "md421", true, true, true},
        {"8x10-classic", 0, "re20", false, true, false},
        {"1x12-round", 1, "md421", true, true, true},
        {"1x15-round", 1, "d112", true, true, true},
        {"2x10-round", 1, "md421", true, true, true},
        {"2x12-round", 1, "md421", true, true, true},
        {"4x10-round", 1, "md421", true, true, true},
        {"8x8-round", 1, "md421", true, true, true},
        {"1x15-plain", 2, "d112", true, false, false},
        {"2x10-plain", 2, "md421", true, false, false},
        {"4x10-plain", 2, "md421", true, false, false},
        {"8x10-plain", 2, "re20", true, false, false},
        {"4x10-neo", 3, "md421", true, true, true},
        {"2x10-neo", 3, "md421", true, true, true},
        {"1x15-neo", 3, "d112", true, true, false},
        {"4x6-neo", 3, "md421", true, true, false},
        {"2x12-neo", 3, "md421", true, true, false},
        {"1x12-light", 4, "md421", true, true, true},
        {"1x15-light", 4, "d112", true, true, true},
        {"2x10-light", 4, "md421", true, true, true},
        {"2x12-light", 4, "md421", true, true, true},
        {"4x10-light", 4, "md421", true, true, true},
        {"2x15-light", 4, "d112", true, true, true},
    };
    Catalog c;
    for (const BassRow& r : rows) {
        Box b;
        b.key = r.key;
        b.family = r.family;
        b.defaultMic = r.defaultMic;
        b.hornOn = r.hornOn;
        b.hasHorn = r.hasHorn;
        b.frontPort = r.frontPort;
        c.boxes.push_back(std::move(b));
    }
    // The round 1x12's face as its model section has it.
    Box& round =
        *std::find_if(c.boxes.begin(), c.boxes.end(), [](const Box& b) { return b.key == "1x12-round"; });
    round.width = 0.52f;
    round.height = 0.40f;
    round.drivers = {{-0.09f, 0.0f}};
    round.effectiveRadius = 0.13f;
    round.hornX = 0.17f;
    round.hornY = 0.08f;
    round.portX = 0.17f;
    round.portY = -0.12f;

    c.boxGroups = {{"1x15-classic", "1x12-round"}, {"8x10-classic"},          {"4x10-classic", "2x10-round"},
                   {"6x10-classic", "2x12-round"}, {"2x15-light", "4x6-neo"}, {"8x8-round"}};
    c.mics = {"md421", "sm57", "re20", "d112", "u87", "u47", "ribbon"};
    c.micLabels = {"MD421", "SM57", "RE20", "D112", "U87", "U47", "RIBB"};
    c.sealedBoxes = {"2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain",
                     "2x10-plain",        "4x10-plain",   "8x10-plain"};
    c.pitRedDb = 3.0f;
    c.combTopRedDb = 3.0f;
    c.title = "BASS CAB";
    c.helpText = bassHelp;
    return c;
}

struct GuitarRow {
    const char* key;
    const char* defaultSpeaker;
};

Catalog buildGuitar() {
    static constexpr GuitarRow rows[] = {
        {"4x12-closed", "mid"}, {"2x12-vertical", "dark"}, {"2x12-open", "bright"}, {"1x12-open", "dark"},
        {"4x10-open", "snap"},  {"2x10-open", "snap"},     {"1x10-open", "snap"},
    };
    Catalog c;
    for (const GuitarRow& r : rows) {
        Box b;
        b.key = r.key;
        b.defaultMic = "sm57";
        b.defaultSpeaker = r.defaultSpeaker;
        c.boxes.push_back(std::move(b));
    }
    // The closed 4x12's face as its model section has it.
    Box& big = c.boxes.front();
    big.width = 0.76f;
    big.height = 0.76f;
    big.drivers = {{-0.185f, 0.185f}, {0.185f, 0.185f}, {-0.185f, -0.185f}, {0.185f, -0.185f}};
    big.effectiveRadius = 0.125f;

    c.boxGroups = {{"4x12-closed"},
                   {"2x12-vertical", "1x10-open"},
                   {"2x12-open", "2x10-open"},
                   {"4x10-open", "1x12-open"}};
    c.mics = {"sm57", "e906", "md421", "re20", "u87", "ribbon"};
    c.micLabels = {"SM57", "E906", "MD421", "RE20", "U87", "RIBB"};
    c.sealedBoxes = {"4x12-closed"};
    c.openBoxes = {"2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open"};
    c.speakers = {"mid", "bright", "dark", "scoop", "flat", "snap"};
    c.speakerLabels = {"MID", "BRIGHT", "DARK", "SCOOP", "FLAT", "SNAP"};
    c.halfBoxes = {"2x12-vertical"};
    c.backOrder = {backClosed, backHalf, backOpen, backPorted};
    c.coneKey = "paper";
    c.pitRedDb = 7.0f;
    c.combTopRedDb = 6.0f;
    c.title = "GUITAR CAB";
    c.helpText = guitarHelp;
    return c;
}

}  // namespace

const Catalog& bass() {
    static const Catalog catalog = buildBass();
    return catalog;
}

const Catalog& guitar() {
    static const Catalog catalog = buildGuitar();
    return catalog;
}

bool hasBox(const Catalog& catalog, std::string_view box) {
    return std::any_of(catalog.boxes.begin(), catalog.boxes.end(),
                       [&](const Box& b) { return b.key == box; });
}

bool hasMic(const std::vector<std::string>& mics, const Mic& mic) {
    return mic.model.empty() || std::find(mics.begin(), mics.end(), mic.model) != mics.end();
}

}  // namespace cabir::catalog

namespace cabir {

std::optional<State> parseChecked(std::string_view text) {
    std::optional<State> state = readCabinetToml(text.data(), text.size());
    if (!state) return std::nullopt;
    const catalog::Catalog* family = nullptr;
    if (catalog::hasBox(catalog::bass(), state->box))
        family = &catalog::bass();
    else if (catalog::hasBox(catalog::guitar(), state->box))
        family = &catalog::guitar();
    else
        return std::nullopt;
    if (!catalog::hasMic(family->mics, state->mic_a) || !catalog::hasMic(family->mics, state->mic_b))
        return std::nullopt;
    return state;
}

std::pair<State, bool> State::fromText(const juce::String& text) {
    const char* utf8 = text.toRawUTF8();
    std::optional<State> state = parseChecked(std::string_view(utf8, text.getNumBytesAsUTF8()));
    if (!state) return {State{}, false};
    return {std::move(*state), true};
}

}  // namespace cabir
