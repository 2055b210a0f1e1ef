// The audio thread's model slots: schedule, gate, requests, parking and the
// slot delays, driven directly through the player's hand-over words.

#include <mutex>

#include <gtest/gtest.h>

#include "nam/dsp.h"
#include "nam/model_config.h"
#include "nam/registry.h"
#include "player_test_rigs.h"
#include "stage/loaded_model.h"

namespace {

using namespace rigtest;
using tarnwick::nam::NamStage;
using tarnwick::rigplayer::RigPlayer;

tarnwick::rigplayer::SharedBytes bytesOf(const std::string& text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::make_shared<const tarnwick::rigplayer::Bytes>(p, p + text.size());
}

// A capture architecture that passes its input through and counts, for every
// instance in the order they were built, the frames it was given.
std::vector<long long>& countedFrames() {
    static std::vector<long long> frames;
    return frames;
}

class CountingModel : public nam::DSP {
public:
    explicit CountingModel(double rate) : DSP(1, 1, rate), index(countedFrames().size()) {
        countedFrames().push_back(0);
    }
    void process(float** input, float** output, int frames) noexcept override {
        countedFrames()[index] += frames;
        std::copy(input[0], input[0] + frames, output[0]);
    }
    int GetPrewarmSamples() override { return 1000; }

private:
    std::size_t index;
};

class CountingConfig : public nam::ModelConfig {
public:
    std::unique_ptr<nam::DSP> create(std::vector<float>, double rate) override {
        return std::make_unique<CountingModel>(rate);
    }
};

std::string countingCapture() {
    static std::once_flag once;
    std::call_once(once, [] {
        nam::ConfigParserRegistry::instance().registerParser(
            "SlotCounter", [](const Json&, double) { return std::make_unique<CountingConfig>(); });
    });
    const Json doc = {{"version", "0.5.4"},
                      {"architecture", "SlotCounter"},
                      {"config", Json::object()},
                      {"weights", Json::array()},
                      {"sample_rate", 48000}};
    return doc.dump();
}

// A prepared, active player with `count` model files of known gains.
struct Slots {
    RigPlayer p;
    int block;
    int channels;
    std::vector<float> buffer, second;
    explicit Slots(int count = 8, int blockSize = 512, int channelCount = 1)
        : block(blockSize),
          channels(channelCount),
          buffer(static_cast<std::size_t>(blockSize)),
          second(static_cast<std::size_t>(blockSize)) {
        p.prepare(48000.0, block, channels);
        for (int i = 0; i < count; ++i) p.files.push_back({"m" + std::to_string(i + 1), nullptr});
        p.modelRates.assign(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
        p.captureModel.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) p.captureModel[static_cast<std::size_t>(i)] = i;
        p.active = true;
    }
    // Builds model m (gain m / 10, or the given capture) into the slot's stage
    // and places it.
    void place(unsigned slot, std::uint64_t m, std::optional<std::int64_t> settle = std::nullopt,
               const std::string& capture = {}) {
        const std::string text = capture.empty() ? linearCapture(static_cast<float>(m) / 10.0f) : capture;
        auto prepared =
            NamStage::prepareModel(bytesOf(text), 48000.0, block, 0.0f, channels, NamStage::Warm::Light);
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(p.fixedStages[slot].install(std::move(prepared)));
        p.placeModel(slot, &p.fixedStages[slot], m);
        if (settle) p.settleSamples.store(*settle);
    }
    float run(float in = 1.0f) {
        std::fill(buffer.begin(), buffer.end(), in);
        std::fill(second.begin(), second.end(), in);
        float* ch[2] = {buffer.data(), second.data()};
        p.process(ch, channels, block);
        return buffer.back();
    }
    void want(std::uint64_t a, std::uint64_t b, float mix) {
        p.modelIdA.store(a);
        p.modelIdB.store(b);
        p.slotMixB.store(mix);
    }
};

TEST(RigSlots, ShareMovesAQuarterPerSubBlock) {
    Slots s;
    s.want(1, 2, 0.5f);
    s.place(0, 1, 0);
    s.run();
    s.place(1, 2, 0);
    s.run();
    EXPECT_DOUBLE_EQ(s.p.schedule.mixB, 0.25);
    s.run();
    EXPECT_DOUBLE_EQ(s.p.schedule.mixB, 0.5);
}

TEST(RigSlots, GateWaitsForASettlingModel) {
    Slots s;
    s.want(1, 0, 0.0f);
    s.place(0, 1, 4096);
    std::vector<double> gates;
    for (int i = 0; i < 13; ++i) {
        s.run();
        gates.push_back(s.p.schedule.gate);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gates[static_cast<std::size_t>(i)], 0.0) << "sub-block " << i + 1;
    EXPECT_DOUBLE_EQ(gates[8], 0.25);  // the ninth sub-block after the placement
    EXPECT_DOUBLE_EQ(gates[11], 1.0);
    EXPECT_NEAR(s.run(), 0.1f, 1e-6f);
}

TEST(RigSlots, IdleSlotParksAndWakes) {
    Slots s;
    s.want(1, 2, 0.0f);
    s.place(0, 1, 0);
    s.run();
    s.place(1, 2, 0);
    const int blocks = static_cast<int>(2.0 * 48000 / 512) + 3;
    for (int i = 0; i < blocks; ++i) s.run();
    EXPECT_TRUE(s.p.parkedB.load());
    EXPECT_EQ(s.p.parkCountB.load(), 1);
    EXPECT_FALSE(s.p.parkedA.load());
    s.p.slotMixB.store(0.5f);
    s.run();
    EXPECT_FALSE(s.p.parkedB.load());
}

// A model that goes live in a slot nobody hears yet starts its second channel
// one sub-block after the first, so the two channel models' first runs fall in
// different blocks; a slot that is heard while it settles (the gate still
// closing) runs both at once, and the output is the same either way.
TEST(RigSlots, AFreshModelStartsItsSecondChannelABlockLaterWhileUnheard) {
    struct Case {
        const char* what;
        float mix;   // slot B's wanted share
        bool park;   // B parks and is woken by a share change instead of a new model
        bool heard;  // B can be heard in its first sub-block
    };
    const Case cases[] = {
        {"placed while B cannot be heard", 0.0f, false, false},
        {"placed while B is heard", 1.0f, false, true},
        {"woken from parking", 0.0f, true, false},
    };
    const std::string counting = countingCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slots s(8, 64, 2);
        s.p.parkAfter = 640;
        s.want(1, 2, c.mix);
        s.place(0, 1, 0);
        s.run();
        s.place(1, 2, 0);
        for (int i = 0; i < 8; ++i) s.run();
        s.place(1, 2, std::nullopt, counting);
        // Parked long enough for its tails to have drained.
        for (int i = 0; c.park && i < 200; ++i) s.run();
        EXPECT_EQ(s.p.parkedB.load(), c.park);
        if (c.park) s.want(1, 2, 0.25f);
        const std::size_t first = countedFrames().size() - 2;
        const std::vector<long long> start(countedFrames().begin() + static_cast<long>(first),
                                           countedFrames().end());
        const float out = s.run();
        EXPECT_EQ(countedFrames()[first] - start[0], 64);
        EXPECT_EQ(countedFrames()[first + 1] - start[1], c.heard ? 64 : 0);
        EXPECT_EQ(s.second, s.buffer);
        EXPECT_FLOAT_EQ(out, c.heard ? 0.75f * (0.25f * 0.1f + 0.75f * 1.0f) : 0.1f);
        s.run();
        EXPECT_EQ(countedFrames()[first] - start[0], 128);
        EXPECT_EQ(countedFrames()[first + 1] - start[1], c.heard ? 128 : 64);
    }
}

