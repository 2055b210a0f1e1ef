#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "constants/tunings.h"
#include "tuner/biquad.h"
#include "tuner/pitch.h"

namespace velomamp::tuner {

class TunerRing;

using Complex = std::complex<double>;

// One string of the polyphonic reading.
struct StringReading {
    // 0 nothing to show, 1 sounds without a pitch, 2 pitch within 100 cents of
    // nominal, 3 pitch further than 100 cents from nominal.
    std::uint8_t status = 0;
    float cents = 0;
    float hz = 0;
    float nominalHz = 0;
    float sdCents = 0;
    float levelDb = -200;
};

struct PolyReading {
    std::int32_t stringCount = 0;
    StringReading strings[6];
    float windowMs = 0;
    double windowEndSeconds = 0;  // on the decimated sample clock
    std::int32_t readingOnset = 0;
    bool singleString = false;
};

// One measured harmonic for the stiff-string series fit.
struct SeriesPoint {
    double x = 0;         // k^2
    double y = 0;         // ln(omega_k / k)
    double variance = 0;  // of y
    bool used = false;
    bool pinned = false;
};

struct SeriesFit {
    bool valid = false;
    double logOmega0 = 0;
    double inharmonicity = 0;
    double varLogOmega0 = 0;
    double covariance = 0;
    double varInharmonicity = 0;
};

// Fits y = a + 0.5 ln(1 + B x) to the used points, with a normal prior on B.
void fitInharmonicity(SeriesFit& out, const SeriesPoint* points, std::int32_t count) noexcept;

// In-place Cholesky solve of a symmetric positive definite n x n system held
// in rows of 32 doubles (lower triangle read). False at a non-positive pivot.
bool choleskySolve(double (*m)[32], double* rhs, std::uint32_t n) noexcept;

// True near the nearest multiple of 50 Hz, or else of 60 Hz.
bool isMainsMultiple(double frequencyHz, double toleranceHz) noexcept;

// In-place radix-2 decimation-in-time FFT of size n (a power of two up to
// 8192) with the shared table of e^(-2 pi i k / 8192), k < 4096.
void radix2Fft(Complex* data, int n, const Complex* twiddles) noexcept;

// The polyphonic pitch tracker: front end (filter, decimate, onsets), mains
// hum estimate and a resumable multi-pass analysis that judges every string
// of the tuning at once. Message thread only. All buffers are sized by
// configure(); nothing else allocates.
class Tracker {
public:
    enum Stage : std::int32_t {
        setupPass = 0,
        groupPartials = 1,
        refineGroup = 2,
        judgeString = 3,
        finishPass = 4
    };

    struct SpectralPeak {
        double hz = 0;
        double magnitude = 0;
        bool usable = false;
    };

    struct StringSeed {
        std::int32_t state = 0;  // 0 none, 1 found, 2 nearest-peak fallback
        bool backgroundOnly = false;
        double bandLo = 0, bandHi = 0;
        std::int32_t harmonicCount = 0;
        double harmonicHz[40] = {};
    };

    struct Partial {
        std::int32_t string = -1;  // -1: a harmonic of the hum
        std::int32_t harmonic = 1;
        bool fromFallback = false;
        bool aboveRange = false;
        bool active = false;
        double omega = 0;  // radians per decimated sample
        double decay = 0;  // per sample
        Complex amplitude{0, 0};
        double omegaPriorMean = 0, omegaPriorSd = 0;
        double decayPriorMean = 0, decayPriorSd = 0;
        double omegaMin = 0, omegaMax = 0;
        double omegaVariance = 0;
    };

    struct PartialGroup {
        std::int32_t firstPartial = 0;
        std::int32_t partialCount = 0;
        std::int32_t firstBin = 0, lastBin = 0;
        double energy = 0, residualEnergy = 0, cost = 0;
    };

