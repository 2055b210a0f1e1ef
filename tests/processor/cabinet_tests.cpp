#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cabinets/cabinet_toml.h"
#include "cabinets/ir_test_files.h"
#include "constants/factory_irs.h"
#include "panel/widgets/missing_file_banner.h"
#include "processor/state_blob.h"
#include "processor_fixture.h"
#include "support/alloc_trap.h"
#include "support/direct_convolution.h"

namespace {

using velomamp::AmpProcessor;

constexpr double rate = 48000.0;
constexpr int block = 256;

// A decaying, sign-changing response: each file differs from the others by
// its `seed`.
std::string responseWav(int frames, double seed, std::uint32_t fileRate = 48000) {
    static double s;
    s = seed;
    irtest::FileLayout layout;
    layout.encoding = irtest::Encoding::float32;
    layout.rate = fileRate;
    layout.frames = static_cast<std::uint32_t>(frames);
    layout.value = [](std::uint32_t i, int) {
        return 0.6 * std::sin(s * (i + 1)) * std::exp(-double(i) / 300.0);
    };
    return irtest::wav(layout);
}

juce::MemoryBlock blockOf(const std::string& bytes) {
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// A processor over folders of its own (user data, factory, IRs), prepared at
// 48 kHz in 256-sample blocks, with every stage but the cabinet switched off
// so that what leaves it is the input through the cabinet, delayed by the
// reported latency.
struct CabinetRig {
    velotest::EmptyRoots folders;
    velomamp::Product product = velotest::plainProduct();
    std::unique_ptr<AmpProcessor> processor;

    explicit CabinetRig(const std::function<void(velomamp::Product&)>& adjust = {},
                        const std::function<void(const velomamp::device::FolderRoots&)>& install = {}) {
        if (adjust) adjust(product);
        if (install) install(folders.roots());
        processor = std::make_unique<AmpProcessor>(product, folders.roots());
        for (const char* id : {"preamp_on", "limiter_on", "delay_on", "reverb_on", "gate_on"})
            velotest::setPlain(*processor, id, 0.0f);
        processor->prepareToPlay(rate, block);
    }

    AmpProcessor& p() { return *processor; }

    juce::File userFile(const juce::String& relative, const std::string& bytes) {
        const auto file = processor->userIrFolder().getChildFile(relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return file;
    }

    // Timer passes and silent blocks until the slot's newest response plays.
    void settle() {
        juce::AudioBuffer<float> silence(2, block);
        juce::MidiBuffer midi;
        auto& slot = processor->cabinetSlot();
        for (int i = 0; i < 400; ++i) {
            processor->syncCabinet();
            if (!slot.convolver.pending && slot.convolver.convolver.getSwitchState() == 0 && i > 0) break;
            silence.clear();
            processor->processBlock(silence, midi);
        }
        // Past the 50 ms crossfade and the old response's tail.
        for (int i = 0; i < 40; ++i) {
            silence.clear();
            processor->processBlock(silence, midi);
        }
    }

    // The processor's answer to an impulse on both channels, channel 0, from
    // the reported latency on.
    std::vector<float> impulse(int length) {
        settle();
        const int latency = processor->getLatencySamples();
        const int total = (latency + length + block - 1) / block * block;
        juce::AudioBuffer<float> audio(2, total);
        audio.clear();
        audio.setSample(0, 0, 1.0f);
        audio.setSample(1, 0, 1.0f);
        juce::MidiBuffer midi;
        for (int at = 0; at < total; at += block) {
            juce::AudioBuffer<float> piece(audio.getArrayOfWritePointers(), 2, at, block);
            processor->processBlock(piece, midi);
        }
        return {audio.getReadPointer(0) + latency, audio.getReadPointer(0) + latency + length};
    }

    // What the slot handed to the convolver (shaped, normalised, trimmed).
    std::vector<float> handedOver() {
        const std::lock_guard lock(processor->cabinetSlot().mutex);
        const auto& r = processor->cabinetSlot().convolver.responses;
        return r.empty() ? std::vector<float>{} : r.front();
    }

    // What the cabinet stage must make of an impulse: the rest of the chain's
    // answer (its input filter) through the slot's response.
    std::vector<float> expected(int length) {
        static const std::vector<float> chain = [] {
            CabinetRig bare;
            velotest::setPlain(bare.p(), "cab_on", 0.0f);
            return bare.impulse(4096);
        }();
        const auto response = handedOver();
        std::vector<float> out(static_cast<size_t>(length));
        for (int n = 0; n < length; ++n)
            out[size_t(n)] = float(velotest::convolvedSampleAt(response, chain, n));
        return out;
    }
};

juce::ValueTree decoded(const juce::MemoryBlock& blob) {
    tarnwick::appkit::StateRefusal refusal;
    return velomamp::state::decode(blob.getData(), int(blob.getSize()), refusal);
}

double energy(const std::vector<float>& x) {
    return std::accumulate(x.begin(), x.end(), 0.0, [](double a, float v) { return a + double(v) * v; });
}

// Largest difference between the played answer and the response, relative
// to the response's peak.
double mismatch(const std::vector<float>& played, const std::vector<float>& response) {
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < played.size(); ++i) {
        const float want = i < response.size() ? response[i] : 0.0f;
        peak = std::max(peak, std::abs(want));
        worst = std::max(worst, std::abs(played[i] - want));
    }
    return peak > 0.0f ? worst / peak : 1.0;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

std::vector<float> fileSamples(double seed, int frames) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[size_t(i)] = float(0.6 * std::sin(seed * (i + 1)) * std::exp(-i / 300.0));
    return x;
}

// The render plays the slot's convolver: whatever the cabinet pass loads
// into the slot is what an impulse meets.
TEST(CabinetStage, EverySourceReachesTheRendersCabinet) {
    CabinetRig rig;
    auto& p = rig.p();
    EXPECT_EQ(&p.engine().cabinet(), &p.cabinetSlot().convolver.convolver);

    struct Case {
        const char* name;
        std::function<void()> choose;
        const char* tagPrefix;
        double seed;  // of the file that must play; 0: silence
    };
    const auto storedBytes = blockOf(responseWav(2000, 0.11));
    const Case cases[] = {
        {"user file", [&] { ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(1500, 0.3)))); },
         "user:", 0.3},
        {"another user file in a folder",
         [&] { ASSERT_TRUE(p.loadUserIrFile(rig.userFile("sub/b.wav", responseWav(900, 0.05)))); },
         "user:", 0.05},
        {"key the store lacks",
         [&] {
             p.parameters().state.setProperty("cab_ir_user", "0123456789abcdef-3", nullptr);
             p.parameters().state.setProperty("cab_ir_name", "", nullptr);
         },
         "missing:", 0.0},
        {"response already in the store",
         [&] {
             const auto key = p.embeddedIrs().add(storedBytes);
             ASSERT_TRUE(key.isNotEmpty());
             p.parameters().state.setProperty("cab_ir_user", key, nullptr);
             p.parameters().state.setProperty("cab_ir_name", "stored", nullptr);
         },
         "user:", 0.11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        const auto played = rig.impulse(3000);
        EXPECT_TRUE(p.installedCabinet().tag.startsWith(c.tagPrefix)) << p.installedCabinet().tag;
        if (c.seed == 0.0) {
            EXPECT_LT(energy(played), 1e-12);
            EXPECT_TRUE(p.engine().cabSilence.load());
            EXPECT_EQ(p.missingIrName(), "0123456789abcdef-3");
            continue;
        }
        EXPECT_FALSE(p.engine().cabSilence.load());
        EXPECT_TRUE(p.missingIrName().isEmpty());
        // Sample for sample what the slot prepared, and that is the file's
        // response (level aside).
        EXPECT_LT(mismatch(played, rig.expected(3000)), 1e-3);
        EXPECT_GT(correlation(rig.handedOver(), fileSamples(c.seed, 3000)), 0.999);
    }
}

