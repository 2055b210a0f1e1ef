#pragma once

#include <cstdint>

#include "engine/drive/oversampler.h"

namespace velomamp::dsp {

// One channel of the overdrive: a non-inverting op-amp stage whose feedback
// holds a variable resistor, a 51 pF capacitor and a pair of clipping diodes,
// followed by a tone stage and a level. The diode node is solved per
// oversampled sample (factor 8 up to 50 kHz, 4 up to 100 kHz, else 2), and the
// oversampler's round trip delays the output by 63 host-rate samples.
// Above -2.5 dBFS the oversampled output bends into a soft clip, and the
// decimated output never leaves +-0.8912509 (-1 dBFS): the decimator's ringing
// is cut there and counted in clipCount. A change of type fades the channel
// out, starts its circuit clean in the new type and fades it in again.
//
// prepare allocates (prepareToPlay only); designTone, diodeClip and process
// run on the audio thread and never allocate.
class Drive {
public:
    // Knob record: type, gain 0..10, tone 0..10, three further knobs, volume dB.
    struct Knobs {
        float type = 0.0f;
        float gain = 5.0f;
        float tone = 5.0f;
        float knob3 = 5.0f, knob4 = 5.0f, knob5 = 5.0f;
        float volumeDb = 0.0f;
    };

    static constexpr int pieceSamples = 64;
    static constexpr int maxFactor = 8;
    static constexpr int tapsPerPhase = 64;

    // Circuit constants.
    static constexpr double signalScale = 0.5;
    static constexpr double stageHz = 600.0;
    static constexpr double levelDb = 9.0;
    static constexpr double minGainDb = 18.5;
    static constexpr double maxGainDb = 38.0;
    static constexpr double upperHz = 8500.0;
    static constexpr double inputResistor = 4700.0;
    static constexpr double feedbackCapacitor = 5.1e-11;
    static constexpr double toneDb[11] = {-4.6, -3.7, -2.3, -1.2, -0.5, 0.0, 0.6, 2.1, 4.9, 10.2, 13.5};
    static constexpr double toneHz[11] = {497, 403, 326, 100, 109, 300, 114, 420, 1063, 3187, 5289};
    // Soft clip above softKnee, reaching softKnee + softWidth; the hard limit.
    static constexpr float softKnee = 0.7498942f;    // -2.5 dBFS
    static constexpr float softWidth = 0.087881625f;
    static constexpr float outputCeiling = 0.8912509f;  // -1 dBFS
    static constexpr int typeCount = 4;
    static constexpr double trimDb[11] = {-11.47, -12.7,  -13.77, -14.76, -15.59, -16.33,
                                          -16.97, -17.53, -18.01, -18.42, -18.76};

    // Prepares for the rate (48000 when not above 0); `ready` tells success.
    void prepare(double sampleRate);

    // Component values, coefficients and gains from the current knobs.
    void designTone() noexcept;

    // Node voltage v solving v / R + Id(v) = current for the diode pair, from
    // the previous estimate; at most two bracketed Newton steps.
    static double diodeClip(bool asymmetric, double current, double feedbackResistance,
                            double previous) noexcept;

    // diodeClip in two halves, so that repeated steps on one sample share the
    // bracket: the answer lies in [lower, upper].
    struct DiodeBracket {
        double lower, upper;
    };
    static DiodeBracket diodeBracket(bool asymmetric, double current, double feedbackResistance) noexcept;
    static double diodeStep(bool asymmetric, double current, double feedbackResistance,
                            const DiodeBracket& bracket, double previous) noexcept;

    // The symmetric pair's node as process solves it for one oversampled
    // sample: from v (e^(v / n) in ep), up to four diodeStep steps on the
    // bracket of current and R until one moves less than 1 mV; v and ep are
    // left at the answer. The same steps as diodeBracket and diodeStep, with
    // the diodes' side of the bracket tested through e^(v / n), which each
    // step computes anyway: its logarithm is taken only when a start or a step
    // falls outside it.
    static void solvePair(double current, double feedbackResistance, double& v, double& ep) noexcept;
    // solvePair on two independent nodes at once (arrays of two): each ends
    // exactly where solvePair alone would leave it, but the two chains of
    // steps run side by side.
    static void solvePairs(const double* current, const double* feedbackResistance, double* v,
                           double* ep) noexcept;
    static double pairExp(double v) noexcept;

