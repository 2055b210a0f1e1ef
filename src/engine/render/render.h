#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/convolution/partitioned_convolver.h"
#include "engine/drive/drive.h"
#include "engine/dynamics/compressor.h"
#include "engine/dynamics/compressor_trace.h"
#include "engine/dynamics/limiter.h"
#include "engine/dynamics/noise_gate.h"
#include "engine/effects/bass_wet_stage.h"
#include "engine/effects/chorus.h"
#include "engine/effects/delay_line.h"
#include "engine/effects/envelope_filter.h"
#include "engine/effects/octaver.h"
#include "engine/effects/phaser.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tempo_delay.h"
#include "engine/filters/amp_eq.h"
#include "engine/filters/biquad.h"
#include "engine/render/amp_section.h"
#include "engine/render/block_params.h"
#include "engine/render/monitor_feeds.h"
#include "engine/render/stage_table.h"
#include "engine/utilities/stereo_downmix.h"
#include "tuner/tuner_ring.h"

namespace velomamp::engine {

// The engine's per-block render: the whole fixed chain of stages from the
// input guard and trim to the output guards, with the stage fades, the dry
// paths kept in step with the amplifier's latency, the meters and the monitor
// feeds.
//
// The processor owns one Render. Threads:
// - bind, setAmpSection: message thread, before the first prepare.
// - prepare: prepareToPlay, with the audio callback stopped; allocates.
// - renderBlock, setHostTempo: the audio thread only. They never allocate,
//   lock, wait, log or touch a file, and run with flush-to-zero and
//   denormals-are-zero switched on.
// - checkBypassWire: the message thread (timer pass and the captured-device
//   block's callback) or prepare; it may allocate and log.
// - The atomics under "written by the processor's timer": any thread, wait-free.
// - meters, display, monitor, tunerRing: written by the audio thread, read by
//   any thread through their atomics.
class Render {
public:
    // The product's chain, from its descriptor.
    struct ChainFlags {
        bool bass = false;  // the bass chain (its own filters, gate, compressor, octave, envelope, chorus)
        bool hasComp = false;
        bool hasOctave = false;
        bool hasDrive = false;
        bool hasPhaser = false;
    };

    // A parameter as the processor holds it: the raw value (the framework's
    // plain value) and its default. A null value means the product lacks it.
    struct ParameterRef {
        std::atomic<float>* value = nullptr;
        float defaultValue = 0.0f;
    };
    using ParameterLookup = std::function<ParameterRef(std::string_view id)>;

    // Values the render publishes for the faceplate and the load report. Only
    // the audio thread writes them; every field is a relaxed atomic.
    struct Meters {
        std::array<std::atomic<float>, kMeterCount> stageLoad{};
        std::array<std::atomic<float>, kMeterCount> stageLoadPeak{};
        std::atomic<std::int32_t> overruns{0};
        std::array<std::atomic<float>, 360> loadHistory{};
        std::atomic<std::int32_t> loadHistoryIndex{0};
        float historyPeak = 0.0f;         // audio thread only
        std::int32_t historySamples = 0;  // audio thread only
        std::atomic<float> cpuLoad{0.0f};
        std::atomic<float> inputLevelDb{-90.0f};
        std::atomic<bool> inputClip{false};  // the reader exchanges it back to false
        std::atomic<float> outputLevelDb{-90.0f};
        std::atomic<bool> outputClip{false};  // the reader exchanges it back to false
        std::atomic<float> gateGainDb{-90.0f};
        std::atomic<float> limiterGainDb{0.0f};
        std::atomic<float> learnPeak{-1.0f};   // the reader exchanges it with -1
        std::atomic<float> learnRatio{-1.0f};  // the reader exchanges it with -1
    };

    // Display readings of the stages, published once per block.
    struct Display {
        std::array<std::atomic<float>, 2> compGainDb{};  // gain reduction of the two compressors, dB
        std::atomic<float> delayTimeMs{350.0f};          // the delay's gliding time
        std::atomic<float> delayOffsetMs{0.0f};
        std::atomic<float> delayInputPeak{0.0f};
        std::array<std::atomic<float>, 4> delayTapMs{};
    };

    // The test loop that replaces the input while it plays. The message thread
    // fills it while holding lock (compare-exchange 0 -> 1, release by storing
    // 0); the render skips the loop for a block when it finds lock held.
    struct TestLoop {
        std::atomic<int> lock{0};
        std::atomic<bool> playing{false};
        const float* const* channels = nullptr;
        int numChannels = 0;
        int length = 0;
        double loopRate = 0.0;
        double hostRate = 0.0;
        double position = 0.0;
    };

