// Model texts made to break the synthesis: numbers no conversion can hold, mode
// counts no memory can hold, inheritance that fans out, and lengths of nothing or
// of for ever. Each is read promptly or reported as a failed render.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/fixtures.h"
#include "synth/cab_synth.h"
#include "synth/drawn_cab.h"

using namespace cabir::synth;

namespace {

// The modes drawn for one driver at the centre from the section's keys.
Cab modesOf(const std::string& keys) {
    const SectionTable table = parseTable("[a]\ndriver_xy = 0/0\n" + keys, {});
    Cab cab;
    resolveParams(cab, resolveSection(table, "a"));
    return cab;
}

}  // namespace

TEST(HostileTexts, SharedReproducersResolvePromptly) {
    for (const char* file : {"hostile/synth/inherit-fan-out.cfg", "hostile/synth/mode-count-1e300.cfg",
                             "hostile/synth/mode-count-1e8.cfg", "hostile/synth/seed-1e300.cfg"}) {
        SCOPED_TRACE(file);
        VELO_REQUIRE_FIXTURE(path, file);
        const auto start = std::chrono::steady_clock::now();
        const SectionTable table = parseTable(velotest::readFile(path), {});
        for (const Section& section : table) {
            Cab cab;
            resolveParams(cab, resolveSection(table, section.name));
            for (const auto& modes : cab.driverModes) EXPECT_LE(modes.size(), 256u);
        }
        // The fan-out had taken 10^8 resolutions (more than 10 s), the mode count
        // 10^8 draws per driver; each file now takes under a millisecond beside
        // a load on every core.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

// Counts are held to 0..256 modes a driver and seeds to the ends of int64, so a
// number past them draws as the end it lies beyond; ordinary values are untouched.
TEST(HostileTexts, ModeCountsAndSeedsAreClamped) {
    struct Case {
        const char* keys;
        size_t modes;
    };
    const Case cases[] = {
        {"mode_count = 14\n", 14},     {"mode_count = 256\n", 256},  {"mode_count = 100000000\n", 256},
        {"mode_count = 1e300\n", 256}, {"mode_count = -1e300\n", 0}, {"mode_count = -3\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Cab cab = modesOf(c.keys);
        ASSERT_EQ(cab.driverModes.size(), 1u);
        EXPECT_EQ(cab.driverModes[0].size(), c.modes);
    }
    const auto firstHz = [](const char* seed) { return modesOf(seed).driverModes.at(0).at(0).hz; };
    EXPECT_EQ(firstHz("seed = 1e300\n"), firstHz("seed = 9223372036854775807\n"));
    EXPECT_EQ(firstHz("seed = -1e300\n"), firstHz("seed = -9223372036854775808\n"));
    EXPECT_NE(firstHz("seed = 1e300\n"), firstHz("seed = -1e300\n"));
    EXPECT_EQ(firstHz("seed = 7.9\n"), firstHz("seed = 7\n"));
}

// Each parent is laid under a section once: naming it again changes nothing but
// where it stands, and its last place is the one that counts.
TEST(HostileTexts, RepeatedParentsResolveOnceWithTheSameResult) {
    const SectionTable table = parseTable(
        "[a]\nk = a\nonly_a = 1\n[b]\nk = b\nonly_b = 2\n[c]\ninherit = a, b\n[d]\ninherit = a, b, a\n"
        "[e]\ninherit = b, a, b, b\n[f]\ninherit = c, d, e\nown = 3\n",
        {});
    EXPECT_EQ(resolveSection(table, "c").at("k"), "b");
    EXPECT_EQ(resolveSection(table, "d").at("k"), "a");
    EXPECT_EQ(resolveSection(table, "e").at("k"), "b");
    const KeyValues f = resolveSection(table, "f");
    EXPECT_EQ(f.at("k"), "b");
    EXPECT_EQ(f.at("only_a"), "1");
    EXPECT_EQ(f.at("only_b"), "2");
    EXPECT_EQ(f.at("own"), "3");
}

// An endless length is too long, not negative; a length of no samples is a failed
// render, never an empty file reported as a success; either way the slot keeps
// the response it had.
TEST(HostileTexts, EndlessAndEmptyLengthsFailTheRender) {
    const SectionTable table = parseTable(
        "[good cap]\ndriver_xy = 0/0\n[endless cap]\ndriver_xy = 0/0\nlength_ms = 1e308\n"
        "[empty cap]\ndriver_xy = 0/0\nlength_ms = 0\n",
        {});
    std::unique_ptr<PairRenderer> r;
    cabir::State s;
    s.box = "good";
    s.mic_b.on = false;
    ASSERT_TRUE(renderDrawnCab(r, table, s, true).wav);
    const std::string key = r->slotA.key;
    struct Case {
        const char* box;
        std::string error;
    };
    for (const Case& c : {Case{"endless", "cabinet synthesis: response too long"},
                          Case{"empty", "cabinet synthesis: the length gives no samples"}}) {
        SCOPED_TRACE(c.box);
        s.box = c.box;
        const DrawnCab failed = renderDrawnCab(r, table, s, true);
        EXPECT_FALSE(failed.wav);
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(r->slotA.key, key);
    }
}
