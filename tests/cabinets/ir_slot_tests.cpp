/*
 * Drives a response slot from file bytes to the samples its convolver plays. Most tests build a
 * WAV in memory, load it, run the convolver on silence until the pending switch is taken, and then
 * read the stage's output for an impulse. Others look at the resampled copy the slot keeps, at
 * what a failed prepare leaves behind, and at the gain of real recordings. The last test changes
 * sources from one thread while another renders, and counts the audio thread's allocations and
 * frees.
 */
#include "cabinets/ir_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "cabinets/ir_choice.h"
#include "cabinets/ir_folders.h"
#include "cabinets/ir_test_files.h"
#include "cabinets/loudness_gain.h"
#include "constants/factory_irs.h"
#include "support/alloc_trap.h"
#include "support/fixtures.h"

namespace {

using irtest::FileLayout;
using velomamp::cabs::IrSlot;

using irtest::readFile;

// A float WAV of exactly these samples.
std::string wavOf(const std::vector<float>& samples, std::uint32_t rate) {
    // The layout's value is a plain function pointer, so the lambda cannot capture the samples and
    // reaches them through this variable. It is set anew on each call and read only while
    // irtest::wav runs, so the vector need not outlive the call.
    static thread_local const std::vector<float>* source = nullptr;
    source = &samples;
    FileLayout layout;
    layout.encoding = irtest::Encoding::float32;
    layout.rate = rate;
    layout.frames = static_cast<std::uint32_t>(samples.size());
    layout.value = [](std::uint32_t i, int) { return static_cast<double>((*source)[i]); };
    return irtest::wav(layout);
}

bool load(IrSlot& slot, const std::string& bytes) {
    return slot.loadFromMemory(bytes.data(), bytes.size());
}

// Lets the audio side take a pending bank switch.
void settle(IrSlot& slot, int channels = 1) {
    std::vector<float> a(512), b(512);
    for (int i = 0; i < 200; ++i) {
        float* ch[2] = {a.data(), b.data()};
        slot.convolver.convolver.process(ch, channels, 512, true);
        // Done only when no switch is running and no response is waiting. The number of rounds is
        // bounded, so a switch that never completes cannot hang the test.
        if (slot.convolver.convolver.getSwitchState() == 0 && !slot.convolver.pending) break;
        // A response that could not be handed over while the convolver was busy gets another try
        // after each block.
        slot.retryCommit();
    }
}

// The response the stage plays, measured with an impulse after it settled
// (on silence: settle feeds nothing else).
std::vector<float> impulseResponse(IrSlot& slot, int length) {
    settle(slot);
    auto& conv = slot.convolver.convolver;
    // The buffer is input and output at once: the convolver overwrites each block in place, so the
    // impulse at index 0 is replaced by the start of the response.
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    out[0] = 1.0f;
    for (int at = 0; at < length; at += 512) {
        float* ch[1] = {out.data() + at};
        // The last block may be short: a length of 1300 runs as 512, 512 and 276.
        conv.process(ch, 1, std::min(512, length - at), true);
    }
    return out;
}

TEST(IrSlot, SameRateNeedsNoResamplingAndTrimsTheSilentStart) {
    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 512, 1, false));
    std::vector<float> x(1200, 0.0f);
    for (int i = 200; i < 1200; ++i) x[i] = (i % 2 == 0 ? 0.5f : -0.25f) * std::exp(-(i - 200) / 300.0f);
    ASSERT_TRUE(load(slot, wavOf(x, 48000)));
    // The file is already at the running rate, so no second copy is made.
    EXPECT_TRUE(slot.resampled.empty());
    // The silent start is still present here; the trim only affects what goes into the convolver.
    EXPECT_EQ(slot.samples.size(), 1200u);
    EXPECT_FLOAT_EQ(slot.responseSeconds(), 1200.0f / 48000.0f);
    const float gain =
        velomamp::cabs::loudnessGain(x.data(), 1200, 48000.0, velomamp::cabs::LoudnessWeighting::guitar);
    // The stage starts at sample 200, scaled by the loudness gain, and ends at
    // the last sample not below 1e-4.
    int last = 1199;
    while (std::abs(x[last] * gain) < 1e-4f) --last;
    // Both ends count, hence the + 1. With 200 samples cut from the front, output n plays x[200 +
    // n], which the checks below sample at 0, 1 and 500.
    EXPECT_EQ(slot.convolver.length, last - 200 + 1);
    const auto out = impulseResponse(slot, 2048);
    EXPECT_NEAR(out[0], 0.5f * gain, 1e-5f);
    EXPECT_NEAR(out[1], x[201] * gain, 1e-5f);
    EXPECT_NEAR(out[500], x[700] * gain, 1e-5f);
    EXPECT_TRUE(slot.convolver.convolver.kernelChanged.load());
}

