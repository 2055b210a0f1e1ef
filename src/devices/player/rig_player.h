#pragma once

// The captured device in the audio path: two model slots crossfaded along the
// device's gain knob, the device's stage filters, tone bands and tone curves
// around them, and the blend of a time-aligned dry signal.
//
// Threads:
// - Message thread: selection support (clear, updateStageFilters, carryLag),
//   controls, the capture plan (update), tone rebuilds, alignment, model
//   loading (nextLoadJob, placeModel), freeing retired tables.
// - Preparation (prepare) runs while the audio callback is stopped.
// - Audio thread: process only. It never allocates, locks or waits; every
//   value it shares with the message thread is an atomic word, a mailbox slot
//   taken by atomic exchange, or a model stage behind an atomic pointer.
// - Pool thread: prepareLoaded only (it touches no player state).

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cabinets/ir_convolver.h"
#include "devices/device_library.h"
#include "engine/filters/svf.h"
#include "stage/nam_stage.h"

namespace velomamp::device {

// The default value text of a regular control: the "off" value of a switch,
// the middle step of a gain knob, else the first value.
std::string controlText(const DeviceLibrary::Control& control);

// A value text that, trimmed, is 1 to 6 decimal digits; its number.
std::optional<int> stepNumber(const std::string& text) noexcept;

}  // namespace velomamp::device

namespace tarnwick::rigplayer {

using Library = velomamp::device::DeviceLibrary;
using Bytes = std::vector<std::byte>;
using SharedBytes = std::shared_ptr<const Bytes>;
using Settings = std::map<std::string, std::string>;

// A dry-path alignment of one capture file: delay, polarity and up to two
// first-order all-pass corners.
struct CleanMatch {
    std::int32_t lagSamples = 0;
    bool invert = false;
    std::array<double, 2> allpassHz{0.0, 0.0};
    double sampleRate = 0.0;  // the rate lagSamples counts in; 0: the capture's own
    bool operator==(const CleanMatch&) const = default;
};

using CleanMatches = std::map<std::string, CleanMatch>;

// Second-order section, divided by a0.
struct BandCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator==(const BandCoefficients&) const = default;
};

struct BandSet {
    static constexpr int capacity = 24;
    std::int32_t count = 0;
    std::array<BandCoefficients, capacity> bands{};
};

// The gain knob's captured steps around the knob position.
struct KnobPlan {
    struct Entry {
        std::uint64_t capture = 0;  // index into the control set's files
        double position = 0.0;      // the gain step it was captured at
    };
    std::vector<Entry> entries;
    std::int32_t lower = -1, upper = -1;
    double mix = 0.0;     // share of the upper capture
    double trimDb = 0.0;  // level correction outside the captured steps
    std::int32_t captureLower = -1, captureUpper = -1;
};

KnobPlan planKnob(const Library::ControlSet& set, const Settings& settings, const std::string& gainControl,
                  double position, double xfadeCentre, double xfadeWidth, double dbPerStep);

// The first capture file whose settings equal the map exactly.
const Library::CaptureFile* findCaptureBySettings(const std::vector<Library::CaptureFile>& files,
                                                  const Settings& settings);

// Moves `settings` to the captured combination nearest to control `name` at
// `value`; null (settings unchanged) when no capture holds name = value.
const Library::CaptureFile* snapToCapture(const Library::ControlSet& set, Settings& settings,
                                          const std::string& name, const std::string& value);

// (dry gain, wet gain) of a blend control at a value text.
std::pair<double, double> blendGains(const Library::Blend& blend, const std::string& value);

// Position 0..1 of a tone control set by a step number.
bool sweepPosition(const Library::Tone& tone, const std::string& value, double& position);

BandCoefficients designBand(int type, double hz, double q, double gainDb, double pivot, double sampleRate);

std::vector<double> holdBelow(std::vector<double> curve, const std::vector<double>& grid, double lo,
                              double hi);

// A 1024-tap minimum-phase filter with the given magnitude curve (dB on grid).
std::vector<float> designMinimumPhase(const std::vector<double>& curve, const std::vector<double>& grid,
                                      double sampleRate);

