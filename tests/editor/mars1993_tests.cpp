#include "editor/landscape/mars1993.h"

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace {

using velomamp::kestwell::Mars1993;

std::unique_ptr<Mars1993> made(unsigned short seed, int look, int rows = 200, double aspect = 4.0) {
    auto m = std::make_unique<Mars1993>();
    m->makeMaps(seed, look);
    m->setRows(rows, aspect);
    return m;
}

std::uint8_t at(const Mars1993& m, int row, int column) {
    return m.frame[static_cast<std::size_t>(row) * static_cast<std::size_t>(m.width) +
                   static_cast<std::size_t>(column)];
}

TEST(Mars1993, FrameSizeFollowsTheRows) {
    struct Case {
        int asked, rows, width;
    };
    for (const Case c : {Case{7, 6, 32}, Case{1, 2, 10}, Case{0, 2, 10}, Case{-4, 2, 10},
                         Case{200, 200, 1070}, Case{201, 200, 1070}}) {
        SCOPED_TRACE(c.asked);
        Mars1993 m;
        m.setRows(c.asked, 2.0);
        EXPECT_EQ(m.rows, c.rows);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.frame.size(), static_cast<std::size_t>(c.width * c.rows));
        EXPECT_EQ(m.columnRow.size(), static_cast<std::size_t>(c.width));
    }
    Mars1993 m;
    m.setRows(400, 4.0);
    EXPECT_EQ(m.half, 200);
    EXPECT_EQ(m.horizon, 198);
    EXPECT_EQ(m.below, 80);
    EXPECT_EQ(m.width, 2138);
    EXPECT_DOUBLE_EQ(m.stretch, 2138.0 / 400.0 / 4.0);
    m.setRows(400, 0.0);
    EXPECT_DOUBLE_EQ(m.stretch, 1.0);
}

TEST(Mars1993, NothingIsDrawnBeforeTheFrameHasASize) {
    Mars1993 m;
    m.makeMaps(7, Mars1993::Mars);
    m.render(100, 100);
    EXPECT_TRUE(m.frame.empty());
}

TEST(Mars1993, TheSameSeedGivesTheSameFlight) {
    for (int look = 0; look <= 5; ++look) {
        SCOPED_TRACE(look);
        auto a = made(1234, look);
        auto b = made(1234, look);
        auto c = made(static_cast<unsigned short>(1234 | 0x8000), look);  // only the low 15 bits count
        auto other = made(1235, look);
        EXPECT_EQ(a->heights, b->heights);
        EXPECT_EQ(a->palette, b->palette);
        EXPECT_EQ(a->heights, c->heights);
        EXPECT_EQ(a->clouds, c->clouds);
        EXPECT_NE(a->heights, other->heights);
        for (const auto* m : {a.get(), b.get(), c.get()}) const_cast<Mars1993*>(m)->render(3000, 5000);
        EXPECT_EQ(a->frame, b->frame);
        EXPECT_EQ(a->frame, c->frame);
        other->render(3000, 5000);
        EXPECT_NE(a->frame, other->frame);
    }
}

TEST(Mars1993, MapPositionsWrapEvery4096Units) {
    auto m = made(99, Mars1993::Titan);
    const auto groundRows = [&m] {
        // Below the haze band only the ground is drawn.
        const auto from = static_cast<std::ptrdiff_t>(m->half + m->below) * m->width;
        return std::vector<std::uint8_t>(m->frame.begin() + from, m->frame.end());
    };
    m->render(100, 2000);
    const auto first = m->frame;
    const auto ground = groundRows();
    m->render(100 + 4096, 2000 + 4096 * 3);
    EXPECT_EQ(groundRows(), ground);
    // The clouds drift at an eighth of the ground's rate, so the whole view
    // repeats after eight map widths.
    m->render(100 + 32768, 2000 + 32768);
    EXPECT_EQ(m->frame, first);
    m->render(100 + 16, 2000);  // one texel on: another picture
    EXPECT_NE(groundRows(), ground);
}

TEST(Mars1993, MapsStayInTheirRanges) {
    for (int look = 0; look <= 4; ++look) {
        SCOPED_TRACE(look);
        auto m = made(4321, look);
        for (auto v : m->clouds) ASSERT_TRUE(v >= 64 && v <= 95);
        if (look == Mars1993::Titan) {
            // Land is shaded 0..31, the sea 65..127 and lies flat at 128.
            int sea = 0;
            for (std::size_t k = 0; k < m->shades.size(); ++k) {
                const int s = m->shades[k];
                ASSERT_TRUE(s <= 31 || (s >= 65 && s <= 127)) << s;
                sea += s >= 65 ? 1 : 0;
            }
            EXPECT_GT(sea, 65536 / 2);  // most of Titan is sea
        } else {
            for (auto v : m->shades) ASSERT_LE(v, 63);
        }
    }
}