TEST(IrSlot, OtherRatesResampleOnceAndStartOnTheRightSample) {
    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 512, 1, false));
    // One impulse 147 samples in at 44.1 kHz arrives 160 samples in at 48 kHz;
    // the trim moves it to the front, so the lead must be exact.
    std::vector<float> x(4410, 0.0f);
    // Both times are 1/300 s: 147 / 44100 = 160 / 48000. The second impulse, at 1470, lands on
    // 1600 in the same way.
    x[147] = 1.0f;
    x[1470] = 0.5f;
    ASSERT_TRUE(load(slot, wavOf(x, 44100)));
    ASSERT_EQ(slot.resampled.size(), 4800u);
    // The kernel spreads an impulse over its neighbours with either sign, so the position is taken
    // from the largest magnitude.
    const auto peak = std::max_element(slot.resampled.begin(), slot.resampled.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - slot.resampled.begin(), 160);
    // The second impulse keeps its area (samples per input sample times the scale).
    double area = 0.0;
    // Forty samples on either side of 1600 take in the spread impulse. Its sum must stay 0.5 for
    // the response to keep its level; interpolation alone would give 0.5 * 48000 / 44100 = 0.544.
    for (int i = 1560; i <= 1640; ++i) area += slot.resampled[i];
    EXPECT_NEAR(area, 0.5, 0.005);

    // A change of shaping rebuilds from the cache: no new resampling.
    const float* cached = slot.resampled.data();
    // The address shows that the buffer was not replaced, and the copy that it was not rewritten
    // in place.
    const auto copy = slot.resampled;
    velomamp::cabs::IrShaping shaping = slot.shaping;
    shaping.highPassOn = true;
    shaping.highPassHz = 120.0f;
    EXPECT_TRUE(slot.setShaping(shaping));
    EXPECT_FALSE(slot.setShaping(shaping));  // unchanged
    // One float step above 120 is no real change, so a control that jitters in its last bit does
    // not cause a rebuild.
    shaping.highPassHz = std::nextafter(120.0f, 200.0f);
    EXPECT_FALSE(slot.setShaping(shaping));  // within float rounding
    EXPECT_EQ(slot.resampled.data(), cached);
    EXPECT_EQ(slot.resampled, copy);
}