    // The soft clip of one sample: unchanged up to softKnee, then a cubic
    // bend whose slope falls to 0 at softKnee + softWidth.
    static float softClip(float s) noexcept;

    // The type a knob value asks for: nearest of 0..typeCount - 1 (NaN is 0).
    static std::int32_t typeFor(float knob) noexcept;

    // Trim of the output level for a gain knob position (Catmull-Rom over the table).
    static double trimForGain(double gain) noexcept;

    // Processes one channel in place toward the asked knobs, in 64-sample
    // pieces; the output is delayed by latencySamples().
    void process(float* samples, int numSamples, const Knobs& target) noexcept;

    // The two channels of a stereo drive in place, toward the same knobs: each
    // channel comes out exactly as its own process call would leave it, but
    // the two circuits are solved side by side, so their sample-to-sample
    // chains overlap. Drives prepared differently run one after the other.
    static void processPair(Drive& left, Drive& right, float* l, float* r, int numSamples,
                            const Knobs& target) noexcept;

    // Clears histories and the circuit state; the next process designs afresh.
    void reset() noexcept;

    int latencySamples() const noexcept { return ready ? oversampler.latencySamples() : 0; }

    // --- prepared ---
    bool ready = false;
    bool toneDesigned = false;
    std::uint8_t secondState = 0;
    std::int32_t factorSetting = 0;
    double rate = 48000.0;
    std::int32_t factor = 8;
    Oversampler oversampler;
    float scaleA = 0.0f;  // volume or knob units per piece for a 20 ms travel of 1
    float scaleB = 0.0f;  // knob units per piece for a 20 ms travel of 10
    double smoothing = 0.0;

    // --- knobs ---
    Knobs knobsTarget;
    Knobs knobsCurrent;

    // --- type fade: 0 steady, 1 fading out for a change of type, 2 fading in ---
    std::int32_t typeCurrent = 0;
    std::int32_t typeState = 0;
    float fadeLevel = 1.0f, fadeLevelStart = 1.0f;
    float fadeStep = 1.0f;  // fade level per piece: 20 ms from full to silent

    // Output samples cut at outputCeiling since prepare (audio thread writes).
    std::int64_t clipCount = 0;

    // --- design results ---
    double signalScaleCopy = signalScale;
    double resistor = inputResistor;
    double feedbackR = 0.0;
    double feedbackRStart = 0.0;
    double coef720 = 0.0, feedbackPole = 0.0;
    double coef600 = 0.0, coef1500 = 0.0, coef8500 = 0.0, coef12 = 0.0, toneCoef = 0.0;
    double levelGainMinusOne = 0.0;
    double toneGain = 1.0;
    bool upperOn = false;
    bool toneMoved = false;
    double volumeDb = 0.0;
    double outputGain = 1.0, outputGainTarget = 1.0;
    bool initialised = false;

    // --- circuit state (trapezoidal one-pole states) ---
    double sHigh720 = 0.0, sPole = 0.0;
    double sDc = 0.0, sUpper = 0.0, sStage = 0.0, sMid = 0.0, sTone = 0.0;
    double diodeLast = 0.0;

private:
    float osA[maxFactor * pieceSamples] = {};
    float osB[maxFactor * pieceSamples] = {};
    float baseA[pieceSamples] = {};
    float baseB[pieceSamples] = {};
    void clearCircuit() noexcept;
    void advanceTypeFade(float w) noexcept;

    // A piece's starting feedback resistance and output gain, before the glide.
    struct Piece {
        double rStart, gainStart;
    };
    bool begin(float* samples, int numSamples, const Knobs& target) noexcept;
    Piece beginPiece(const float* x, int c) noexcept;
    template <int N>
    static void runCircuit(Drive* const* d, const Piece* piece, int m) noexcept;
    void endPiece(float* x, int c) noexcept;
};

}  // namespace velomamp::dsp
