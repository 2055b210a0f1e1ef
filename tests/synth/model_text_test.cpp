/*
 * Checks how model text turns into sections of keys and values, and how a section gathers the keys
 * of its parents. The small tests hand parseTable a text and the options to leave out, then read
 * the table directly or through resolveSection, which follows the inherit lines. The last test
 * holds the built-in bass and guitar tables against the names that the catalog's boxes call for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cabinets/cabinet_catalog.h"
#include "synth/cab_synth.h"
#include "synth/drawn_cab.h"

using namespace cabir::synth;

namespace {

// A missing key gets a text of its own, so that it can be told from a key stored with an empty
// value.
std::string valueOf(const KeyValues& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? "<absent>" : it->second;
}

}  // namespace

// A malformed line is dropped without ending the section it stands in, and a pair is split at its
// first equals sign. So [broken vanishes, while [key = v is an ordinary pair whose key keeps its
// bracket. The last line has no newline and must still be read.
TEST(ModelText, LinesKeysAndComments) {
    const SectionTable t = parseTable(
        "stray = dropped\n"
        "# [commented] out\n"
        "  [  first one  ]  # trailing note\n"
        "a = b = c\n"
        "n = 1 # note\n"
        "n2 = 2\n"
        "n2 = 3\n"
        "[broken\n"
        "[key = v\n"
        "no equals sign\n"
        " = empty key\n"
        "empty =\r\n"
        "[]\n"
        "x = y",
        {});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].name, "first one");
    EXPECT_EQ(t[1].name, "");
    const KeyValues& m = t[0].values;
    EXPECT_EQ(valueOf(m, "a"), "b = c");
    EXPECT_EQ(valueOf(m, "n"), "1");
    EXPECT_EQ(valueOf(m, "n2"), "3");
    EXPECT_EQ(valueOf(m, "[key"), "v");
    EXPECT_EQ(valueOf(m, ""), "empty key");
    EXPECT_EQ(valueOf(m, "empty"), "");
    EXPECT_EQ(valueOf(m, "stray"), "<absent>");
    EXPECT_EQ(valueOf(t[1].values, "x"), "y");
    EXPECT_EQ(m.size(), 6u);
}

// The child's parent list also holds an empty name, a name no section has and a repeat after a
// tab; none of them may keep the real parents from being read.
TEST(ModelText, InheritanceOrderDepthAndCircles) {
    std::string text =
        "[p1]\nk = p1\nonly1 = 1\n"
        "[p2]\nk = p2\n"
        "[child]\ninherit = p1,, p2 ,p1x,\t p2\nown = 1\n"
        "[own wins]\ninherit = p1, p2\nk = mine\n"
        "[self]\ninherit = self\nv = 1\n"
        "[loop a]\ninherit = loop b\na = 1\n[loop b]\ninherit = loop a\nb = 1\n";
    for (int i = 1; i <= 10; ++i)
        text += "[c" + std::to_string(i) + "]\n" +
                (i < 10 ? "inherit = c" + std::to_string(i + 1) + "\n" : "") + "key" + std::to_string(i) +
                " = " + std::to_string(i) + "\n";
    const SectionTable t = parseTable(text, {});

    const KeyValues child = resolveSection(t, "child");
    EXPECT_EQ(valueOf(child, "k"), "p2");  // right-hand parent wins
    EXPECT_EQ(valueOf(child, "only1"), "1");
    EXPECT_EQ(valueOf(child, "own"), "1");
    EXPECT_EQ(valueOf(resolveSection(t, "own wins"), "k"), "mine");

    const KeyValues self = resolveSection(t, "self");
    EXPECT_EQ(valueOf(self, "v"), "1");
    const KeyValues loop = resolveSection(t, "loop a");
    EXPECT_EQ(valueOf(loop, "a"), "1");
    EXPECT_EQ(valueOf(loop, "b"), "1");

    // Each link adds one key, so the keys show how far the walk went: c1 and eight generations of
    // parents give key1 to key9, and c10, nine steps away, adds nothing.
    const KeyValues chain = resolveSection(t, "c1");
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(valueOf(chain, "key" + std::to_string(i)), std::to_string(i)) << i;
    EXPECT_EQ(valueOf(chain, "key10"), "<absent>");
    EXPECT_TRUE(resolveSection(t, "nothing").empty());
}

// An option section is folded into the section named after its colon and does not stay in the
// table. Overlays go on in text order, so keep runs 1, 2, 3. One whose target does not exist is
// dropped, and one without a colon remains a plain section.
TEST(ModelText, OptionOverlays) {
    const std::string text =
        "[4x12-closed cap]\ncap_top = 0\nkeep = 1\n"
        "[option air: 4x12-closed cap]\nlabel = 4X12 AIR\ncap_top = -22/8500/11000/0.7\n"
        "[option late: 4x12-closed cap]\nkeep = 2\n"
        "[option later: 4x12-closed cap]\nkeep = 3\n"
        "[option missing: nowhere]\nx = 1\n"
        "[option no colon]\nz = 1\n";
    const SectionTable on = parseTable(text, {});
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[1].name, "option no colon");
    EXPECT_EQ(valueOf(on[0].values, "cap_top"), "-22/8500/11000/0.7");
    EXPECT_EQ(valueOf(on[0].values, "label"), "<absent>");
    EXPECT_EQ(valueOf(on[0].values, "keep"), "3");

    // With later left out, late still applies and keep ends at 2. Names are compared with their
    // case, so Air below leaves out nothing.
    const SectionTable off = parseTable(text, {"air", "later"});
    EXPECT_EQ(valueOf(off[0].values, "cap_top"), "0");
    EXPECT_EQ(valueOf(off[0].values, "keep"), "2");
    EXPECT_EQ(parseTable(text, {"Air"})[0].values.at("cap_top"), "-22/8500/11000/0.7");
}

// The shipped texts: every section the synthesis may name is there once, and
// every parent exists.
TEST(ModelText, ShippedTextsAreComplete) {
    struct Case {
        const char* name;
        const SectionTable* table;
        size_t sections;
        std::vector<std::string> required;
    };
    std::vector<std::string> bass = {"defaults", "mic-md421", "mic-re20",    "mic-sm57",
                                     "mic-d112", "mic-u87",   "mic-u47",     "mic-ribbon",
                                     "pos-cap",  "pos-edge",  "pos-offaxis", "pos-distance"};
    std::vector<std::string> guitar = {"defaults", "mic-sm57",    "mic-e906",    "mic-md421",
                                       "mic-re20", "mic-u87",     "mic-ribbon",  "pos-cap",
                                       "pos-edge", "pos-offaxis", "pos-distance"};
    for (const char* s : {"mid", "bright", "dark", "snap", "scoop", "flat"}) {
        guitar.push_back(std::string("speaker-") + s);
        guitar.push_back(std::string("speaker-") + s + "-paper");
    }
    for (const auto& box : cabir::catalog::bass().boxes) {
        bass.push_back(box.key + " cap");
        bass.push_back(box.key + " edge");
    }
    for (const auto& box : cabir::catalog::guitar().boxes)
        for (const char* pos : {" cap", " edge", " offaxis", " distance"}) guitar.push_back(box.key + pos);
    // The counts are exact: a section added to a built-in text, unless it is an overlay, needs a
    // new number here.
    const Case cases[] = {{"bass", &bassSections(), 108, bass}, {"guitar", &guitarSections(), 51, guitar}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table->size(), c.sections);
        std::set<std::string> names;
        // The set must be full before the parents are looked up below, because a section may
        // inherit one that stands after it.
        for (const Section& s : *c.table) EXPECT_TRUE(names.insert(s.name).second) << "twice: " << s.name;
        for (const std::string& r : c.required) EXPECT_TRUE(names.count(r)) << "missing: " << r;
        for (const Section& s : *c.table) {
            const auto inherit = s.values.find("inherit");
            if (inherit == s.values.end()) continue;
            std::string rest = inherit->second;
            size_t start = 0;
            // The last piece has no comma behind it, so comma becomes the size and start moves one
            // past it, which ends the loop: for "a, b" start goes 0, 2, 5 against a size of 4.
            while (start <= rest.size()) {
                size_t comma = rest.find(',', start);
                if (comma == std::string::npos) comma = rest.size();
                std::string piece = rest.substr(start, comma - start);
                piece.erase(0, piece.find_first_not_of(' '));
                piece.erase(piece.find_last_not_of(' ') + 1);
                EXPECT_TRUE(names.count(piece)) << s.name << " inherits unknown " << piece;
                start = comma + 1;
            }
        }
    }
    // The guitar option overlays reached their targets.
    EXPECT_EQ(valueOf(resolveSection(guitarSections(), "4x12-closed cap"), "cap_top"), "-22/8500/11000/0.7");
    EXPECT_NE(valueOf(resolveSection(guitarSections(), "speaker-mid"), "top_eq"), "<absent>");
}