// 10^(dB / 20), exactly 1 within half a thousandth of a dB.
float linearGain(double db);

// One step of the 10 ms smoother: from `value` toward `target` with factor c,
// landing exactly on the target once the rest is negligible.
inline float smoothStep(float value, float target, float c) {
    const float rest = c * (value - target);
    const float next = target + rest;
    return (std::abs(rest) < 1e-30f || next == value) ? target : next;
}

// Lowest and highest model rate the player accepts. The lowest bounds the
// latency a model stage can add at a host rate, which sizes the dry ring.
constexpr double minModelRate = 8000.0;
constexpr double maxModelRate = 768000.0;
bool modelRateAccepted(double rate);

// The most latency a slot's model stage can have at a host rate: that of the
// slowest model rate the player accepts.
int maxSlotLatency(double hostRate);

// The dry-path alignment that selection builds from a control set and the fits
// bring up to date.
struct Alignment {
    std::map<std::string, int> lags;
    double lagRate = 0.0;  // 0: each capture's own model rate
    std::string reference;
    std::map<std::string, int> inputLags;
    std::map<std::string, bool> inverted;
    bool relativeInputLags = false;
    CleanMatches cleanMatches;
    bool operator==(const Alignment&) const = default;
};

Alignment buildAlignment(const Library::ControlSet& set);

// Extra host samples that bring a file level with the most-lagged input lag.
double alignedDelay(const Alignment& alignment, const std::string& name,
                    const std::function<double(const std::string&)>& rateOf, double host);

// Per model file, what the audio thread needs to align the dry path. Entries
// are rewritten in place while the audio thread reads them.
struct AlignTable {
    explicit AlignTable(std::uint64_t capacity);
    std::uint64_t capacity;
    std::unique_ptr<std::atomic<std::int32_t>[]> delay;
    std::unique_ptr<std::atomic<std::uint8_t>[]> invert;
    std::unique_ptr<std::atomic<float>[]> allpass;  // two per file; 1 = section off
};

// A delay that moves to a new value by crossfading from the old one; a new
// fade starts only when the previous one has ended.
struct DelayFade {
    std::int32_t delay = 0, previousDelay = 0, targetDelay = 0, fadePos = 0, fadeLength = 0;

    // Every delay becomes d at once.
    void jump(int d) noexcept;
    // Toward d by the slot rule: at once when fade is below 1.
    void moveTo(int d, int fade) noexcept;
    // After a block of n samples: advances the fade, starting the next one when due.
    void advance(int n) noexcept;
};

// A model output's alignment delay of up to 128 samples, faded on change.
struct SlotDelay : DelayFade {
    static constexpr int length = 128;
    std::array<std::array<float, length>, 2> history{};
    std::vector<float> work;  // length + block floats

    void prepare(int maxBlock);
    // Clears the history and sets every delay to d, no fade.
    void clear(int d);
    void run(int channel, float* io, int n) noexcept;
};

// The player's dry and blend path.
struct BlendBlock {
    std::atomic<float> crossoverHz{150.0f};
    std::atomic<float> blendAmount{0.0f};  // the dry share below the crossover
    float blend = 0.0f;
    bool blendOn = false;
    float wetGain = 0.0f;
    float dryAmount = 1.0f;
    bool designed = false;
    float crossoverCopy = 150.0f;
    bool bypassed = false;
    bool blendActive = false;

    std::int32_t reach = 2048;
    double rate = 48000.0;
    std::int32_t channels = 2;
    std::int32_t ringSize = 0;
    std::int32_t ringMask = 0;
    std::array<std::vector<float>, 2> rings;
    std::array<std::vector<float>, 2> work;     // the aligned dry mix
    std::array<std::vector<float>, 2> slotDry;  // one slot's dry signal
    std::int32_t rampSteps = 480;
    std::array<velomamp::dsp::Svf, 4> filters;  // two low-passes, two high-passes

