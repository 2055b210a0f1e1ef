/*
 * Builds the bass and guitar catalogues from compiled-in tables and uses them to decide whether a
 * cabinet definition is acceptable. Each builder turns a table of keys and defaults into boxes,
 * fills in their sizes and driver positions from a second table joined by key, then adds the
 * family's lists, limits and texts. bass() and guitar() keep the results for the life of the
 * program. A definition goes from State::fromText to parseChecked, which reads it, picks the
 * catalogue that holds its box and tests both microphones against that catalogue's list alone.
 */
#include "cabinets/cabinet_catalog.h"

#include <algorithm>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_toml.h"

namespace cabir::catalog {

namespace {

// The adjacent literals join into one string, so each line carries its own newline; without it two
// lines would run together. The 3 dB in the text is the value buildBass gives pitRedDb and
// combTopRedDb, so the wording and those limits have to change together.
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

// Box geometry as the cap sections of the model texts give it (faces, driver
// centres, cone radius, horn and front-port positions; 0, 0 where there is none).
struct Geometry {
    // Joins the row to the box of the same key; the two tables are not matched by position, so
    // their rows may stand in different orders.
    const char* key;
    // Rows are filled by position and seven of the nine members are floats, so swapping two of
    // them here, or two numbers in a row, still compiles and silently gives a box the wrong shape.
    float width;
    float height;
    // Offsets from the centre of the face, so they have to stay within half its width and height.
    // In 4x12-closed the face reaches 0.38 m to each side; a driver at 0.185 with a radius of
    // 0.125 ends at 0.31 and fits.
    std::vector<std::pair<float, float>> drivers;
    float effectiveRadius;
    // 0, 0 is also the centre of the face, so the position alone cannot tell that there is no
    // horn. Box::hasHorn says that, and Box::frontPort does the same for the port; a row here must
    // agree with those flags, which come from the other table.
    float hornX;
    float hornY;
    float portX;
    float portY;
};

// Fills only the geometry fields of boxes that already exist and leaves keys, defaults and flags
// as they are. A box without a row would keep zero sizes and no drivers, and a key given twice
// would end with the values of its last row.
void applyGeometry(std::vector<Box>& boxes, const std::vector<Geometry>& rows) {
    for (const Geometry& g : rows) {
        // The result is dereferenced without a test against end(), so every key in rows must be
        // present in boxes. A new box therefore needs its entry in the builder's first table
        // before it gets a geometry row. The comparison is of characters, not pointers, because
        // x.key is a std::string.
        Box& b = *std::find_if(boxes.begin(), boxes.end(), [&](const Box& x) { return x.key == g.key; });
        b.width = g.width;
        b.height = g.height;
        b.drivers = g.drivers;
        b.effectiveRadius = g.effectiveRadius;
        b.hornX = g.hornX;
        b.hornY = g.hornY;
        b.portX = g.portX;
        b.portY = g.portY;
    }
}

// Holds only pointers and plain values, which lets the table be constexpr; Geometry cannot be used
// that way here because it owns a vector.
struct BassRow {
    const char* key;
    int32_t family;
    const char* defaultMic;
    // Comes before hasHorn, the reverse of their order in Box, so take care when adding a row. The
    // two are independent: 2x10-classic-tall has hornOn without a horn, and 1x15-classic has a
    // horn with hornOn false.
    bool hornOn;
    bool hasHorn;
    bool frontPort;
};

// The boxes go in first, because applyGeometry only looks them up. The groups name ten of the 28
// boxes; hasBox searches boxes and not boxGroups, so a definition may name an ungrouped one such
// as 1x15-neo.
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
    // clang-format off
    applyGeometry(c.boxes, {
        {"1x15-classic", 0.6f, 0.66f, {{0.0f, 0.05f}}, 0.165f, 0.2f, 0.27f, 0.0f, -0.26f},
        {"2x10-classic-tall", 0.4f, 0.66f, {{0.0f, 0.135f}, {0.0f, -0.135f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"2x10-classic", 0.6f, 0.4f, {{-0.13f, 0.04f}, {0.13f, 0.04f}}, 0.105f, 0.0f, -0.13f, 0.0f, 0.0f},
        {"4x10-classic", 0.6f, 0.66f, {{-0.135f, 0.095f}, {0.135f, 0.095f}, {-0.135f, -0.175f}, {0.135f, -0.175f}}, 0.105f, 0.0f, 0.27f, 0.0f, 0.0f},
        {"4x10-classic-tall", 0.6f, 0.8f, {{-0.135f, 0.195f}, {0.135f, 0.195f}, {-0.135f, -0.075f}, {0.135f, -0.075f}}, 0.105f, 0.2f, -0.3f, 0.0f, -0.33f},
        {"6x10-classic", 0.6f, 0.98f, {{-0.135f, 0.32f}, {0.135f, 0.32f}, {-0.135f, 0.05f}, {0.135f, 0.05f}, {-0.135f, -0.22f}, {0.135f, -0.22f}}, 0.105f, 0.2f, -0.43f, 0.0f, -0.44f},
        {"8x10-classic", 0.6f, 1.24f, {{-0.135f, 0.405f}, {0.135f, 0.405f}, {-0.135f, 0.135f}, {0.135f, 0.135f}, {-0.135f, -0.135f}, {0.135f, -0.135f}, {-0.135f, -0.405f}, {0.135f, -0.405f}}, 0.105f, 0.2f, 0.58f, 0.0f, 0.0f},
        {"1x12-round", 0.52f, 0.4f, {{-0.09f, 0.0f}}, 0.13f, 0.17f, 0.08f, 0.17f, -0.12f},
        {"1x15-round", 0.6f, 0.6f, {{-0.08f, 0.05f}}, 0.165f, 0.21f, 0.16f, 0.21f, -0.2f},
        {"2x10-round", 0.58f, 0.44f, {{-0.125f, 0.05f}, {0.125f, 0.05f}}, 0.105f, 0.19f, -0.15f, -0.19f, -0.16f},
        {"2x12-round", 0.7f, 0.5f, {{-0.155f, 0.06f}, {0.155f, 0.06f}}, 0.125f, 0.24f, -0.18f, -0.24f, -0.19f},
        {"4x10-round", 0.58f, 0.68f, {{-0.125f, 0.175f}, {0.125f, 0.175f}, {-0.125f, -0.075f}, {0.125f, -0.075f}}, 0.105f, 0.19f, -0.29f, -0.19f, -0.3f},
        {"8x8-round", 0.48f, 0.94f, {{-0.1f, 0.35f}, {0.1f, 0.35f}, {-0.1f, 0.15f}, {0.1f, 0.15f}, {-0.1f, -0.05f}, {0.1f, -0.05f}, {-0.1f, -0.25f}, {0.1f, -0.25f}}, 0.085f, 0.15f, -0.42f, -0.15f, -0.43f},
        {"1x15-plain", 0.52f, 0.56f, {{0.0f, 0.0f}}, 0.165f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"2x10-plain", 0.56f, 0.34f, {{-0.125f, 0.0f}, {0.125f, 0.0f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"4x10-plain", 0.58f, 0.58f, {{-0.13f, 0.13f}, {0.13f, 0.13f}, {-0.13f, -0.13f}, {0.13f, -0.13f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"8x10-plain", 0.58f, 1.16f, {{-0.13f, 0.39f}, {0.13f, 0.39f}, {-0.13f, 0.13f}, {0.13f, 0.13f}, {-0.13f, -0.13f}, {0.13f, -0.13f}, {-0.13f, -0.39f}, {0.13f, -0.39f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"4x10-neo", 0.56f, 0.66f, {{-0.125f, 0.175f}, {0.125f, 0.175f}, {-0.125f, -0.075f}, {0.125f, -0.075f}}, 0.105f, 0.18f, -0.28f, -0.18f, -0.29f},
        {"2x10-neo", 0.56f, 0.42f, {{-0.125f, 0.05f}, {0.125f, 0.05f}}, 0.105f, 0.18f, -0.15f, -0.18f, -0.16f},
        {"1x15-neo", 0.5f, 0.58f, {{0.0f, 0.04f}}, 0.165f, 0.0f, -0.24f, 0.0f, 0.0f},
        {"4x6-neo", 0.34f, 0.4f, {{-0.075f, 0.105f}, {0.075f, 0.105f}, {-0.075f, -0.045f}, {0.075f, -0.045f}}, 0.06f, 0.0f, -0.16f, 0.0f, 0.0f},
        {"2x12-neo", 0.66f, 0.46f, {{-0.15f, 0.05f}, {0.15f, 0.05f}}, 0.125f, 0.0f, -0.18f, 0.0f, 0.0f},
        {"1x12-light", 0.42f, 0.5f, {{0.0f, 0.05f}}, 0.125f, 0.13f, -0.2f, -0.13f, -0.2f},
        {"1x15-light", 0.5f, 0.6f, {{0.0f, 0.05f}}, 0.165f, 0.16f, -0.25f, -0.16f, -0.25f},
        {"2x10-light", 0.56f, 0.42f, {{-0.125f, 0.05f}, {0.125f, 0.05f}}, 0.105f, 0.18f, -0.15f, -0.18f, -0.16f},
        {"2x12-light", 0.66f, 0.46f, {{-0.15f, 0.05f}, {0.15f, 0.05f}}, 0.125f, 0.24f, -0.17f, -0.24f, -0.18f},
        {"4x10-light", 0.56f, 0.66f, {{-0.125f, 0.175f}, {0.125f, 0.175f}, {-0.125f, -0.075f}, {0.125f, -0.075f}}, 0.105f, 0.18f, -0.28f, -0.18f, -0.29f},
        {"2x15-light", 0.5f, 1.0f, {{0.0f, 0.23f}, {0.0f, -0.13f}}, 0.165f, 0.16f, -0.45f, -0.16f, -0.45f},
    });
    // clang-format on

    c.boxGroups = {{"1x15-classic", "1x12-round"}, {"8x10-classic"},          {"4x10-classic", "2x10-round"},
                   {"6x10-classic", "2x12-round"}, {"2x15-light", "4x6-neo"}, {"8x8-round"}};
    c.mics = {"md421", "sm57", "re20", "d112", "u87", "u47", "ribbon"};
    // Runs parallel to mics, entry for entry, so a microphone is added, removed or moved in both
    // lists at once. Definitions are checked against the keys, not these labels: ribbon is
    // accepted, RIBB is not.
    c.micLabels = {"MD421", "SM57", "RE20", "D112", "U87", "U47", "RIBB"};
    // Kept by hand and not derived from frontPort: 2x10-classic has no front port either, yet is
    // not listed.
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

// Follows the same steps as buildBass, with less to set per box. Each of the seven boxes appears
// in exactly one of sealedBoxes, openBoxes and halfBoxes, a split that a new box should keep.
Catalog buildGuitar() {
    static constexpr GuitarRow rows[] = {
        {"4x12-closed", "mid"}, {"2x12-vertical", "dark"}, {"2x12-open", "bright"}, {"1x12-open", "dark"},
        {"4x10-open", "snap"},  {"2x10-open", "snap"},     {"1x10-open", "snap"},
    };
    Catalog c;
    for (const GuitarRow& r : rows) {
        // family, the horn flags and frontPort stay at the defaults of Box, which agree with the
        // 0, 0 horn and port positions in the geometry rows below.
        Box b;
        b.key = r.key;
        b.defaultMic = "sm57";
        b.defaultSpeaker = r.defaultSpeaker;
        c.boxes.push_back(std::move(b));
    }
    // clang-format off
    applyGeometry(c.boxes, {
        {"4x12-closed", 0.76f, 0.76f, {{-0.185f, 0.185f}, {0.185f, 0.185f}, {-0.185f, -0.185f}, {0.185f, -0.185f}}, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"2x12-vertical", 0.4f, 0.74f, {{0.0f, 0.17f}, {0.0f, -0.17f}}, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"2x12-open", 0.7f, 0.48f, {{-0.17f, 0.02f}, {0.17f, 0.02f}}, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"1x12-open", 0.46f, 0.42f, {{0.0f, 0.03f}}, 0.125f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"4x10-open", 0.58f, 0.58f, {{-0.135f, 0.14f}, {0.135f, 0.14f}, {-0.135f, -0.12f}, {0.135f, -0.12f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"2x10-open", 0.58f, 0.4f, {{-0.14f, 0.02f}, {0.14f, 0.02f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"1x10-open", 0.36f, 0.36f, {{0.0f, 0.03f}}, 0.105f, 0.0f, 0.0f, 0.0f, 0.0f},
    });
    // clang-format on

    c.boxGroups = {{"4x12-closed"},
                   {"2x12-vertical", "1x10-open"},
                   {"2x12-open", "2x10-open"},
                   {"4x10-open", "1x12-open"}};
    // Differs from the bass list: e906 is only here, d112 and u47 only there. A definition with a
    // guitar box and a d112 is therefore refused, although the bass catalogue knows that model.
    c.mics = {"sm57", "e906", "md421", "re20", "u87", "ribbon"};
    c.micLabels = {"SM57", "E906", "MD421", "RE20", "U87", "RIBB"};
    c.sealedBoxes = {"4x12-closed"};
    c.openBoxes = {"2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open"};
    c.speakers = {"mid", "bright", "dark", "scoop", "flat", "snap"};
    // Runs parallel to speakers, entry for entry. Each defaultSpeaker in the rows above has to be
    // one of those keys.
    c.speakerLabels = {"MID", "BRIGHT", "DARK", "SCOOP", "FLAT", "SNAP"};
    c.halfBoxes = {"2x12-vertical"};
    // Deliberately listed out of numeric order: the stored values run 0, 3, 2, 1. backOwn, the -1
    // that a State starts with, is left out.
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
    // The language runs this initialiser once, with other threads waiting for it to finish.
    // buildBass must not call bass() itself, since re-entering the initialisation is undefined.
    static const Catalog catalog = buildBass();
    return catalog;
}

const Catalog& guitar() {
    static const Catalog catalog = buildGuitar();
    return catalog;
}

// Only a whole key counts: 4x10-open is found in the guitar catalogue, while 4x10 is found in
// neither.
bool hasBox(const Catalog& catalog, std::string_view box) {
    return std::any_of(catalog.boxes.begin(), catalog.boxes.end(),
                       [&](const Box& b) { return b.key == box; });
}

bool hasMic(const std::vector<std::string>& mics, const Mic& mic) {
    // The empty model has to pass, because a default State leaves the first microphone without
    // one.
    return mic.model.empty() || std::find(mics.begin(), mics.end(), mic.model) != mics.end();
}

}  // namespace cabir::catalog

namespace cabir {

// Refuses by returning nullopt, whether the reading, the box or a microphone failed, so the caller
// cannot tell which. The speaker, cone and room names are not compared with the catalogue here.
std::optional<State> parseChecked(std::string_view text) {
    std::optional<State> state = readCabinetToml(text.data(), text.size());
    if (!state) return std::nullopt;
    const catalog::Catalog* family = nullptr;
    // No key is in both catalogues at present, so the order of asking changes nothing; if one were
    // added to both, the bass microphone list would apply.
    if (catalog::hasBox(catalog::bass(), state->box))
        family = &catalog::bass();
    else if (catalog::hasBox(catalog::guitar(), state->box))
        family = &catalog::guitar();
    else
        return std::nullopt;
    // A microphone that is switched off is tested too, so an unknown model in the second one
    // refuses the whole definition even when only the first is on.
    if (!catalog::hasMic(family->mics, state->mic_a) || !catalog::hasMic(family->mics, state->mic_b))
        return std::nullopt;
    return state;
}

std::pair<State, bool> State::fromText(const juce::String& text) {
    // The pointer belongs to text and is used only during this call, while the caller's string is
    // alive. The byte count, unlike the character count, stays right when the text holds letters
    // beyond ASCII.
    const char* utf8 = text.toRawUTF8();
    std::optional<State> state = parseChecked(std::string_view(utf8, text.getNumBytesAsUTF8()));
    // The State handed back here has an empty box and would not pass parseChecked itself, so
    // callers must look at the bool before using it.
    if (!state) return {State{}, false};
    return {std::move(*state), true};
}

}  // namespace cabir