    static constexpr int ringSize = 16384;
    static constexpr int pullCapacity = 24576;
    static constexpr int maxPeaks = 1024;
    static constexpr int maxCandidates = 128;
    static constexpr int maxPartials = 128;
    static constexpr int maxGroups = 128;
    static constexpr int maxGroupBins = 512;
    static constexpr double workBudget = 2000000.0;

    // --- set-up and front end ---------------------------------------------
    void configure(double sampleRate);
    void clearState() noexcept;
    void pull(const TunerRing& ring) noexcept;

    // --- the run ------------------------------------------------------------
    // One bounded step: 0 = call again, 1 = reading published, -1 = abandoned.
    std::int32_t track() noexcept;

    // --- mains hum ------------------------------------------------------------
    void analyse() noexcept;
    struct HumContext {
        std::uint64_t start = 0;
        std::int32_t length = 0, half = 0;
        double seconds = 0;
        std::int32_t fftSize = 0;
        double binWidth = 0;
    };
    bool isHumPeak(const HumContext& context, double frequencyHz, double magnitude) noexcept;
    bool isHumHarmonic(double frequencyHz, double toleranceHz) const noexcept;

    // --- numerical blocks -----------------------------------------------------
    void hannGeometricSums(Complex& s0, Complex& s1, Complex z, Complex zN) const noexcept;
    void partialKernel(std::int32_t firstBin, std::int32_t binCount, Complex* g0, Complex* g1, Complex* g0img,
                       double omega, double decay, Complex* g1img, bool withImage) noexcept;
    double groupResidual(const PartialGroup& group, std::int32_t count, const double* tuples,
                         double* residualOut, double* jacobianOut) noexcept;
    void refineSpectrum(std::int32_t group, std::int32_t maxIterations, bool amplitudesOnly) noexcept;
    void fitStringSeries(SeriesFit& out, std::int32_t string, std::uint32_t leaveOut) const noexcept;
    std::pair<double, double> stringPitch(std::int32_t string, std::int32_t fallbackPartial) noexcept;
    bool isSteadyHarmonicTone(std::int32_t string, std::int32_t fundamental) const noexcept;
    bool hasSubharmonicSupport(std::int32_t string, double frequencyHz, double toleranceHz) const noexcept;

    // --- tuning (see stringFrequencies) -------------------------------------
    Tuning tuning{};
    double referenceA = 440;
    double stringHz[6] = {};
    std::int32_t stringOrder[6] = {};
    double stringTop = 0;
    double analysisTop = 0;
    PolyReading reading;

    // --- front end -------------------------------------------------------------
    double inputRate = 0;
    std::int32_t decimation = 1;
    double decimatedRate = 0;
    Biquad lowPass[4];
    double lowPassState[4][2] = {};
    Biquad highPass;
    double highPassState[2] = {};
    double highPassEnergy = 0;
    std::int32_t decimationPhase = 0;
    double floorAmplitude = 0;
    std::vector<float> analysisRing;
    std::uint64_t ringCount = 0;
    double attackLevel = 0, attackLevelSlow = 0;
    double attackCoef = 0;
    std::int32_t levelBlock = 4;
    std::int32_t levelBlockPhase = 0;
    std::uint64_t levelBlocks = 0;
    double attackHistory[15] = {};
    std::uint8_t onsetSeen = 0;
    std::uint64_t onsetAt = 0;
    std::int32_t onsetCount = 0;
    double lowPower = 0, lowPowerCoef = 0, lowPowerPeak = 0;
    std::uint8_t onsetAnalysed = 0;
    std::uint64_t onsetDelay = 0;
    std::int32_t minRunLength = 0;
    std::uint64_t rerunSpacing = 0;
    std::uint64_t runStartedAt = 0;
    std::int32_t runOnset = -1;
    std::uint8_t readerStarted = 0;
    std::uint32_t readPosition = 0;
    std::vector<float> pullBuffer;
    double workCounter = 0;

    // --- hum ---------------------------------------------------------------------
    double humHz = 0;
    std::uint32_t humMask = 0;
    std::uint64_t lastHumAt = 0;
    std::vector<Complex> humSpectrum;
    std::vector<double> humMagnitude;