TEST(CabinetStage, FiltersReshapeThePlayingResponse) {
    CabinetRig rig;
    auto& p = rig.p();
    ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(4000, 1.3))));
    const auto plain = rig.impulse(4000);
    const int installs = p.installedCabinet().installCount;
    velotest::setPlain(p, "cab_lpf_on", 1.0f);
    velotest::setPlain(p, "cab_lpf_hz", 1200.0f);
    const auto filtered = rig.impulse(4000);
    // The response itself was rebuilt with the low-pass: the stage plays the
    // new one, and a fast-turning response loses most of its energy.
    EXPECT_LT(mismatch(filtered, rig.expected(4000)), 1e-3);
    EXPECT_LT(energy(filtered), 0.5 * energy(plain));
    EXPECT_EQ(p.installedCabinet().installCount, installs);  // the same response, reshaped
}

TEST(CabinetStage, AFactoryPickDropsTheUserResponseButARestoreDoesNot) {
    CabinetRig rig;
    auto& p = rig.p();
    ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(800, 0.4))));
    p.syncCabinet();
    ASSERT_TRUE(p.installedCabinet().tag.startsWith("user:"));

    // A restore that brings another "cab_ir" with the user response keeps it.
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    auto root = decoded(blob);
    ASSERT_TRUE(root.isValid());
    root.getChildWithName("Live")
        .getChild(0)
        .getChildWithProperty("id", "cab_ir")
        .setProperty("value", 3.0, nullptr);
    const auto changed = velomamp::state::encode(root);
    p.setStateInformation(changed.getData(), int(changed.getSize()));
    p.syncCabinet();
    EXPECT_FLOAT_EQ(velotest::plainValue(p, "cab_ir"), 3.0f);
    EXPECT_TRUE(p.parameters().state.getProperty("cab_ir_user").toString().isNotEmpty());
    EXPECT_TRUE(p.installedCabinet().tag.startsWith("user:"));

    // The user's own pick of a factory cabinet afterwards drops it.
    velotest::setPlain(p, "cab_ir", 5.0f);
    p.syncCabinet();
    for (const char* key : {"cab_ir_user", "cab_ir_name", "cab_ir_from"})
        EXPECT_FALSE(p.parameters().state.hasProperty(key)) << key;
    // This machine's factory folder has no responses: the choice is missing.
    EXPECT_TRUE(p.installedCabinet().tag.startsWith("missing:"));
}