    std::uint64_t writePos = 0;
    std::uint64_t readCounter = 0;
    std::array<SlotDelay, 2> dryLines;
    // Per slot: the ring delay with its fade, polarity and all-pass smoothing.
    // The ring delay of a slot's dry signal follows DelayFade's rule.
    struct SlotDry : DelayFade {
        std::int64_t lastModel = -1;
        float polarity = 1.0f;
        std::array<float, 2> coeff{1.0f, 1.0f};
        std::array<std::array<double, 2>, 2> allpassState{};  // [section][channel]
    };
    std::array<SlotDry, 2> slots;

    // Running state of the mix.
    bool active = false;
    float onValue = 0.0f, dryShare = 0.0f, processedShare = 1.0f;
    float cutoff = 1.0f, designedCutoff = 1.0f;
    bool fullBand = false;
    std::int32_t phase = 0;

    void prepare(int maxBlock, int channelCount, double sampleRate);
    void designSections(double hz);
    void designCrossover();
    void clearProcessingState();
};

class RigPlayer {
public:
    struct ModelFile {
        std::string name;
        SharedBytes bytes;
    };

    struct LoadJob {
        int slot = 0;
        std::uint64_t modelId = 0;
        std::string fileName;
        SharedBytes bytes;
        std::function<Bytes(const std::string&)> readEntry;
        double sampleRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        std::uint64_t generation = 0;
    };

    struct Loaded : LoadJob {
        bool bytesRead = false;
        tarnwick::nam::NamStage::PreparedPtr prepared;
    };

    RigPlayer();
    ~RigPlayer();
    RigPlayer(const RigPlayer&) = delete;
    RigPlayer& operator=(const RigPlayer&) = delete;

    // ---- Preparation (audio stopped) ------------------------------------------
    // Host rate (48000 when not usable), largest block, channels 1 or 2 (any
    // other count leaves the player unprepared and silent).
    void prepare(double sampleRate, int maxBlockSize, int channelCount);
    void resetSignalState();
    void rescaleModelDelays();

    // ---- Selection support (message thread) -----------------------------------
    void clear();
    void updateStageFilters();
    void carryLag(const Alignment& alignment, bool newDevice);

    // ---- Controls (message thread) --------------------------------------------
    bool setControl(const std::string& name, const std::string& value);
    bool applyControl(const std::string& name, double value);
    void rebuildForControl(const Library::Tone& tone);
    void updateBlendGains();

    // ---- Capture plan (message thread) ----------------------------------------
    void update();

    // ---- Tone bands and filters (message thread) ------------------------------
    void rebuildBands(int side);
    void rebuildFilters(int side);
    void rebuildBlend();
    // Commits responses that waited for a bank switch to finish.
    void commitFilters();

    // ---- Alignment (message thread) -------------------------------------------
    unsigned delayOfModel(std::uint64_t model, const tarnwick::nam::NamStage& stage) const;
    void rebuildAlignment();
    // Frees replaced alignment tables the audio thread has left.
    void freeRetiredTables();

    // ---- Loading ---------------------------------------------------------------
    std::optional<LoadJob> nextLoadJob();
    static Loaded prepareLoaded(LoadJob job);  // pool thread
    void placeModel(unsigned slot, tarnwick::nam::NamStage* stage, std::uint64_t model);

    // ---- Audio thread -----------------------------------------------------------
    void process(float* const* channelData, int numChannels, int numFrames) noexcept;

    // The larger of the two slots' model latencies: the delay of the wet path.
    int latencySamples() const;

    // ---- Device and controls (message thread) ------------------------------------
    std::vector<ModelFile> files;
    std::uint64_t generation = 0;
    bool jobInFlight = false;
    std::vector<int> captureModel;
    Library::Stage stage;
    std::function<Bytes(const std::string&)> readEntry;
    bool active = false;
    Settings settings;
    std::string gainControl;
    int gainSteps = 0;
    double gainPosition = 0.0;
    Settings toneValues;
    Settings blendValues;

    KnobPlan plan;
    int slotCaptureA = -1, slotCaptureB = -1;
    double slotShareB = 0.0;
    double xfadeCentre = 0.5, xfadeWidth = 1.0, dbPerStep = 0.05;
    Alignment alignment;
    std::vector<double> playerGrid;
    std::vector<float> blendTaps;