TEST(RigSlots, FailedModelIsNotAskedForAgainUntilTheWishChanges) {
    Slots s;
    s.want(1, 7, 0.0f);
    s.place(0, 1, 0);
    s.run();
    EXPECT_EQ(s.p.request.load(), 7u * 2 + 1);
    // The loader reports the failure.
    s.p.request.store(0);
    s.p.failedSlot.store(2);
    for (int i = 0; i < 4; ++i) s.run();
    EXPECT_EQ(s.p.request.load(), 0u);
    s.p.modelIdB.store(8);
    s.run();
    EXPECT_EQ(s.p.request.load(), 8u * 2 + 1);
    s.p.request.store(0);
    s.p.failedSlot.store(2);
    s.run();
    s.p.modelIdB.store(7);
    s.run();
    EXPECT_EQ(s.p.request.load(), 7u * 2 + 1);
}

TEST(RigSlots, AnAudibleEmptySlotIsStillAskedFor) {
    // Slot B failed while slot A, the audible one, never held a model: asking
    // only for inaudible slots would leave the device silent for ever.
    Slots s;
    s.want(1, 2, 0.5f);
    float out = 0.0f;
    for (int i = 0; i < 40; ++i) {
        // A loader for which every load of slot B fails.
        const std::uint64_t r = s.p.request.load();
        if (r == 2 * 2 + 1) {
            s.p.request.store(0);
            s.p.failedSlot.store(2);
        } else if (r == 1 * 2 + 0) {
            s.place(0, 1, 0);
        }
        out = s.run();
    }
    EXPECT_EQ(s.p.liveModelA.load(), 1u);
    EXPECT_NEAR(out, 0.1f, 1e-6f);
}

