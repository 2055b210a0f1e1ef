#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "support/alloc_trap.h"
#include "support/fixtures.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

std::unique_ptr<nam::DSP> load(const std::filesystem::path& path) {
    std::ifstream file(path);
    return nam::get_dsp(nlohmann::json::parse(file));
}

}  // namespace

// Real captures shared by guitarists load and sound: finite, bounded and not
// silent on a plucked string, at several host block sizes, without allocating.
TEST(Captures, LoadAndPlayAPluckedString) {
    for (const char* name :
         {"captures/standard-clean.nam", "captures/lite-drive.nam", "captures/feather-pedal.nam"}) {
        SCOPED_TRACE(name);
        VELO_REQUIRE_FIXTURE(path, name);
        const auto model = load(path);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->NumInputChannels(), 1);
        EXPECT_EQ(model->NumOutputChannels(), 1);
        EXPECT_EQ(model->GetExpectedSampleRate(), -1.0);  // these files predate the key

        velotest::PluckSettings pluck;
        pluck.numSamples = 24000;
        const std::vector<float> guitar = velotest::pluckedString(pluck);
        for (int block : {64, 500}) {
            SCOPED_TRACE(block);
            model->Reset(48000.0, block);
            std::vector<float> in = guitar, out(guitar.size());
            for (size_t start = 0; start < in.size(); start += block) {
                const int n = static_cast<int>(std::min<size_t>(block, in.size() - start));
                float* ins[] = {in.data() + start};
                float* outs[] = {out.data() + start};
                velotest::AllocationTrap trap;
                model->process(ins, outs, n);
                ASSERT_EQ(trap.count(), 0u);
            }
            EXPECT_TRUE(velotest::allFinite(out));
            EXPECT_LT(velotest::peak(out), 4.0);
            EXPECT_GT(velotest::rmsDb(out), -60.0);
        }
    }
}
