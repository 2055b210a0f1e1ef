#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "editor/setup/setup.h"
#include "engine/render/stage_table.h"
#include "real_product.h"
#include "rig_fixture.h"
#include "support/bad_bursts.h"
#include "support/measures.h"
#include "support/signals.h"

// The whole processor with the factory devices and responses, every stage on,
// meeting 10 ms of samples that are not audio (a driver's glitch, another
// plug-in's NaN). Such a burst used to leave the rig silent for the rest of
// the take: it must cost the burst and a short settle, no more.
namespace {

constexpr double rate = 48000.0;
constexpr int hostBlock = 256;
constexpr int take = 3 * 48000;
constexpr int burstAt = 48000;
constexpr int burstLength = 480;

class FaultRecovery : public testing::Test {
protected:
    // The app's own product on `channel`, every stage on, playing its device.
    std::unique_ptr<velomamp::AmpProcessor> rig(int channel) {
        auto processor = product.make();
        EXPECT_NE(processor->parameters().getParameter("rover_channel"), nullptr);
        factorytest::setPlain(*processor, "rover_channel", static_cast<float>(channel));
        processor->timerCallback();
        for (const auto& row : velomamp::engine::stageTable)
            if (row.onId != nullptr) factorytest::setPlain(*processor, row.onId, 1.0f);
        for (const char* id :
             {"preamp_eq_hpf_on", "preamp_eq_lpf_on", "preamp_eq_b3_on", "cab_hpf_on", "cab_lpf_on"})
            factorytest::setPlain(*processor, id, 1.0f);
        processor->prepareToPlay(rate, hostBlock);
        EXPECT_TRUE(velotest::waitForRig(*processor, 30000)) << "the device never started playing";
        for (int i = 0; i < 10; ++i) processor->timerCallback();
        return processor;
    }

    // Plays the two channels in host blocks with a timer pass every few
    // blocks, as the app does; returns the left output.
    static std::vector<float> play(velomamp::AmpProcessor& processor, std::vector<float> left,
                                   std::vector<float> right) {
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < take; start += hostBlock, ++block) {
            float* channels[2] = {left.data() + start, right.data() + start};
            juce::AudioBuffer<float> piece(channels, 2, std::min(hostBlock, take - start));
            processor.processBlock(piece, midi);
            if (block % 6 == 5) processor.timerCallback();
        }
        return left;
    }

    factorytest::RealProduct product;
};

double levelDb(const std::vector<float>& x, double fromSeconds, double seconds) {
    const auto from = static_cast<std::size_t>(burstAt + burstLength + fromSeconds * rate);
    return velotest::rmsDb(std::span<const float>(x).subspan(from, static_cast<std::size_t>(seconds * rate)));
}

TEST_F(FaultRecovery, ABurstAtTheInputCostsTheBurstAndAShortSettle) {
    const auto& spec = velomamp::kestwell::roverSpec();
    int hiGain = -1;
    for (int c = 0; c < static_cast<int>(spec.channels.size()); ++c)
        if (juce::String(spec.channels[static_cast<std::size_t>(c)].name) == "Hi-Gain") hiGain = c;
    ASSERT_GE(hiGain, 0);
    const auto left = velotest::sine(196.0, rate, take, 0.2f);
    const auto right = velotest::sine(247.0, rate, take, 0.2f);

    for (const int channel : {spec.defaultChannel, hiGain}) {
        SCOPED_TRACE(spec.channels[static_cast<std::size_t>(channel)].name);
        auto clean = rig(channel);
        ASSERT_NE(clean, nullptr);
        const auto reference = play(*clean, left, right);
        ASSERT_GT(levelDb(reference, 0.5, 0.1), -60.0);
        for (const auto& burst : velotest::badBursts) {
            SCOPED_TRACE(burst.name);
            auto l = left, r = right;
            velotest::writeBurst(burst, l, r, burstAt, burstLength);
            auto faulty = rig(channel);
            ASSERT_NE(faulty, nullptr);
            const auto out = play(*faulty, l, r);
            ASSERT_TRUE(velotest::allFinite(out));
            const double again = levelDb(out, 0.1, 0.05) - levelDb(reference, 0.1, 0.05);
            const double later = levelDb(out, 0.5, 0.1) - levelDb(reference, 0.5, 0.1);
            const double end = levelDb(out, 1.5, 0.4) - levelDb(reference, 1.5, 0.4);
            std::printf(
                "%s, %s: %+.1f dB 100 ms after the burst, %+.1f dB after 0.5 s, %+.1f dB at the end\n",
                spec.channels[static_cast<std::size_t>(channel)].name, burst.name, again, later, end);
            EXPECT_GT(again, -3.0) << "not playing again 100 ms after the burst";
            EXPECT_NEAR(later, 0.0, 1.0);
            EXPECT_NEAR(end, 0.0, 1.0);
        }
    }
}

}  // namespace