TEST(IrSlot, ClearIsSilenceAndRefusedBytesChangeNothing) {
    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 512, 1, false));
    std::vector<float> x(480, 0.0f);
    x[0] = 1.0f;
    ASSERT_TRUE(load(slot, wavOf(x, 48000)));
    // Refused bytes must leave the loaded response in place, so the samples are compared with this
    // copy.
    const auto before = slot.samples;
    EXPECT_FALSE(load(slot, "RIFF\x10\0\0\0WAVEjunkjunk"));
    EXPECT_FALSE(load(slot, ""));
    EXPECT_EQ(slot.samples, before);

    slot.clear();
    // An empty slot is a single zero sample, not an empty vector, so its duration stays above zero
    // and the convolver still has something to play.
    EXPECT_EQ(slot.samples, std::vector<float>(1, 0.0f));
    EXPECT_EQ(slot.responseRate, 48000.0);
    EXPECT_FLOAT_EQ(slot.responseSeconds(), 1.0f / 48000.0f);
    const auto out = impulseResponse(slot, 4096);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(IrSlot, RealResponsesPlayNormalisedAtEveryRate) {
    VELO_REQUIRE_FIXTURE(cab48, "cab-irs/4x12-v30-sm57-48k.wav");
    VELO_REQUIRE_FIXTURE(cab96, "cab-irs/1x12-i5-96k.wav");
    for (const auto& path : {cab48, cab96}) {
        const std::string bytes = readFile(path);
        for (const double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(path.filename().string() + " at " + std::to_string(rate));
            IrSlot slot;
            ASSERT_TRUE(slot.prepare(rate, 512, 1, false));
            ASSERT_TRUE(load(slot, bytes));
            EXPECT_EQ(slot.resampled.empty(), rate == slot.responseRate);
            // The response's duration in samples at the running rate, with 1024 more so that the
            // end is not cut off by rounding.
            const int length = static_cast<int>(std::ceil(slot.responseSeconds() * rate)) + 1024;
            const auto out = impulseResponse(slot, length);
            double energy = 0.0;
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
                energy += double(v) * v;
            }
            EXPECT_GT(energy, 0.0);
            // The slot scales to a weighted mean power of 1 at the file's rate;
            // what plays at any running rate measures the same.
            const float gain = velomamp::cabs::loudnessGain(out.data(), length, rate,
                                                            velomamp::cabs::LoudnessWeighting::guitar);
            // Half a decibel either way allows a gain between about 0.944 and 1.059.
            EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.5);
            // The microphone's pre-delay is trimmed: the response starts at once.
            float early = 0.0f;
            // Eight samples are at most 0.18 ms at these rates, so any pre-delay left in place
            // would show as near silence here.
            for (int i = 0; i < 8; ++i) early = std::max(early, std::abs(out[i]));
            EXPECT_GE(early, 1e-4f);
        }
    }
}

TEST(IrSlot, BassWeightingRebuildsAtPrepare) {
    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 512, 1, false));
    std::vector<float> x(4800);
    for (int i = 0; i < 4800; ++i) x[i] = std::sin(i * 0.9f) * std::exp(-i / 800.0f);
    ASSERT_TRUE(load(slot, wavOf(x, 48000)));
    // No audio has run since the load, so the new response still sits in the spare bank. The value
    // is the first one of the kernel's head, which carries the gain, and not the gain itself.
    const float guitarGain = slot.convolver.convolver.getHead(slot.convolver.convolver.spareBank(), 0)[0];
    // prepare empties the slot; a rate of 0 plans nothing and keeps it.
    EXPECT_FALSE(slot.prepare(0.0, 512, 1, true));
    EXPECT_TRUE(slot.bassWeighting);
    EXPECT_FALSE(slot.samples.empty());
    // A valid prepare drops the samples, so the file has to be loaded again before the two
    // weightings can be compared.
    EXPECT_TRUE(slot.prepare(48000.0, 512, 1, true));
    EXPECT_TRUE(slot.samples.empty());
    ASSERT_TRUE(load(slot, wavOf(x, 48000)));
    settle(slot);
    // After settling, the response is in the active bank. The file and rate are the same as
    // before, so a different first value can only come from the weighting.
    EXPECT_NE(slot.convolver.convolver.getHead(slot.convolver.convolver.getActiveBank(), 0)[0], guitarGain);
}

// A prepare at a rate the stage cannot run leaves no plan behind: a response
// loaded afterwards waits instead of going into the old plan, and the next
// valid prepare takes it from an empty slot.
TEST(IrSlot, AnInvalidRateLeavesNoPlanToLoadInto) {
    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 256, 1, false));
    EXPECT_TRUE(slot.convolver.prepared);
    const std::vector<float> x = {0.0f, 0.5f, 0.25f, 0.125f};
    for (const double rate : {0.0, -1.0, 3000000.5, std::nan("")}) {
        SCOPED_TRACE(rate);
        // Each round starts from a valid plan, so every bad rate has one to take down.
        ASSERT_TRUE(slot.prepare(48000.0, 256, 1, false));
        EXPECT_FALSE(slot.prepare(rate, 256, 1, false));
        EXPECT_FALSE(slot.convolver.prepared);
        // The load below succeeds but must only wait: no switch may start, and the bank in use
        // must stay the same.
        const int active = slot.convolver.convolver.getActiveBank();
        ASSERT_TRUE(load(slot, wavOf(x, 48000)));
        EXPECT_TRUE(slot.convolver.pending);
        EXPECT_EQ(slot.convolver.convolver.getSwitchState(), 0);
        EXPECT_EQ(slot.convolver.convolver.getActiveBank(), active);
    }
}