    // ---- Host settings ------------------------------------------------------------
    double sampleRate = 0.0;
    double previousRate = 0.0;
    int blockSize = 0;
    int channels = 2;
    bool prepared = false;
    std::int64_t xfadeSamples = 720;

    // ---- Model stages -------------------------------------------------------------
    std::array<tarnwick::nam::NamStage, 2> fixedStages;
    std::array<std::atomic<tarnwick::nam::NamStage*>, 2> slotStage;
    std::atomic<std::uint64_t> epoch{0};

    // ---- Plan outputs (message thread writes, audio thread reads) -----------------
    std::atomic<std::uint64_t> modelIdA{0}, modelIdB{0};
    std::atomic<float> slotMixB{0.0f};
    std::atomic<std::uint64_t> request{0};  // model × 2 + slot; audio thread sets, message thread clears

    // Placement record: filled by the message thread before `placed` is set.
    std::atomic<bool> placed{false};
    std::atomic<int> placedSlot{0};
    std::atomic<std::uint64_t> placedModelId{0};
    std::atomic<std::int64_t> settleSamples{0};
    std::atomic<int> placedDelay{0};
    std::atomic<int> failedSlot{0};
    std::atomic<bool> resetRequested{false};

    // Model number (upper 32 bits) and alignment delay (lower 32) per slot.
    // Written by the message thread only; the audio thread keeps what it has
    // applied in appliedDelay.
    std::array<std::atomic<std::uint64_t>, 2> slotDelay;
    std::array<int, 2> appliedDelay{0, 0};

    // ---- Published by the audio thread ----------------------------------------------
    std::atomic<std::uint64_t> liveModelA{0}, liveModelB{0};
    std::atomic<float> mixNow{0.0f};
    std::atomic<int> settlingBlocks{0}, mixJumps{0};
    std::atomic<bool> wetAudible{false};
    std::atomic<std::int64_t> silentSamples{0};
    std::atomic<float> mixJumpMax{0.0f};
    std::int64_t parkAfter = 96000;
    double parkSeconds = 2.0;
    std::atomic<bool> parkedA{false}, parkedB{false};
    std::atomic<int> parkCountA{0}, parkCountB{0}, runBlocksA{0}, runBlocksB{0}, runBlocksBoth{0};

    // ---- Gains and switches (targets) --------------------------------------------
    std::atomic<float> inputGain{1.0f}, outputGain{1.0f};
    struct StageFilter {
        std::atomic<double> hz{0.0};
        std::atomic<int> order{0};
        std::atomic<int> place{0};
    };
    StageFilter highPassSetting, lowPassSetting;
    std::atomic<int> filterSerial{0};
    std::atomic<float> trimGain{1.0f}, levelGainA{1.0f}, levelGainB{1.0f};
    std::atomic<bool> useCaptureLevels{true};
    std::array<std::atomic<bool>, 2> flat;
    std::atomic<bool> hasBlend{false}, blendFlat{true};
    std::atomic<float> blendDry{0.0f}, blendWet{1.0f};

    // ---- Band mailboxes ---------------------------------------------------------------
    struct Mailbox {
        std::array<BandSet, 4> slots{};
        std::array<std::atomic<std::uint8_t>, 4> busy{};
        std::atomic<int> current{-1};
    };
    std::array<Mailbox, 2> mailboxes;
    void publishBands(int side, const BandSet& set);

    // ---- Filter stages ----------------------------------------------------------------
    std::array<velomamp::dsp::IrConvolver, 2> filterStage;
    velomamp::dsp::IrConvolver blendStage;

    // ---- Alignment bookkeeping ---------------------------------------------------------
    int lagCarry = 0;
    std::string rigLabel, lastRigLabel, lastReference;
    double lastLagRate = 0.0;
    std::map<std::string, int> lastLags;
    std::vector<double> modelRates;
    int maxLagDelay = 2048;
    std::unique_ptr<AlignTable> alignTable;
    std::atomic<AlignTable*> liveAlignTable{nullptr};
    std::vector<std::pair<std::unique_ptr<AlignTable>, std::uint64_t>> retiredAlignTables;

    BlendBlock blendBlock;

