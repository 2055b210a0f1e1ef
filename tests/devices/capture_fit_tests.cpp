// Fitting the dry path to a capture, and how fits are planned, cached and
// adopted by the captured block.

#include <gtest/gtest.h>

#include "player_test_rigs.h"

namespace {

using namespace rigtest;
using velomamp::core::CapturedBlock;

// A fit request for one file of an in-memory pack whose files live in `dir`.
struct FitSetup {
    velotest::TempDir dir;
    std::shared_ptr<const DeviceLibrary::Pack> pack;
    CapturedBlock::FitAsk ask;

    FitSetup(const std::string& capture, const Json& extra = Json::object()) {
        Json stage = gainStage({{"c.nam", {{"Gain", "4"}, {"Bright", "Off"}}, 1.0f, extra}});
        const auto p = writePack(devtest::folderOf(dir), rigOf(stage), {{"c.nam", capture}}, false);
        pack = std::make_shared<const DeviceLibrary::Pack>(p);
        ask.pack = pack;
        ask.controlSet = pack->rig.chain[0].controlSet;
        ask.alignment = tarnwick::rigplayer::buildAlignment(ask.controlSet);
    }
};

TEST(CaptureFit, InvertedDelayIsFound) {
    FitSetup s(linearCapture(-1.0f, 20));
    const auto fits = CapturedBlock::fitOne(s.ask);
    ASSERT_EQ(fits.count("c.nam"), 1u);
    const auto& m = fits.at("c.nam");
    EXPECT_EQ(m.lagSamples, 20);
    EXPECT_TRUE(m.invert);
    EXPECT_EQ(m.allpassHz, (std::array<double, 2>{0.0, 0.0}));
    EXPECT_DOUBLE_EQ(m.sampleRate, 48000.0);
}

TEST(CaptureFit, KnownAlignmentGivesNoEntry) {
    FitSetup s(linearCapture(-1.0f, 20), {{"input_lag_samples", 20}, {"polarity", -1}});
    EXPECT_TRUE(CapturedBlock::fitOne(s.ask).empty());
}

TEST(CaptureFit, LagSearchIsBoundedByTheDryPathsReach) {
    // A stored lag far beyond what the dry path can delay must not stretch the
    // search: it runs on the one thread that also loads models.
    FitSetup s(linearCapture(1.0f, 0), {{"input_lag_samples", 48000}});
    int asked = 0;
    bool interrupted = true;
    const auto fits = CapturedBlock::fitOne(
        s.ask,
        [&] {
            ++asked;
            return false;
        },
        &interrupted);
    EXPECT_FALSE(interrupted);
    // One question per file, per tone and per 64 lags of the coarse search:
    // 2108 lags at most at 48 kHz.
    EXPECT_LE(asked, 1 + 15 + 2108 / 64 + 1);
    ASSERT_EQ(fits.count("c.nam"), 1u);
    EXPECT_EQ(fits.at("c.nam").lagSamples, 0);
}

TEST(CaptureFit, GivesWayToAWaitingLoad) {
    FitSetup s(linearCapture(1.0f, 3));
    bool interrupted = false;
    const auto fits = CapturedBlock::fitOne(
        s.ask, [] { return true; }, &interrupted);
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(fits.empty());
}

TEST(CaptureFit, ModelRatesOutsideTheAcceptedRangeAreRefused) {
    for (const double r : {8000.0, 44100.0, 768000.0})
        EXPECT_TRUE(tarnwick::rigplayer::modelRateAccepted(r)) << r;
    for (const double r : {7999.0, 768001.0, 1e12, -48000.0, std::nan("")})
        EXPECT_FALSE(tarnwick::rigplayer::modelRateAccepted(r)) << r;
}

Json fitStage(bool cleanMatches) {
    std::vector<Capture> caps = {{"a.nam", {{"Gain", "0"}, {"Bright", "Off"}}, 1.0f},
                                 {"b.nam", {{"Gain", "4"}, {"Bright", "Off"}}, 1.0f},
                                 {"b.nam", {{"Gain", "8"}, {"Bright", "Off"}}, 1.0f}};
    if (cleanMatches)
        for (auto& c : caps) c.extra = {{"clean_match", {{"lag_samples", 7}, {"polarity", 1}}}};
    return gainStage(caps);
}

TEST(CapturedBlockFits, PlanningCachingAndAdoption) {
    velotest::TempDir dir;
    Harness h;
    h.add(writePack(devtest::folderOf(dir), rigOf(fitStage(false), "fit-a"),
                    {{"a.nam", linearCapture(-1.0f, 12)}, {"b.nam", linearCapture(1.0f, 5)}}, false, "A"));
    h.add(packOf(rigOf(fitStage(true), "fit-b")));
    h.prepare();
    h.block.select(0);
    EXPECT_TRUE(h.block.fitQueue.empty());  // nothing is planned before the first sync
    velomamp::core::syncCapturedBlock(h.block, 1.0f, std::nullopt, 150.0f, false);
    ASSERT_EQ(h.block.fitQueue.size(), 2u);  // two entries of b.nam: one request
    for (int i = 0; i < 10 && (!h.block.fitQueue.empty() || h.block.fitBusy); ++i) h.tick();
    ASSERT_EQ(h.block.fits.size(), 2u);
    EXPECT_EQ(h.block.fits.at("a.nam").lagSamples, 12);
    EXPECT_TRUE(h.block.fits.at("a.nam").invert);
    EXPECT_EQ(h.block.player.alignment.cleanMatches.at("b.nam").lagSamples, 5);
    EXPECT_EQ(h.block.player.liveAlignTable.load()->delay[0].load(), 12);
    const juce::String key = h.block.cacheKey;
    ASSERT_EQ(h.block.fitCache.count(key), 1u);

    // A device whose files all carry clean matches plans nothing.
    h.block.select(1);
    EXPECT_TRUE(h.block.fitQueue.empty());
    EXPECT_EQ(h.block.cacheKey, key);
    EXPECT_EQ(h.block.player.alignment.cleanMatches.at("a.nam").lagSamples, 7);

    // Back to the first: its cached fits apply at once.
    h.block.select(0);
    EXPECT_TRUE(h.block.fitQueue.empty());
    EXPECT_EQ(h.block.player.alignment.cleanMatches.at("a.nam").lagSamples, 12);

    // A late result of an earlier selection is dropped.
    const int old = h.block.fitGeneration;
    h.block.select(0);
    h.block.acceptFits(old, {{"a.nam", {99, false, {0.0, 0.0}, 48000.0}}});
    EXPECT_EQ(h.block.player.alignment.cleanMatches.at("a.nam").lagSamples, 12);
}

TEST(CapturedBlockFits, PackMatchWinsOverAFit) {
    CapturedBlock b;
    b.library.packs.add(packOf(rigOf(fitStage(true))));
    b.player.fitsEnabled = true;
    b.select(0);
    b.applyFits({{"a.nam", {99, true, {0.0, 0.0}, 48000.0}}});
    EXPECT_EQ(b.player.alignment.cleanMatches.at("a.nam").lagSamples, 7);
}

TEST(CapturedBlockFits, AFitWaitsForALoadAndIsRequeuedWhenItGivesWay) {
    velotest::TempDir dir;
    Harness h;
    h.add(writePack(devtest::folderOf(dir), rigOf(fitStage(false)),
                    {{"a.nam", linearCapture(1.0f)}, {"b.nam", linearCapture(1.0f)}}, false));
    h.prepare();
    h.block.select(0);
    velomamp::core::syncCapturedBlock(h.block, 1.0f, std::nullopt, 150.0f, false);
    ASSERT_EQ(h.block.fitQueue.size(), 2u);
    h.block.player.request.store(1 * 2 + 0);
    h.block.serveFit(&h.pool);
    EXPECT_FALSE(h.block.fitBusy);  // the audio thread waits for a model: no fit now
    h.block.player.request.store(0);

    // A load that queues up behind a running fit makes it give way.
    h.block.loadsWaiting->store(1);
    h.block.serveFit(&h.pool);
    EXPECT_TRUE(h.block.fitBusy);
    h.waitForPool();
    h.drain();
    h.block.loadsWaiting->store(0);
    EXPECT_FALSE(h.block.fitBusy);
    EXPECT_EQ(h.block.fitQueue.size(), 2u);
    EXPECT_TRUE(h.block.fits.empty());
}

TEST(CapturedBlockJobs, CompletionsAfterTheBlockIsGoneTouchNothing) {
    velotest::TempDir dir;
    std::mutex lock;
    std::deque<std::function<void()>> posted;
    juce::ThreadPool pool(1);
    {
        CapturedBlock b;
        b.post = [&](std::function<void()> call) {
            const std::lock_guard<std::mutex> g(lock);
            posted.push_back(std::move(call));
        };
        b.library.packs.add(writePack(devtest::folderOf(dir), rigOf(gainStage(knobCaptures())),
                                      entriesOf(knobCaptures()), false));
        b.player.prepare(48000.0, 64, 1);
        b.select(0);
        b.player.request.store(1 * 2 + 0);
        b.pump(&pool);
        velomamp::core::syncCapturedBlock(b, 1.0f, std::nullopt, 150.0f, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();  // the block is gone; the model is freed, nothing else happens
}

}  // namespace
