#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <mutex>

#include "cabinets/cabinet_toml.h"
#include "cabinets/drawn_cab_requests.h"
#include "cabinets/ir_choice.h"
#include "cabinets/ir_slot.h"
#include "cabinets/loudness_gain.h"
#include "synth/drawn_cab.h"
#include "synth_test_support.h"

namespace {

// A drawn cabinet travels the whole way the processor binds it: rendered on the
// cabinet pool by renderDrawnCab, adopted on the "message thread", chosen from
// the state, loaded into the slot and played.
TEST(DrawnCabAdoption, ARenderedDefinitionPlaysThroughTheSlot) {
    cabir::State wanted = synthtest::capShot("2x12-open", "sm57", 0.031);
    const auto text = juce::String::fromUTF8(writeCabinetToml(wanted).c_str());
    const auto [state, ok] = cabir::State::fromText(text);
    ASSERT_TRUE(ok);

    juce::ThreadPool pool(1);
    auto alive = std::make_shared<const int>(0);
    velomamp::cabs::EmbeddedIrStore store;
    velomamp::cabs::DrawnCabMarks marks;
    juce::ValueTree tree("state");
    tree.setProperty("cab_ir_from", text, nullptr);
    std::unique_ptr<cabir::synth::PairRenderer> renderer;

    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    velomamp::cabs::DrawnCabRequests::Host host;
    host.stateTree = [&] { return tree; };
    host.store = &store;
    host.marks = &marks;
    velomamp::cabs::DrawnCabRequests requests(
        pool, alive, [&](const cabir::State& s) { return cabir::synth::renderDrawnCab(renderer, s, false); },
        host,
        [&](std::function<void()> call) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(std::move(call));
        });
    requests.requestDrawnOnce(state, text);
    // The render's result is posted when the pool's job ends.
    for (int i = 0; i < 600 && pool.getNumJobs() > 0; ++i) juce::Thread::sleep(50);
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    pool.removeAllJobs(true, -1);

    EXPECT_EQ(tree["cab_ir_name"].toString(), "2x12-open");
    const auto choice = velomamp::cabs::IrChoice::fromState(tree, 29.0f, store, {"DrawnAmp", false}, false);
    ASSERT_NE(choice.data, nullptr);
    EXPECT_EQ(choice.sourceTag(), "user:" + marks.drawnKey);
    EXPECT_TRUE(marks.cabIrChanged.load());

    velomamp::cabs::IrSlot slot;
    ASSERT_TRUE(slot.prepare(44100.0, 512, 1, false));
    ASSERT_TRUE(slot.loadFromMemory(choice.data->getData(), choice.data->getSize()));
    EXPECT_EQ(slot.responseRate, 48000.0);
    EXPECT_EQ(slot.samples.size(), (choice.data->getSize() - 44) / 3);  // every frame of the 24-bit image
    // An impulse through the stage: the drawn response, at 44.1 kHz, normalised.
    auto& conv = slot.convolver.convolver;
    std::vector<float> block(512, 0.0f);
    for (int i = 0; i < 20 && conv.getSwitchState() != 0; ++i) {
        float* ch[1] = {block.data()};
        conv.process(ch, 1, 512, true);
    }
    std::vector<float> out(16384, 0.0f);
    out[0] = 1.0f;
    for (int at = 0; at < 16384; at += 512) {
        float* ch[1] = {out.data() + at};
        conv.process(ch, 1, 512, true);
    }
    double energy = 0.0;
    for (float v : out) energy += double(v) * v;
    EXPECT_GT(energy, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(velomamp::cabs::loudnessGain(out.data(), 16384, 44100.0,
                                                               velomamp::cabs::LoudnessWeighting::guitar)),
                0.0, 1.0);
}

}  // namespace
