/*
 * Holds cabinet definitions, the catalogues they are checked against, the embedded resources and
 * the factory lists to one another. Several tests build a State, write it with writeCabinetToml
 * and pass the text to parseChecked, so one result covers writer and reader together. The resource
 * test walks both embedded sets through one table, works out each resource's name from its file
 * name, and compares a preset's text with what the writer gives for the state read from it.
 * Nothing declared here outlives a test, so the tests need no order among themselves.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "BinaryData.h"
#include "GuitarCabData.h"
#include "cabinets/cabinet_catalog.h"
#include "cabinets/cabinet_toml.h"
#include "cabinets/factory_presets.h"

namespace {

using cabir::State;

// Only the box and the two models are set; the other fields keep State's defaults, so the cases
// that use this differ in nothing else.
std::string definition(const char* box, const char* micA, const char* micB) {
    State s;
    s.box = box;
    s.mic_a.model = micA;
    s.mic_b.model = micB;
    return writeCabinetToml(s);
}

TEST(CabinetCatalog, ChecksBoxAndMicrophonesAgainstOneFamily) {
    struct Case {
        const char* box;
        const char* micA;
        const char* micB;
        bool accepted;
    };
    // The box decides the family and both microphones must then belong to it: 4x12-closed takes
    // guitar microphones, 4x10-neo bass ones, and ribbon passes with a box of either. The refused
    // keys with a capital X or a trailing space show that nothing is folded or trimmed before the
    // comparison.
    const Case cases[] = {
        {"4x12-closed", "sm57", "u87", true},
        {"4x12-closed", "d112", "u87", false},  // d112 is a bass microphone
        {"4x12-closed", "sm57", "u47", false},  // so is u47
        {"4x10-neo", "md421", "e906", false},   // e906 is a guitar microphone
        {"4x10-neo", "md421", "", true},        // an empty model always passes
        {"4x10-neo", "", "ribbon", true},
        {"4X12-closed", "sm57", "u87", false},  // keys match byte for byte
        {"4x12-closed ", "sm57", "u87", false},
        {"6x12-closed", "sm57", "u87", false},
        {"2x15-light", "d112", "u47", true},
        {"1x10-open", "e906", "ribbon", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.micA + " " + c.micB);
        EXPECT_EQ(cabir::parseChecked(definition(c.box, c.micA, c.micB)).has_value(), c.accepted);
    }
}

TEST(CabinetCatalog, MicrophoneSwitchPlaysNoPart) {
    State s;
    s.box = "4x10-neo";
    // Switched off, microphone B is still checked: e906 is no bass microphone, so the bass box
    // refuses it.
    s.mic_b.on = false;
    s.mic_b.model = "e906";
    EXPECT_FALSE(cabir::parseChecked(writeCabinetToml(s)));
    // The rest of the record is as before, so acceptance here shows that the refusal above came
    // from microphone B.
    s.mic_b.on = true;
    s.mic_b.model = "";
    EXPECT_TRUE(cabir::parseChecked(writeCabinetToml(s)));
}

TEST(CabinetCatalog, RefusedTextNeverReachesTheCatalogues) {
    EXPECT_FALSE(cabir::parseChecked("cabir = 2\nbox = \"4x12-closed\"\n"));
    EXPECT_FALSE(cabir::parseChecked(""));
}

TEST(CabinetCatalog, FromTextGivesTheDefaultsWhenRefused) {
    const auto [refused, ok] = State::fromText(juce::String());
    EXPECT_FALSE(ok);
    // A refused text leaves nothing half read in the state. The two literals below are needed as
    // well, since a comparison with State{} alone would still pass if a default changed.
    EXPECT_EQ(refused, State{});
    EXPECT_EQ(refused.mic_b.model, "u87");
    EXPECT_EQ(refused.blend, 0.5);

    State s;
    s.box = "2x12-vertical";
    s.speaker = "dark";
    const auto [read, accepted] = State::fromText(juce::String::fromUTF8(writeCabinetToml(s).c_str()));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(read, s);
}

TEST(CabinetCatalog, FamiliesHoldTheirBoxesAndLists) {
    const auto& bass = cabir::catalog::bass();
    const auto& guitar = cabir::catalog::guitar();
    // The counts are exact, so a box added to or taken from a catalogue needs its number changed
    // here.
    EXPECT_EQ(bass.boxes.size(), 28u);
    EXPECT_EQ(guitar.boxes.size(), 7u);
    EXPECT_EQ(bass.mics.size(), bass.micLabels.size());
    EXPECT_EQ(guitar.mics.size(), guitar.micLabels.size());
    EXPECT_EQ(guitar.speakers.size(), guitar.speakerLabels.size());
    EXPECT_EQ(bass.title, "BASS CAB");
    EXPECT_EQ(guitar.title, "GUITAR CAB");
    // Every key a list names is a box of the same catalogue, and no key repeats.
    for (const auto* c : {&bass, &guitar}) {
        // Made anew for each catalogue, so a key may stand in both families but not twice in one.
        std::set<std::string> keys;
        for (const auto& b : c->boxes) EXPECT_TRUE(keys.insert(b.key).second) << b.key;
        for (const auto& group : c->boxGroups)
            for (const auto& k : group) EXPECT_TRUE(cabir::catalog::hasBox(*c, k)) << k;
        for (const auto* list : {&c->sealedBoxes, &c->openBoxes, &c->halfBoxes})
            for (const auto& k : *list) EXPECT_TRUE(cabir::catalog::hasBox(*c, k)) << k;
        // A default microphone outside its own family's list would give a box that parseChecked
        // refuses with its own default.
        for (const auto& b : c->boxes)
            EXPECT_NE(std::find(c->mics.begin(), c->mics.end(), b.defaultMic), c->mics.end());
        EXPECT_NE(c->helpText.find("[comb]\n"), std::string::npos);
    }
    // Default speakers are checked for the guitar boxes only.
    for (const auto& b : guitar.boxes)
        EXPECT_NE(std::find(guitar.speakers.begin(), guitar.speakers.end(), b.defaultSpeaker),
                  guitar.speakers.end());
    EXPECT_FALSE(cabir::catalog::hasBox(cabir::catalog::Catalog{}, "4x12-closed"));
}

// --- named resources

TEST(NamedResources, LookUpByResourceNameOnly) {
    // Starts at -1, a length no lookup gives, so the value read afterwards must have been written
    // by the call. The failed lookups below rely on the same, as they must set 0.
    int size = -1;
    const char* logo = BinaryData::getNamedResource("quillfenlogo_svg", size);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(size, BinaryData::quillfenlogo_svgSize);
    EXPECT_EQ(logo[size], '\0');  // a zero byte follows every file
    EXPECT_EQ(std::string(logo, 5), "<?xml");

    // In turn: a file name instead of a resource name, an empty name, an unknown one, and a real
    // name short of its last letter, which must not match as a prefix.
    for (const char* missing : {"quillfenlogo.svg", "", "notice", "_1x12open_tom"}) {
        size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(missing, size), nullptr) << missing;
        EXPECT_EQ(size, 0);
    }
    size = -1;
    EXPECT_EQ(BinaryData::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);

    // The same resource name in both sets holds each set's own bytes.
    int bassSize = 0;
    int guitarSize = 0;
    const char* bassOpen = BinaryData::getNamedResource("_1x12open_toml", bassSize);
    const char* guitarOpen = GuitarCabData::getNamedResource("_1x12open_toml", guitarSize);
    ASSERT_NE(bassOpen, nullptr);
    ASSERT_NE(guitarOpen, nullptr);
    EXPECT_NE(std::string(bassOpen, bassSize), std::string(guitarOpen, guitarSize));
}

// Drops dashes, turns dots into underscores and puts an underscore before a leading digit, which
// no C++ identifier may start with: "1x12-open.toml" becomes "_1x12open_toml".
std::string resourceNameOf(std::string fileName) {
    std::string name;
    for (const char c : fileName) {
        if (c == '-') continue;
        name += c == '.' ? '_' : c;
    }
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
    return name;
}

// Each step multiplies by 31 and adds the character: "ab" gives 97, then 31 * 97 + 98 = 3105. The
// sum is unsigned so that a long name wraps round, where signed overflow would be undefined.
int32_t nameHash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p) h = 31u * h + static_cast<uint32_t>(static_cast<int32_t>(*p));
    return static_cast<int32_t>(h);
}

// Expects a name that ends in ".toml", whose five characters are cut off unchecked; the caller has
// tested for them. "4x10-ported-horn.toml" gives "4x10", "ported" and "horn", and a name without
// dashes gives one part, so the result is never empty.
std::vector<std::string> dashParts(const std::string& fileName) {
    std::vector<std::string> parts;
    const std::string stem = fileName.substr(0, fileName.size() - 5);
    size_t start = 0;
    for (size_t at; (at = stem.find('-', start)) != std::string::npos; start = at + 1)
        parts.push_back(stem.substr(start, at - start));
    parts.push_back(stem.substr(start));
    return parts;
}

// The file name says what the preset holds: "style-NN-size-name" carries its
// style key and a box of that size, "size-back[-horn]" a box of that size with
// that back and, for bass, the horn when the name says so.
void checkNameMatchesState(const std::string& file, const std::string& text, const State& s, bool bass) {
    const std::vector<std::string> parts = dashParts(file);
    const std::string boxSize = s.box.substr(0, s.box.find('-'));
    // A leading digit means the name opens with a size, not a style key; a style key that began
    // with a digit would be taken for a size.
    const bool generic = parts[0][0] >= '0' && parts[0][0] <= '9';
    if (!generic) {
        EXPECT_NE(text.find("style = \"" + parts[0] + "\"\n"), std::string::npos);
        EXPECT_EQ(boxSize, parts[2]);
        return;
    }
    EXPECT_EQ(boxSize, parts[0]);
    const bool horn = parts.back() == "horn";
    // With "horn" last, the back is the part before it; otherwise it is the last part itself.
    const std::string back = horn ? parts[parts.size() - 2] : parts.back();
    const char* words[] = {"closed", "ported", "open", "half"};
    // The back is an index into the words above, so their order must follow the numbers State
    // uses. A failed assertion leaves this helper only, and the caller goes on to the next file.
    ASSERT_GE(s.back, 0);
    EXPECT_EQ(back, words[s.back]);
    if (bass) {
        EXPECT_EQ(s.horn, horn);
    }
    // The size alone would let another 2x12 box pass, so the whole key is compared.
    if (parts.size() > 2 && parts[1] == "vertical") {
        EXPECT_EQ(s.box, "2x12-vertical");
    }
}

struct ResourceSet {
    const char* name;
    int count;
    const char** names;
    const char** fileNames;
    const char* (*lookup)(const char*, int&);
    int presets;  // .toml files the set must carry
};

TEST(NamedResources, EveryFileIsListedNamedAndPresetsReadBack) {
    const ResourceSet sets[] = {
        {"BinaryData", BinaryData::namedResourceListSize, BinaryData::namedResourceList,
         BinaryData::originalFilenames, BinaryData::getNamedResource, 70},
        {"GuitarCabData", GuitarCabData::namedResourceListSize, GuitarCabData::namedResourceList,
         GuitarCabData::originalFilenames, GuitarCabData::getNamedResource, 69},
    };
    for (const ResourceSet& set : sets) {
        SCOPED_TRACE(set.name);
        // Kept per set, as the two sets may share a resource name; within one, a repeated name or
        // two names with equal hashes fail.
        std::set<int32_t> hashes;
        int presets = 0;
        for (int i = 0; i < set.count; ++i) {
            SCOPED_TRACE(set.fileNames[i]);
            EXPECT_EQ(set.names[i], resourceNameOf(set.fileNames[i]));
            EXPECT_TRUE(hashes.insert(nameHash(set.names[i])).second);
            int size = 0;
            const char* data = set.lookup(set.names[i], size);
            ASSERT_NE(data, nullptr);
            ASSERT_GT(size, 0);
            const std::string file = set.fileNames[i];
            // The length is tested first, because for a shorter name the subtraction would wrap
            // and substr would throw.
            if (file.size() < 5 || file.substr(file.size() - 5) != ".toml") continue;
            ++presets;
            // Every preset is a checked definition, and it is written exactly as
            // our writer writes its record, after the two keys of the list.
            const std::string text(data, size);
            const auto state = cabir::parseChecked(text);
            ASSERT_TRUE(state);
            // The match begins at the line break before the record, hence the + 1 wherever the
            // body is used below. With body at 40 in a text of 500 bytes, the record starts at 41
            // and is 459 long.
            const size_t body = text.find("\ncabir = 1\n");
            ASSERT_NE(body, std::string::npos);
            EXPECT_EQ(text.substr(0, text.find('\n') + 1).rfind("name = \"", 0), 0u);
            EXPECT_EQ(text.substr(body + 1), writeCabinetToml(*state));
            // Read without the list's keys, the record must give the same state, so those keys add
            // nothing to it.
            EXPECT_EQ(readCabinetToml(text.data() + body + 1, text.size() - body - 1), state);
            // The count 70 also marks the bass set here, so this number and the one in the table
            // must change together.
            checkNameMatchesState(file, text, *state, set.presets == 70);
        }
        EXPECT_EQ(presets, set.presets);
    }
}

// --- factory presets

TEST(FactoryPresets, TwelvePerFamilyWithTheirLabels) {
    const auto& guitar = cabir::catalog::factoryPresets(2);
    const auto& bass = cabir::catalog::factoryPresets(1);
    ASSERT_EQ(guitar.size(), 12u);
    ASSERT_EQ(bass.size(), 12u);
    EXPECT_EQ(guitar[0].label, "1: 4x12 SELFISH GENE");
    EXPECT_EQ(guitar[7].label, "8: 1x10 BEAGLE 2");
    EXPECT_EQ(bass[0].label, "1: 8x10 STACK");
    EXPECT_EQ(bass[11].label, "12: 4x6 NEO");
    for (const auto* list : {&guitar, &bass})
        for (const auto& p : *list) {
            // Written and read back, a preset is the same record and writes the same text.
            const std::string text = writeCabinetToml(p.state);
            const auto again = cabir::parseChecked(text);
            ASSERT_TRUE(again) << p.label;
            EXPECT_EQ(*again, p.state) << p.label;
            EXPECT_EQ(writeCabinetToml(*again), text) << p.label;
        }
    for (const auto& p : guitar) EXPECT_TRUE(cabir::catalog::hasBox(cabir::catalog::guitar(), p.state.box));
    for (const auto& p : bass) EXPECT_TRUE(cabir::catalog::hasBox(cabir::catalog::bass(), p.state.box));
    // Only 2 selects the guitar list. Comparing addresses shows that the other modes give the very
    // same bass list, not an equal copy.
    for (const int mode : {0, 1, 3, -7}) EXPECT_EQ(&cabir::catalog::factoryPresets(mode), &bass);
}

TEST(FactoryPresets, LabelsTakeTheShortName) {
    struct Case {
        const char* text;
        int number;
        const char* label;
    };
    // The short name is what follows the middle dot, or failing that the colon, or else the whole
    // name. A text without a name key still gets its number, with nothing after it.
    const Case cases[] = {
        {"name = \"TOP 12: 4x12 SELFISH GENE\"\n", 1, "1: 4x12 SELFISH GENE"},
        {"name = \"ROCK \xC2\xB7 8x10 STACK\"\n", 1, "1: 8x10 STACK"},
        {"name = \"A: B \xC2\xB7  C D \"\n", 4, "4: C D"},        // the dot wins, trimmed
        {"name = \"ROCK \xC2\xB7 \"\n", 2, "2: ROCK \xC2\xB7 "},  // nothing after either mark
        {"name = \"CLUB\"\n", 3, "3: CLUB"},
        {"style = \"x\"\n", 5, "5: "},
        {"Name = \"X\"\n", 6, "6: "},         // the search is case-sensitive
        {"name = \"OPEN: END", 7, "7: END"},  // no closing quote: the rest of the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cabir::catalog::presetLabel(juce::String::fromUTF8(c.text), c.number),
                  juce::String::fromUTF8(c.label));
    }
}

TEST(FactoryPresets, LoadingTwiceGivesTheSameList) {
    std::vector<cabir::catalog::FactoryPreset> again;
    // Fills the test's own vector, apart from the list that factoryPresets hands out, so the two
    // can be compared entry by entry.
    cabir::catalog::loadFactoryPresets(again, 2);
    const auto& guitar = cabir::catalog::factoryPresets(2);
    ASSERT_EQ(again.size(), guitar.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].label, guitar[i].label);
        EXPECT_EQ(again[i].state, guitar[i].state);
    }
}

}  // namespace