    Render();
    ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // Message thread, before prepare: binds every parameter the render reads
    // (through lookup, by id), the stage table's on and present switches, and
    // a guard for each id of guardedIds (the processor's ranged parameters)
    // that replaces an infinite or NaN value before the chain runs.
    void bind(const ChainFlags& flags, const ParameterLookup& lookup,
              std::span<const std::string_view> guardedIds);

    // Message thread, audio stopped: the amplifier the render plays (may be null).
    void setAmpSection(AmpSection* section) noexcept { amp = section; }

    // prepareToPlay, audio stopped: prepares every stage for the rate, the
    // largest block and the bus layout (the larger of the two channel counts
    // sizes the chain), in the fixed order, then sizes the dry paths and
    // returns the total latency (as checkBypassWire).
    int prepare(double sampleRate, int maximumBlockSize, int inputChannels, int outputChannels);

    // Audio thread: the host's tempo for the next blocks (0 when it gives none).
    void setHostTempo(double bpm) noexcept { hostTempo = bpm > 0.0 ? bpm : 0.0; }

    // Audio thread: renders the buffer in place. Its sample count must not
    // exceed the prepared block size (the processor cuts host blocks).
    void renderBlock(juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread: a host block that carries no channels. Nothing is
    // written anywhere; the parameter guard runs and the stages that keep
    // time move on by numSamples as over silence, in pieces of at most the
    // prepared block: the delay and the reverb (time glides, fades, and their
    // lines, so a tail in flight goes on after the block), and on the bass
    // chain also its octave, envelope filter and chorus.
    void advanceSilent(int numSamples) noexcept;

    // Message thread: grows the amplifier's dry line to the amplifier's
    // latency (filled first, then handed to the audio thread by an atomic
    // publication), sets the bypass ring's read offset and returns the total
    // latency to report to the host. Logs one line, once, if the audio thread
    // found the dry line too short.
    int checkBypassWire();

    // The total latency of the chain: amplifier, drive and limiter.
    int latencySamples() const noexcept { return bypassLatency.load(std::memory_order_relaxed); }
    int limiterLatency() const noexcept { return limiterLatencySamples.load(std::memory_order_relaxed); }
    // The tail the host should keep rendering: delay, reverb and cabinet, 8..30 s.
    double tailLengthSeconds() const noexcept;

    // Parameter snapshot and amplifier equaliser (audio thread, or prepare).
    BlockParams snapshotParameters(double hostBpm) const noexcept;
    void updateAmpEq() noexcept;
    void updateDelayTime(double hostBpm) noexcept;
    void updateReverbType() noexcept;

    // The rule of a running stage row, from the parameter values of now.
    bool stageRuns(int row) const noexcept;

    // --- written by the processor's timer (any thread, wait-free) ---
    std::atomic<float> deviceInputGain{1.0f};  // linear
    std::atomic<float> deviceMakeupDb{0.0f};
    std::atomic<std::int32_t> boostSelector{-1};  // 0 or 1: that device selector is the boost
    std::atomic<bool> cabSilence{false};
    std::atomic<bool> deviceEqFlag{false};  // the device carries its own filter bands
    std::atomic<std::int32_t> inputChoice{0};
    std::atomic<std::int32_t> bassOutputChannels{2};  // bass products: the output channel setting
    // While the pointed flag is set (the editor's lit-by-guitar flag) the ear
    // values learnPeak and learnRatio are published; null means off.
    std::atomic<const std::atomic<bool>*> learnSwitch{nullptr};

    // --- shared with the cabinet side ---
    // The render's own cabinet convolver, used until bindCabinet names
    // another; prepare plans it under cabinetMutex.
    dsp::PartitionedConvolver cabConvolver;
    std::mutex cabinetMutex;

    // The cabinet step of prepare for a bound convolver: plans it for the
    // rate, block and channel count (1 or 2) and readies what loads it; true
    // when the plan succeeded.
    using CabinetPrepare = std::function<bool(double sampleRate, int maximumBlockSize, int channels)>;
    // Message thread, before prepare: the cabinet stage runs `convolver`
    // (owned by the caller, which outlives the render's use of it) and
    // prepare plans it through `prepareCabinet` instead of planning its own.
    void bindCabinet(dsp::PartitionedConvolver& convolver, CabinetPrepare prepareCabinet);
    // The convolver the cabinet stage runs.
    dsp::PartitionedConvolver& cabinet() noexcept { return *cab; }
    const dsp::PartitionedConvolver& cabinet() const noexcept { return *cab; }

    // --- read by other threads ---
    tuner::TunerRing tunerRing;
    TestLoop testLoop;
    Meters meters;
    Display display;
    MonitorFeeds monitor;

    // --- the stages (the processor's sync pass and tests reach into them) ---
    dsp::Biquad inputFilter;
    dsp::NoiseGate gate;
    dsp::Octaver octaver;
    dsp::Compressor compressors[2];
    dsp::CompressorTrace compressorTrace;
    dsp::Drive drives[2];
    dsp::DelayLine driveDryLine;
    dsp::DelayLine ampDryLine;
    dsp::AmpEq ampEq;
    dsp::Phaser phaser;
    dsp::TempoDelay delay;
    dsp::Reverb reverb;
    dsp::Limiter limiter;
    dsp::StereoDownmix router;

    // --- the bass chain's own stages ---
    dsp::Biquad bassPreFilter, bassCompFilter, bassOctaveFilter, bassAmpFilter, bassCabFilter;
    dsp::NoiseGate bassGate;
    dsp::Compressor bassCompressor;
    dsp::Octaver bassOctaver;
    dsp::EnvelopeFilterStage envelope;
    dsp::Chorus bassChorus;
    dsp::ChorusPhaseFeed chorusFeed;
    dsp::TempoDelay bassDelay;
    dsp::Reverb bassReverb;
    dsp::BassDelayStage bassDelayStage;
    dsp::BassReverbStage bassReverbStage;

    // --- prepared figures ---
    double sampleRate() const noexcept { return sr; }
    int preparedBlock() const noexcept { return maxBlock; }
    bool limiterPrepared() const noexcept { return limiterReady; }
    bool delayPrepared() const noexcept { return delayReady; }
    bool reverbPrepared() const noexcept { return reverbReady; }
    bool ampPrepared() const noexcept { return ampReady; }
    bool cabPlanned() const noexcept { return cabPlanOk; }

    // One entry of the parameter guard.
    struct ParamGuard {
        std::atomic<float>* value = nullptr;
        float defaultValue = 0.0f;
        bool keepLast = false;
        float lastGood = 0.0f;
    };
    // A stage row's fade: 15 ms linear ramps between off (0) and on (1).
    struct StageFade {
        float mix = 0.0f;
        float step = 1.0f;
    };
    struct FadeRamp {
        float start = 1.0f, end = 1.0f;
        int count = 0;
        bool ramping = false;
    };

private:
    struct Bound;  // every bound parameter
    struct GainSmoother {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int left = 0, length = 0;
        void reset(float value, int rampLength) noexcept;
        void setTarget(float value) noexcept;
        void apply(float* const* channels, int numChannels, int n) noexcept;
    };

    float value(std::atomic<float>* p, float fallback) const noexcept {
        return p != nullptr ? p->load(std::memory_order_relaxed) : fallback;
    }
    FadeRamp advanceFade(StageFade& fade, bool running, int n) noexcept;
    // out = (wet - dry) * g + dry along the ramp; dry defaults to dryBuffers.
    void crossfade(float* const* channels, int numChannels, int n, const FadeRamp& ramp) noexcept;
    void crossfade(float* const* channels, int numChannels, int n, const FadeRamp& ramp,
                   const float* const* dry) noexcept;
    bool dryRoom(int channels, int n) const noexcept;
    void runGuards() noexcept;
    void feedTuner(const float* channel0, int n) noexcept;
    void runDrive(float* const* ch, int k, int n) noexcept;
    void runDelayStage(float* const* ch, int numChannels, int n, double* timings) noexcept;
    void runReverbStage(float* const* ch, int numChannels, int n, double* timings) noexcept;
    void runCabinet(float* const* ch, int f, int n) noexcept;
    void runLimiter(float* const* ch, int f, int n) noexcept;
    void prepareBass(int B, int S, double sampleRate);
    dsp::Biquad::Settings bassFilterSettings(const BlockParams& s, bool cabinet) const noexcept;
    void runBassFront(float* const* ch, int n, const BlockParams& s, bool gatePre, double* timings) noexcept;
    void runBassChorus(float* const* ch, int b, int n, const BlockParams& s, double* timings) noexcept;
    void runBassCabinet(float* const* ch, int b, int f, int n, const BlockParams& s) noexcept;
    void runBassDelay(float* const* ch, int f, int n, const BlockParams& s, double* timings) noexcept;
    void runBassReverb(float* const* ch, int f, int n, const BlockParams& s, double* timings) noexcept;
    dsp::EnvelopeFilterStage::Snapshot envelopeSnapshot(const BlockParams& s) const noexcept;
    dsp::Octaver::Controls bassOctaveControls(const BlockParams& s) const noexcept;
    dsp::TempoDelay::Parameters bassDelayParameters(const BlockParams& s) const noexcept;
    dsp::Reverb::Parameters bassReverbParameters(const BlockParams& s) const noexcept;
    void publish(const juce::AudioBuffer<float>& buffer, int n, std::int64_t startNs, std::int64_t outStartNs,
                 std::int64_t startTicks, double* timings) noexcept;
    void learnFeed(float* const* ch, int o, int n) noexcept;
    dsp::AmpEq::Params ampEqRecord() const noexcept;
    dsp::Octaver::Controls octaveControls() const noexcept;
    float boostTarget() const noexcept;
    bool driveTermApplies() const noexcept;

    ChainFlags chain;
    std::unique_ptr<Bound> bound;
    std::vector<ParamGuard> paramGuards;
    std::array<std::atomic<float>*, kStageCount> stageOn{};
    std::array<std::atomic<float>*, kStageCount> stagePresent{};
    std::array<StageFade, kStageCount> stageFade{};
    AmpSection* amp = nullptr;
    dsp::PartitionedConvolver* cab = &cabConvolver;
    CabinetPrepare cabinetPrepare;

    // Prepared figures.
    double sr = 0.0;
    int maxBlock = 1;
    int hostInputs = 0;
    int hostOutputs = 0;
    bool limiterReady = false;
    bool delayReady = false;
    bool reverbReady = false;
    bool ampReady = false;
    bool cabPlanOk = false;
    bool octaveReady = false;
    bool compReady = false;
    bool driveReadyPrepared = false;
    bool phaserReady = false;
    bool gateReady = false;

    // Dry side of the stage crossfades: two channels of the prepared block.
    std::array<std::vector<float>, 2> dryBuffers;
    int dryCapacity = 0;
    // Raw input delayed by the chain's latency, for the bypass.
    struct InputDelay {
        int channels = 2;
        int length = 0;
        int writeIndex = 0;
        std::array<std::vector<float>, 2> ring;
        std::array<std::vector<float>, 2> out;
    } inputDelay;
    int inputDelayChannels = 1;  // channels the ring was written with in this block
    std::vector<float> foldScratch;
    bool routerPrepared = false;
    double hostTempo = 0.0;

    float inTrimGain = 1.0f;
    float outTrimGain = 1.0f;
    float tunerMuteGain = 1.0f;
    float cabGain = 1.0f;
    float deviceGainCurrent = 1.0f;
    GainSmoother makeup;
    GainSmoother boost;
    StageFade bypassFade;
    float gateDecaySeen = -1.0f;
    double lastCeiling = 1e9;
    dsp::Limiter::DryRings limiterRings;
    bool driveEngaged = false;
    bool driveReady = false;
    int driveChannels = 0;
    int driveWarmup = 0;  // samples a reset drive still needs before it carries the signal
    bool secondCompIdle = true;

    // Bass chain state.
    int bassChannels = 1;
    bool bassGateReady = false, bassOctaveReady = false, envelopeReady = false, chorusReady = false;
    bool bassDelayReady = false, bassReverbReady = false;
    std::int32_t bassDecaySeen = -1;
    std::vector<float> envelopeSide;
    bool envelopeSideValid = false;
    struct ChorusApplied {
        bool any = false;
        float depthMs = 0, mix = 0, rateHz = 0, crossoverHz = 0, delayMs = 0;
    } chorusApplied;
    std::uint32_t chorusChanges = 0;
    std::array<std::vector<float>, 2> directCopy;
    float directShare = 0.0f, directStep = 1.0f;

    // Gate-learning feed state.
    float learnX1 = 0.0f, learnY = 0.0f, learnFast = 0.0f, learnSlow = 0.0f;
    float learnK = 0.0f, learnFastCoef = 0.0f, learnSlowCoef = 0.0f;

    // Latency alignment.
    std::atomic<std::int32_t> bypassLatency{0};
    std::atomic<std::int32_t> limiterLatencySamples{0};
    bool shortfallLogged = false;

    double tickSeconds = 0.0;
};

}  // namespace velomamp::engine