    // ---- Monitor recorder ------------------------------------------------------------
    int recorderOn = 0;
    std::uint64_t recorderCapacity = 0;
    std::vector<float> recorderIn, recorderOut, recorderCopy;
    std::atomic<std::uint64_t> recorderWritten{0}, recorderBlockStart{0};

    // Last blend values applied by the captured block's sync.
    float lastBlendDry = 0.0f;
    float lastBlendHz = 150.0f;
    bool fitsEnabled = false;

    // ---- Audio-thread state (public for tests that inspect it) ------------------------
    struct SlotState {
        std::uint64_t installed = 0;
        std::int64_t runSamples = 0, settle = 0;
        bool pending = false, parked = false;
        std::int64_t idleSamples = 0;
        std::uint64_t requested = 0, failed = 0;
        bool parkLatch = false;
        // A model that has just been placed or woken runs its second channel
        // from the next sub-block on when this one cannot be heard, so the two
        // channel models' first, cache-cold runs fall in different blocks.
        bool secondChannelWaits = false;
    };
    struct SlotSchedule {
        std::array<SlotState, 2> slot{};
        std::uint64_t lastWantedA = 0, lastWantedB = 0;
        double lastMix = 0.0, mixB = 0.0, gate = 0.0;
    };
    // One stage filter (high-pass or low-pass): up to four sections.
    struct Cascade {
        std::array<BandCoefficients, 4> sections{};
        std::array<std::array<std::array<double, 2>, 2>, 4> state{};  // [section][channel][s1,s2]
        int count = 0;
        int place = 0;
    };
    static void designButterworth(Cascade& cascade, bool highPass, int order, double hz, double rate);
    std::array<Cascade, 2> cascades;  // high-pass, low-pass

    // The longest model latency the dry path can follow.
    int dryDelayLimit() const { return dryRingLength - 1; }

    SlotSchedule schedule;
    std::array<SlotDelay, 2> slotLines;
    int delayFade = 1;
    int lastNumChannels = 0;

private:
    struct BandRunner {
        int phase = 0;
        struct Band {
            BandCoefficients applied, glideFrom, glideTo;
            int glidePos = 0, glideLength = 0;
            std::array<std::array<float, 2>, 2> state{};  // [channel][s1,s2]
        };
        std::array<Band, BandSet::capacity> bands{};
    };
    struct Smoothed {
        float value = 1.0f;
    };
    // What the model slots decided for one sub-block, for the dry path.
    struct SubBlock {
        double mixBefore = 0.0, mixAfter = 0.0, gateBefore = 0.0, gateAfter = 0.0;
        bool ranA = false, ranB = false;
    };

    void runStageFilters(int place, float* const* io, int numChannels, int n) noexcept;
    void runBandSet(int side, float* const* io, int numChannels, int n) noexcept;
    void runFilterStage(velomamp::dsp::IrConvolver& stage, float* const* io, int n) noexcept;
    float smoothFactor(int n) const noexcept;
    void smoothAndApply(Smoothed& g, float target, float* const* io, int numChannels, int n) noexcept;
    void processSubBlock(float* const* io, int numChannels, int n) noexcept;
    SubBlock runSlots(float* const* io, int numChannels, int n) noexcept;
    void runDryPath(const SubBlock& sb, int numChannels, int n) noexcept;
    void runBlendBlockMix(float* const* io, int n) noexcept;
    int dryDelayFor(std::uint64_t model) const noexcept;
    std::int64_t settleFor(const tarnwick::nam::NamStage& stage) const;
    void recomputeSlotDelays();
    void publishTable(std::unique_ptr<AlignTable> table);

    int filterSerialSeen = -1;
    bool redesignFilters = true;
    std::array<BandSet, 2> activeBands{};
    std::array<BandRunner, 2> bandRunners{};
    Smoothed inputNow, outputNow, trimNow, levelNowA, levelNowB, blendDryNow{0.0f}, blendWetNow;

    std::vector<std::vector<float>> dryRing;
    int dryRingLength = 1;
    int dryRingStride = 1;
    int dryRingPos = 0;
    std::array<std::vector<float>, 2> slotBInput, dryBuffer, scratch;
};

}  // namespace tarnwick::rigplayer