TEST(RigSlots, DelaysWaitForTheirModelAndAreLimited) {
    Slots s;
    s.want(1, 0, 0.0f);
    s.place(0, 1, 0);
    s.p.placedDelay.store(300);
    s.run();
    EXPECT_EQ(s.p.slotLines[0].delay, 128);
    // A delay word naming another model waits.
    s.p.slotDelay[0].store((std::uint64_t{5} << 32) | 40);
    for (int i = 0; i < 3; ++i) s.run();
    EXPECT_EQ(s.p.slotLines[0].delay, 128);
    s.p.slotDelay[0].store((std::uint64_t{1} << 32) | 40);
    s.run();
    EXPECT_EQ(s.p.slotLines[0].targetDelay, 40);
}

TEST(RigSlots, SlotDelayWordsHaveOneWriter) {
    // The message thread changes a slot's delay after placing its model but
    // before the audio thread took the placement: the newer delay must win.
    Slots s(2);
    s.p.alignment.lags = {{"m1", 0}, {"m2", 30}};
    s.want(1, 0, 0.0f);
    s.place(0, 1, 0);
    ASSERT_EQ(s.p.placedDelay.load(), 30);
    s.p.alignment.lags = {{"m1", 0}, {"m2", 12}};
    s.p.slotCaptureA = 0;
    s.p.slotDelay[0].store((std::uint64_t{1} << 32) | s.p.delayOfModel(1, s.p.fixedStages[0]));
    for (int i = 0; i < 4; ++i) s.run();
    EXPECT_EQ(s.p.appliedDelay[0], 12);
    EXPECT_EQ(s.p.slotDelay[0].load() & 0xffffffffu, 12u);
    EXPECT_EQ(s.p.slotLines[0].targetDelay, 12);
}

TEST(RigSlots, BadCallsTouchNothing) {
    Slots s(2, 64);
    std::vector<float> a(100, 1.0f);
    float* ch[1] = {a.data()};
    const auto before = s.p.epoch.load();
    s.p.process(ch, 2, 100);  // more channels than prepared
    s.p.process(ch, -1, 100);
    s.p.process(nullptr, 1, 100);
    s.p.process(ch, 1, 0);
    EXPECT_EQ(s.p.epoch.load(), before + 4);
    EXPECT_EQ(a, std::vector<float>(100, 1.0f));
    // No channels at all: scratch buffers only.
    s.p.process(ch, 0, 100);
    EXPECT_EQ(a, std::vector<float>(100, 1.0f));
}

