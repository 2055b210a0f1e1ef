#pragma once

#include <cstdint>
#include <vector>

#include "engine/filters/biquad.h"
#include "engine/dynamics/lookahead_lines.h"

namespace velomamp::dsp {

// Single-channel compressor with five characters. Two gain paths run side by
// side on the same side-chain: a levelling path (a downward soft-knee curve,
// used alone by characters 0 and 1) and a character path (feed-forward or
// feedback, an optional slow second release and a colour stage, characters 2
// to 4). A crossfade picks the path, a learned make-up follows the reduction,
// and the result is blended with the dry signal by the stage's switch ramp, a
// fade-in after activation and the amount.
//
// prepare allocates (prepareToPlay only, audio stopped); process, gainDb and
// updateDetector run on the audio thread and never allocate.
class Compressor {
public:
    // Configuration of the levelling path.
    struct Params {
        std::int32_t detectorType = 0;  // 1 mean-square, any other value magnitude
        double rmsWindowMs = 10.0;
        std::int32_t curveMode = 0;  // 0 compress above, 1 lift below, 2 expand below threshold
        double thresholdDb = 0.0;
        double ratio = 1.0;
        double kneeDb = 0.0;
        double rangeDb = 0.0;
        double attackMs = 10.0;
        double releaseMs = 100.0;
        double makeupDb = 0.0;
        bool autoMakeup = false;
        double lookaheadMs = 0.0;
        bool operator==(const Params&) const = default;
    };

    // The stage's on/off ramp for this block, built by the render.
    struct SwitchRamp {
        float startGain = 1.0f;
        float endGain = 1.0f;
        bool ramping = false;
        std::int32_t rampLength = 0;
    };

    // Sizes every buffer for the block and rate (a rate of 0 or below means
    // 48000 Hz); returns whether the levelling detector could be set up.
    bool prepare(int maxBlockSize, double sampleRate);

    // The amount after prepare: clamped to 0..1; the stage is active above 0.
    void setAmount(double newAmount) noexcept;

    // A second instance joining a running chain: cleared and fully faded in.
    void joinRunning(double newAmount) noexcept;

    // One channel in place.
    void process(float* samples, int numSamples, const SwitchRamp& ramp, int attackIndex, int releaseIndex,
                 double amountIn, double thresholdDb, double ratio, int character) noexcept;

    // Static curve of the levelling path: gain change in dB for a level in dB.
    double gainDb(double levelDb) const noexcept;

    // Applies a levelling-path configuration (detector, lookahead, make-up).
    void updateDetector(const Params& params) noexcept;

    float lastGainReductionDb = 0.0f;

    // --- prepared values ---
    double rate = 48000.0;
    std::int32_t maxBlock = 1;
    std::int32_t msSamples = 48;  // control period
    double windowScale = 0.0;     // amount step per sample
    double windows48 = 0.0;       // threshold step per control point, dB
    double windows8p5 = 0.0;      // ratio step per control point
    double longSamples = 0.0;     // fade delay before the first control update
    double shortSamples = 0.0;    // fade length
    double averageCoef = 0.0;
    double makeupLearnCoef = 0.0;
    double inputPeakDecay = 0.0;
    double floorGain = 0.0031622776601683794;  // -50 dB: make-up learns only above it
    double peakRate = 48000.0;
    double meanSquareCoef = 0.0;  // 10 ms
    double colourPeakCoef = 0.0;  // 100 ms
    double rampScale = 0.0;       // path crossfade step per sample
    bool detectorReady = false;
    bool workValid = false;
    float halfBand[31] = {};
    float halfBandEven[16] = {};

    // --- levelling path ---
    struct Detector {
        double rate = 48000.0;
        std::int32_t detectorType = 0;
        std::int32_t storedType = 0;
        double rmsWindowMs = 0.0;
        float windowCoef = 0.0f;
        float windowCoefCopy = 0.0f;
        double thresholdDb = 0.0;
        double ratio = 1.0;
        double kneeDb = 0.0;
        double rangeDb = 0.0;
        std::int32_t curveMode = 0;
        double attackMs = 0.0;
        double releaseMs = 0.0;
        float attackCoef = 0.0f;
        float releaseCoef = 0.0f;
        Params params;
        float level = 0.0f;  // envelope, in storedType
    } detector;
    LookaheadLines lookaheadLines;
    std::int32_t lookahead = -1;
    std::int32_t maxLookahead = 0;
    double makeupTarget = 0.0;
    double makeupCurrent = 0.0;
    double makeupStep = 0.0;
    double makeupLastTarget = 0.0;
    std::int32_t makeupRemaining = 0;
    std::int32_t makeupRampLength = 1;
    bool makeupInstant = true;
    bool detectorApplied = false;
    float smoothedGainDb = 0.0f;

    // --- control ---
    double thresholdTarget = 0.0, thresholdNow = 0.0;
    double ratioTarget = 4.0, ratioNow = 4.0;
    double amount = 0.0, amountNow = 0.0;
    bool active = false;
    bool configured = false;  // the next control update snaps the smoothed values
    bool firstControl = true;
    bool gainStateRaised = false;
    std::int64_t controlCounter = 0;

    BiquadCoefficients sideChain;
    double sideZ1 = 0.0, sideZ2 = 0.0;

    // --- character path ---
    struct CharacterPath {
        bool rmsDetector = false;
        bool feedback = false;
        double attackMs = 0.0, releaseMs = 0.0, slowReleaseMs = 0.0;
        double threshold = 0.0, ratio = 1.0, knee = 4.0;
        double attackCoef = 1.0, releaseCoef = 1.0, slowReleaseCoef = 0.0, slowRiseCoef = 0.0,
               darkenCoef = 0.0;
        double colourDrive = 0.0;
        double meanSquare = 0.0;
        double gainReductionDb = 0.0;
        double slowEnvelope = 0.0;
        double colourPeak = 0.0;
        float upHistory[32] = {};
        float downHistory[2][32] = {};
        std::int32_t historyPos = 0;
        double dark = 0.0;
        bool running = false;
    } character;
    double pathMix = 0.0, pathTarget = 0.0;

    // --- make-up and fade-in ---
    double makeupTargetDb = 0.0, makeupDb = 0.0;
    double makeupAttackCoef = 1.0, makeupReleaseCoef = 1.0;
    double inputPeak = 0.0;
    double averageGainReductionDb = 0.0;
    std::int64_t samplesActive = 0;
    double fadeDelay = 0.0;
    bool wasActive = false;
    bool ranBefore = false;

    // --- work buffers (maxBlock each) and trace publication ---
    std::vector<float> dryCopy, levelling, characterSignal, sideSignal, reductionTrace, characterReduction,
        traceOutput, traceCompressed;
    bool recordTrace = false;
    bool published = false;
    bool firstBlock = true;
    const float* publishedDry = nullptr;
    const float* publishedCompressed = nullptr;
    const float* publishedOutput = nullptr;
    const float* publishedReduction = nullptr;
    std::int32_t publishedLength = 0;
    std::int32_t publishedDetector = 0;

private:
    void designDetector() noexcept;
    void clearRunningState() noexcept;
    void controlUpdate(int attackIndex, int releaseIndex, int character) noexcept;
    void runLevelling(int start, int length) noexcept;
    void runCharacter(int start, int length) noexcept;
    float colour(float y, double a) noexcept;
};

}  // namespace velomamp::dsp