TEST(CabinetStage, PrepareReloadsTheChoiceAndSwapsAllocateNothingOnTheAudioThread) {
    CabinetRig rig;
    auto& p = rig.p();
    ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(1200, 0.7))));
    const auto before = rig.impulse(1200);
    // A prepare empties the slot; the choice is back when it returns.
    p.prepareToPlay(rate, block);
    EXPECT_LT(mismatch(rig.impulse(1200), before), 1e-4);

    // Responses swapped and reshaped between blocks while audio runs.
    juce::AudioBuffer<float> audio(2, block);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    const auto a = rig.userFile("x.wav", responseWav(3000, 0.2));
    const auto b = rig.userFile("y.wav", responseWav(500, 0.9));
    for (int i = 0; i < 120; ++i) {
        for (int s = 0; s < block; ++s) audio.setSample(0, s, float(std::sin(0.03 * (i * block + s))));
        audio.copyFrom(1, 0, audio, 0, 0, block);
        {
            velotest::AllocationTrap trap;
            p.processBlock(audio, midi);
            allocations += trap.count() + trap.frees();
        }
        if (i % 30 == 5) p.loadUserIrFile(i % 60 == 5 ? a : b);
        if (i % 30 == 20) velotest::setPlain(p, "cab_hpf_on", float(i / 30 % 2));
        p.syncCabinet();
    }
    EXPECT_EQ(allocations, 0u);
    for (int s = 0; s < block; ++s) ASSERT_TRUE(std::isfinite(audio.getSample(0, s)));
}

