#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/convolution/real_fft.h"
#include "engine/utilities/aligned_float_buffer.h"

namespace velomamp::dsp {

// Zero-latency convolution of one or two channels with an impulse response of
// up to 2^24 samples.
//
// The first 128 taps (the head) are applied directly, sample by sample. The
// rest is cut into three levels: seven partitions of 128 samples, fifteen of
// 1024, then as many of 8192 as the response needs, each level convolved by
// overlap-save over a real FFT of twice its partition. A partition of size N
// that starts N samples into the response has its result due exactly when its
// N inputs are complete; the first two levels work that way, at the end of
// each of their periods. The 8192-sample level starts twice its partition
// into the response, so each of its results is due one whole period after its
// input is complete: its transforms and products are done over that period in
// 128-sample steps, a step carrying at most one transform (the background
// level), so that no single block carries a large transform or the whole
// tail. Few large partitions for the tail keep the spectra read per second
// (the memory traffic of the products) small. A call that brings a whole
// 1024-sample period of the second level (steady play in blocks of 1024 or
// more), or half of one, has the head and the first level's share of it,
// the first 1024 taps, from one product with the spectrum of the window
// of the second level's size that ends with it.
//
// Two banks of response data let a new response replace the old one while
// audio runs: the loader fills the spare bank and requests a switch, and the
// audio thread brings the spare bank up to date against the same input
// history and crosses over to it along a smoothstep curve. A response that
// reaches the background level needs that level's result for the running
// period and its work for the next one first: that prefill is done in
// 128-sample steps of a seventh of the level's bins, faster than the level's
// own spreading, so that the crossfade starts at most kPrefillBound samples
// after the switch.
//
// Threads: plan and prepare run with the audio callback stopped. The loader
// (sizeChannel, fillChannel, setBankLayout, requestSwitch) runs off the audio
// thread and only while canLoad() is true; it writes only the spare bank and
// then publishes it with a release store of the switch state. process, flush,
// render and the engine operations run on the audio thread; they allocate
// nothing, take no lock and cannot fail.
class PartitionedConvolver {
public:
    static constexpr int kMaxLevels = 3;
    static constexpr int kMaxLength = 16777216;
    static constexpr int headLength = 128;
    // Partition of the background level.
    static constexpr int kTailBlock = 8192;
    // Samples from the start of the call that takes a switch to the start of
    // its crossfade, at most.
    static constexpr int kPrefillBound = 2048;

    // One row of the level table: samples per partition, number of partitions,
    // first response sample covered, floats per stored spectrum, FFT size.
    struct LevelSpec {
        int partSize = 0;
        int count = 0;
        int offset = 0;
        int stride = 0;
        int fftSize = 0;
    };

    PartitionedConvolver() = default;
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // Lays out the levels for responses of up to maxLength samples on 1 or 2
    // channels, with crossfadeLength samples of crossfade between banks, and
    // allocates every buffer the audio thread touches. Both banks are empty
    // afterwards (the output is silence until a response is loaded). False
    // for maxLength above 2^24, other channel counts or an FFT that cannot be
    // set up; the convolver must then not be used.
    bool plan(int maxLength, int crossfadeLength, int channels);

    // The cabinet's preparation: plans for five seconds at sampleRate (50 ms
    // crossfade), sizes the guard's silent channels to maximumBlockSize and
    // resets the guard. False when the plan fails (the convolver is then
    // disabled and outputs silence), or when the rate is not in
    // (0, 3000000], which leaves everything as it was.
    bool prepare(double sampleRate, int maximumBlockSize, int channels);

    // The cabinet's guarded block, in place, audio thread. Non-finite inputs
    // count as 0; an output that turns non-finite empties the engine and mutes
    // the channels for the response's length plus a block. Does
    // nothing at all when enabled is false.
    void process(float* const* channels, int numChannels, int numSamples, bool enabled) noexcept;

    // Called for every block in which the cabinet does not run: keeps feeding
    // silence until every delay line is empty (5 s and a bit), then costs
    // nothing; a response installed meanwhile is switched in over silence.
    void flush(int numSamples) noexcept;