    // --- run state -------------------------------------------------------------
    bool runActive = false;
    std::int32_t activeRunOnset = 0;
    std::uint64_t runStart = 0;
    std::int32_t runLength = 0;
    double runSeconds = 0;
    double runHumHz = 0;
    std::uint32_t runHumMask = 0;
    std::int32_t pass = 0;
    std::int32_t stage = setupPass;
    std::int32_t sweep = 0;
    std::int32_t groupCursor = 0;
    std::int32_t stringCursor = 0;
    bool passLoud[3] = {};
    std::int32_t retries = 0;
    bool retryWanted = false;
    double keptDecay[2][6] = {};
    bool humPresent = false;
    double steadyHz[6] = {};

    // --- per pass ------------------------------------------------------------------
    std::int32_t windowLength = 0, fftSize = 0;
    double windowBin = 0;
    Complex windowRotation{1, 0};
    double noisePower = 0, noiseMagnitude = 0, noiseVariance = 0;
    double peakMax = 0, peakFloor = 0;
    SpectralPeak peaks[maxPeaks];
    std::int32_t peakCount = 0;
    double candidateHz[maxCandidates] = {};
    bool candidateBackground[maxCandidates] = {};
    std::int32_t candidateCount = 0;
    StringSeed seeds[6];
    Partial partials[maxPartials];
    std::int32_t partialCount = 0;
    PartialGroup groups[maxGroups];
    std::int32_t groupCount = 0;
    double stringLevel[6] = {};
    double loudestLevel = 0;
    double passDecay[6] = {};
    PolyReading passReading[3];
    double amplitudePrecision = 0;

    // --- string pitch data -------------------------------------------------------
    double harmonicWeight[6][41] = {};
    bool harmonicShared[6][41] = {};
    bool seriesFitValid[6] = {};

    // --- work buffers (sized by configure) ------------------------------------
    std::vector<Complex> spectrum;
    std::vector<Complex> twiddles;
    std::vector<double> magnitudes;
    std::vector<double> scratch;
    std::vector<Complex> groupBins;
    std::vector<Complex> kernelBuffer;
    std::vector<double> residual, trialResidual;
    std::vector<double> jacobian, trialJacobian;

private:
    // Pass window of the current pass: first decimated sample and length.
    std::uint64_t passFirst() const noexcept;
    std::int32_t passLength() const noexcept;
    void startRun(std::uint64_t start, std::int32_t length) noexcept;
    void resetReading(PolyReading& r) const noexcept;
    double hannDft(std::uint64_t start, std::int32_t length, double frequencyHz) noexcept;
    std::int32_t stepSetupPass() noexcept;
    std::int32_t stepGroupPartials() noexcept;
    std::int32_t stepRefineGroup() noexcept;
    std::int32_t stepJudgeString() noexcept;
    std::int32_t stepFinishPass() noexcept;
    void judge(std::int32_t string) noexcept;
    void consensus(PolyReading& r) noexcept;
    bool seriesPrediction(std::int32_t partial, double& predicted, double& variance) const noexcept;
    double partialAmplitude(const Partial& p) const noexcept;
    void subtractPartial(const Partial& p, std::int32_t firstBin, std::int32_t binCount,
                         Complex* bins) noexcept;
    double modelledEnergy(const Partial& p, std::int32_t firstBin, std::int32_t binCount) noexcept;
    Complex* kernelSlot(int slot, int which) noexcept {
        return kernelBuffer.data() +
               (static_cast<std::size_t>(slot) * 4 + static_cast<std::size_t>(which)) * maxGroupBins;
    }
};

// Nominal string frequencies, their order and the analysis band of the
// tracker's tuning and reference; resets the string part of the reading and
// abandons a run in progress. Message thread.
void stringFrequencies(Tracker& tracker) noexcept;

}  // namespace velomamp::tuner