// The cabinet sync in small: each tick reads the choice from the state and
// loads whatever it names, while the audio thread keeps rendering.
struct MiniSync {
    velomamp::cabs::EmbeddedIrStore store;
    // Not owned. It must be set before the first tick, which dereferences it.
    velomamp::cabs::FactoryIrLibrary* factory = nullptr;
    velomamp::cabs::CabinetProduct product{"SlotAmp", false};
    velomamp::cabs::InstalledIr installed;
    juce::ValueTree tree{"state"};
    float cabIr = 29.0f;
    // Counts changes of source, not ticks: a tick that finds its tag already installed returns
    // before the count.
    int loads = 0;
    int factoryLoads = 0;  // factory rows that came with bytes

    void tick(IrSlot& slot) {
        const auto choice = velomamp::cabs::IrChoice::fromState(tree, cabIr, store, product, false, *factory);
        const auto tag = choice.sourceTag();
        // The tag identifies the source. While it stays the same nothing is read or built again,
        // and the tick only offers a waiting response to the convolver.
        if (installed.installed && installed.tag == tag) {
            slot.retryCommit();
            return;
        }
        // A name that cannot be found silences the slot instead of leaving the previous cabinet
        // playing. Its tag is installed too, so the next tick does not clear again.
        if (choice.missingName.isNotEmpty()) {
            slot.clear();
            installed.install(std::make_shared<const juce::MemoryBlock>(), tag, nullptr);
        } else if (choice.data != nullptr) {
            // The tag is installed whatever the load returns, so bytes that are refused are not
            // decoded again on every tick.
            slot.loadFromMemory(choice.data->getData(), choice.data->getSize());
            installed.install(std::make_shared<const juce::MemoryBlock>(*choice.data), tag, nullptr);
        } else {
            const auto row = factory->get(product, choice.factoryIndex);
            // A row without data leaves the slot as it was and is not counted.
            if (row.data != nullptr && slot.loadFromMemory(row.data, static_cast<std::size_t>(row.size)))
                ++factoryLoads;
            installed.install(nullptr, tag, nullptr);
        }
        ++loads;
        slot.retryCommit();
    }
};