TEST(CapturedBlockInstall, FailedInstallRecordsNoFile) {
    // The loaded file names the model that plays: a prepared model the stage
    // refuses leaves the name and the file gain as they were.
    CapturedBlock b;
    Json stage = gainStage({{"g0.nam", {{"Gain", "0"}, {"Bright", "Off"}}, 1.0f, {{"output_db", -6.0}}}});
    b.library.packs.add(packOf(rigOf(stage)));
    b.player.prepare(48000.0, 64, 1);
    b.select(0);
    ASSERT_TRUE(b.player.active);
    b.player.jobInFlight = true;
    RigPlayer::Loaded loaded;
    loaded.slot = 0;
    loaded.modelId = 1;
    loaded.fileName = "g0.nam";
    loaded.generation = b.player.generation;
    loaded.prepared = NamStage::PreparedPtr(new NamStage::Prepared);  // holds no model
    b.installLoaded(std::move(loaded), b.loadGeneration);
    EXPECT_FALSE(b.player.jobInFlight);
    EXPECT_TRUE(b.loadedFile[0].isEmpty());
    EXPECT_FLOAT_EQ(b.fileGain[0].load(), 1.0f);
    EXPECT_EQ(b.player.failedSlot.load(), 1);

    // A model that installs records its file, and the gain follows it.
    RigPlayer::Loaded good;
    good.slot = 0;
    good.modelId = 1;
    good.fileName = "g0.nam";
    good.generation = b.player.generation;
    good.prepared =
        NamStage::prepareModel(bytesOf(linearCapture(1.0f)), 48000.0, 64, 0.0f, 1, NamStage::Warm::Light);
    b.installLoaded(std::move(good), b.loadGeneration);
    EXPECT_EQ(b.loadedFile[0], "g0.nam");
    EXPECT_NEAR(b.fileGain[0].load(), 0.501187f, 1e-5f);
}

TEST(CapturedBlockInstall, StaleResultsAreDropped) {
    CapturedBlock b;
    b.library.packs.add(packOf(rigOf(gainStage(knobCaptures()))));
    b.player.prepare(48000.0, 64, 1);
    b.select(0);
    RigPlayer::Loaded old;
    old.slot = 0;
    old.modelId = 1;
    old.fileName = "g0.nam";
    old.generation = b.player.generation;
    old.prepared =
        NamStage::prepareModel(bytesOf(linearCapture(1.0f)), 48000.0, 64, 0.0f, 1, NamStage::Warm::Light);
    const int generation = b.loadGeneration;
    b.select(0);  // a new selection while the job ran
    b.player.jobInFlight = true;
    b.installLoaded(std::move(old), generation);
    EXPECT_FALSE(b.player.jobInFlight);
    EXPECT_TRUE(b.loadedFile[0].isEmpty());
    EXPECT_FALSE(b.player.placed.load());
}

TEST(CapturedBlockInstall, CachedBytesSkipTheReader) {
    Slots s(2, 64);
    int reads = 0;
    s.p.readEntry = [&](const std::string&) {
        ++reads;
        const std::string text = linearCapture(0.5f);
        const auto* d = reinterpret_cast<const std::byte*>(text.data());
        return tarnwick::rigplayer::Bytes(d, d + text.size());
    };
    s.p.request.store(1 * 2 + 0);
    auto job = s.p.nextLoadJob();
    ASSERT_TRUE(job);
    EXPECT_FALSE(s.p.nextLoadJob());  // one job at a time
    auto loaded = RigPlayer::prepareLoaded(std::move(*job));
    EXPECT_TRUE(loaded.bytesRead);
    EXPECT_TRUE(loaded.prepared);
    s.p.files[0].bytes = loaded.bytes;
    s.p.jobInFlight = false;
    s.p.request.store(1 * 2 + 1);
    auto again = s.p.nextLoadJob();
    ASSERT_TRUE(again);
    const auto second = RigPlayer::prepareLoaded(std::move(*again));
    EXPECT_FALSE(second.bytesRead);
    EXPECT_EQ(reads, 1);
    // A request beyond the file list fails at once.
    s.p.jobInFlight = false;
    s.p.request.store(9 * 2 + 1);
    EXPECT_FALSE(s.p.nextLoadJob());
    EXPECT_EQ(s.p.request.load(), 0u);
    EXPECT_EQ(s.p.failedSlot.load(), 2);
}

}  // namespace