    // Runs the engine over numSamples, switching banks when one was requested.
    // The caller has checked isReady() and that its channel count equals
    // getChannels(). inputs and outputs hold two channel pointers (the second
    // used only in stereo) and may be the same arrays.
    void render(const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    // Steady convolution of samples first .. end - 1 with the active bank.
    void processRange(const float* const* inputs, float* const* outputs, int first, int end) noexcept;
    // Starts a switch to the spare bank.
    void beginCrossfade() noexcept;
    // A block while a switch runs; hands over to processRange once it ends.
    void processCrossfade(const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    // Loader side (message thread, serialised by the owner).
    // True when the plan exists and no switch is pending or running, so the
    // spare bank may be written.
    bool canLoad() const noexcept;
    int spareBank() const noexcept { return 1 - activeBank.load(std::memory_order_relaxed); }
    // Grows the spectra of one path of a bank for a response of length samples
    // (never shrinking them). Does nothing for a path the plan has no room for
    // (paths 1 to 3 of a mono plan) or before a plan.
    void sizeChannel(int bank, int path, int length);
    // Writes the head and every partition spectrum of one path from the
    // response, and the number of partitions each level holds. sizeChannel
    // must have been called for the same length first. Refused (nothing is
    // written) for a path the plan has no room for, as sizeChannel.
    void fillChannel(int bank, int path, const float* samples, int length);
    // How the bank's paths combine: mode 0 mid/side, 1 one path per channel,
    // 2 the full 2x2 matrix; pathCount paths are in use.
    void setBankLayout(int bank, int mode, int pathCount);
    // Publishes the spare bank; the audio thread switches to it.
    void requestSwitch() noexcept { switchState.store(1, std::memory_order_release); }

    bool isReady() const noexcept { return ready; }
    bool isMono() const noexcept { return mono; }
    int getChannels() const noexcept { return channels; }
    int getLevelCount() const noexcept { return levelCount; }
    const LevelSpec& getLevelSpec(int level) const noexcept { return specs[level]; }
    int getBackgroundLevel() const noexcept { return backgroundLevel; }
    int getCrossfadeSetting() const noexcept { return crossfadeSetting; }
    int getSwitchState() const noexcept { return switchState.load(std::memory_order_acquire); }
    int getActiveBank() const noexcept { return activeBank.load(std::memory_order_relaxed); }
    // How many partitions of a level one path of a bank holds.
    int getLoaded(int bank, int path, int level) const noexcept {
        return banks[bank].paths[path].loaded[level];
    }
    const std::vector<float>& getHead(int bank, int path) const noexcept {
        return banks[bank].paths[path].head;
    }

    // Guard state, for the owner and for tests.
    bool isEnabled() const noexcept { return enabled; }
    bool isIdle() const noexcept { return idle; }
    int getDrainRemaining() const noexcept { return drainRemaining; }
    int getHoldRemaining() const noexcept { return holdRemaining; }

    // Set by the cabinet side when it installed a new response; taken by flush.
    std::atomic<bool> kernelChanged{false};
    // Duration of the current response in seconds, set by the cabinet side.
    std::atomic<float> irSeconds{0.0f};

private:
    // Samples handled at once; level 0's partition, so that no level's
    // period ends inside a chunk, and the background level's step.
    static constexpr int kChunk = 128;

    struct Level {
        RealFft processFft;                           // audio thread only
        RealFft loadFft;                              // the loader only
        std::array<AlignedFloatBuffer, 2> input;      // previous partition, then the one being filled
        std::array<AlignedFloatBuffer, 2> delayLine;  // `slots` spectra of past input partitions
        int fillPos = 0;
        int delayIndex = 0;
        // Slots of the delay line: the partition count, one more at the
        // background level, whose prefill reads the period's result from the
        // older blocks while the newest one's spectrum is written.
        int slots = 0;
    };

    struct Path {
        std::vector<float> head;  // the first 128 taps
        // Spectrum of the first 1024 taps (head and level 0) at level 1's
        // transform size, for calls that bring a whole level-1 period.
        AlignedFloatBuffer firstTaps;
        std::array<AlignedFloatBuffer, kMaxLevels> spectra;
        std::array<int, kMaxLevels> loaded{};
    };

    struct StereoBuffer {
        AlignedFloatBuffer left;
        AlignedFloatBuffer right;
    };

    struct Bank {
        int mode = 1;
        int pathCount = 0;
        std::array<Path, 4> paths;
        std::array<StereoBuffer, kMaxLevels> levelOut;  // the level's block result, read out sample by sample
    };

    void runGuarded(float* const* io, int count, int numSamples) noexcept;
    // Empties every input history, delay line and partial result (the responses stay).
    void clearSignal() noexcept;
    bool holdsPath(int bank, int path) const noexcept;
    void feedSilence(int numSamples) noexcept;

    int chunkLimit(int wanted) const noexcept;
    void pushChunk(const float* const* inputs, int first, int n) noexcept;
    void renderBank(int bank, int n, float* out0, float* out1) const noexcept;
    void advanceLevels(int n, bool bothBanks) noexcept;
    // The whole period of level 1 or the half of one that a call holds from
    // here on (steady play): its length, 0 for none.
    int wholeSpanAt(int available) const noexcept;
    void processWholeSpan(const float* const* inputs, float* const* outputs, int first, int span) noexcept;
    void rebuildLevel0() noexcept;
    void processLevel(int level, bool bothBanks) noexcept;
    void convolveLevel(int bank, int level, int slot) noexcept;
    // Bins first .. end - 1 of the level's spectra (multiples of 8).
    struct Bins {
        int first;
        int end;
    };
    void accumulatePartition(int bank, int level, int partition, int slot, Bins bins, float* accLeft,
                             float* accRight) noexcept;
    // Partitions first .. first + count - 1, partition k against the input
    // spectrum in delay slot (slot - k) wrapped to the level, over the bins
    // given.
    void accumulatePartitions(int bank, int level, int first, int count, int slot, Bins bins, float* accLeft,
                              float* accRight) noexcept;
    void emitLevel(int bank, int level, float* accLeft, float* accRight) noexcept;
    // Output channel `which` (0 left, 1 right) of the accumulated spectra,
    // inverse-transformed, into dst (the level's partition of samples).
    void emitChannel(int bank, int level, const float* accLeft, const float* accRight, int which,
                     float* dst) noexcept;
    // The background level: the end of a period, and the steps of the work
    // due by the end of the next one.
    void finishBackgroundPeriod() noexcept;
    void runBackgroundSteps() noexcept;
    void backgroundStep(int step) noexcept;
    int backgroundPartitions(int bank) const noexcept;
    void bringUpToDate(int bank) noexcept;
    // One step of a switch's prefill; true once the incoming bank's
    // background result and work are where the active bank's are.
    bool prefillStep() noexcept;
    // The slot before `slot` in the level's delay line.
    int slotBefore(int level, int slot) const noexcept;
    int previousSlot(int level) const noexcept;
    int pathsInUse(const Bank& bank) const noexcept;

    // Level table and signal state.
    std::array<Level, kMaxLevels> levels;
    std::array<LevelSpec, kMaxLevels> specs{};
    std::array<Bank, 2> banks;
    // Per input channel, the last 128 inputs newest first, behind room for a
    // chunk written in reverse, so that every sample's head window is one
    // contiguous run.
    std::array<AlignedFloatBuffer, 2> history;

    // Scratch: two accumulated product spectra, the mid or side input spectrum
    // (and the combined spectrum of mode 0), the inverse transform's output,
    // the loader's zero-padded partition, and the two banks' outputs of a chunk
    // during a crossfade.
    AlignedFloatBuffer accLeft, accRight, comboSpectrum, timeScratch, loadScratch;
    std::array<AlignedFloatBuffer, 4> chunkOut;

    std::atomic<int> switchState{0};
    std::atomic<int> activeBank{0};
    bool ready = false;
    bool mono = true;
    int levelCount = 0;
    int channels = 1;
    int crossfadePos = 0;
    int crossfadeLength = 1;
    int crossfadeSetting = 1;

    // Background level. The block completed at the end of a period waits in
    // pending for its transform; each running bank accumulates the level's
    // products for it in jobSum and leaves the result in jobNext, which
    // becomes the bank's level output at the end of the period.
    int backgroundLevel = -1;
    std::array<AlignedFloatBuffer, 2> pending;  // per input channel, the window of the completed block
    std::array<StereoBuffer, 2> jobSum;
    std::array<StereoBuffer, 2> jobNext;
    std::array<bool, 2> jobRunning{};
    std::array<int, 2> jobDone{};  // bins whose products are summed this period
    int jobSlot = 0;               // delay-line slot of the pending block's spectrum
    int jobStep = 0;               // next step of the period to run
    bool spareJob = false;         // the spare bank runs its own job (a switch is under way)
    bool backgroundFresh = true;   // no period of the background level has ended since the signal was empty
    // Whole spans have run since level 0's state was last up to date.
    bool level0Stale = false;
    // A switch whose incoming bank reaches the background level first builds
    // that bank's result for the running period (in prefillSum, from the
    // blocks before the pending one, over the bins below prefillDone) and
    // catches up its job for the next period (jobByPrefill: the prefill, not
    // the period's steps, does that job's products and transforms).
    bool prefilling = false;
    bool prefillReady = false;  // the running period's result is in the bank's level output
    int prefillDone = 0;
    int prefillSlot = 0;
    int prefillLastStep = -1;   // the background step in which the prefill last worked
    StereoBuffer prefillSum;
    std::array<bool, 2> jobByPrefill{};

    // Cabinet guard.
    bool enabled = false;
    bool planOk = false;
    bool idle = true;
    int drainRemaining = 0;
    int holdRemaining = 0;
    int configuredChannels = 0;
    double sampleRate = 48000.0;
    AlignedFloatBuffer silenceA, silenceB;
};

}  // namespace velomamp::dsp