TEST(UserIrFile, SizeAndContentDecideWhetherItIsTaken) {
    CabinetRig rig;
    auto& p = rig.p();
    // 24-bit mono at 768 kHz: 44 header bytes and 2796188 frames make exactly
    // 8 MiB and stay within the five-second limit.
    irtest::FileLayout big;
    big.encoding = irtest::Encoding::pcm24;
    big.rate = 768000;
    big.frames = 2796188;
    big.value = [](std::uint32_t i, int) { return i < 1000 ? 0.5 * std::exp(-double(i) / 100.0) : 0.0; };
    const auto exact = irtest::wav(big);
    ASSERT_EQ(exact.size(), 8388608u);
    struct Case {
        const char* name;
        juce::File file;
        bool taken;
        const char* from;
    };
    const Case cases[] = {
        {"not there", p.userIrFolder().getChildFile("none.wav"), false, nullptr},
        {"a folder", p.userIrFolder(), false, nullptr},
        {"text named .wav", rig.userFile("text.wav", "this is not audio"), false, nullptr},
        {"one byte over 8 MiB", rig.userFile("over.wav", exact + std::string(1, '\0')), false, nullptr},
        {"exactly 8 MiB", rig.userFile("exact.wav", exact), true, "exact.wav"},
        {"in a sub-folder", rig.userFile("Closed Backs/v30.wav", responseWav(64, 0.2)), true,
         "Closed Backs/v30.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = p.parameters().copyState();
        const auto stored = p.embeddedIrs().size();
        EXPECT_EQ(p.loadUserIrFile(c.file), c.taken);
        const auto& state = p.parameters().state;
        if (!c.taken) {
            EXPECT_TRUE(state.isEquivalentTo(before));
            EXPECT_EQ(p.embeddedIrs().size(), stored);
            continue;
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE(c.file.loadFileAsData(bytes));
        EXPECT_EQ(state["cab_ir_user"].toString(), p.embeddedIrKey(bytes));
        EXPECT_EQ(state["cab_ir_name"].toString(), c.file.getFileNameWithoutExtension());
        EXPECT_EQ(state["cab_ir_from"].toString(), c.from);
        EXPECT_NE(p.embeddedIrs().find(p.embeddedIrKey(bytes)), nullptr);
    }
}

// Drawn cabinets rendered on the cabinet pool: a definition small enough to
// render in a moment.
cabir::State drawnDefinition(double distance) {
    cabir::State s;
    s.box = "2x12-open";
    s.mic_a = cabir::Mic{true, "sm57", 0.0, 0.0, distance, 0.0};
    s.mic_b.on = false;
    return s;
}

juce::String textOf(const cabir::State& s) {
    return juce::String::fromUTF8(writeCabinetToml(s).c_str());
}

// Runs the message loop until the cabinet pool is idle and what it posted ran.
void drainCabinetJobs(AmpProcessor& p) {
    for (int i = 0; i < 1200 && p.cabinetJobs().getNumJobs() > 0; ++i) velotest::runMessageLoop(10);
    velotest::runMessageLoop(50);
}

struct CountingChannels : velotest::QuietChannels {
    static inline bool slots = false;
    static inline int resets = 0;
    void resetCabCache() override { ++resets; }
    bool usesCabSlots() const override { return slots; }
};

std::unique_ptr<velomamp::ProductEngine> makeCounting(AmpProcessor&) {
    return std::make_unique<CountingChannels>();
}

TEST(CabSynth, TheNewestOfThreeRequestsIsTheOneAdopted) {
    CabinetRig rig([](auto& product) { product.makeChannels = makeCounting; });
    auto& p = rig.p();
    const auto first = drawnDefinition(0.02), second = drawnDefinition(0.05), third = drawnDefinition(0.09);
    p.requestCabSynth(first);
    p.requestCabSynth(second);
    p.requestCabSynth(third);
    drainCabinetJobs(p);
    const auto& state = p.parameters().state;
    EXPECT_EQ(state["cab_ir_from"].toString(), textOf(third));
    EXPECT_EQ(state["cab_ir_name"].toString(), "2x12-open");
    // Only the third's bytes went into the store.
    EXPECT_EQ(p.embeddedIrs().size(), 1u);
    EXPECT_NE(p.embeddedIrs().find(state["cab_ir_user"].toString()), nullptr);
    p.syncCabinet();
    EXPECT_TRUE(p.installedCabinet().tag.startsWith("user:"));
}

// A result asked for before a restore never replaces what the restored state
// names: with cabinet slots and no user response the state plays its factory
// pick, and adopting the older drawn cabinet would change the saved sound.
TEST(CabSynth, ARequestFromBeforeARestoreIsNeverAdopted) {
    struct Case {
        const char* name;
        bool withChannels;
        bool cabSlots;
        bool restoredUser;
        bool adopted;
    };
    const Case cases[] = {
        {"no channel model", false, false, false, false},
        {"channels without cabinet slots (factory response missing here)", true, false, false, false},
        {"cabinet slots, no user response", true, true, false, false},
        {"cabinet slots, a user response restored", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingChannels::slots = c.cabSlots;
        CountingChannels::resets = 0;
        CabinetRig rig([&](auto& product) {
            if (c.withChannels) product.makeChannels = makeCounting;
        });
        auto& p = rig.p();
        if (c.restoredUser) ASSERT_TRUE(p.loadUserIrFile(rig.userFile("u.wav", responseWav(300, 0.3))));
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        const auto userBefore = p.parameters().state["cab_ir_user"].toString();

        p.requestCabSynth(drawnDefinition(0.04));
        p.setStateInformation(saved.getData(), int(saved.getSize()));
        drainCabinetJobs(p);
        const auto user = p.parameters().state["cab_ir_user"].toString();
        EXPECT_EQ(user != userBefore, c.adopted) << user;
        EXPECT_EQ(p.parameters().state["cab_ir_from"].toString() == textOf(drawnDefinition(0.04)), c.adopted);
        EXPECT_EQ(CountingChannels::resets, c.withChannels && !c.adopted ? 1 : 0);
    }
}

TEST(CabSynth, ProcessorGoneBeforeTheResultArrives) {
    auto rig = std::make_unique<CabinetRig>();
    rig->p().requestCabSynth(drawnDefinition(0.03));
    // The destructor waits for the running render; its posted result then
    // finds the processor gone.
    rig.reset();
    velotest::runMessageLoop(200);
    SUCCEED();
}

// The fault: a restored drawn cabinet whose bytes are missing is rendered
// again and the render is adopted, so the cabinet plays instead of staying
// silent.
TEST(DrawnCabinets, ARestoredDrawnCabinetWithoutItsBytesIsRenderedAgainAndPlays) {
    static juce::String defaultText;
    defaultText = textOf(drawnDefinition(0.06));
    CabinetRig rig([](auto& product) { product.defaultCabText = [] { return defaultText; }; });
    auto& p = rig.p();
    drainCabinetJobs(p);
    // The constructor drew the product's default cabinet.
    EXPECT_EQ(p.parameters().state["cab_ir_from"].toString(), defaultText);
    ASSERT_NE(p.embeddedIrs().find(p.parameters().state["cab_ir_user"].toString()), nullptr);

    // A saved state naming another drawn cabinet by a key whose bytes it does
    // not carry.
    const auto wanted = textOf(drawnDefinition(0.12));
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    auto root = decoded(saved);
    auto live = root.getChildWithName("Live").getChild(0);
    live.setProperty("cab_ir_user", "00000000deadbeef-99", nullptr);
    live.setProperty("cab_ir_from", wanted, nullptr);
    root.removeChild(root.getChildWithName("EmbeddedIRs"), nullptr);
    const auto blob = velomamp::state::encode(root);
    p.setStateInformation(blob.getData(), int(blob.getSize()));
    EXPECT_TRUE(p.missingIrName().isNotEmpty());  // silent until the render is back

    drainCabinetJobs(p);
    const auto key = p.parameters().state["cab_ir_user"].toString();
    EXPECT_NE(key, "00000000deadbeef-99");
    EXPECT_EQ(p.parameters().state["cab_ir_from"].toString(), wanted);
    EXPECT_NE(p.embeddedIrs().find(key), nullptr);
    EXPECT_TRUE(p.missingIrName().isEmpty());
    const auto played = rig.impulse(2000);
    EXPECT_EQ(p.installedCabinet().tag, "user:" + key);
    EXPECT_GT(energy(played), 1e-3);
}

TEST(LoadedState, APresetTreeIsPreparedAsARestoredStateIs) {
    CabinetRig rig;
    auto& p = rig.p();
    const auto bytes = blockOf(responseWav(400, 0.8));
    juce::ValueTree preset("state");
    preset.setProperty("product", "SorrelbyAmp", nullptr);
    preset.setProperty("chain", "guitar", nullptr);
    preset.setProperty("rover_input_zero", 6, nullptr);
    preset.appendChild(juce::ValueTree("PARAM", {{"id", "in_trim"}, {"value", 3.0}}), nullptr);
    juce::ValueTree irs("EmbeddedIRs");
    irs.appendChild(juce::ValueTree("IR", {{"data", bytes}}), nullptr);
    preset.appendChild(irs, nullptr);
    p.prepareLoadedState(preset);
    EXPECT_FALSE(preset.hasProperty("product"));
    EXPECT_FALSE(preset.hasProperty("chain"));
    EXPECT_FALSE(preset.hasProperty("rover_input_zero"));
    EXPECT_FALSE(preset.getChildWithName("EmbeddedIRs").isValid());
    EXPECT_DOUBLE_EQ(double(preset.getChildWithProperty("id", "in_trim")["value"]), -3.0);
    EXPECT_EQ(int(preset["cab_opening"]), 29);
    EXPECT_NE(p.embeddedIrs().find(p.embeddedIrKey(bytes)), nullptr);
}

}  // namespace

namespace {

struct PlainEditor : juce::AudioProcessorEditor {
    explicit PlainEditor(AmpProcessor& p) : juce::AudioProcessorEditor(p) { setSize(600, 400); }
};

juce::AudioProcessorEditor* makePlainEditor(AmpProcessor& p) {
    return new PlainEditor(p);
}

velomamp::ui::MissingFileBanner* bannerOf(juce::Component& editor) {
    for (auto* child : editor.getChildren())
        if (auto* banner = dynamic_cast<velomamp::ui::MissingFileBanner*>(child)) return banner;
    return nullptr;
}

TEST(Editor, TheBannerNamesWhatThisComputerLacks) {
    {
        // Without a channel model there is no banner.
        CabinetRig rig([](auto& product) { product.createEditor = makePlainEditor; });
        std::unique_ptr<juce::AudioProcessorEditor> editor(rig.p().createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(bannerOf(*editor), nullptr);
    }
    CabinetRig rig([](auto& product) {
        product.createEditor = makePlainEditor;
        product.makeChannels = makeCounting;
    });
    CountingChannels::slots = false;
    auto& p = rig.p();
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    ASSERT_NE(editor, nullptr);
    auto* banner = bannerOf(*editor);
    ASSERT_NE(banner, nullptr);
    struct Case {
        const char* name;
        std::function<void()> change;
        juce::String message;
    };
    const Case cases[] = {
        // No factory responses on this machine: the default cabinet is missing.
        {"factory file missing", [] {}, velomamp::ui::missingFileMessage("11-red-giant.wav", "cabinet")},
        {"device missing too", [&] { p.capturedDevice().missingDevice = "Old Amp"; },
         velomamp::ui::missingFileMessage("Old Amp", "channel")},
        {"device found, cabinet file taken",
         [&] {
             p.capturedDevice().missingDevice.clear();
             ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(100, 0.4))));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        banner->refresh();
        EXPECT_EQ(banner->text, c.message);
        EXPECT_EQ(banner->isVisible(), c.message.isNotEmpty());
    }
    editor.reset();  // the banner goes with it
}

}  // namespace

namespace {

// A host preparing on its own thread gets the chosen response back from the
// prepare itself, without waiting for the message thread's pass.
TEST(CabinetStage, APrepareOnAnotherThreadReloadsTheChoice) {
    struct Case {
        const char* name;
        bool user;  // else a key the store lacks
    };
    for (const Case c : {Case{"user response", true}, Case{"missing response", false}}) {
        SCOPED_TRACE(c.name);
        CabinetRig rig;
        auto& p = rig.p();
        if (c.user) {
            ASSERT_TRUE(p.loadUserIrFile(rig.userFile("a.wav", responseWav(600, 0.5))));
        } else {
            p.parameters().state.setProperty("cab_ir_user", "0123456789abcdef-3", nullptr);
        }
        p.syncCabinet();
        const auto playing = rig.handedOver();
        std::thread host([&] { p.prepareToPlay(44100.0, 128); });
        host.join();
        const auto& slot = p.cabinetSlot();
        if (c.user) {
            EXPECT_EQ(slot.samples.size(), 600u);  // decoded again at the new rate
            EXPECT_EQ(slot.runningRate, 44100.0);
            // Converted to 44.1 kHz: about 551 samples of the response.
            const auto converted = rig.handedOver();
            EXPECT_NEAR(double(converted.size()), 600 * 44100.0 / 48000.0, 8.0);
            EXPECT_GT(energy(converted), 0.1 * energy(playing));
        } else {
            EXPECT_EQ(slot.samples, std::vector<float>{0.0f});
            EXPECT_EQ(rig.handedOver(), playing);
        }
    }
}

}  // namespace

namespace {

// Writes a factory response where the product's factory folder keeps it (no
// set list: every row counts as listed and is read only on demand).
void installFactoryResponse(const velomamp::device::FolderRoots& roots, int index, double seed) {
    const auto& row = velomamp::cabs::factoryIrTable[size_t(index)];
    const auto file = velomamp::cabs::factoryFolder("SorrelbyAmp", roots)
                          .getChildFile(velomamp::cabs::factoryIrPath(row.group, row.fileName));
    file.getParentDirectory().createDirectory();
    const auto bytes = responseWav(700, seed);
    file.replaceWithData(bytes.data(), bytes.size());
}

// A factory response that the cache did not read is read on demand, at
// construction and after a restore, instead of leaving the cabinet silent.
TEST(CabinetStage, AMissingFactoryResponseIsReadOnDemandAtStartAndRestore) {
    CabinetRig rig({}, [](const auto& roots) { installFactoryResponse(roots, 29, 0.21); });
    auto& p = rig.p();
    p.syncCabinet();
    EXPECT_EQ(p.installedCabinet().tag, "factory:29");
    EXPECT_TRUE(p.missingIrName().isEmpty());
    EXPECT_GT(correlation(rig.handedOver(), fileSamples(0.21, 700)), 0.999);

    // Row 23 is not on this machine yet: the pick is missing and silent.
    velotest::setPlain(p, "cab_ir", 23.0f);
    p.syncCabinet();
    EXPECT_EQ(p.missingIrName(), "04-event-horizon.wav");
    juce::MemoryBlock saved;
    p.getStateInformation(saved);

    // Installed later, a restore of that state reads it and it plays.
    installFactoryResponse(rig.folders.roots(), 23, 0.07);
    p.setStateInformation(saved.getData(), int(saved.getSize()));
    p.syncCabinet();
    EXPECT_TRUE(p.missingIrName().isEmpty());
    EXPECT_EQ(p.installedCabinet().tag, "factory:23");
    EXPECT_GT(correlation(rig.handedOver(), fileSamples(0.07, 700)), 0.999);
}

}  // namespace