TEST(IrSlot, SwitchesSourcesWhileAudioRendersWithoutAllocating) {
    VELO_REQUIRE_FIXTURE(cab48, "cab-irs/4x12-v30-sm57-48k.wav");
    VELO_REQUIRE_FIXTURE(cab96, "cab-irs/1x12-i5-96k.wav");
    velotest::TempDir dir;
    const juce::File root(dir.path().string());
    velomamp::cabs::FolderRoots roots;
    roots.shareRoots = {root.getChildFile("share")};
    roots.userData = root.getChildFile("config");
    const auto factoryDir = root.getChildFile("share/Quillfen/Amps/SlotAmp/Factory");
    ASSERT_TRUE(factoryDir.getChildFile("IRs/Deep Space").createDirectory());
    ASSERT_TRUE(
        juce::File(cab48.string()).copyFileTo(factoryDir.getChildFile("IRs/Deep Space/11-red-giant.wav")));
    ASSERT_TRUE(factoryDir.getChildFile("sets").createDirectory());
    // The list names two files but only the first exists, so choosing the second must end as
    // missing.
    ASSERT_TRUE(factoryDir.getChildFile("sets/SlotAmp.txt")
                    .replaceWithText("IRs/Deep Space/11-red-giant.wav\nIRs/Other/01-cookie-monster.wav\n"));
    velomamp::cabs::FactoryIrLibrary factory(roots);

    // A user file chosen by name in the IRs folder, a response embedded in a
    // restored state, and a drawn one.
    const auto irs = velomamp::cabs::userIrFolder("SlotAmp", roots);
    ASSERT_TRUE(irs.getChildFile("Mine").createDirectory());
    ASSERT_TRUE(juce::File(cab96.string()).copyFileTo(irs.getChildFile("Mine/1x12.wav")));
    MiniSync sync;
    sync.factory = &factory;
    const auto chosen = velomamp::cabs::resolveUserIrFile(irs, "Mine/1x12.wav");
    ASSERT_TRUE(chosen.has_value());
    juce::ValueTree userState("state");
    const auto userKey = velomamp::cabs::storeUserIrFile(sync.store, userState, *chosen, irs);
    ASSERT_TRUE(userKey.isNotEmpty());
    std::vector<float> drawn(2400);
    for (int i = 0; i < 2400; ++i) drawn[i] = std::sin(i * 0.3f) * std::exp(-i / 400.0f);
    const auto drawnKey = sync.store.add(irtest::block(wavOf(drawn, 48000)));
    std::vector<float> embedded(9000);
    for (int i = 0; i < 9000; ++i) embedded[i] = std::cos(i * 0.05f) * std::exp(-i / 2000.0f);
    const auto embeddedKey = sync.store.add(irtest::block(wavOf(embedded, 44100)));

    IrSlot slot;
    ASSERT_TRUE(slot.prepare(48000.0, 256, 2, false));
    // This loads the factory response before the audio thread exists, so the first source in the
    // table below finds its tag already installed.
    sync.tick(slot);

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> audioAllocations{0};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    // Only EXPECT is used while this thread runs: a failing ASSERT would leave the test early, and
    // destroying a thread that was not joined ends the program.
    std::thread audio([&] {
        // The buffers are made before the trap, so their own allocations are not counted.
        std::vector<float> left(256), right(256);
        velotest::AllocationTrap trap;
        long n = 0;
        while (!stop.load()) {
            // An impulse every 97 samples. 97 and 256 share no factor, so the impulses keep moving
            // through the block and meet a switch at changing offsets.
            for (int i = 0; i < 256; ++i) left[i] = right[i] = ((n * 256 + i) % 97 == 0) ? 0.5f : 0.0f;
            float* ch[2] = {left.data(), right.data()};
            slot.convolver.convolver.process(ch, 2, 256, true);
            (void)slot.convolver.convolver.kernelChanged.exchange(false);
            (void)slot.responseSeconds();
            for (float v : left)
                if (!std::isfinite(v)) finite = false;
            ++n;
            blocks = n;
        }
        // Read before the buffers are released, so the total covers the rendering loop alone.
        audioAllocations = trap.count() + trap.frees();
    });

    // The strings are borrowed from keys that outlive the table. A null tag stands for a user
    // response, whose tag is built from its key.
    struct Source {
        const char* user;
        const char* name;
        float cabIr;
        const char* tag;
    };
    // A named variable, because the table keeps a pointer into its text and a temporary would be
    // gone by then.
    const juce::String missing = "0000000000000000-1";
    const Source sources[] = {
        {"", "", 29.0f, "factory:29"},
        {userKey.toRawUTF8(), "1x12", 29.0f, nullptr},
        {embeddedKey.toRawUTF8(), "restored", 29.0f, nullptr},
        {drawnKey.toRawUTF8(), "4x12-closed", 29.0f, nullptr},
        {missing.toRawUTF8(), "gone", 29.0f, "missing:gone"},
        {"", "", 0.0f, "missing:01-cookie-monster.wav"},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& s : sources) {
            SCOPED_TRACE(s.name);
            sync.tree.setProperty("cab_ir_user", s.user, nullptr);
            sync.tree.setProperty("cab_ir_name", s.name, nullptr);
            sync.cabIr = s.cabIr;
            const long start = blocks.load();
            // Ticks until the audio thread has taken the new response.
            for (int t = 0; t < 400 && (blocks.load() < start + 40 || slot.convolver.pending); ++t) {
                sync.tick(slot);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_FALSE(slot.convolver.pending);
            if (s.tag != nullptr) {
                EXPECT_EQ(sync.installed.tag, s.tag);
            } else {
                EXPECT_EQ(sync.installed.tag, "user:" + juce::String(s.user));
            }
        }
    stop = true;
    // The thread stores its allocation total as its last act, so the total can only be read after
    // the join.
    audio.join();
    EXPECT_EQ(audioAllocations.load(), 0u);
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(sync.factoryLoads, 3);  // the first tick and two of the rounds
    // Three rounds of six sources make 18 visits. The first changes nothing, which leaves 17, and
    // the tick before the thread started makes 18 again.
    EXPECT_EQ(sync.loads, 18);        // the first tick, then every change of tag
}

}  // namespace
