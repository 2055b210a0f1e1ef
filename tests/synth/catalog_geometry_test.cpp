/*
 * Checks that two statements of the same geometry agree: the catalogue's boxes and the "<box> cap"
 * sections of the bass and guitar model text. Each section is resolved, and its baffle, drivers,
 * horn and front port are compared with the catalogue's fields. The default microphone and speaker
 * are read from the section's own inherit list instead, as the names of its parents. The text
 * gives doubles and the catalogue is compared as float, so values are narrowed first.
 */
#include <gtest/gtest.h>

#include "cabinets/cabinet_catalog.h"
#include "synth/cab_synth.h"
#include "synth/drawn_cab.h"

using namespace cabir::synth;

namespace {

// The last parent named "<prefix>..." in a section's own inherit list.
std::string inheritedKey(const SectionTable& table, const std::string& name, const std::string& prefix) {
    // Later matches overwrite earlier ones: "a, mic-b, mic-c" with the prefix "mic-" gives "c",
    // and no match gives an empty string.
    for (const Section& s : table) {
        if (s.name != name) continue;
        // at() throws if the section has no inherit entry, so the test fails instead of comparing
        // an empty key.
        const std::string& inherit = s.values.at("inherit");
        std::string found;
        size_t start = 0;
        // The last piece sets start to size + 1, which ends the loop; an empty list still makes
        // one pass.
        while (start <= inherit.size()) {
            size_t comma = inherit.find(',', start);
            if (comma == std::string::npos) comma = inherit.size();
            std::string piece = inherit.substr(start, comma - start);
            // A blank piece ends up empty: the search returns npos and the whole text is erased.
            // In the next line npos + 1 wraps to 0, which does nothing to an empty string.
            piece.erase(0, piece.find_first_not_of(' '));
            piece.erase(piece.find_last_not_of(' ') + 1);
            // rfind from position 0 can match only at the start, so this is a starts-with test.
            if (piece.rfind(prefix, 0) == 0) found = piece.substr(prefix.size());
            start = comma + 1;
        }
        return found;
    }
    // A visible text rather than an empty string, so a section that isn't found can't match an
    // empty catalogue default.
    return "<no section>";
}

}  // namespace

// The catalogue's box geometry is the cap section of its family's model text.
TEST(CatalogGeometry, EqualsTheCapSections) {
    struct Family {
        const char* name;
        const cabir::catalog::Catalog* catalog;
        const SectionTable* table;
    };
    const Family families[] = {{"bass", &cabir::catalog::bass(), &bassSections()},
                               {"guitar", &cabir::catalog::guitar(), &guitarSections()}};
    for (const Family& f : families)
        for (const cabir::catalog::Box& box : f.catalog->boxes) {
            SCOPED_TRACE(std::string(f.name) + " " + box.key);
            const std::string cap = box.key + " cap";
            const KeyValues map = resolveSection(*f.table, cap);
            ASSERT_FALSE(map.empty());
            const std::vector<double> baffle = readNumbers(map.at("baffle"));
            ASSERT_GE(baffle.size(), 3u);
            EXPECT_FLOAT_EQ(box.width, static_cast<float>(baffle[0]));
            EXPECT_FLOAT_EQ(box.height, static_cast<float>(baffle[1]));
            const auto drivers = readPairs(map, "driver_xy");
            ASSERT_EQ(box.drivers.size(), drivers.size());
            for (size_t i = 0; i < drivers.size(); ++i) {
                EXPECT_FLOAT_EQ(box.drivers[i].first, static_cast<float>(drivers[i].first));
                EXPECT_FLOAT_EQ(box.drivers[i].second, static_cast<float>(drivers[i].second));
            }
            EXPECT_FLOAT_EQ(box.effectiveRadius,
                            static_cast<float>(readNumber(map.at("effective_radius_m"))));

            // A position means a horn unless the section says "absent", the same rule
            // resolveParams follows.
            const bool horn = map.count("horn_xy") && !(map.count("horn") && map.at("horn") == "absent");
            EXPECT_EQ(box.hasHorn, horn);
            const auto hornXy = readPairs(map, "horn_xy");
            // Without a horn the catalogue must hold 0, even if the section still gives a
            // position.
            EXPECT_FLOAT_EQ(box.hornX, horn ? static_cast<float>(hornXy[0].first) : 0.0f);
            EXPECT_FLOAT_EQ(box.hornY, horn ? static_cast<float>(hornXy[0].second) : 0.0f);

            const bool ported = map.count("alignment") && map.at("alignment") == "ported";
            // A missing port_face counts as front.
            const bool front = ported && !(map.count("port_face") && map.at("port_face") == "rear");
            EXPECT_EQ(box.frontPort, front);
            const auto port = readPairs(map, "equivalent_port_xy");
            if (front) {
                // Needed before port[0] is read below; other boxes may leave the position out.
                ASSERT_FALSE(port.empty());
            }
            EXPECT_FLOAT_EQ(box.portX, front ? static_cast<float>(port[0].first) : 0.0f);
            EXPECT_FLOAT_EQ(box.portY, front ? static_cast<float>(port[0].second) : 0.0f);

            EXPECT_EQ(box.defaultMic, inheritedKey(*f.table, cap, "mic-"));
            EXPECT_EQ(box.defaultSpeaker, inheritedKey(*f.table, cap, "speaker-"));
        }
}
