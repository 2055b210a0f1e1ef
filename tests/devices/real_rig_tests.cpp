// A rig pack of four real captures of one amplifier (mid 4/5 x gain 5/10),
// played with both knobs moving between them.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "player_test_rigs.h"
#include "support/fixtures.h"

namespace {

using namespace rigtest;

// Binary mode keeps the capture's bytes unchanged. A file that can't be opened gives an empty
// string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RealRig, PlaysWithBothKnobsMoving) {
    VELO_REQUIRE_FIXTURE(folder, "rig-captures");
    Json files = Json::array();
    devtest::Entries entries;
    for (const char* mid : {"4", "5"})
        for (const char* gain : {"5", "10"}) {
            const std::string name = std::string("mid") + mid + "-gain" + gain + ".nam";
            // The setting texts repeat the values listed in the stage's controls below, which ties
            // each file to its knob positions.
            files.push_back({{"file", name}, {"settings", {{"Mid", mid}, {"Gain", gain}}}});
            entries.emplace_back(name, readFile(folder / name));
        }
    const Json stage = {
        {"kind", "nam"},
        {"slot", "amp"},
        {"controls",
         Json::array({{{"name", "Mid"}, {"values", {"4", "5"}}},
                      {{"name", "Gain"}, {"role", "gain"}, {"sweep", 10}, {"values", {"5", "10"}}}})},
        {"files", files}};
    velotest::TempDir dir;
    Harness h(48000.0, 128, 1);
    h.add(writePack(devtest::folderOf(dir), rigOf(stage, "real-amp"), entries, true, "Real"));
    h.prepare();
    h.block.select(0);
    ASSERT_EQ(h.block.player.files.size(), 4u);
    ASSERT_TRUE(h.settle(200));

    long clock = 0;
    // A 110 Hz tone struck twice a second: within each half second the level falls from 0.3 to
    // about 0.3 * exp(-1.5) = 0.067, then jumps back.
    const auto guitar = [](long t) {
        const double x = static_cast<double>(t) / 48000.0;
        return static_cast<float>(0.3 * std::exp(-3.0 * std::fmod(x, 0.5)) *
                                  std::sin(2.0 * 3.14159265 * 110.0 * x));
    };
    double peak = 0.0, energy = 0.0;
    int quiet = 0;
    std::set<std::uint64_t> heardA, heardB;
    for (int i = 0; i < 300; ++i) {
        // Gain glides from 5 to 10 and back: the cosine reaches its far end near i = 79 (0.04 * 79
        // = 3.16) and is home again near i = 157.
        h.block.player.applyControl("Gain", 5.0 + 5.0 * (0.5 - 0.5 * std::cos(i * 0.04)));
        // Mid jumps at i = 0, 75, 150 and 225, to 5, 4, 5 and 4, so the gain glide is played at
        // both mid values.
        if (i % 75 == 0) ASSERT_TRUE(h.block.player.setControl("Mid", (i / 75) % 2 == 0 ? "5" : "4"));
        const auto out = h.render(guitar, clock);
        h.tick();
        double e = 0.0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, static_cast<double>(std::abs(v)));
            e += static_cast<double>(v) * v;
        }
        energy += e;
        // The first 21 blocks are not counted, and a block is quiet only if all its samples are
        // exactly zero.
        if (i > 20 && e == 0.0) ++quiet;
        heardA.insert(h.block.player.liveModelA.load());
        heardB.insert(h.block.player.liveModelB.load());
    }
    EXPECT_LT(peak, 4.0);
    EXPECT_GT(energy, 0.0);
    EXPECT_LE(quiet, 8);  // a new capture settles behind a short fade, never for long
    // Every one of the four captures played in some slot.
    std::set<std::uint64_t> all(heardA);
    all.insert(heardB.begin(), heardB.end());
    // Zero is taken out so that a slot reading 0 isn't counted as one of the four.
    all.erase(0);
    EXPECT_EQ(all.size(), 4u);
}

}  // namespace