TEST(Mars1993, SkyAboveGroundBelowEveryColumnFilled) {
    struct Case {
        int look;
        int skyLow, skyHigh;        // palette entries of the top row
        int groundLow, groundHigh;  // of the bottom row
    };
    for (const Case c :
         {Case{Mars1993::Mars, 64, 95, 98, 161}, Case{Mars1993::Walker, 64, 95, 98, 161},
          Case{Mars1993::Underwater, 64, 95, 98, 161}, Case{Mars1993::Titan, 64, 95, 98, 193}}) {
        for (int rows : {120, 200, 360}) {
            SCOPED_TRACE(testing::Message() << "look " << c.look << " rows " << rows);
            auto m = made(2026, c.look, rows);
            for (unsigned short y : {0, 1000, 30000, 65000}) {
                // Paint the frame with an entry no look uses there, so an unfilled pixel shows.
                std::fill(m->frame.begin(), m->frame.end(), std::uint8_t{250});
                m->render(static_cast<unsigned short>(y * 7), y);
                EXPECT_EQ(std::count(m->frame.begin(), m->frame.end(), std::uint8_t{250}), 0);
                for (int column = 0; column < m->width; ++column) {
                    const int sky = at(*m, 0, column);
                    const int ground = at(*m, m->rows - 1, column);
                    ASSERT_TRUE(sky >= c.skyLow && sky <= c.skyHigh) << sky << " at " << column;
                    ASSERT_TRUE(ground >= c.groundLow && ground <= c.groundHigh)
                        << ground << " at " << column;
                }
            }
        }
    }
}

TEST(Mars1993, TheHazeBandLiesUnderTheEyeLevel) {
    // Seen from far above (a camera over the highest texel still flies 25
    // units above it), the band between the sky and the eye level stays clear.
    auto m = made(5, Mars1993::Ice);
    m->render(0, 0);
    const int band = m->bandColour;
    int clear = 0;
    for (int column = 0; column < m->width; ++column) clear += at(*m, m->horizon, column) == band ? 1 : 0;
    EXPECT_GT(clear, m->width / 2);
}

TEST(Mars1993, PlanetsStandInTheSkyOfTheirLooks) {
    const auto countIn = [](const Mars1993& m, int low, int high, int rowTo) {
        int n = 0;
        for (int row = 0; row < rowTo; ++row)
            for (int column = 0; column < m.width; ++column) {
                const int v = at(m, row, column);
                n += v >= low && v <= high ? 1 : 0;
            }
        return n;
    };
    auto titan = made(77, Mars1993::Titan, 200, 1070.0 / 200.0);
    titan->render(500, 500);
    // Saturn's globe and rings, around 0.39 of the width.
    const int saturn = countIn(*titan, 194, 244, titan->horizon);
    EXPECT_GT(saturn, 200);
    const int saturnRow = static_cast<int>(titan->half - 0.15346 * titan->rows);
    const int saturnColumn = static_cast<int>(0.39328 * titan->width);
    const int centre = at(*titan, saturnRow, saturnColumn);
    EXPECT_TRUE(centre >= 194 && centre <= 241) << centre;

    auto ice = made(77, Mars1993::Ice, 200, 1070.0 / 200.0);
    ice->render(500, 500);
    const int jupiterRow = static_cast<int>(ice->half - 0.152 * ice->rows);
    const int jupiterColumn = static_cast<int>(0.7063 * ice->width);
    const int disc = at(*ice, jupiterRow, jupiterColumn);
    EXPECT_TRUE(disc >= 98 && disc <= 247) << disc;
    // Far from the disc, the sky is the airless black above the haze.
    EXPECT_EQ(ice->palette[at(*ice, 0, 10)] & 0xFFFFFFu, 0u);

    // No planet on Mars.
    auto mars = made(77, Mars1993::Mars);
    mars->render(500, 500);
    EXPECT_EQ(countIn(*mars, 226, 255, mars->horizon), 0);
}

TEST(Mars1993, LooksAbove4GetTheMarsPaletteAndNothingMore) {
    auto marsLook = made(31, Mars1993::Mars);
    auto odd = made(31, 9);
    EXPECT_EQ(odd->palette, marsLook->palette);
    for (float v : odd->ridgeNear) ASSERT_EQ(v, 0.0f);
    odd->render(800, 800);
    std::set<int> used(odd->frame.begin(), odd->frame.end());
    for (int v : used) EXPECT_FALSE(v >= 162 && v <= 225) << v;  // no ridges drawn
    // The ground takes the shades as they are: palette entries 0..63.
    for (int column = 0; column < odd->width; ++column) ASSERT_LE(at(*odd, odd->rows - 1, column), 63);
    // Mars itself has ridges that rise above the horizon somewhere.
    marsLook->render(800, 800);
    std::set<int> marsUsed(marsLook->frame.begin(), marsLook->frame.end());
    EXPECT_TRUE(std::any_of(marsUsed.begin(), marsUsed.end(), [](int v) { return v >= 162 && v <= 225; }));
}

TEST(Mars1993, PaletteRampsMeetTheirEnds) {
    // The land looks' haze ramp ends at the band colour, and the Mars fog ramp
    // at its third stop, which is the same colour.
    for (int look : {Mars1993::Mars, Mars1993::Walker, Mars1993::Underwater}) {
        SCOPED_TRACE(look);
        auto m = made(1, look);
        EXPECT_EQ(m->palette[63], m->palette[97]);
        EXPECT_EQ(m->bandColour, 97);
        EXPECT_EQ(m->palette[96], 0xFFFFFFFFu);
        EXPECT_EQ(m->palette[255], 0xFF000000u);
    }
    auto mars = made(1, Mars1993::Mars);
    EXPECT_EQ(mars->palette[161], mars->palette[97]);
    EXPECT_EQ(mars->palette[0], 0xFF935830u);  // 0.57769233, 0.34410256, 0.1897436 in 0..255
    auto ice = made(1, Mars1993::Ice);
    // The spot's brightest shade is the spot colour itself, clamped.
    EXPECT_EQ(ice->palette[247], 0xFFFF9F77u);
    EXPECT_EQ(ice->palette[242], 0xFF090604u);
}

}  // namespace
